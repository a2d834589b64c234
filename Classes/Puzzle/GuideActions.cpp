/*
 * Builds the two endless fade cycles of the guides; each call makes a new action, one for each
 * sprite that runs it.
 */
#include "Classes/Puzzle/GuideActions.h"

#include "engine/CCAction.h"
#include "engine/CCActionInterval.h"
#include "engine/CCActionIntervalProperties.h"

namespace guide_actions {

// One blink cycle lasts 1.0 s.
CCAction* blinkForever() {
  return CCRepeatForever::actionWithAction(static_cast<CCActionInterval*>(CCSequence::actions({
      CCFadeIn::actionWithDuration(0.3f),
      CCDelayTime::actionWithDuration(0.2f),
      CCFadeOut::actionWithDuration(0.3f),
      CCDelayTime::actionWithDuration(0.2f),
  })));
}

// One cycle lasts 1.5 s and fades only down to 20, so the sprite stays faintly visible between
// peaks.
CCAction* pulseForever(uint8_t peak) {
  return CCRepeatForever::actionWithAction(static_cast<CCActionInterval*>(CCSequence::actions({
      CCFadeTo::actionWithDuration(0.2f, peak),
      CCDelayTime::actionWithDuration(1.0f),
      CCFadeTo::actionWithDuration(0.3f, 20),
  })));
}

}  // namespace guide_actions
