/*
 * Holds the registered navigator as a plain pointer. Setting it replaces the old one, and nullptr
 * clears it.
 */
#include "Classes/Widgets/MenuNavigator.h"

namespace {
MenuNavigator* registered = nullptr;
}  // namespace

MenuNavigator* MenuNavigator::shared() { return registered; }

void MenuNavigator::setShared(MenuNavigator* navigator) { registered = navigator; }
