/*
 * Themes page layer, made through os::create; back goes to the options.
 */
#include "Classes/Menu/ThemesMenu.h"

ThemesMenu* ThemesMenu::node() { return os::create<ThemesMenu>(); }

uint32_t ThemesMenu::backPage() const { return kOptionsMenu; }
