#pragma once

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/MelodyRepHost.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

inline GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

inline void expectRect(GNRect actual, GNRect expected)
{
    EXPECT_FLOAT_EQ(actual.origin.x, expected.origin.x);
    EXPECT_FLOAT_EQ(actual.origin.y, expected.origin.y);
    EXPECT_FLOAT_EQ(actual.size.width, expected.size.width);
    EXPECT_FLOAT_EQ(actual.size.height, expected.size.height);
}

// A melody of three notes in one segment of a wave analysed at 100 frames
// per second, whose energy at frame k is k / 1000 and pitch 6000 + k cents,
// voiced but for frames 80 .. 89: note 0 from 0 to 0.5 s
// at 5500 cents, note 1 from 0.5 to 1.25 s at 6030 cents with a maximum
// energy of 0.64, note 2 from 1.25 to 2.0 s at 6400 cents. The segment and
// its first note start with the wave, so its times are the wave's. A root rep of the melody is shown in a
// MelodyRepHost.
template <typename Base>
class NoteRepFixtureWith : public Base {
protected:
    static constexpr double kFrameRate = 100.0;

    void SetUp() override
    {
        Base::SetUp();
        useTestPreferences();
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
        manager = GNUndoManager::create();
        melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(manager));
        SVSourceWave* wave = sourceWaveWithFrames(4.0, kFrameRate);
        std::vector<float> energy(402);
        for (size_t k = 0; k < energy.size(); ++k)
            energy[k] = float(k) / 1000.0f;
        wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
        // Voiced but for frames 80 .. 89; the pitch rises by a cent a frame.
        std::vector<float> voicing(energy.size(), 1.0f);
        std::vector<float> cents(energy.size());
        for (size_t k = 0; k < energy.size(); ++k) {
            voicing[k] = k >= 80 && k < 90 ? 0.0f : 1.0f;
            cents[k] = 6000.0f + float(k);
        }
        wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(voicing));
        wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(cents));
        segment = segmentWithNotes(wave, 0.0, 4.0, { { 0.0, 0.5 }, { 0.5, 1.25 }, { 1.25, 2.0 } });
        noteAt(segment->getNotes(), 0)->_setOrigPitchCenter(5500);
        noteAt(segment->getNotes(), 1)->_setOrigPitchCenter(6030);
        noteAt(segment->getNotes(), 1)->_setMaximumEnergy(0.64f);
        noteAt(segment->getNotes(), 2)->_setOrigPitchCenter(6400);
        manager->openNewUndoFrame();
        addNotesToMelody(melody, segment->getNotes());
        melody->_setAllWaveSegments(GNList::createWithObjects(segment));
        manager->closeCurrentFrame();
        segment->updatePlayData();
        host = GNAllocAndInit<MelodyRepHost>();
        host->toneScale = note(1)->getToneScale();
    }

    void TearDown() override
    {
        if (root) {
            root->remove();
            root.reset();
        }
        SVWaveSegment::updateWaitingSegments();
        // The recorded undo calls retain the melody, its notes and segments.
        manager->removeAllActions();
        melody.reset();
        host.reset();
        Base::TearDown();
    }

    // Makes the root rep of the melody, shown in the host, keeping the child
    // types given; it replaces the one shown before.
    template <typename Root>
    Root* show(std::initializer_list<int32_t> childTypes)
    {
        if (root)
            root->remove();
        GNOwned<Root> made = Root::allocAndInit();
        Root* rep = made.get();
        root = GNRef<RKDisplayRep>::adopt(made.detach());
        rep->setDisplayedItem(melody);
        rep->setView(host);
        host->currentRep = rep;
        GNList* types = GNList::create();
        for (int32_t number : childTypes)
            types->addObject(RKRepresentationTypes::getSharedInstance()->getType(number));
        rep->setRepresentationTypes(types);
        return rep;
    }

    SVMelodyNote* note(int32_t index) { return noteAt(melody->getNotes(), index); }

    // The child rep of the type that shows the note.
    template <typename Rep>
    Rep* repOf(int32_t index, int32_t type)
    {
        return dynamic_cast<Rep*>(
            root->getChildRepForItem(note(index), RKRepresentationTypes::getSharedInstance()->getType(type)));
    }

    // The indexes in the melody of the items of the child reps, in order.
    std::vector<int32_t> shownNoteIndexes()
    {
        std::vector<int32_t> indexes;
        GNList* children = root->getChildReps();
        for (int32_t i = 0; children && i < children->getCount(); ++i) {
            auto* child = static_cast<RKDisplayRep*>(children->getObjectAtIndex(i));
            indexes.push_back(melody->getIndexOfNote(static_cast<SVMelodyNote*>(child->getDisplayedItem())));
        }
        return indexes;
    }

    // The mean of the ramp's energies over the frames first .. last - 1.
    static float meanEnergy(int32_t first, int32_t last)
    {
        double sum = 0;
        for (int32_t k = first; k < last; ++k)
            sum += k / 1000.0;
        return float(sum / (last - first));
    }

    GNUndoManager* manager = nullptr;
    GNRef<RecordingMelody> melody;
    SVWaveSegment* segment = nullptr;
    GNRef<MelodyRepHost> host;
    GNRef<RKDisplayRep> root;
};
