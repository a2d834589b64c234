/*
 * Defines the single shared content scale factor, starting at 1.
 */
#include "engine/support/CCContentScale.h"

double ccContentScaleFactor = 1.0;
