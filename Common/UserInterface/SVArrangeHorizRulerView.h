#pragma once

#include "Common/UserInterface/SVDazuHorizRulerView.h"

// The time ruler above the arrangement view's rows: the melody views' time
// ruler under a name of its own. User-interface thread only.
class SVArrangeHorizRulerView : public SVDazuHorizRulerView {
    GN_DECLARE_CLASS(SVArrangeHorizRulerView)
};
