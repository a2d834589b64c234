#pragma once
// Pixels per point of the engine's drawing: 1 by default, 2 in high-resolution mode (also on screens of scale 3).
// Only the director sets it; everything else reads it.

extern double ccContentScaleFactor;
