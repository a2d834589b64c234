#pragma once
// Transport controls of something that plays; each answers whether it worked.

class CDAudioTransportProtocol {
 public:
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual bool rewind() = 0;

 protected:
  ~CDAudioTransportProtocol() = default;
};
