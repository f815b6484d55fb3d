#pragma once

#include "GNFoundation/GNGeometry.h"

// What both rulers of the "Bezier" window share.
inline constexpr float kBezierRulerThickness = 60;

// Fills the bounds with grey 0.9 and strokes the frame in grey 0.2.
void drawBezierRuler(GNRect bounds, GNRect frame);
