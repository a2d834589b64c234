/*
 * Accepts no interface file and stores the GL view in a retaining reference.
 */
#include "Classes/Menu/RootViewController.h"

#include "engine/platform/EAGLView.h"

bool RootViewController::initWithNibName(const char*, const char*) { return true; }

void RootViewController::setView(EAGLView* view) { view_ = view; }
