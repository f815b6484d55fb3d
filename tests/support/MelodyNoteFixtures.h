#pragma once

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Small notes, segments, source waves and melodies for the melody-note tests.

// A melody at the top of a note tree: its notes' undo registrations go to the
// given manager (retained), and it records the names of the change kinds its
// notes and rhythm notes announce, in order.
class RecordingMelody : public SVMelody {
public:
    // Owned by the caller (+1).
    static RecordingMelody* allocAndInitWithManager(GNUndoManager* manager)
    {
        auto* melody = GNAllocAndInit<RecordingMelody>().detach();
        melody->setUndoManager(manager);
        return melody;
    }

    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override
    {
        kinds.push_back(kind && kind->getName() ? kind->getName()->getCString() : "");
        SVMelody::modelObjectDidChange(object, kind);
    }

    std::vector<std::string> kinds;
};

// Floats as the bytes of a per-frame curve. Autoreleased.
inline GNData* floatCurve(const std::vector<float>& values)
{
    return GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(float)));
}

// A source wave of the duration, analysed at `frameRate` frames per second;
// its detection parameters hold the melodic preset. Autoreleased.
inline SVSourceWave* sourceWaveWithFrames(double duration, double frameRate)
{
    SVSourceWave* wave = SVSourceWave::create();
    wave->setDurationAndFrameRate(duration, frameRate);
    wave->setDetectParameters(SVDetectSoundfileParameters::create());
    wave->setDetected(true);
    return wave;
}

// A note spanning start .. end of its source wave whose time handle is the
// straight line from (start, start) to (end, end): it plays at the speed it
// was recorded. Autoreleased.
inline SVMelodyNote* noteSpanning(double start, double end)
{
    SVMelodyNote* note = SVMelodyNote::create();
    note->_setStartInSourceWave(start);
    note->_setEndInSourceWave(end);
    note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
    return note;
}

// A segment of the source wave covering `offset` .. `offset + duration`
// (frames of the wave's frame rate) that holds one note per span, in order.
// Autoreleased.
inline SVWaveSegment* segmentWithNotes(SVSourceWave* wave, double offset, double duration,
    const std::vector<std::pair<double, double>>& spans)
{
    SVWaveSegment* segment = SVWaveSegment::create();
    segment->_setSourceWave(wave);
    const double rate = wave ? wave->getFrameRate() : 0.0;
    segment->_setTimeOffsetToSourceWaveAndDuration(offset, duration, static_cast<int32_t>(offset * rate),
        static_cast<int32_t>(duration * rate), 0.002, 0.002);
    for (const auto& [start, end] : spans)
        segment->_addNote(noteSpanning(start, end));
    return segment;
}

inline SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// Puts every note of the list into the melody, in order.
inline void addNotesToMelody(SVMelody* melody, GNList* notes)
{
    for (int32_t i = 0; i < notes->getCount(); ++i)
        melody->_insertMelodyNoteAtIndex(noteAt(notes, i), melody->getNotes()->getCount());
}

// Separation candidates at (time, value), for a source wave's lists.
// Autoreleased.
inline GNList* separations(const std::vector<std::pair<double, float>>& records)
{
    GNList* list = GNList::create();
    for (const auto& [time, value] : records)
        list->addObject(SVRawNoteSeparation::createWithTimeValueAndKind(time, value, 1));
    return list;
}

// A call by name, as undo and the editors make it, with one argument of the
// signature's type ('i', 'd', 'f', else a bool).
inline bool performByName(GNObject* target, const char* selector, char type, double value)
{
    GNMethodInvocation* call = nullptr;
    switch (type) {
    case 'i':
        call = GNMethodInvocation::createWithTargetSelectorAndSignature(target, selector, "vi",
            static_cast<int32_t>(value));
        break;
    case 'd': call = GNMethodInvocation::createWithTargetSelectorAndSignature(target, selector, "vd", value); break;
    case 'f':
        call = GNMethodInvocation::createWithTargetSelectorAndSignature(target, selector, "vf",
            static_cast<float>(value));
        break;
    default:
        call = GNMethodInvocation::createWithTargetSelectorAndSignature(target, selector, "vc", value != 0.0);
        break;
    }
    return call && call->invoke();
}
