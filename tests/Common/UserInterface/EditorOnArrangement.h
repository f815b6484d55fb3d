#pragma once

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNThread.h"

#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TestPreferences.h"

#include <vector>

// The melody of an arrangement (120 bpm, 4/4) shown in a note editor of
// 600 x 400 without a window, on a thread marked as the user-interface
// thread, with the test preferences and every representation type.
class EditorOnArrangement : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        _wasMainThread = GNThread::getCurrentThread()->isMainThread();
        GNThread::getCurrentThread()->setMainThread(true);
        useTestPreferences();
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
        editor = GNAllocAndInit<SVEditorView>().autorelease();
        editor->setFrame(0, 0, 600, 400);
        editor->setArrangement(arrangement);
    }
    void TearDown() override
    {
        editor->removeAllReps();
        MelodyOnArrangement::TearDown();
        GNThread::getCurrentThread()->setMainThread(_wasMainThread);
    }

    // Tonal notes of the pitches (cents; the types when given), half a
    // second each from 0.5 s on, a second apart, placed on the score, their
    // source wave at the energy level; announced and shown in the editor.
    void showNotes(const std::vector<float>& cents, const std::vector<int32_t>& types = {}, float level = 0.3f)
    {
        wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(std::vector<float>(2002, level)));
        std::vector<TimedNote> notes;
        for (size_t i = 0; i < cents.size(); ++i) {
            const double start = 0.5 + static_cast<double>(i);
            notes.push_back({ start, start + 0.5, types.empty() ? SVMelodyNote::TypeTonal : types[i], cents[i] });
        }
        addSegment(0.5, notes);
        placeNotesOnTheScore();
        show();
    }
    // The melody's notes announced as changed, the melody shown.
    void show()
    {
        melody->notesDidChange(allNotes(), SVMelody::NoteChangeAll, SVMelody::UpdateDisplay);
        editor->showMelodiesOfArrangement(arrangement, GNList::createWithObjects(melody.get()));
    }

    SVEditorView* editor = nullptr;

private:
    bool _wasMainThread = false;
};
