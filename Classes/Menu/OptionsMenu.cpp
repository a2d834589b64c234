/*
 * Sets the options page's back target to the main menu.
 */
#include "Classes/Menu/OptionsMenu.h"

OptionsMenu* OptionsMenu::node() { return os::create<OptionsMenu>(); }

uint32_t OptionsMenu::backPage() const { return kMainMenu; }
