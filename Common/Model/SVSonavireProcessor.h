#pragma once

#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

struct SVArrangementPlaySettings;

// The play engine: renders its play segments into a mixer track. Only what
// the time track needs of its click renderer exists so far: the play segment
// it is linked to and the arrangement's play settings it reads.
// FIXME: the rendering comes with the play engine, as an audio processor.
class SVSonavireProcessor : public GNModelObject {
    GN_DECLARE_CLASS(SVSonavireProcessor)
public:
    SVPlaySegStruct* getPlaySegment() const { return _playSegment; }
    void setPlaySegment(SVPlaySegStruct* segment) { _playSegment = segment; }
    // Not owned: the arrangement's record, or null.
    SVArrangementPlaySettings* getPlaySettings() const { return _playSettings; }
    void setPlaySettings(SVArrangementPlaySettings* settings) { _playSettings = settings; }

protected:
    void releaseObjects() override
    {
        _playSegment.reset();
        GNModelObject::releaseObjects();
    }

private:
    GNRef<SVPlaySegStruct> _playSegment;
    SVArrangementPlaySettings* _playSettings = nullptr;
};
