#pragma once
// Readers of the geometry texts that NSStringFromCGPoint and its siblings write, as sprite-sheet and animation
// lists carry them: "{x,y}", "{w,h}" and "{{x,y},{w,h}}". Blanks may stand around every brace, comma and number;
// numbers are decimal with an optional sign, fraction and exponent. Text that does not have this shape reads as
// zeros; anything after the closing brace is ignored.

#include <string_view>

#include "os/foundation/Geometry.h"

CGPoint CGPointFromString(std::string_view text);
CGSize CGSizeFromString(std::string_view text);
CGRect CGRectFromString(std::string_view text);
