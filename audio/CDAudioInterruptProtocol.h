#pragma once
// The audio engine's common on/off switches. Muted means silent but running; disabled means nothing is played.

class CDAudioInterruptProtocol {
 public:
  virtual bool mute() = 0;
  virtual void setMute(bool muteValue) = 0;
  virtual bool enabled() = 0;
  virtual void setEnabled(bool enabledValue) = 0;

 protected:
  ~CDAudioInterruptProtocol() = default;
};
