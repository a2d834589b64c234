#pragma once
// The screen that listens to the match manager: the match lobby, the pre-match screen or the two-player play
// scene, one at a time. Every operation is optional: a delegate names the ones it implements in
// implementedMatchOperations(), and the manager sends only those.

#include <cstdint>

class MatchManagerDelegate {
 public:
  enum Operation : uint32_t {
    kMatchDataUpdate = 1u << 0,
    kMatchConnected = 1u << 1,
    kMatchHandleAppStop = 1u << 2,
    kMatchHandleLostConnect = 1u << 3,
    kMatchLostConectButContinue = 1u << 4,
    kMatchLostConnect = 1u << 5,
    kMatchReceiveFriendInfo = 1u << 6,
    kMatchReceiveMaxBetHints = 1u << 7,
    kMatchReceiveGameData = 1u << 8,
  };

  virtual ~MatchManagerDelegate() = default;
  virtual uint32_t implementedMatchOperations() const { return 0; }
  bool implements(Operation operation) const { return (implementedMatchOperations() & operation) != 0; }

  // The scripted two-player tutorial's play scene, which keeps its match when the application stops.
  virtual bool isTutorialMultiplayerGame() const { return false; }

  virtual void matchDataUpdate() {}
  virtual void matchConnected() {}
  // Answers true when the delegate handled the stop itself.
  virtual bool matchHandleAppStop() { return false; }
  // Answers true when the delegate handled the loss itself.
  virtual bool matchHandleLostConnect() { return false; }
  virtual void matchLostConectButContinue() {}
  virtual void matchLostConnect() {}
  virtual void matchReceiveFriendInfo() {}
  virtual void matchReceiveMaxBetHints() {}
  // The relay started the pair's next play (MatchManager::relayStartsPlays): `startSeconds` on its match clock, the
  // one moment for both sides.
  virtual void matchRelayStart(double startSeconds) { (void)startSeconds; }
  virtual void matchReceiveGameDataWithPackageType(uint8_t type, const uint8_t* bytes, uint32_t length) {
    (void)type;
    (void)bytes;
    (void)length;
  }
};
