// The time track's click table, its time markers, its clients and the meta
// events of its tempo map for MIDI file export.
#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMidiEvent.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTimeTrackClient.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUnarchiver.h"
#include "tests/Common/Model/TimeTrackFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {

using SVTimeTrackClickTest = PoolTest;

// Copies the table's bytes out as doubles, so a test can still compare the old contents after the
// track has replaced the table. The count is the byte length divided by the size of a double, and
// the copy is made between lock and unlock.
std::vector<double> valuesOf(GNData* table)
{
    std::vector<double> values(static_cast<size_t>(table->getLength()) / sizeof(double));
    table->lock();
    std::memcpy(values.data(), table->bytes(), values.size() * sizeof(double));
    table->unlock();
    return values;
}

// Sixteenths of a 4/4 bar at 120 bpm whose first beat is stretched to 0.6 s
// and whose other three share the remaining 1.4 s.
std::vector<double> stretchedBar()
{
    // Seventeen entries, because the end of the bar is listed as well as the start of each
    // sixteenth. At i = 4 both formulas meet at 0.6, and i = 16 gives 0.6 + 12 * (1.4 / 12) = 2.0
    // s, the length of a plain 4/4 bar at 120 bpm.
    std::vector<double> beats;
    for (int i = 0; i <= 16; ++i)
        beats.push_back(i <= 4 ? i * 0.15 : 0.6 + (i - 4) * (1.4 / 12.0));
    return beats;
}

// Checks the layout double by double. The header holds the first start, the first beat length and
// numerator, the end time, the number of beats, then the last beat length and numerator. Counts
// and indices carry an extra 0.1, so a cast to int gives the whole number. After the header comes
// a pair for each beat: its time and its index in the bar.
TEST_F(SVTimeTrackClickTest, ClickTablesListTheBeatsOfTheMap)
{
    struct Case {
        const char* name;
        std::vector<Definition> map;
        std::vector<double> header;  // the seven doubles before the beats
        std::vector<double> beats;   // time and index + 0.1, pairwise
        std::vector<double> beatLengthChanges;  // position and value, pairwise
    };
    // In the 6/8 case an eighth at 120 bpm lasts 0.25 s, so the table ends at 5 + 6 * 0.25 = 6.5 s
    // and lists 4 + 6 = 10 beats. In the last case the beat at 1.0 s is cut short by the
    // definition at 1.2 s, and the end is 1.2 + 3 * 0.5 = 2.7 s. A beat length change is listed
    // only where the quanta per beat differ: 3072 for a quarter, 1536 for an eighth, so a second
    // definition in quarters adds no entry.
    const Case cases[] = {
        { "a new track: no beats, the header alone", { { 4, 4, 120, 0, {} } }, { 0, 0.5, 4.1, 0, 0.1, 0.5, 4.1 }, {},
            { 0, 3072.1 } },
        { "two 4/4 definitions end one bar after the last start", { { 4, 4, 120, 0, {} }, { 4, 4, 120, 4, {} } },
            { 0, 0.5, 4.1, 6, 12.1, 0.5, 4.1 },
            { 0, 0.1, 0.5, 1.1, 1, 2.1, 1.5, 3.1, 2, 0.1, 2.5, 1.1, 3, 2.1, 3.5, 3.1, 4, 0.1, 4.5, 1.1, 5, 2.1, 5.5,
                3.1 },
            { 0, 3072.1 } },
        { "a 6/8 definition changes the beat length", { { 4, 4, 60, 1, {} }, { 6, 8, 120, 5, {} } },
            { 1, 1, 4.1, 6.5, 10.1, 0.25, 6.1 },
            { 1, 0.1, 2, 1.1, 3, 2.1, 4, 3.1, 5, 0.1, 5.25, 1.1, 5.5, 2.1, 5.75, 3.1, 6, 4.1, 6.25, 5.1 },
            { 1, 3072.1, 5, 1536.1 } },
        { "individual beats give the beat times of the first bar", { { 4, 4, 120, 0, stretchedBar() }, { 4, 4, 120, 2, {} } },
            { 0, 0.5, 4.1, 4, 8.1, 0.5, 4.1 },
            { 0, 0.1, 0.6, 1.1, 0.6 + 1.4 / 3, 2.1, 0.6 + 2.8 / 3, 3.1, 2, 0.1, 2.5, 1.1, 3, 2.1, 3.5, 3.1 },
            { 0, 3072.1 } },
        { "a definition that starts inside a beat starts its own beats", { { 4, 4, 120, 0, {} }, { 3, 4, 120, 1.2, {} } },
            { 0, 0.5, 4.1, 2.7, 6.1, 0.5, 3.1 }, { 0, 0.1, 0.5, 1.1, 1, 2.1, 1.2, 0.1, 1.7, 1.1, 2.2, 2.1 },
            { 0, 3072.1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVTimeTrack* track = trackWith(c.map);
        std::vector<double> expected = c.header;
        expected.insert(expected.end(), c.beats.begin(), c.beats.end());
        const std::vector<double> values = valuesOf(track->getClickTable());
        // The sizes must agree before the loop below indexes both vectors.
        ASSERT_EQ(values.size(), expected.size());
        // Seven header doubles take 56 bytes and a beat takes two doubles, 16 bytes. Twelve beats
        // give 56 + 192 = 248.
        EXPECT_EQ(track->getClickTable()->getLength(), static_cast<int64_t>(56 + 16 * (c.beats.size() / 2)));
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(values[i], expected[i], 1e-9) << "double " << i;
        GNList* changes = track->getBeatLengthChanges();
        ASSERT_EQ(changes->getCount() * 2, static_cast<int32_t>(c.beatLengthChanges.size()));
        for (int32_t i = 0; i < changes->getCount(); ++i) {
            auto* change = static_cast<RKPosValue*>(changes->getObjectAtIndex(i));
            EXPECT_DOUBLE_EQ(change->getPosition(), c.beatLengthChanges[2 * i]);
            EXPECT_DOUBLE_EQ(change->getValue(), c.beatLengthChanges[2 * i + 1]);
        }
    }
}

// Follows one table through a change, an undo and a redo, and checks after the change and the undo
// that the play segment holds the same contents as the track.
TEST_F(SVTimeTrackClickTest, ANewTableIsUndoableAndReachesTheClickSegment)
{
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<InUndoTree<SVTimeTrack>> track = GNRef<InUndoTree<SVTimeTrack>>::adopt(
        InUndoTree<SVTimeTrack>::allocAndInitInTree(manager));
    SVPlaySegStruct* segment = track->getClickPlaySegment();
    // The segment hands out its values only while its data is locked; the last check of this test
    // shows that it returns null once unlocked.
    segment->setIsDataLocked(true);
    const std::vector<double> before = valuesOf(track->getClickTable());
    EXPECT_EQ(segment->getClickTable(), track->getClickTable());
    SVTimeTrackClient* client = track->createTimeTrackClient();
    // This look-up fills the client's cache, so that the test can tell a kept cache from one that
    // was dropped.
    EXPECT_NE(client->locateSeconds(1.0), nullptr);
    // Closing the frame keeps whatever the setup registered out of the count taken below.
    manager->closeCurrentFrame();

    // The same values again register nothing.
    track->updateClickTable();
    EXPECT_EQ(undoCount(manager), 0);
    // An update that finds the same values leaves the clients' caches alone too.
    EXPECT_NE(client->getCachedDefinition(), nullptr);

    // The new definition and the rebuilt table belong to one undo frame, so the single undo below
    // takes back both.
    track->_addBarPosition(definitionOf({ 3, 4, 90, 4, {} }));
    track->updateClickTable();
    manager->closeCurrentFrame();
    const std::vector<double> after = valuesOf(track->getClickTable());
    ASSERT_NE(after, before);
    EXPECT_EQ(client->getCachedDefinition(), nullptr);  // dropped with the old table
    EXPECT_EQ(segment->getClickTable(), track->getClickTable());
    // The audio thread reads the table handed over last.
    double end = 0.0;
    double beats = 0.0;
    {
        // The read has to work without allocating. The two doubles are copied out and checked
        // after the scope, because the test macros may allocate themselves.
        GNNoAllocationScope tripwire;
        // Should the segment return null, both locals stay at 0.0 and the checks below fail.
        if (const double* values = segment->getClickTableValues()) {
            end = values[3];
            beats = values[4];
        }
    }
    // Three beats at 90 bpm last 3 * 60 / 90 = 2 s, counted from the start at 4 s.
    EXPECT_DOUBLE_EQ(end, 4 + 2.0);  // one 3/4 bar at 90 after the last start
    EXPECT_DOUBLE_EQ(beats, 11.1);   // 8 beats of 4/4 and 3 of 3/4

    manager->undo();
    // The comparison is by contents, so it holds whether undo brings back the old table object or
    // an equal one.
    EXPECT_EQ(valuesOf(track->getClickTable()), before);
    EXPECT_EQ(track->getBarPositions()->getCount(), 1);
    EXPECT_EQ(valuesOf(segment->getClickTable()), before);
    // 0.1 stands for zero beats: with a single definition left, the table is the header alone
    // again.
    EXPECT_DOUBLE_EQ(segment->getClickTableValues()[4], 0.1);
    manager->redo();
    EXPECT_EQ(valuesOf(track->getClickTable()), after);
    segment->setIsDataLocked(false);
    EXPECT_EQ(segment->getClickTableValues(), nullptr);
}

// One thread plays the audio callback while the test's own thread swaps tables. The reader fetches
// the pointer after willProcessBuffer and stops using it before didProcessBuffer, and the old
// table must outlive that span.
TEST_F(SVTimeTrackClickTest, ClickTablesChangeHandsBetweenThreads)
{
    // The audio thread reads the click table in every buffer while the
    // user-interface thread rebuilds it: the bytes it reads stay valid until
    // its buffer ends (the sanitizers report a read of released bytes).
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    SVTimeTrack* track = SVTimeTrack::create();
    SVPlaySegStruct* segment = track->getClickPlaySegment();
    // The segment stays locked until the audio thread has been joined, since an unlocked segment
    // would give the reader null instead of a table.
    segment->setIsDataLocked(true);
    std::atomic<bool> done { false };
    std::atomic<int> buffers { 0 };
    std::atomic<int> damaged { 0 };
    std::thread audio([&] {
        while (!done.load()) {
            manager->willProcessBuffer(64);
            if (const double* values = segment->getClickTableValues()) {
                // Every table of this test ends one bar after the last start
                // and lists its beats up to there; the buffer takes its time.
                for (int pass = 0; pass < 20; ++pass) {
                    // The cast drops the extra 0.1 of the count. Beat times start at double 7 and
                    // stand two apart, with the beat indices between them.
                    const int beats = static_cast<int>(values[4]);
                    double last = values[0];
                    for (int i = 0; i < beats; ++i)
                        last = values[7 + 2 * i];
                    // With definitions at 0 and 4 s, for example, the second is 4/4 at 100 bpm:
                    // the last beat is at 4 + 3 * 0.6 = 5.8 s and the end at 6.4 s. A map of one
                    // definition lists no beats, so the comparison is skipped for it.
                    if (beats > 0 && !(last < values[3]))
                        damaged.fetch_add(1);
                    std::this_thread::yield();
                }
            }
            manager->didProcessBuffer();
            buffers.fetch_add(1);
        }
    });
    for (int i = 0; i < 100; ++i) {
        // Each old table goes with its pool, right after the hand-over.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNList* list = GNList::create();
        // The map cycles through one to five definitions, 4 s apart and with different signatures
        // and tempos, so successive tables differ in length as well as in values.
        for (int d = 0; d <= i % 5; ++d) {
            SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
            definition->setSignatureTempoAndTime(3 + d % 3, 4, 90 + 10 * d, 4.0 * d);
            list->addObject(definition);
        }
        track->_setBarPositions(list);
        track->updateClickTable();
    }
    // The loop above may finish before the audio thread has run much, so the test waits for at
    // least ten buffers before it stops the thread.
    while (buffers.load() < 10)
        std::this_thread::yield();
    // The flag must be set before the join, or the audio thread would never leave its loop.
    done.store(true);
    audio.join();
    EXPECT_EQ(damaged.load(), 0);
    segment->setIsDataLocked(false);
}

// --- Markers ---------------------------------------------------------------------

std::vector<std::string>& markerNotifications()
{
    // One list for the whole process, shared by the observer and the test that reads it. It keeps
    // its entries between tests, so a test has to clear it first.
    static std::vector<std::string> names;
    return names;
}

// Records the name of each notification it receives, in order of arrival, so a test can count the
// posts and check their names together.
class MarkerObserver : public GNObject {
    GN_DECLARE_CLASS(MarkerObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        markerNotifications().push_back(textOf(notification->getName()));
    }
};

} // namespace

// The definition stands outside the unnamed namespace; the name is still found here because
// members of an unnamed namespace are visible in the scope around it.
GN_DEFINE_CLASS(MarkerObserver, GNObject) { }

namespace {

// Reads the titles in list order through the index accessor, which makes the order of the markers
// comparable in one check.
std::vector<std::string> titlesOf(SVTimeTrack* track)
{
    std::vector<std::string> titles;
    for (int32_t i = 0; i < track->getTimeMarkers()->getCount(); ++i)
        titles.push_back(textOf(static_cast<GNString*>(track->getTimeMarkerAtIndex(i)->getTitle())));
    return titles;
}

// Inserts markers in a mixed order and reads them back by title, then tries the look-ups by index,
// time and title at their edges.
TEST_F(SVTimeTrackClickTest, MarkersAreKeptInStartTimeOrder)
{
    struct Marker {
        const char* title;
        // Zero counts as seconds, so this encoding cannot express a marker at quanta 0.
        double seconds;  // or, when negative, quanta = -seconds
    };
    struct Case {
        const char* name;
        std::vector<Marker> inserted;
        std::vector<std::string> order;
    };
    // In the second case "w" goes before the markers already at 2.0, while "z" goes behind them: a
    // new marker is placed after those with an equal time. In the third, 6144 / 3072 = 2 beats of
    // 0.5 s put "one" at 1 s, between 0.5 and 2.0.
    const Case cases[] = {
        { "out of order", { { "c", 3.0 }, { "a", 1.0 }, { "b", 2.0 } }, { "a", "b", "c" } },
        { "equal times keep their insertion order", { { "x", 2.0 }, { "y", 2.0 }, { "w", 1.0 }, { "z", 2.0 } },
            { "w", "x", "y", "z" } },
        // 6144 quanta are 1 s at 120 bpm in 4/4: the marker converts through
        // the track while it is placed.
        { "a marker on quanta", { { "two", 2.0 }, { "one", -6144.0 }, { "half", 0.5 } }, { "half", "one", "two" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVTimeTrack* track = SVTimeTrack::create();
        for (const Marker& m : c.inserted) {
            GNString* title = GNString::createWithCString(m.title);
            track->addTimeMarker(m.seconds >= 0 ? SVTimeMarker::createWithTitleAndStartTime(title, m.seconds)
                                                : SVTimeMarker::createWithTitleAndStartQuanta(title, int32_t(-m.seconds)));
        }
        EXPECT_EQ(titlesOf(track), c.order);
        for (int32_t i = 0; i < track->getTimeMarkers()->getCount(); ++i)
            EXPECT_EQ(track->getTimeMarkerAtIndex(i)->getTimeTrack(), track);
    }

    SVTimeTrack* track = SVTimeTrack::create();
    // An index outside the list gives null, both on an empty list and, below, for -1 and for the
    // count itself.
    EXPECT_EQ(track->getTimeMarkerAtIndex(0), nullptr);
    EXPECT_TRUE(track->isTimeMarkerTimeFree(1.0));
    SVTimeMarker* marker = SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("Verse"), 1.0);
    track->addTimeMarker(marker);
    EXPECT_EQ(track->getTimeMarkerAtIndex(-1), nullptr);
    EXPECT_EQ(track->getTimeMarkerAtIndex(1), nullptr);
    EXPECT_EQ(track->getTimeMarkerAtIndex(0), marker);
    EXPECT_FALSE(track->isTimeMarkerTimeFree(1.0));
    // A time counts as taken only close to a marker: 0.1 ms away is already free.
    EXPECT_TRUE(track->isTimeMarkerTimeFree(1.0001));
    EXPECT_EQ(track->getTimeMarkerForTitle(GNString::createWithCString("Verse")), marker);
    EXPECT_EQ(track->getTimeMarkerForTitle(GNString::createWithCString("Chorus")), nullptr);
}

// Writes a track with two tempos and both kinds of marker to an archive and reads it back. The
// marker on quanta is the sensitive one, since its seconds come out right only if the tempo map
// and its link to the track are restored too.
TEST_F(SVTimeTrackClickTest, MarkersComeBackWithTheirTrackFromArchives)
{
    SVTimeTrack* track = SVTimeTrack::create();
    SVBarTimeDefinition* slower = SVBarTimeDefinition::create();
    slower->setSignatureTempoAndTime(4, 4, 60, 4);
    track->_addBarPosition(slower);
    track->addTimeMarker(SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("Verse"), 1.5));
    // Quanta of the second definition's first bar line plus one beat.
    track->addTimeMarker(SVTimeMarker::createWithTitleAndStartQuanta(GNString::createWithCString("Chorus"), 27648));
    GNData* data = GNArchiver::create()->getDataForRootObject(track);
    ASSERT_NE(data, nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    // The reader is told by name which classes it may create, and these three are the ones this
    // archive needs from the model.
    for (const char* name : { "SVTimeTrack", "SVBarTimeDefinition", "SVTimeMarker" })
        reader->allowClassname(name);
    // The cast gives null for a root of another class, which the assertion then reports before the
    // object is used.
    auto* read = dynamic_cast<SVTimeTrack*>(reader->getRootObjectForData(data));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(titlesOf(read), std::vector<std::string>({ "Verse", "Chorus" }));
    SVTimeMarker* verse = read->getTimeMarkerAtIndex(0);
    SVTimeMarker* chorus = read->getTimeMarkerAtIndex(1);
    // The markers must point at the track that was read, not at the one that was written.
    EXPECT_EQ(verse->getTimeTrack(), read);
    EXPECT_EQ(chorus->getTimeTrack(), read);
    EXPECT_EQ(verse->getBase(), SVTimeMarkerBaseTime);
    EXPECT_DOUBLE_EQ(verse->getStartTime(), 1.5);
    EXPECT_EQ(chorus->getBase(), SVTimeMarkerBaseMusical);
    // The quanta are kept as they are: 4 s at 120 bpm make 8 beats, 8 * 3072 = 24576, and one more
    // beat gives 27648.
    EXPECT_EQ(chorus->getStartQuanta(), 27648);
    EXPECT_DOUBLE_EQ(chorus->getStartTime(), 5.0);  // 4 s and one beat at 60 bpm

    // A marker on quanta needs a track to convert through.
    SVTimeMarker* loose = SVTimeMarker::createWithTitleAndStartQuanta(GNString::createWithCString("x"), 0);
    // Even quanta 0 raises, because its time depends on where the track's first definition starts.
    EXPECT_EQ(raisedBy([&] { loose->getStartTime(); }).name, "GNAssertionException");
}

// Makes three edits, each in an undo frame of its own, then walks back and forth through them
// while checking the order of the markers and their link to the track.
TEST_F(SVTimeTrackClickTest, MarkerEditsAreUndoableAndAnnounced)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<InUndoTree<SVTimeTrack>> track = GNRef<InUndoTree<SVTimeTrack>>::adopt(
        InUndoTree<SVTimeTrack>::allocAndInitInTree(manager));
    GNOwned<MarkerObserver> observer = MarkerObserver::allocAndInit();
    // Passing the track as sender limits the observer to this track's posts.
    center->addObserver(observer.get(), SVTimeTrack::getTimeMarkerDidChangeNotificationName(), track.get());
    // Entries left by an earlier test in the same process would spoil the count below.
    markerNotifications().clear();

    SVTimeMarker* a = SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("a"), 1.0);
    SVTimeMarker* b = SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("b"), 2.0);
    // Each edit posts when idle (coalesced on name and sender).
    track->addTimeMarker(b);
    manager->closeCurrentFrame();
    // The queue is emptied after each edit, because posts with the same name and sender would
    // otherwise merge into one and the test expects three.
    center->fireQueuedNotifications();
    track->addTimeMarker(a);
    manager->closeCurrentFrame();
    center->fireQueuedNotifications();
    track->_removeTimeMarker(b);
    manager->closeCurrentFrame();
    center->fireQueuedNotifications();
    EXPECT_EQ(titlesOf(track), std::vector<std::string>({ "a" }));
    // Removing a marker clears its link to the track, and undo sets it again below.
    EXPECT_EQ(b->getTimeTrack(), nullptr);
    EXPECT_EQ(markerNotifications(), std::vector<std::string>(3, "SVTimeMakerDidChangeNotification"));

    manager->undo();  // b comes back at its index
    EXPECT_EQ(titlesOf(track), std::vector<std::string>({ "a", "b" }));
    EXPECT_EQ(b->getTimeTrack(), track.get());
    // These two undos take back the adding of "a" and then of "b", which leaves the list empty.
    // The two redos add both again but stop short of the removal.
    manager->undo();
    manager->undo();
    EXPECT_EQ(titlesOf(track), std::vector<std::string>());
    manager->redo();
    manager->redo();
    EXPECT_EQ(titlesOf(track), std::vector<std::string>({ "a", "b" }));
    // A marker that is not in the list changes nothing.
    SVTimeMarker* stranger = SVTimeMarker::createWithTitleAndStartTime(GNString::createWithCString("s"), 0.0);
    track->_removeTimeMarker(stranger);
    // Nothing is registered for a marker the track does not hold, so no empty step appears in the
    // undo history.
    EXPECT_EQ(undoCount(manager), 0);
    // The observer is released at the end of this scope, so it has to leave the center first.
    center->removeObserver(observer.get(), nullptr, nullptr);
}

// --- Clients ------------------------------------------------------------------------

TEST_F(SVTimeTrackClickTest, ClientsFollowTheMapAndLeaveWithTheirTrack)
{
    // The map changes from beats of 0.5 s to beats of 1 s at 8 s, which is also a bar line of the
    // first definition.
    SVTimeTrack* track = trackWith({ { 4, 4, 120, 0, {} }, { 3, 4, 60, 8, {} } });
    SVTimeTrackClient* client = track->createTimeTrackClient();
    EXPECT_EQ(client->getTimeTrack(), track);
    EXPECT_EQ(client->getCachedDefinition(), nullptr);
    EXPECT_EQ(track->getTimeTrackClients()->getCount(), 1);

    SVBarTimeDefinition* first = static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(0));
    SVBarTimeDefinition* second = static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(1));
    struct Lookup {
        double seconds;
        SVBarTimeDefinition* definition;
    };
    // A definition is in force from its own start, inclusive, up to the next one: 7.999 still
    // gives the first, 8.0 the second. Times before the map get the first definition, times after
    // the last start the last one.
    const Lookup lookups[] = { { 1.0, first }, { 7.999, first }, { 8.0, second }, { 20.0, second }, { -3.0, first } };
    for (const Lookup& l : lookups) {
        EXPECT_EQ(client->locateSeconds(l.seconds), l.definition) << l.seconds;
        EXPECT_EQ(client->getCachedDefinition(), l.definition);
    }

    // A new definition in the map: the next look-up finds it, not the cache.
    track->_addBarPosition(definitionOf({ 4, 4, 120, 11, {} }));
    track->updateClickTable();
    EXPECT_EQ(client->locateSeconds(12.0), track->getLastBarTimeDefinition());

    // The walk over the beats.
    double time = 0.0;
    int32_t index = -1;
    std::vector<double> walked;
    bool more = client->locateBeat(6.7, &time, &index);
    // The body stores a beat before the loop advances, so the result of locateBeat is the first
    // entry. The beat at or before 6.7 s is 6.5, index 1 of the bar that starts at 6. The index
    // returns to 0 at 8 and at 11, where new definitions start.
    for (int i = 0; i < 8 && more; ++i, more = client->nextBeat(&time, &index)) {
        walked.push_back(time);
        walked.push_back(index);
    }
    EXPECT_EQ(walked, std::vector<double>({ 6.5, 1, 7, 2, 7.5, 3, 8, 0, 9, 1, 10, 2, 11, 0, 11.5, 1 }));

    // The extra reference keeps the client alive after the track lets go of it, so that the calls
    // below have an object to work on.
    GNRef<SVTimeTrackClient> kept = client;
    track->removeTimeTrackClient(client);
    EXPECT_EQ(client->getTimeTrack(), nullptr);
    EXPECT_EQ(track->getTimeTrackClients()->getCount(), 0);
    // Without its track the client drops its cached answer as well: it returns null or false,
    // although it had located definitions before.
    EXPECT_EQ(client->locateSeconds(1.0), nullptr);
    EXPECT_FALSE(client->nextBeat(&time, &index));
    EXPECT_FALSE(client->locateBeat(1.0, &time, &index));
    track->removeTimeTrackClient(client);  // not in the list: nothing
}

// --- Tempo export --------------------------------------------------------------------

struct Event {
    // In quanta, 3072 to a quarter note, with the export offset already taken off.
    int position;
    int kind;
    std::vector<int> data;
    int type;
    float value;
};

// Copies the events into plain structs, so that expected and exported events can be compared field
// by field.
std::vector<Event> eventsOf(GNList* list)
{
    std::vector<Event> events;
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* e = static_cast<SVMidiEvent*>(list->getObjectAtIndex(i));
        events.push_back({ e->getPosition(), e->getEventKind(),
            { e->getDataByte(0), e->getDataByte(1), e->getDataByte(2), e->getDataByte(3) }, e->getTypeValue(),
            e->getFloatValue() });
    }
    return events;
}

// The second data byte is the denominator as a power of two, as in MIDI files: 2 stands for 4, 3
// for 8 and 0 for 1.
Event signatureEvent(int position, int numerator, int exponent)
{
    return { position, 4, { numerator, exponent, 24, 8 }, 11, 0.0f };
}

// The tempo travels in the float value; the data bytes are the same for every tempo expected here.
Event tempoEvent(int position, float tempo)
{
    return { position, 1, { 127, 0, 0, 0 }, 9, tempo };
}

TEST_F(SVTimeTrackClickTest, MetaEventsExportTheTempoMap)
{
    struct Case {
        const char* name;
        std::vector<Definition> map;
        float start, end;
        int offset;
        std::vector<Event> expected;
    };
    // A sixteenth is a quarter of a beat, so its tempo is 60 / (4 * length) = 15 / length: 15 /
    // 0.15 = 100 for the first four and about 128.57 for the other twelve. Sixteenths are 3072 / 4
    // = 768 quanta apart.
    std::vector<Event> stretched { signatureEvent(0, 4, 2) };
    for (int i = 0; i < 16; ++i)
        stretched.push_back(tempoEvent(768 * i, i < 4 ? 100.0f : float(15.0 / (1.4 / 12.0))));
    // With the offset, 8 s at 120 bpm are 16 * 3072 = 49152 quanta, less 12288 = 36864, while the
    // first definition stays at 0. The third one, 2 s at 90 bpm later, adds 3 * 3072 = 9216 and no
    // signature event, since 3/4 is unchanged. A definition that began before the range is written
    // at 0. With individual beats the whole bar is exported, although the range ends halfway
    // through it.
    const Case cases[] = {
        { "one definition: its signature and tempo at 0", { { 4, 4, 120, 0, {} } }, 0, 10, 0,
            { signatureEvent(0, 4, 2), tempoEvent(0, 120) } },
        { "later definitions at their start quanta minus the offset",
            { { 4, 4, 120, 0, {} }, { 3, 4, 90, 8, {} }, { 3, 4, 100, 10, {} } }, 0, 20, 12288,
            { signatureEvent(0, 4, 2), tempoEvent(0, 120), signatureEvent(36864, 3, 2), tempoEvent(36864, 90),
                tempoEvent(36864 + 9216, 100) } },
        { "definitions from the end time on are left out", { { 4, 4, 120, 0, {} }, { 3, 4, 90, 8, {} } }, 0, 8, 0,
            { signatureEvent(0, 4, 2), tempoEvent(0, 120) } },
        { "the range starts in the definition in force", { { 4, 4, 120, 0, {} }, { 6, 8, 90, 8, {} } }, 9, 20, 0,
            { signatureEvent(0, 6, 3), tempoEvent(0, 90) } },
        { "individual beats give a tempo per sixteenth", { { 4, 4, 120, 0, stretchedBar() }, { 4, 4, 120, 2, {} } },
            0, 1, 0, stretched },
        { "a denominator of 1 and one of 16", { { 2, 1, 120, 0, {} }, { 5, 16, 120, 4, {} } }, 0, 20, 0,
            { signatureEvent(0, 2, 0), tempoEvent(0, 120), signatureEvent(24576, 5, 4), tempoEvent(24576, 120) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVTimeTrack* track = trackWith(c.map);
        // No tone scale is passed, so no key signature event joins the list even though the last
        // argument is true.
        const std::vector<Event> events = eventsOf(track->createMidiMetaEventsInTimeRange(c.start, c.end, c.offset,
            nullptr, true));
        ASSERT_EQ(events.size(), c.expected.size());
        for (size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].position, c.expected[i].position);
            EXPECT_EQ(events[i].kind, c.expected[i].kind);
            EXPECT_EQ(events[i].data, c.expected[i].data);
            EXPECT_EQ(events[i].type, c.expected[i].type);
            // The tempo is a float and partly the result of a division, so it is compared with a
            // tolerance, while the integer fields must match exactly.
            EXPECT_NEAR(events[i].value, c.expected[i].value, 1e-3);
        }
    }
}

// The same step pattern on different base notes must give different signatures, and the minor flag
// must follow the pattern, not the number of sharps or flats: C major and A minor both have 0.
TEST_F(SVTimeTrackClickTest, KeySignatureEventsComeFromTheToneScale)
{
    struct Case {
        const char* steps;  // scale steps in use from the key base note
        int keyBase;
        int signature;      // as a signed byte
        int minor;
    };
    const Case cases[] = {
        { "101011010101", 0, 0, 0 },   // C major
        { "101101011010", 0, -3, 1 },  // C minor: three flats
        { "101011010101", 7, 1, 0 },   // G major: one sharp
        { "101101011010", 9, 0, 1 },   // A minor
        { "101101011010", 2, -1, 1 },  // D minor: one flat
    };
    SVTimeTrack* track = SVTimeTrack::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.steps) + " on " + std::to_string(c.keyBase));
        RKToneScale* scale = RKToneScale::createWithNameAndScaleSteps(GNString::createWithCString("s"),
            GNString::createWithCString(c.steps));
        // The pattern alone says nothing about the key, so the scale is moved to its base note
        // before the signature is read.
        scale->transposeKeyToBaseNote(c.keyBase);
        ASSERT_EQ(scale->getKeySignature(), c.signature);
        const std::vector<Event> events = eventsOf(track->createMidiMetaEventsInTimeRange(0, 1, 0, scale, true));
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[2].kind, 2);
        EXPECT_EQ(events[2].type, 12);
        // The data byte holds a signed number: three flats, -3, are stored as 253 and turn back
        // into -3 through the cast.
        EXPECT_EQ(static_cast<int8_t>(events[2].data[0]), c.signature);
        EXPECT_EQ(events[2].data[1], c.minor);
        // With the last argument false the key signature is left out even though a scale is given,
        // and the signature and tempo events remain.
        EXPECT_EQ(eventsOf(track->createMidiMetaEventsInTimeRange(0, 1, 0, scale, false)).size(), 2u);
    }
}

} // namespace
