#pragma once
// The records the two games of a match exchange. Each record is a 12-byte header (type byte, three unused bytes,
// the value 100, the payload length; little-endian) followed by its payload; a packet may hold several back to back.
//
// Everything that arrives is outside input: forEachPeerRecord walks a packet and hands over only records whose
// header fits the packet and whose payload has the size of its type; at the first one that does not, the rest of
// the packet is dropped with one log line. The read... functions then read one payload field by field and answer
// nothing for a payload no game would send; PlayerInfo and MaxBetHints are clamped to what the rules allow.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Classes/Match/MPPlayerInfo.h"

enum MPPackageType : uint8_t {
  kPackagePlayerInfo = 0,
  kPackageMaxBetHints = 1,
  kPackageLotPuzzles = 2,
  kPackagePuzzleMoveCount = 3,
  kPackagePreview = 4,
  kPackageGameReady = 5,
  kPackagePuzzleSolved = 6,
  kPackageGameSolved = 7,
  kPackageGameResult = 8,
  kPackageEndTime = 9,
  kPackageRematch = 10,
  kPackageEscape = 11,
  // A sign of life in play: how long the sender's match clock has run and how many of the receiver's solves it has
  // taken (the facts a match's end turns on when the sender goes; MatchRules).
  kPackageAlive = 12,
  // The sender's start of play on the relay's match clock, as the sender tells it (milliseconds from MATCHED): sent
  // by games of the last round, read (checked) and counted for nothing, since both starts that count are the relay's
  // own word in its answers (MatchRules). No longer sent.
  kPackageRelayStart = 13,
};

inline constexpr uint32_t kPeerRecordHeaderSize = 12;
inline constexpr uint32_t kPeerRecordMarker = 100;
inline constexpr uint32_t kMaxPreviewBlocks = 36;
inline constexpr int32_t kMaxBetHintsLimit = 5;
inline constexpr int32_t kMaxMatchPuzzles = 5;

struct MPPuzzles {
  int32_t puzzleCount = 0;
  int32_t packs[5] = {};
  int32_t puzzles[5] = {};
  float time = 0;
};

struct MPGameResult {
  int32_t puzzleCurrent = 0;
  int32_t moveCount[5] = {};
  float remainingTime = 0;
};

struct MPLotPuzzles {
  int32_t draw = 0;
  MPPuzzles puzzles;
};

struct MPAlive {
  float elapsed = 0;
  int32_t solvesSeen = 0;
};

struct MPPuzzleMoveCount {
  int32_t index = 0;
  int32_t moves = 0;
};

// The payload size of a type: 20, 4, 52, 8, 28, 48, 8, 4 or 0; a Preview is a multiple of 4 of at most 36 words.
bool isValidPeerRecordSize(uint8_t type, uint32_t length);

// One record: header and payload.
std::vector<uint8_t> framePeerRecord(uint8_t type, const uint8_t* payload, uint32_t length);

// Hands each record of the packet, in order, to `record` (type, payload, payload length, whole record and its size).
// Answers false when the packet held a malformed record (the rest was dropped and logged).
using PeerRecordVisitor = std::function<void(uint8_t type, const uint8_t* payload, uint32_t length,
                                             const uint8_t* record, size_t recordSize)>;
bool forEachPeerRecord(const uint8_t* bytes, size_t size, const PeerRecordVisitor& record);

// Payload writers.
std::vector<uint8_t> encodeInt32(int32_t value);
std::vector<uint8_t> encodePuzzles(const MPPuzzles& puzzles);
std::vector<uint8_t> encodeLotPuzzles(const MPLotPuzzles& lot);
std::vector<uint8_t> encodePuzzleMoveCount(const MPPuzzleMoveCount& count);
std::vector<uint8_t> encodePreview(const std::vector<uint32_t>& words);
std::vector<uint8_t> encodeGameResult(const MPGameResult& result);
std::vector<uint8_t> encodeAlive(const MPAlive& alive);

// Payload readers. Nothing for a wrong size or a value out of range; PlayerInfo and MaxBetHints clamp instead:
// no field below 0, expRaw at most 1,500,000, playedRaw at least played; a bet from 0 to 5.
std::optional<MPPlayerInfo> readPlayerInfo(const uint8_t* bytes, uint32_t length);
std::optional<int32_t> readMaxBetHints(const uint8_t* bytes, uint32_t length);
// A puzzle set: count 1 to 5 (or an all-zero set for a side without one), packs and puzzles not negative and
// zero beyond the count, a finite time not below zero.
std::optional<MPPuzzles> readPuzzles(const uint8_t* bytes, uint32_t length);
std::optional<MPLotPuzzles> readLotPuzzles(const uint8_t* bytes, uint32_t length);
// Index 0 to 4, moves not negative.
std::optional<MPPuzzleMoveCount> readPuzzleMoveCount(const uint8_t* bytes, uint32_t length);
std::optional<std::vector<uint32_t>> readPreview(const uint8_t* bytes, uint32_t length);
// puzzleCurrent 0 to 5, moves not negative, remaining time finite and at least -1.
std::optional<MPGameResult> readGameResult(const uint8_t* bytes, uint32_t length);
// Elapsed finite, 0 to kMaxAliveSeconds; solves seen 0 to 5.
inline constexpr float kMaxAliveSeconds = 3600;
std::optional<MPAlive> readAlive(const uint8_t* bytes, uint32_t length);
// Milliseconds 0 to kMaxRelayStartMs (a day).
inline constexpr uint32_t kMaxRelayStartMs = 86400000;
std::vector<uint8_t> encodeRelayStart(uint32_t milliseconds);
std::optional<uint32_t> readRelayStart(const uint8_t* bytes, uint32_t length);
