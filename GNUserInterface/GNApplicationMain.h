#pragma once

#include <functional>

class GNApplication;

// What a program's entry hands GNApplicationMain.
struct GNApplicationMainOptions {
    // Names the program in messages when the command line has no name.
    const char* programName = nullptr;
    // The application to run (+1, taken over), made after the static set-up.
    GNApplication* (*makeApplication)() = nullptr;
    // Adds the resources the program carries; may be null.
    void (*registerResources)() = nullptr;
    // Takes the thread's slot; null takes it with GNThreadAllocateSlot.
    bool (*allocateSlot)() = nullptr;
    // Runs after the static set-up, before the application is made; may be
    // empty.
    std::function<void()> prepare;
    // With GN_CAPTURE_WINDOW naming a PNG file, the frame is written there
    // once the start-up's painting is on the screen.
    bool capturesFrame = false;
};

// A program's whole entry on the user-interface thread: the thread's slot
// (without it "tlsAllocate Failed" on the error stream and 1), the command
// line, the program's resources, the static set-up, then the application on
// the display (GNApplicationRunOnDisplay); the slot is freed once the loop
// ends. Answers the program's exit code.
int GNApplicationMain(int argc, char** argv, const GNApplicationMainOptions& options);
