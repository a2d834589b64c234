#pragma once
// The tutorials' overlay toolbox: class functions that put an introduction, finale, banner or instruction board, a
// pulsing finger or a pair of blinking markers on a target node. Each adds what it builds as a child of the target
// (the dialogs at z 20 under the given tag, with the target as their delegate when it is one) and leaves it there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Geometry.h"
#include "os/foundation/Object.h"

class CCNode;
class IngameTutorialDialog;

class InstructionHelper {
 public:
  InstructionHelper() = delete;

  // --- Introduction, finale and banner ---
  static void tutorialIntroduce(CCNode* target, int64_t tag, const std::string& title, const std::string& message);
  static void tutorialIntroduce(CCNode* target, int64_t tag, const std::string& title, const std::string& message,
                                const std::optional<std::string>& icon);
  // The icon is not shown.
  static void tutorialFinale(CCNode* target, int64_t tag, const std::string& title, const std::string& message,
                             const std::optional<std::string>& icon);
  // The banner picture "<spriteFile>.png", "<spriteFile>-ipad.png" on tablets; no delegate.
  static void tutorialBanner(CCNode* target, int64_t tag, const std::string& title, const std::string& spriteFile);

  // --- Instruction boards (IngameTutorialDialog), from the top unless fromBottom ---
  static void tutorial(CCNode* target, int64_t tag, const std::string& instruction,
                       const std::optional<std::string>& title, bool fromBottom = false);
  static void tutorial(CCNode* target, int64_t tag, const std::vector<std::string>& instructions,
                       const std::optional<std::string>& title, bool fromBottom = false);
  // Placed: the board's lower edge (from the bottom) or upper edge (from the top) rests at targetY.
  static void tutorial(CCNode* target, int64_t tag, const std::vector<std::string>& instructions,
                       const std::optional<std::string>& title, bool fromBottom, double targetY);
  static void tutorial(CCNode* target, int64_t tag, const std::string& instruction,
                       const std::optional<std::string>& title, bool fromBottom, double targetY);
  // A new instruction board of the pages with the target as delegate, not yet added; the caller owns it.
  static os::Ref<IngameTutorialDialog> _create(CCNode* target, int64_t tag,
                                               const std::vector<std::string>& instructions,
                                               const std::optional<std::string>& title, bool fromBottom);

  // --- Pointers ---
  // A finger "touch.png" ("touch-hd.png" on tablets) whose tip marks the point: it fades in after the delay and
  // pulses for ever. A target that already has a child of that tag keeps it as it is and gets nothing new.
  static void pressingGuide(CCNode* target, int64_t tag, CGPoint point, double delay = 0.5);
  // The markers 65536 and 65537 ("<spriteFile>.png", "-ipad" on tablets) at 9 % and 91 % of the target's width
  // and half its height, plus the offset, blinking; NO only removes them.
  static void guide(CCNode* target, const std::string& spriteFile, bool highlight, CGPoint offset = CGPointMake(0, 2));

  static constexpr int64_t kLeftMarkerTag = 65536;
  static constexpr int64_t kRightMarkerTag = 65537;
};
