#pragma once

#include <cstdint>
#include <memory>

class PlatformDialogs;
class PlatformDisplay;

// The display backends, made by PlatformDisplay when it chooses one. The GTK
// backend answers null when it cannot open a display.
std::unique_ptr<PlatformDisplay> PlatformCreateHeadlessDisplay();
std::unique_ptr<PlatformDisplay> PlatformCreateGtkDisplay();

// The file-chooser backends. The GTK backend answers null unless the GTK
// display is the process's display.
std::unique_ptr<PlatformDialogs> PlatformCreateHeadlessDialogs();
std::unique_ptr<PlatformDialogs> PlatformCreateGtkDialogs();

// The GTK backend's modifier keys and buttons of a GDK modifier state, as
// PlatformModifier bits.
uint32_t PlatformGtkModifiersOfState(uint32_t state);
