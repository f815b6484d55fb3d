// Time markers on an arrangement's time track (120 bpm in 4/4 from 0 s, 6144
// quanta a second): unique titles, the two bases through tempo changes,
// the undoable setters and the archive of class version 0.
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeMarker.h"

#include "GNFoundation/GNData.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/MelodyOnArrangement.h"

#include <gtest/gtest.h>

namespace {

// Fixture for markers on the arrangement's time track. The tests share the state of the base
// fixture, so those that loop over cases call startAfresh() before they add markers.
class TimeMarkers : public MelodyOnArrangement {
protected:
    // Makes a marker placed by quanta and puts it on the track before returning it, so the caller
    // can go straight on to calls that need the track. A null title is passed on as null, not as
    // an empty string.
    SVTimeMarker* addMarker(const char* title, int32_t quanta)
    {
        SVTimeMarker* marker = SVTimeMarker::createWithTitleAndStartQuanta(
            title ? GNString::createWithCString(title) : nullptr, quanta);
        timeTrack()->addTimeMarker(marker);
        return marker;
    }
    // Archives the object and returns the raw bytes, so that two states of a marker can be
    // compared whole with one ==. If the archive yields no data the result is an empty string.
    static std::string bytesOf(GNObject* root)
    {
        GNData* data = archivedGraph(root);
        return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()))
                    : std::string();
    }
    // A missing title becomes "(none)", which keeps it apart from an empty one and keeps a null
    // pointer out of std::string.
    static std::string titleOf(SVTimeMarker* marker)
    {
        return marker->getTitle() ? marker->getTitle()->getCString() : "(none)";
    }
};

} // namespace

TEST_F(TimeMarkers, UniqueTitlesCountUpFromOne)
{
    struct Case {
        const char* what;
        std::vector<const char*> taken;
        const char* given;
        const char* want;
    };
    // A free title is kept as given, and an empty or null one falls back to "Marker". Otherwise
    // the count starts at 1 and stops at the first free number: with "Marker" and "Marker 2"
    // taken, "Marker 1" is wanted.
    const Case cases[] = {
        { "an empty title on an empty track", {}, "", "Marker" },
        { "no title", {}, nullptr, "Marker" },
        { "a free title", { "Marker" }, "Verse", "Verse" },
        { "the default taken", { "Marker" }, "", "Marker 1" },
        { "\"Marker\" and \"Marker 1\" taken", { "Marker", "Marker 1" }, "", "Marker 2" },
        { "a gap is not filled", { "Marker", "Marker 2" }, "", "Marker 1" },
        { "only the counted title taken", { "Marker 1" }, "", "Marker" },
        { "any title counts", { "Verse", "Verse 1" }, "Verse", "Verse 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Titles left from the previous case would count as taken and shift the expected numbers.
        startAfresh();
        for (const char* title : c.taken)
            addMarker(title, 0);
        // The marker has to be on the track before it is named, because the titles it must differ
        // from are those of the track's other markers.
        SVTimeMarker* marker = addMarker(nullptr, 6144);
        marker->setUniqueTitle(c.given ? GNString::createWithCString(c.given) : nullptr);
        EXPECT_EQ(titleOf(marker), c.want);
        // Its own title does not count as taken.
        marker->setUniqueTitle(marker->getTitle());
        EXPECT_EQ(titleOf(marker), c.want);
    }
}

TEST_F(TimeMarkers, AMusicalMarkerFollowsTheTempoATimedOneKeepsItsSeconds)
{
    struct Case {
        const char* what;
        SVTimeMarkerBase base;
        double before, after;
    };
    // Bar 2 (12288 quanta) lies at 2 s at 120 bpm and at 4 s at 60 bpm.
    const Case cases[] = {
        { "musical base", SVTimeMarkerBaseMusical, 2.0, 4.0 },
        { "time base", SVTimeMarkerBaseTime, 2.0, 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        // Both ways of making the marker put it at 2 s, so the base alone decides what the tempo
        // change does to it.
        SVTimeMarker* marker = c.base == SVTimeMarkerBaseMusical
            ? SVTimeMarker::createWithTitleAndStartQuanta(GNString::createWithCString("Verse"), 12288)
            : SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("Verse"), 2.0);
        timeTrack()->addTimeMarker(marker);
        EXPECT_DOUBLE_EQ(marker->getStartTime(), c.before);
        // At 6144 quanta a second and 120 bpm a quarter note is 3072 quanta, so 12288 quanta are
        // four quarters: 4 x 0.5 s = 2 s before the change, 4 x 1 s = 4 s after it.
        timeTrack()->setTempoOfBarTimeDefinition(timeTrack()->getFirstBarTimeDefinition(), 60.0, true);
        EXPECT_DOUBLE_EQ(marker->getStartTime(), c.after);
        // No end was given at creation, so the end is expected to coincide with the start, also
        // after the tempo change.
        EXPECT_DOUBLE_EQ(marker->getEndTime(), c.after);
    }
}

TEST_F(TimeMarkers, SettingQuantaStoresWhatTheBaseKeeps)
{
    struct Case {
        const char* what;
        SVTimeMarkerBase base;
        double wantStartTime, wantEndTime;
        int32_t wantStartQuanta, wantEndQuanta;
    };
    // Start 3072 (0.5 s), end 18432 (3 s); the marker was made at 1 s
    // (6144 quanta).
    const Case cases[] = {
        { "musical: the quanta", SVTimeMarkerBaseMusical, 0.5, 3.0, 3072, 18432 },
        { "time: seconds, the quanta untouched", SVTimeMarkerBaseTime, 0.5, 3.0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        SVTimeMarker* marker = c.base == SVTimeMarkerBaseMusical
            ? SVTimeMarker::createWithTitleAndStartQuanta(GNString::createWithCString("a"), 6144)
            : SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("a"), 1.0);
        timeTrack()->addTimeMarker(marker);
        // With the time base the setter converts through the track's tempo and stores seconds:
        // 3072 / 6144 = 0.5 s, and 18432 / 6144 = 3 s for the end.
        marker->setStartQuanta(3072);
        marker->setEndQuanta(18432);
        EXPECT_DOUBLE_EQ(marker->getStartTime(), c.wantStartTime);
        EXPECT_DOUBLE_EQ(marker->getEndTime(), c.wantEndTime);
        // The getter returns the stored quanta and does not derive them from the seconds, which is
        // why the timed marker reads 0 here and not 3072.
        EXPECT_EQ(marker->getStartQuanta(), c.wantStartQuanta);
        EXPECT_EQ(marker->getEndQuanta(), c.wantEndQuanta);
    }
    // A timed marker converts through its track: none, no conversion.
    SVTimeMarker* loose = SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("x"), 1.0);
    EXPECT_EQ(raisedBy([&] { loose->setStartQuanta(3072); }).reason.find("_timeTrack") != std::string::npos, true);
    // The failed call must leave the marker as it was: the exception comes before anything is
    // stored.
    EXPECT_EQ(loose->getStartTime(), 1.0);
}

TEST_F(TimeMarkers, EverySetterUndoesAndTheTitleIsAnnouncedEachTime)
{
    SVTimeMarker* marker = addMarker("Verse", 6144);
    // Drops whatever adding the marker registered, so the undo manager holds only the step made
    // below.
    manager->removeAllActions();
    center->addObserver(notices, SVTimeTrack::getTimeMarkerDidChangeNotificationName(), marker);
    const std::string before = bytesOf(marker);
    // All six setters run in one undo step, so a single undo() has to take back every one of them.
    inUndoStep([&] {
        marker->_setTitle(GNString::createWithCString("Chorus"));
        marker->_setStartTime(1.5);
        marker->_setEndTime(2.5);
        marker->_setStartQuanta(100);
        marker->_setEndQuanta(200);
        marker->_setBase(SVTimeMarkerBaseTime);
    });
    EXPECT_EQ(titleOf(marker), "Chorus");
    // Changing the base converts nothing: the seconds stored are read.
    EXPECT_EQ(marker->getBase(), SVTimeMarkerBaseTime);
    // Converted from the 100 quanta set above, the start would be about 0.016 s.
    EXPECT_DOUBLE_EQ(marker->getStartTime(), 1.5);
    // Six setters ran but one notice is expected: only the title change is announced. The text has
    // to match the posted name letter for letter.
    EXPECT_EQ(posted(), std::vector<std::string> { "SVTimeMakerDidChangeNotification" });
    const std::string after = bytesOf(marker);
    manager->undo();
    EXPECT_EQ(titleOf(marker), "Verse");
    EXPECT_EQ(marker->getBase(), SVTimeMarkerBaseMusical);
    // The byte comparison also covers the end time and both quanta, which are not checked one by
    // one here.
    EXPECT_EQ(bytesOf(marker), before);
    EXPECT_EQ(posted(), std::vector<std::string> { "SVTimeMakerDidChangeNotification" });
    manager->redo();
    EXPECT_EQ(bytesOf(marker), after);
    // Undo replays them by name: a base from outside keeps seconds.
    marker->_setBase(7);
    EXPECT_EQ(marker->getBase(), SVTimeMarkerBaseTime);
}

TEST_F(TimeMarkers, VersionZeroArchivesEndAfterTheBase)
{
    struct Case {
        const char* what;
        int32_t version;
        bool withTrack;
    };
    const Case cases[] = {
        // Reading a reference past the end of a version 0 marker would fail.
        { "version 0: no track reference", 0, false },
        { "version 1: the track reference follows", 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgedObject* forged = ForgedObject::createAs("SVTimeMarker", c.version);
        // Values are read back in the order they are added: title, start and end time, start and
        // end quanta, base. Changing this order would put values into the wrong fields.
        forged->addObject(GNString::createWithCString("Bridge"))->addDouble(1.25)->addDouble(2.5);
        forged->addInt(3072)->addInt(9216)->addInt(SVTimeMarkerBaseTime);
        if (c.withTrack)
            forged->addObjectReference(nullptr);
        auto* read = dynamic_cast<SVTimeMarker*>(unarchivedGraph(archiveForgedGraph(forged),
            { "SVTimeMarker", "SVTimeTrack", "SVBarTimeDefinition" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(titleOf(read), "Bridge");
        EXPECT_DOUBLE_EQ(read->getStartTime(), 1.25);
        EXPECT_DOUBLE_EQ(read->getEndTime(), 2.5);
        // At 120 bpm 1.25 s would be 7680 quanta, so 3072 shows that seconds and quanta are each
        // restored as archived, with no conversion between them.
        EXPECT_EQ(read->getStartQuanta(), 3072);
        EXPECT_EQ(read->getEndQuanta(), 9216);
        // Null in both cases: version 0 holds no reference, and the version 1 archive holds a null
        // one.
        EXPECT_EQ(read->getTimeTrack(), nullptr);
    }
}
