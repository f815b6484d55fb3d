#pragma once

#include "Common/UserInterface/SVDazuRulerView.h"

// The base of the rulers beside a melody view (the note editor's pitch
// ruler): keys go to the client view and the ruler's axis is the vertical
// one. It has no class description of its own.
class SVDazuVertiRulerView : public SVDazuRulerView {
public:
    bool keyDown(GNString* keySequence, int32_t modifierFlags) override;
    // Clears the first component and keeps the second.
    GNSize convertSizeToAxis(GNSize size) override;
};
