/*
 * Sets the match preview page's back target to the match menu.
 */
#include "Classes/Menu/MatchPreviewMenu.h"

MatchPreviewMenu* MatchPreviewMenu::node() { return os::create<MatchPreviewMenu>(); }

uint32_t MatchPreviewMenu::backPage() const { return kMatchMenu; }
