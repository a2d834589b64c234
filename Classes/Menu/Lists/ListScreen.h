#pragma once
// What the statistics, language and theme screens share: platform views laid over the GL view while their menu
// page is shown. Each screen's view covers the window; it comes in from the right edge at alpha 0 in 0.2 s and
// leaves the same way. On top a navigation bar (0, 0, W, 44; the tall phone's 88) whose left item is the back
// button "btn_navback.png" titled with the localised "menu_back". Lists show white texts with a grey shadow one
// point right and one up, over black at 35 %, with white separators at 20 %.
//
// The screens' layouts by device class (their "interface files"): a tablet, the 812-point phone, the 568-point
// phone and every other phone, in that order of testing; each screen names its file by suffix.

#include <functional>
#include <string>

#include "Classes/Widgets/NavigationBar.h"
#include "os/foundation/Selector.h"
#include "os/ui/UIButton.h"
#include "os/ui/UILabel.h"
#include "os/ui/UITableView.h"
#include "os/ui/UIViewController.h"

namespace list_screen {

enum class DeviceClass { Phone, Phone568, TallPhone, Tablet };
DeviceClass deviceClass();

// The interface file of a screen: "-ipad", "-iphonex", "-568h" (only when the screen has one) or the base name.
std::string interfaceFileName(const std::string& base, bool has568);

// The window's size in points.
CGSize windowSize();

// The screen's view: the window's bounds, with the navigation bar on top (returned through `bar`).
UIView* makeScreenView(UINavigationBar*& bar);

// The back button every list screen shows: "btn_navback.png" at its own size, titled with the localised
// "menu_back" in bold system 12 inset 8 points from the left, calling `action` (when given) on touch-up inside.
UIButton* makeBackButton(std::function<void()> action);
// That button set (animated) as the bar's top item's left item, in a plain view of its size.
UIButton* installBackButton(UINavigationBar* bar, std::function<void()> action);
void setBackTitle(UIButton* button);

// A list in the screen's view at that frame, rows of that height, styled as every list here.
UITableView* addTable(UIView* view, CGRect frame, double rowHeight);
// A list from under the bar to the bottom of the screen (the tall phone keeps 34 points free at the bottom).
UITableView* addTableBelowBar(UIView* view, double rowHeight);

// A white label with the grey shadow, in that font.
UILabel* label(CGRect frame, const UIFont& font);
// Fits the label's text into its frame: one line in `font` when it fits (a label of wrapped lines stays wrapped),
// else wrapped lines no higher than the frame; when even those do not fit, the font shrinks (down to
// LocalizeLabelTTF::kMinFitScale of its size) until they do. Answers the point size given to the label.
double fitText(UILabel* label, const UIFont& font);

// An image view of the bundle image at that frame (empty when the image is missing).
UIImageView* imageView(CGRect frame, const std::string& image);

// Adds the view to the GL view at x = W and alpha 0 and animates it to x = 0 and alpha 1 in 0.2 s.
void slideIn(UIView* view);
// Animates the view to x = W and alpha 0 in 0.2 s, then removes it and calls `done`.
void slideOut(UIView* view, std::function<void()> done);
// The back button's work: the controller's view slides out; at the end, when `shown` still answers this
// controller (its page has not left meanwhile), the page is told. The animation keeps the controller, which keeps
// its page.
void slideOutAndGoBack(UIViewController* controller, NavigationBarDelegate* page,
                       std::function<UIViewController*()> shown);
// Takes a page's screen off the GL view (nothing for none, or one whose view was never made).
void removeScreen(UIViewController* controller);

}  // namespace list_screen
