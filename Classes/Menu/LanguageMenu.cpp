/*
 * Builds the language page; back goes to the main menu when the quick language switch flag is set,
 * else to the options.
 */
#include "Classes/Menu/LanguageMenu.h"

#include "Classes/AppGlobals/AppGlobals.h"

LanguageMenu* LanguageMenu::node() { return os::create<LanguageMenu>(); }

uint32_t LanguageMenu::backPage() const { return AppGlobals::sharedAppGlobals()->useQuickSwitchLang() ? kMainMenu : kOptionsMenu; }
