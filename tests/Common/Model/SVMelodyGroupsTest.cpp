// Note groups and their main notes, the rhythm separation state that
// divides the rhythm notes, and the notes' wish for pitch transitions.
#include "Common/Model/SVRhythmNote.h"


#include "tests/support/RecordedMelodyFixtures.h"

namespace {

using S = SVMelodyNote;

// Lets a case state the flags of a whole melody as one short string, a letter per note, before and
// after an edit. The last note of a group carries no grouped flag, since that flag speaks of the
// note after it: in "ggMgnn" the notes 0 to 4 form one group, and of the two 'n' at the end the
// first is still a member.
class Groups : public RecordedMelodyTest {
protected:
    // 'n' not grouped, 'g' grouped with the next note, 'M' grouped and the
    // group's main note, 'm' the main note at a group's end.
    std::string groupFlags()
    {
        std::string flags;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            // The two flags are read independently, so all four combinations have a letter. A main
            // note at the end of its group is main without being grouped, which is why 'm' exists
            // beside 'M'.
            const bool grouped = note(i)->getIsGroupedWithNextNote();
            const bool main = note(i)->getIsNoteGroupMainNote();
            flags += main ? (grouped ? 'M' : 'm') : (grouped ? 'g' : 'n');
        }
        return flags;
    }
    void setGroupFlags(const std::string& flags)
    {
        // The string decides how far the loop runs: it must not be longer than the melody, and
        // notes past its end keep their flags. The cases here give one letter per note.
        for (size_t i = 0; i < flags.size(); ++i) {
            note(static_cast<int32_t>(i))->_setIsGroupedWithNextNote(flags[i] == 'g' || flags[i] == 'M');
            note(static_cast<int32_t>(i))->_setIsNoteGroupMainNote(flags[i] == 'M' || flags[i] == 'm');
        }
        // Setting the flags may not stay on the undo stack, or an undo in a test could take back
        // the setup instead of the edit.
        manager->removeAllActions();
    }
    // Whether the last edit ran the melody's change pipeline: it marks the
    // MIDI events stale.
    bool announced() const { return !melody->areMidiEventsCurrent(); }
};

} // namespace

// The list given may end in silences, which are cut off before the group is formed; fewer than two
// notes left means no group. In the first case the notes 0 and 1 remain with 0.3 s and 0.5 s, so
// note 1 becomes main and, being last, reads 'm'. In the third case note 0 was grouped with note
// 1: it loses that flag but stays main, and the notes 1 to 3 form their own group with the 0.6 s
// note as main, which gives "mggm".
TEST_F(Groups, MakingAGroupDropsTrailingSilencesAndMakesTheLongestNoteMain)
{
    struct Case {
        const char* name;
        std::vector<TimedNote> segment;
        std::string before;
        std::vector<int32_t> grouped;
        bool made;
        std::string after;
    } const cases[] = {
        { "four notes, the last two silences: the first two, the longer main",
            { { 1.0, 1.3 }, { 1.3, 1.8 }, { 1.8, 2.0, S::TypeSilence }, { 2.0, 2.2, S::TypeSilence }, { 2.2, 2.5 } },
            "nnnnn", { 0, 1, 2, 3 }, true, "gmnnn" },
        { "of equal durations the first is main", { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } }, "nnn",
            { 0, 1, 2 }, true, "Mgn" },
        { "right after a group: the two stay apart",
            { { 1.0, 1.5 }, { 1.5, 1.8 }, { 1.8, 2.0 }, { 2.0, 2.6 } }, "Mnnn", { 1, 2, 3 }, true, "mggm" },
        { "one note and a silence: no group",
            { { 1.0, 1.5 }, { 1.5, 2.0, S::TypeSilence }, { 2.0, 2.5 } }, "nnn", { 0, 1 }, false, "nnn" },
        { "one note", { { 1.0, 1.5 }, { 1.5, 2.0 } }, "nn", { 0 }, false, "nn" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, c.segment);
        setGroupFlags(c.before);
        const std::string before = archive();
        // Building the segment and setting the flags come before this, so the events are marked
        // current here; a stale mark afterwards then comes from the edit and announced() answers
        // for it alone.
        melody->setMidiEventsCurrent();
        bool made = false;
        inUndoStep([&] { made = melody->makeNoteGroup(notes(c.grouped)); });
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(groupFlags(), c.after);
        EXPECT_EQ(announced(), c.made);
        // A refused group leaves no step of its own to take back, so undo is tried after a made
        // one. The archive from before the edit must come back whole, not just the flags.
        if (made) {
            manager->undo();
            EXPECT_EQ(archive(), before);
        }
    }
}

// canUngroupNotes and ungroupNotes do not answer alike: for the single note 2 of "ggMgnn" the
// first says no, yet the second dissolves the whole group. In "gmnMnn" the groups are 0 to 1 and 3
// to 4; the notes 0 and 3 reach both, and note 2 between them belongs to neither.
TEST_F(Groups, UngroupingDissolvesWholeGroups)
{
    struct Case {
        const char* name;
        std::string before;
        std::vector<int32_t> given;
        bool canUngroup;
        bool dissolved;
        std::string after;
        std::vector<int32_t> members;  // getNotesOfGroups
    } const cases[] = {
        { "one note of a five-note group", "ggMgnn", { 2 }, false, true, "nnnnnn", { 0, 1, 2, 3, 4 } },
        { "two notes of the group", "ggMgnn", { 1, 2 }, true, true, "nnnnnn", { 0, 1, 2, 3, 4 } },
        { "a single ungrouped note", "ggMgnn", { 5 }, false, false, "ggMgnn", { 5 } },
        { "notes of two groups", "gmnMnn", { 0, 3 }, true, true, "nnnnnn", { 0, 1, 3, 4 } },
        { "two ungrouped notes", "nnnnnn", { 1, 2 }, false, false, "nnnnnn", { 1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 }, { 3.0, 3.5 }, { 3.5, 4.0 } });
        setGroupFlags(c.before);
        // Asked before the edit, as are the members below: ungrouping clears the flags that tell
        // where a group begins and ends.
        EXPECT_EQ(melody->canUngroupNotes(notes(c.given)), c.canUngroup);

        GNList* members = melody->getNotesOfGroups(notes(c.given));
        // The members are compared as melody indexes, so a failure shows which note is missing,
        // extra or out of order. A given note in no group comes back by itself, as { 5 } does.
        std::vector<int32_t> indexes;
        for (int32_t i = 0; i < members->getCount(); ++i)
            indexes.push_back(melody->getIndexOfNote(noteAt(members, i)));
        EXPECT_EQ(indexes, c.members);

        melody->setMidiEventsCurrent();
        // Kept in a variable because the call empties the list it is given, also when nothing was
        // dissolved. A caller that needs the notes afterwards must hold them elsewhere.
        GNList* given = notes(c.given);
        EXPECT_EQ(melody->ungroupNotes(given), c.dissolved);
        EXPECT_EQ(given->getCount(), 0) << "the list is emptied";
        EXPECT_EQ(groupFlags(), c.after);
        EXPECT_EQ(announced(), c.dissolved);
    }
}

// In "gMnn" the group is notes 0 to 2 and note 3 stands outside. Making note 0 main takes the mark
// from note 1 and leaves the grouping as it was, hence "Mgnn"; the refusal for note 3 must leave
// the existing main note in place.
TEST_F(Groups, AGroupHasOneMainNote)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    setGroupFlags("gMnn");
    EXPECT_TRUE(melody->setNoteToGroupMainNote(note(0)));
    EXPECT_EQ(groupFlags(), "Mgnn");
    EXPECT_EQ(note(1)->getNoteGroupMainNote(), note(0));
    EXPECT_FALSE(melody->setNoteToGroupMainNote(note(3))) << "in no group";
    EXPECT_EQ(groupFlags(), "Mgnn");
}

// The six notes start in rhythm notes of four and two. Setting the state on note 2 leaves note 0
// alone in front and gives the notes 1, 2 and 3 a rhythm note each, while the pair 4 and 5 is
// untouched: 1, 1, 1, 1, 2. On note 4 the first rhythm note keeps 0 to 2, and 3, 4 and 5 stand
// alone: 3, 1, 1, 1.
TEST_F(Groups, TheRhythmSeparationStateSplitsTheRhythmNotesAroundTheNotes)
{
    struct Case {
        const char* name;
        std::vector<int32_t> given;
        bool changed;
        std::vector<int32_t> sizes;  // of the rhythm notes afterwards, in order
    } const cases[] = {
        { "a note inside the first rhythm note", { 2 }, true, { 1, 1, 1, 1, 2 } },
        { "the note that starts its segment is refused", { 0 }, false, { 4, 2 } },
        { "from one before the predecessor to the end of the last note's rhythm note", { 4 }, true,
            { 3, 1, 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 }, { 3.0, 3.5 }, { 3.5, 4.0 } });
        // The first round takes the notes 0 to 3; the second would take 4 to 7 and is cut at 6,
        // the number of notes.
        for (int32_t r = 0; r < 2; ++r) {
            SVRhythmNote* rhythmNote = SVRhythmNote::allocAndInit().autorelease();
            melody->_addRhythmNote(rhythmNote);
            for (int32_t i = r * 4; i < std::min(r * 4 + 4, 6); ++i)
                rhythmNote->_addMelodyNote(note(i));
        }
        // With the building of the rhythm notes off the undo stack, the undo further down must
        // lead back to four and two notes, not to a melody without rhythm notes.
        manager->removeAllActions();
        bool changed = false;
        inUndoStep([&] { changed = melody->setRhythmSeparationStateOfNotes(notes(c.given), 2); });
        EXPECT_EQ(changed, c.changed);
        for (int32_t index : c.given)
            EXPECT_EQ(note(index)->getRhythmSeparationState(), c.changed ? 2 : 0);
        std::vector<int32_t> sizes;
        GNList* rhythmNotes = melody->getRhythmNotes();
        for (int32_t i = 0; i < rhythmNotes->getCount(); ++i)
            sizes.push_back(static_cast<SVRhythmNote*>(rhythmNotes->getObjectAtIndex(i))->getMelodyNotes()->getCount());
        EXPECT_EQ(sizes, c.sizes);
        // Each note sits in the rhythm note that lists it, in melody order.
        int32_t index = 0;
        // The index runs on from one rhythm note to the next without a reset, so their lists laid
        // end to end must give the melody's notes from 0 on. A note that was lost, listed twice or
        // put in the wrong place shifts the comparison and shows up.
        for (int32_t i = 0; i < rhythmNotes->getCount(); ++i) {
            GNList* members = static_cast<SVRhythmNote*>(rhythmNotes->getObjectAtIndex(i))->getMelodyNotes();
            for (int32_t k = 0; k < members->getCount(); ++k, ++index) {
                EXPECT_EQ(noteAt(members, k), note(index));
                // The link is kept in both directions, and a split has to update the note's own
                // pointer along with the lists.
                EXPECT_EQ(note(index)->getRhythmNote(), rhythmNotes->getObjectAtIndex(i));
            }
        }
        if (changed) {
            manager->undo();
            // Asserted rather than expected, because the loop below fetches two rhythm notes by
            // index.
            ASSERT_EQ(melody->getRhythmNotes()->getCount(), 2);
            for (int32_t r = 0; r < 2; ++r) {
                GNList* members = static_cast<SVRhythmNote*>(melody->getRhythmNotes()->getObjectAtIndex(r))
                                      ->getMelodyNotes();
                EXPECT_EQ(members->getCount(), r == 0 ? 4 : 2);
            }
        }
    }
}

// The state sums up the selected notes: -1 for none, 0 when none wants a transition, 1 when all do
// and 2 when they differ. In the last case note 1 does not want one, but a silence follows it, so
// note 0 alone decides and the answer is 1, not 2. In the "none wants one" case the wish of note 2
// plays no part, as it is not selected.
TEST_F(Groups, TheTransitionStateIgnoresNotesWhoseNextNoteIsNotTonal)
{
    struct Case {
        const char* name;
        std::vector<TimedNote> segment;
        std::vector<bool> wants;
        std::vector<int32_t> selected;
        int32_t state;
    } const cases[] = {
        { "nothing selected", { { 1.0, 1.5 }, { 1.5, 2.0 } }, { true, true }, {}, -1 },
        { "all want a transition", { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } }, { true, true, true }, { 0, 1 }, 1 },
        { "none wants one", { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } }, { false, false, true }, { 0, 1 }, 0 },
        { "mixed", { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } }, { true, false, true }, { 0, 1 }, 2 },
        { "a differing note before a silence does not count",
            { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5, S::TypeSilence }, { 2.5, 3.0 } }, { true, false, true, true },
            { 0, 1 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, c.segment);
        for (size_t i = 0; i < c.wants.size(); ++i)
            note(static_cast<int32_t>(i))->_setWantsPitchTransition(c.wants[i]);
        manager->removeAllActions();
        // The notes to edit come from the selection, so an empty list here is what leads to -1.
        select(c.selected);
        EXPECT_EQ(melody->getWantsPitchTransitionStateOfNotesToEdit(), c.state);
    }
}

// Note 2 is not selected and keeps its wish, yet the melody no longer uses transitions: a wish
// counts there just when a next note exists to glide to.
TEST_F(Groups, SettingTheTransitionWishReachesEverySelectedNote)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    EXPECT_TRUE(melody->usesPitchTransitions());
    select({ 0, 1 });
    inUndoStep([&] { melody->setWantsPitchTransitionForNotesToEdit(false); });
    EXPECT_FALSE(note(0)->getWantsPitchTransition());
    EXPECT_FALSE(note(1)->getWantsPitchTransition());
    EXPECT_TRUE(note(2)->getWantsPitchTransition()) << "the last note of its segment";
    EXPECT_FALSE(melody->usesPitchTransitions()) << "the last note has no next note to glide to";
    EXPECT_EQ(melody->getWantsPitchTransitionStateOfNotesToEdit(), 0);
    // One undo takes back the setting for the whole selection, since it was made in a single step.
    manager->undo();
    EXPECT_TRUE(note(0)->getWantsPitchTransition());
    EXPECT_TRUE(melody->usesPitchTransitions());
}
