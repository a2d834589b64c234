#pragma once
// What the GL view forwards its touches to (the touch dispatcher).

#include "os/foundation/Touch.h"

class EAGLTouchDelegate {
 public:
  virtual ~EAGLTouchDelegate() = default;
  virtual void touchesBegan(const UITouchSet& touches, UIEvent* event) = 0;
  virtual void touchesEnded(const UITouchSet& touches, UIEvent* event) = 0;
  virtual void touchesMoved(const UITouchSet& touches, UIEvent* event) = 0;
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event) = 0;
};
