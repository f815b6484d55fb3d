#pragma once

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNThread.h"

#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TestPreferences.h"

#include <vector>

// The melody of an arrangement (120 bpm, 4/4) for the views above the
// model: on a thread marked as the user-interface thread, with the test
// preferences and every representation type.
class ViewsOnArrangement : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        _wasMainThread = GNThread::getCurrentThread()->isMainThread();
        GNThread::getCurrentThread()->setMainThread(true);
        useTestPreferences();
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
    }
    void TearDown() override
    {
        MelodyOnArrangement::TearDown();
        GNThread::getCurrentThread()->setMainThread(_wasMainThread);
    }

    // Notes of the pitches (cents; the types when given), half a second
    // each from 0.5 s on, a second apart, placed on the score, their source
    // wave and their maximum energy at the level; announced as changed.
    void addSpacedNotes(const std::vector<float>& cents, const std::vector<int32_t>& types, float level)
    {
        wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(std::vector<float>(2002, level)));
        std::vector<TimedNote> notes;
        for (size_t i = 0; i < cents.size(); ++i) {
            const double start = 0.5 + static_cast<double>(i);
            notes.push_back({ start, start + 0.5, types.empty() ? SVMelodyNote::TypeTonal : types[i], cents[i] });
        }
        addSegment(0.5, notes);
        placeNotesOnTheScore();
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            note(i)->_setMaximumEnergy(level);
        melody->notesDidChange(allNotes(), SVMelody::NoteChangeAll, SVMelody::UpdateDisplay);
    }

private:
    bool _wasMainThread = false;
};

// The melody shown in a note editor of 600 x 400 without a window.
class EditorOnArrangement : public ViewsOnArrangement {
protected:
    void SetUp() override
    {
        ViewsOnArrangement::SetUp();
        editor = GNAllocAndInit<SVEditorView>().autorelease();
        editor->setFrame(0, 0, 600, 400);
        editor->setArrangement(arrangement);
    }
    void TearDown() override
    {
        editor->removeAllReps();
        ViewsOnArrangement::TearDown();
    }

    // The notes added (addSpacedNotes) and shown in the editor.
    void showNotes(const std::vector<float>& cents, const std::vector<int32_t>& types = {}, float level = 0.3f)
    {
        addSpacedNotes(cents, types, level);
        show();
    }
    // The melody's notes announced as changed, the melody shown.
    void show()
    {
        melody->notesDidChange(allNotes(), SVMelody::NoteChangeAll, SVMelody::UpdateDisplay);
        editor->showMelodiesOfArrangement(arrangement, GNList::createWithObjects(melody.get()));
    }

    SVEditorView* editor = nullptr;
};
