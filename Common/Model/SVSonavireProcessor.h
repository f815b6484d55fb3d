#pragma once

#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>

struct SVArrangementPlaySettings;

// The play engine: renders its play segments into a mixer track. So far it
// holds what it reads while it renders: the head of its track's chain of play
// segments, the play segment of a click renderer, and the arrangement's play
// settings. The user-interface thread publishes each pointer whole; the audio
// thread reads it without locks.
// FIXME: the rendering comes with the play engine, as an audio processor.
class SVSonavireProcessor : public GNModelObject {
    GN_DECLARE_CLASS(SVSonavireProcessor)
public:
    SVPlaySegStruct* getPlaySegment() const { return _playSegment; }
    void setPlaySegment(SVPlaySegStruct* segment) { _playSegment = segment; }
    // Not owned: the arrangement's record, or null. Audio thread may read it;
    // allocates nothing.
    SVArrangementPlaySettings* getPlaySettings() const noexcept
    {
        return _playSettings.load(std::memory_order_acquire);
    }
    void setPlaySettings(SVArrangementPlaySettings* settings)
    {
        _playSettings.store(settings, std::memory_order_release);
    }
    // Not retained: the first play segment of the track's chain, linked on
    // through SVPlaySegStruct::getNext. Sequentially consistent, like the
    // time manager's buffer flags: a buffer that read the old head is seen
    // as in progress by the track that waits for it. Audio thread may read
    // it; allocates nothing.
    SVPlaySegStruct* getFirstSegment() const noexcept { return _firstSegment.load(std::memory_order_seq_cst); }
    void setFirstSegment(SVPlaySegStruct* segment) { _firstSegment.store(segment, std::memory_order_seq_cst); }

protected:
    void releaseObjects() override
    {
        _playSegment.reset();
        _firstSegment.store(nullptr);
        GNModelObject::releaseObjects();
    }

private:
    GNRef<SVPlaySegStruct> _playSegment;
    std::atomic<SVArrangementPlaySettings*> _playSettings { nullptr };
    std::atomic<SVPlaySegStruct*> _firstSegment { nullptr };
};
