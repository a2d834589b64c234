#pragma once
// A player's panel on the match pages (the lobby shows the local player's, the preview both players'): a photo on
// the placeholder texture, the name, level, wins and losses and a line about hints, and the experience bar with
// its fill and text. The local player's panel has the photo on the left, the opponent's is its mirror image.
// Positions are phone points in the panel's own space, doubled on tablets; all texts are "Helvetica-Bold".

#include <cstdint>
#include <string>

#include "os/foundation/Geometry.h"

class CCNode;
class CCSprite;
class CCTexture2D;
class ShadowText;
namespace os {
class Image;
}

namespace match_panel {

// What one panel shows, as the match manager and the current profile give it.
struct PlayerValues {
  std::string name;
  int32_t level = 0;
  int32_t win = 0;
  int32_t draw = 0;
  int32_t played = 0;
  std::string hintsLine;  // the lobby's hints held, the preview's maximum bet
  int32_t expOfLevel = 0;
  int32_t expFullOfLevel = 0;
};

struct Nodes {
  CCSprite* photo = nullptr;
  ShadowText* name = nullptr;
  ShadowText* level = nullptr;
  ShadowText* winPerPlayed = nullptr;
  ShadowText* hints = nullptr;
  ShadowText* exp = nullptr;
  CCSprite* expProgress = nullptr;
};

// The font size of the device class.
double fontSize(double phone, double tablet);

// A "Helvetica-Bold" text whose labels stand with that anchor on the node's position (the node itself is not
// shifted by its anchor, so the text scales about that point).
ShadowText* text(const std::string& string, double fontSize, CGPoint anchor);

// Builds the contents on the panel image; a missing image leaves its node out (nullptr).
Nodes build(CCSprite* panel, bool opponent, CCTexture2D* placeholder);

// "Level 3"; "W:4  L:5" (losses never below 0: records merged field by field may have fewer played than wins and
// draws); "EXP 10/400".
std::string levelText(int32_t level);
std::string winsLossesText(int32_t win, int32_t played, int32_t draw);
std::string expText(int32_t expOfLevel, int32_t expFullOfLevel);

// The width of the bar's fill: w × e / f, never above w nor below 0; the whole width when f is 0 (a level that
// needs no experience is full).
double expFillWidth(double w, int32_t expOfLevel, int32_t expFullOfLevel);

// The width a name may take under its photo (points of the device).
double nameWidth();
// Shows the name within nameWidth() by the rule of fitted names (Classes/Widgets/FittedName.h).
void fitName(ShadowText* name, const std::string& text);

// Writes the values into the nodes (the name fitted to its width); the fill is cropped from the full rectangle.
void fill(const Nodes& nodes, const PlayerValues& values, CGRect fullFill);

// The photo takes the placeholder's height: the sprite shows the image's texture, scaled by the placeholder's
// height over the texture's. Nothing without an image.
void applyPhoto(CCSprite* photo, CCTexture2D* placeholder, os::Image* image);
// Back to the placeholder, at scale 1.
void resetPhoto(CCSprite* photo, CCTexture2D* placeholder);

// The placeholder photo texture of the device, from the texture cache.
CCTexture2D* placeholderTexture();

}  // namespace match_panel
