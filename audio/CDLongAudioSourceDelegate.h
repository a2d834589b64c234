#pragma once
// What a long audio source tells its delegate; both calls are optional.

class CDLongAudioSource;

class CDLongAudioSourceDelegate {
 public:
  virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) { (void)audioSource; }
  virtual void cdAudioSourceFileDidChange(CDLongAudioSource* audioSource) { (void)audioSource; }

 protected:
  ~CDLongAudioSourceDelegate() = default;
};
