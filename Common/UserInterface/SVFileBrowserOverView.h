#pragma once

#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNFoundation/GNWeak.h"

class SVFileBrowserDataField;

// The overview inside a Melody Manager row. It knows its row, so that a
// drag begun in the overview carries what a drag begun on the row's title
// carries. User-interface thread only.
class SVFileBrowserOverView : public SVSoundFileOverView {
    GN_DECLARE_CLASS(SVFileBrowserOverView)
public:
    // Not retained: the row holds its overview.
    void setDataField(SVFileBrowserDataField* dataField);
    SVFileBrowserDataField* getDataField();
    // The row's drag; nothing without a row.
    void startDrag(GNEvent* event) override;

private:
    GNWeak<SVFileBrowserDataField> _dataField;
};
