#pragma once

// A frame on the current graphics context, line width 1: kind 0 a black
// outline, 1 a raised bevel, 2 a sunken one; other kinds draw nothing.
void SVDrawBevelFrame(float x, float y, float width, float height, int kind);
