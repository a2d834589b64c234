/*
 * Creates the tutorial preview page, whose back button leads to the tutorial match page.
 */
#include "Classes/Menu/TutorialMatchPreviewMenu.h"

TutorialMatchPreviewMenu* TutorialMatchPreviewMenu::node() { return os::create<TutorialMatchPreviewMenu>(); }

uint32_t TutorialMatchPreviewMenu::backPage() const { return kTutorialMatchMenu; }
