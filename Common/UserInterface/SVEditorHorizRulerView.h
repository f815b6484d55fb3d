#pragma once

#include "Common/UserInterface/SVDazuHorizRulerView.h"

// The note editor's time ruler: the melody view's time ruler under a class
// name of its own, so that the editor window builds it by name and the
// instrument's phrase editor derives its ruler from it.
class SVEditorHorizRulerView : public SVDazuHorizRulerView {
    GN_DECLARE_CLASS(SVEditorHorizRulerView)
public:
    SVEditorHorizRulerView();
    ~SVEditorHorizRulerView() override;
};
