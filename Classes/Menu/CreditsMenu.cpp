/*
 * Builds the credits page, whose back button leads to the options page.
 */
#include "Classes/Menu/CreditsMenu.h"

CreditsMenu* CreditsMenu::node() { return os::create<CreditsMenu>(); }

uint32_t CreditsMenu::backPage() const { return kOptionsMenu; }
