#pragma once

#include <memory>

class PlatformDisplay;

// The display backends, made by PlatformDisplay when it chooses one. The GTK
// backend answers null when it cannot open a display.
std::unique_ptr<PlatformDisplay> PlatformCreateHeadlessDisplay();
std::unique_ptr<PlatformDisplay> PlatformCreateGtkDisplay();
