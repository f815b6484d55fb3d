/*
 * Starts a user-interface program, runs its application until the loop ends and passes on the exit
 * code, calling the hooks from the options between the framework's own set-up steps.
 */
#include "GNUserInterface/GNApplicationMain.h"

#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"

#include <cstdio>
#include <cstdlib>

int GNApplicationMain(int argc, char** argv, const GNApplicationMainOptions& options)
{
    GN_ASSERT_TEXT(options.makeApplication, "makeApplication");
    // Failing here returns before anything else is set up, so there is no slot to free.
    if (!(options.allocateSlot ? options.allocateSlot() : GNThreadAllocateSlot())) {
        std::fputs("tlsAllocate Failed\n", stderr);
        return 1;
    }
    GNProcessInfo::createProcessInfo(argc, argv);
    if (options.registerResources)
        options.registerResources();
    GNApplicationStaticSetUp();
    if (options.prepare)
        options.prepare();
    // The path is kept by the capture, and the environment outlives the run.
    const char* capture = options.capturesFrame ? std::getenv("GN_CAPTURE_WINDOW") : nullptr;
    const int result = GNApplicationRunOnDisplay(options.makeApplication(),
        argc > 0 && argv[0] ? argv[0] : options.programName, [capture] {
            // A variable that is set but empty counts as unset: no frame is captured.
            if (capture && *capture)
                GNApplicationCaptureFrameWhenPainted(capture);
        });
    GNThreadFreeSlot();
    return result;
}
