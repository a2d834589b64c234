#pragma once
// The two rhythms of the tutorials' guides: markers blink, arrows and tap lines pulse.

#include <cstdint>

class CCAction;

namespace guide_actions {

// Fade in over 0.3 s, wait 0.2 s, fade out over 0.3 s, wait 0.2 s, for ever.
CCAction* blinkForever();
// Fade to `peak` over 0.2 s, wait 1.0 s, fade to 20 over 0.3 s, for ever.
CCAction* pulseForever(uint8_t peak);

}  // namespace guide_actions
