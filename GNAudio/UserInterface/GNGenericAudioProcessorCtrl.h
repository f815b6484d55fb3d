#pragma once

#include "GNAudio/UserInterface/GNAudioProcessorController.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"

class GNGenericAudioParameterCtrl;
class GNList;
class GNView;

// The editor of every processor without one of its own: one row per
// parameter, stacked top to bottom (a slider with its value and unit, a
// switch, or a pop-up of value names, by the parameter's type), scrolling
// when the rows are taller than 400. User-interface thread only.
class GNGenericAudioProcessorCtrl : public GNAudioProcessorController {
    GN_DECLARE_CLASS(GNGenericAudioProcessorCtrl)
public:
    // The tallest editor; a longer list scrolls.
    static constexpr float kMaximumHeight = 400.0f;

    // Makes the row classes known, so that their definitions load by name.
    static void registerParameterControlClasses();

    virtual GNSize getParameterRowSize();
    virtual GNSize getParameterSpacing();
    virtual GNSize getMargin();
    // Builds every row into the container; answers the editor's size.
    virtual GNSize layoutParameterControls(GNView* container);
    // The row of one parameter at the rectangle's origin; answers the
    // rectangle it took.
    virtual GNRect addParameterControlAtIndex(int32_t index, GNView* documentView, GNRect rect);
    // Autoreleased: the bool row for type 1, the index row for type 2, the
    // float row for any other type.
    virtual GNGenericAudioParameterCtrl* createParameterControl(int32_t index);
    GNList* getParameterControls() const { return _parameterControls; }

    void createView() override;
    // The row of the index refreshes; an index outside the rows is ignored.
    void parameterDidChange(int32_t index) override;
    void updateAllParameters() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _parameterControls;
};
