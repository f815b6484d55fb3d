#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNString;

// A line of a checklist template: only the text the line will show.
class GNBetaChecklistLineTemplate : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklistLineTemplate)
public:
    GNBetaChecklistLineTemplate();
    ~GNBetaChecklistLineTemplate() override;

    virtual void setTitle(GNString* title) { _title = title; }
    virtual GNString* getTitle() { return _title; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
};
