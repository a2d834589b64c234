/*
 * Statistics page layer, made through os::create; back goes to the options.
 */
#include "Classes/Menu/StatisticMenu.h"

StatisticMenu* StatisticMenu::node() { return os::create<StatisticMenu>(); }

uint32_t StatisticMenu::backPage() const { return kOptionsMenu; }
