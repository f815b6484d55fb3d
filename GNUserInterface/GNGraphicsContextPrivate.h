#pragma once

#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformPath.h"

#include <cstdint>
#include <memory>
#include <vector>

class GNAffineTransform;
class GNImage;

// The back-end record of a graphics context: what it draws into and the
// drawing objects of the back end. Exactly one target is set: a window of
// the display service, an offscreen image, or a surface of its own.
struct GNGraphicsContextPrivate {
    // --- Targets ---
    PlatformWindowHandle window = 0;
    GNImage* image = nullptr;  // not retained: the image owns the context
    std::shared_ptr<PlatformSurface> surface;

    // The canvas exists from the outermost beginDrawing to the matching
    // endDrawing; what was applied to it is lost with it.
    std::unique_ptr<PlatformCanvas> canvas;
    int32_t focusCount = 0;

    // The current path once one has been made (by an arc or setPath);
    // otherwise the pending points of the figure being built.
    std::unique_ptr<PlatformPath> path;
    std::vector<PlatformPathPoint> points;
    std::vector<uint8_t> pointTypes;

    // The colour last applied, as ARGB.
    bool hasColor = false;
    uint32_t color = 0;

    // Whether the canvas's clip may differ from the current state's clip
    // rectangle: a new canvas starts without one, and a clip to a path is
    // not part of the state. A restore then sets the state's clip again.
    bool clipMayDifferFromState = true;

    // The transforms of restored states that nobody else holds, kept for
    // the next saves: a paint pass saves and restores for every cell.
    std::vector<GNAffineTransform*> spareTransforms;
};
