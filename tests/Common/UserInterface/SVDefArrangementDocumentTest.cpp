// The definition document: which actions it refuses and which it enables
// beyond an arrangement document, that it closes without asking, and where
// its definition is heard: through the output of the track it was opened
// from, followed through group tracks, a circle of group tracks (as an old
// arrangement file may hold) ending at the main output.
#include "Common/UserInterface/SVDefArrangementDocument.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

class DefinitionDocument : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        document = GNRef<SVDefArrangementDocument>::adopt(SVDefArrangementDocument::allocAndInit().detach());
        // The detected sound file's notes in the first track.
        SVMelody* melody = arrangement()->getTracks()->getObjectAtIndex(0) ? firstTrack()->getMelody() : nullptr;
        ASSERT_NE(melody, nullptr);
        addNotesToMelody(melody, segmentWithNotes(sourceWaveWithFrames(2.0, 100.0), 0.0, 2.0, { { 0.5, 1.0 } })->getNotes());
    }
    void TearDown() override
    {
        document->documentWillClose();
        document.reset();
        PoolTest::TearDown();
    }
    SVArrangement* arrangement() { return document->getArrangement(); }
    SVTrack* firstTrack() { return static_cast<SVTrack*>(arrangement()->getTracks()->getObjectAtIndex(0)); }
    GNAudioMixerTrack* heard() { return firstTrack()->getMixerTrack(); }

    GNRef<SVDefArrangementDocument> document;
};

// A mixer track of no mixer, routed to the main output or to channels.
GNAudioMixerTrack* mixerTrack(bool toMain, int32_t channel = 0)
{
    GNAudioMixerTrack* track = GNAudioMixerTrack::allocAndInit().autorelease();
    track->setOutChannels(channel, 2);  // leaves the main output
    track->setIsRoutedToMainOut(toMain);
    return track;
}

// Two group tracks that feed each other, as only an archive can make
// them: the program refuses to route a track into itself. Answers the
// first; autoreleased with the archive's graph.
GNAudioMixerTrack* groupTracksInACircle()
{
    auto forgedTrack = [](int32_t outChannel) {
        ForgedObject* track = ForgedObject::createAs("GNAudioMixerTrack", 3);
        track->addInt(0)->addInt(outChannel)->addInt(2)->addBool(false)->addBool(false);
        track->addObject(nullptr)->addObject(nullptr);                // inserts, sends
        track->addFloat(0.0f)->addFloat(0.0f)->addFloat(1.0f)->addBool(false);
        track->addObject(nullptr)->addBool(false);                     // mixer, muted
        track->addInt(1)->addObject(str("Group"))->addInt(1)->addObject(nullptr);  // format, title, type, equalizers
        return track;
    };
    ForgedObject* first = forgedTrack(6);
    ForgedObject* second = forgedTrack(8);
    second->addObjectReference(first);
    first->addObject(second);
    return dynamic_cast<GNAudioMixerTrack*>(
        unarchivedGraph(archiveForgedGraph(first), { "GNAudioMixerTrack", "GNString", "GNList" }));
}

TEST_F(DefinitionDocument, RefusesWhatWouldChangeItsWindowsOrItsFile)
{
    struct Case {
        const char* action;
        bool enabled;
    };
    const Case cases[] = {
        { "SVShowEditorWindowAction", false },
        { "SVShowArrangementWindowAction", false },
        { "SVAddTrackAction", false },
        { "SVRemoveTrackAction", false },
        { "SVAddMelodyAction", false },
        { "GNSaveDocumentAs", false },
        { "SVExportDocumentAction", false },
        { "SVEditAdvancedMelodyDefinitionAction", false },
        { "SVToggleCorrectDefinitionToolAction", false },
        { "GNSaveDocument", true },  // writes the definition, even with nothing edited
        { "SVToggleIsNoteAdaptionToTempoActiveAction", true },  // as in an arrangement document
    };
    for (const Case& c : cases)
        EXPECT_EQ(document->validateAction(str(c.action)), c.enabled) << c.action;
    // Refused actions do nothing, not even through the arrangement document.
    const int32_t tracks = arrangement()->getTracks()->getCount();
    for (const char* ignored : { "SVAddTrackAction", "SVShowEditorWindowAction" })
        document->performAction(GNAction::createWithName(str(ignored)));
    EXPECT_EQ(arrangement()->getTracks()->getCount(), tracks);
    EXPECT_EQ(document->getDefinitionController(), nullptr);
    EXPECT_TRUE(document->canClose(false));
}

TEST_F(DefinitionDocument, IsHeardThroughTheOutputOfTheTrackItWasOpenedFrom)
{
    struct Case {
        const char* name;
        std::function<GNAudioMixerTrack*()> from;
        bool main;
        int32_t channel;  // the device channel taken when not the main output
    };
    const Case cases[] = {
        { "a track to the main output", [] { return mixerTrack(true); }, true, 0 },
        { "a track to channels 5-6", [] { return mixerTrack(false, 4); }, false, 4 },
        { "through a group track to channels 3-4",
            [] {
                GNAudioMixerTrack* from = mixerTrack(false, 10);
                from->setOutGroupTrack(mixerTrack(false, 2));
                return from;
            },
            false, 2 },
        { "through two group tracks to the main output",
            [] {
                GNAudioMixerTrack* from = mixerTrack(false, 10);
                GNAudioMixerTrack* group = mixerTrack(false, 12);
                group->setOutGroupTrack(mixerTrack(true));
                from->setOutGroupTrack(group);
                return from;
            },
            true, 0 },
        { "group tracks in a circle", [] { return groupTracksInACircle(); }, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNAudioMixerTrack* from = c.from();
        ASSERT_NE(from, nullptr);
        heard()->setIsRoutedToMainOut(false);
        heard()->setOutChannels(14, 2);
        document->takeOutputRoutingFromMixerTrack(from);
        EXPECT_EQ(heard()->isRoutedToMainOut(), c.main);
        EXPECT_EQ(heard()->getOutChannel(), c.main ? 14 : c.channel);
        // The decoded circle holds itself: broken here so that it goes.
        from->setOutGroupTrack(nullptr);
    }
}

} // namespace
