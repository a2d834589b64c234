#pragma once
// What the browser lists laid over the paused engine share (packs, sub-packs, puzzles, daily puzzles): the window
// size, images by device class, the system-version branch, the custom back button of their navigation bars and
// the slides of that button.

#include <functional>
#include <string>

#include "os/foundation/Geometry.h"

class UIView;
class UIViewController;
class UINavigationController;

namespace list_screens {

// The window size in points (the director's).
CGSize windowSize();
// The device profiles report system 12.4: the branches for 7.0 and later apply.
bool systemIs7OrLater();
// The image of that base name by device class: "-ipad" added on a tablet, "-iphonex" on the tall phone, nothing
// elsewhere; then the PNG extension.
std::string deviceImage(const std::string& base);

// The back button: "btn_navback.png" at its size S, titled with the localised "menu_back" in the bold system font
// of 12 points (8 points in from the left), in a plain container of its size that becomes the list's left
// navigation item; the container is placed where the bar shows it. `pressed` runs on touch-up-inside.
UIView* addBackButton(UIViewController* list, std::function<void()> pressed);
// The list's back button (the custom view of its left navigation item), or nullptr.
UIView* backButton(UIViewController* list);

// Moves the view to `from` with `fromAlpha` at once, then animates it to `to` and `toAlpha`.
void slide(UIView* view, CGRect from, double fromAlpha, CGRect to, double toAlpha, double duration);
// The rectangle moved to x = -window width or x = +window width.
CGRect offLeft(CGRect frame);
CGRect offRight(CGRect frame);

// Back from a pushed list (sub-packs, puzzles): its view moves out to the right over 0.2 s and the stack pops it.
void popList(UIViewController* list);
// Animates the navigation view, over 0.2 s, to x = window width with alpha 0; then removes it from its window and
// runs `done`. The way the pack and daily lists leave.
void slideStackOut(UINavigationController* navigation, std::function<void()> done);
// Animates, over 0.5 s, the list's table down to y = window height and its navigation bar up off the screen; then
// removes the navigation view from its window and runs `done`. The way a picked puzzle leaves.
// Neither runs `done` when the navigation view has left the window meanwhile (its page went).
void dropStackForPick(UIViewController* list, std::function<void()> done);

}  // namespace list_screens
