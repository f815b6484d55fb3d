// What an export decides before it renders: the checks of the options
// against the arrangement, the names of the files it writes (marker regions,
// tracks, note groups) and the frames a range records.
#include "Common/UserInterface/SVExportPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeManagerDelegate.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"

#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

// A null list gives an empty vector, so a failed call shows up as a difference in the comparison
// and not as a crash. The cast is unchecked: the list may hold nothing but GNString objects.
std::vector<std::string> stringsOf(GNList* list)
{
    std::vector<std::string> values;
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        values.push_back(static_cast<GNString*>(list->getObjectAtIndex(i))->getUTF8String());
    return values;
}

// The fixture for decisions made without an audio device: a plain panel on the arrangement of the
// base class. The render and dialog fixtures build on it and add a panel of their own, `render`,
// whose questions and save dialog are answered by the test.
class SVExportPanelTest : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        panel = GNRef<SVExportPanel>::adopt(SVExportPanel::allocAndInit().detach());
        panel->setArrangement(arrangement);
    }
    void TearDown() override
    {
        // The panel was given the arrangement, so it goes before the base class takes the
        // arrangement down.
        panel.reset();
        MelodyOnArrangement::TearDown();
    }

    GNFilePath* pathOf(const std::filesystem::path& path)
    {
        return GNFilePath::createWithPosixPath(text(path.string()));
    }

    static GNFileType* wave() { return GNSoundFile::getFileTypeForFileFormat(GNSoundFileFormatWAVE); }

    // Makes a mixer track that belongs to no arrangement. Type 1 is what the tests use for a
    // group. The caller gets a plain pointer, which stays valid because `owned` keeps the
    // reference until the fixture object is destroyed.
    GNAudioMixerTrack* trackTitled(const char* title, int32_t type = 0)
    {
        GNAudioMixerTrack* track = GNAudioMixerTrack::allocAndInit().detach();
        owned.push_back(GNRef<GNAudioMixerTrack>::adopt(track));
        track->setTitle(text(title));
        track->setType(type);
        return track;
    }

    std::string recordingName(GNAudioMixerTrack* track)
    {
        // A track without a recording path yields an empty name, which matches no expected file
        // name.
        GNFilePath* path = track->getRecordingFilePath();
        return path ? path->getLastPathComponent()->getUTF8String() : "";
    }

    GNRef<SVExportPanel> panel;
    std::vector<GNRef<GNAudioMixerTrack>> owned;
    TemporaryFolder folder;
};

TEST_F(SVExportPanelTest, ARangeRecordsRateTimesItsPlayingLengthOrFailsBeforeRendering)
{
    struct Case {
        const char* what;
        // Start and end are song times in seconds. The tempo is a factor on the playing speed, so
        // the rendered length is (end - start) / tempo: 2 s at tempo 0.5 play for 4 s.
        double start, end, tempo, rate;
        bool records;
        // Zero for the refused rows, which is also what the call has to write then.
        int32_t frames;
    };
    // The count is rate * (end - start) / tempo. At 96 kHz, 1.5 s at tempo 1.25 play for 1.2 s and
    // give 115200 frames. The limit is the largest signed 32-bit value, 2147483647: 50000 s at 48
    // kHz would need 2400000000 frames and are refused.
    const Case kCases[] = {
        { "2 s at half tempo, 44.1 kHz", 0.0, 2.0, 0.5, 44100.0, true, 176400 },
        { "2 s at full tempo, 48 kHz", 3.0, 5.0, 1.0, 48000.0, true, 96000 },
        { "a part frame is cut off", 0.0, 1.0 / 3.0, 1.0, 44100.0, true, 14700 },
        { "1.5 s at tempo 1.25, 96 kHz", 1.0, 2.5, 1.25, 96000.0, true, 115200 },
        { "play tempo 0 would never end", 0.0, 2.0, 0.0, 44100.0, false, 0 },
        { "a negative play tempo", 0.0, 2.0, -1.0, 44100.0, false, 0 },
        { "beyond 32 bits", 0.0, 50000.0, 1.0, 48000.0, false, 0 },
        { "just within 32 bits", 0.0, 2147483647.0 / 48000.0, 1.0, 48000.0, true, 2147483647 - 1 },
        { "an empty range", 2.0, 2.0, 1.0, 44100.0, false, 0 },
        { "a reversed range", 3.0, 2.0, 1.0, 44100.0, false, 0 },
        { "a range that does not end", 0.0, std::numeric_limits<double>::infinity(), 1.0, 44100.0, false, 0 },
        { "no rate", 0.0, 2.0, 1.0, 0.0, false, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A value no case expects, so the check for 0 proves that a refused range writes the
        // result and doesn't leave it untouched.
        int32_t frames = -7;
        EXPECT_EQ(SVExportPanel::getRecordingFrameCount(c.start, c.end, c.tempo, c.rate, &frames), c.records);
        // One frame of tolerance, because a product such as 1/3 s times 44100 can land just below
        // the whole number in floating point and then lose a frame to truncation.
        if (c.records)
            EXPECT_NEAR(frames, c.frames, 1) << "truncated, not rounded";
        else
            EXPECT_EQ(frames, 0);
    }
}

TEST_F(SVExportPanelTest, MarkerFilesAreNamedAfterTheFolderAndTheMarkerAndNeverTakeANameTwice)
{
    const std::filesystem::path song = folder / "Song";
    std::filesystem::create_directory(song);
    // This file takes the name the marker "Bridge" would get, so that case has to move on to "_1"
    // although its list holds no second "Bridge".
    writeBytes(song / "SongBridge.wav", { 1, 2, 3 });
    struct Case {
        const char* what;
        std::vector<const char*> titles;
        const char* extension;
        std::vector<std::string> names;
    };
    // A name is the folder's name, the marker's title and the extension. Repeated titles count up
    // from "_1", in the order of the markers: the third and fourth of "Verse", "Chorus", "Verse",
    // "Verse" become SongVerse_1 and SongVerse_2. The separators in "A/B:C\D" are dropped, not
    // replaced.
    const Case kCases[] = {
        { "two markers", { "Verse", "Chorus" }, "wav", { "SongVerse.wav", "SongChorus.wav" } },
        { "a title used twice", { "Verse", "Chorus", "Verse", "Verse" }, "wav",
            { "SongVerse.wav", "SongChorus.wav", "SongVerse_1.wav", "SongVerse_2.wav" } },
        { "a file of the name in the folder", { "Bridge" }, "wav", { "SongBridge_1.wav" } },
        { "no extension", { "Verse", "Verse" }, "", { "SongVerse", "SongVerse_1" } },
        { "characters a path cannot hold", { "A/B:C\\D" }, "aiff", { "SongABCD.aiff" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNList* markers = GNList::create();
        for (const char* title : c.titles)
            markers->addObject(SVTimeMarker::createWithTitleAndStartTime(text(title), 1.0));
        // The last argument is "wav" in every case, while the expected names follow the third one.
        // The row without an extension and the "aiff" row show that "wav" does not find its way
        // into the names.
        GNList* names = panel->createMarkerFileNames(markers, pathOf(song), text(c.extension), text("wav"));
        EXPECT_EQ(stringsOf(names), c.names);
    }
}

TEST_F(SVExportPanelTest, TrackFilesAreNamedAfterTheirTracksInTheChosenFolder)
{
    const std::filesystem::path out = folder / "Out";
    std::filesystem::create_directory(out);
    // Takes the plain name of the "Bass" case. The other cases use titles for which the folder
    // holds no file.
    writeBytes(out / "Bass.wav", { 1 });
    struct Case {
        const char* what;
        std::vector<const char*> titles;
        std::vector<std::string> names;
    };
    // Only a known sound-file extension is cut from a title before the new one is added:
    // "Take.aif" becomes Take.wav, while the ".2" of "Take.2" is part of the name and stays.
    const Case kCases[] = {
        { "two tracks of one name", { "N", "N" }, { "N.wav", "N_1.wav" } },
        { "a title with a sound-file extension", { "Take.aif", "Vox" }, { "Take.wav", "Vox.wav" } },
        { "a title that is not an extension", { "Take.2" }, { "Take.2.wav" } },
        { "a file of the name in the folder", { "Bass" }, { "Bass_1.wav" } },
        { "characters a path cannot hold", { "L/R:1" }, { "LR1.wav" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNList* tracks = GNList::create();
        for (const char* title : c.titles)
            tracks->addObject(trackTitled(title));
        // The result is the list that was passed in. The names themselves are stored in the tracks
        // as their recording paths, which is where the loop below reads them.
        EXPECT_EQ(panel->assignTrackFilePaths(tracks, pathOf(out), wave()), tracks);
        std::vector<std::string> names;
        for (int32_t i = 0; i < tracks->getCount(); ++i) {
            auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
            names.push_back(recordingName(track));
            // The whole folder is compared, so a slash from a title that slipped into the path
            // would show here as a deeper directory.
            EXPECT_EQ(track->getRecordingFilePath()->getDirectory()->getPosixPath()->getUTF8String(), out.string());
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(SVExportPanelTest, NoteGroupsStartAtNotesThatContinueNothingAndNameTheirFilesByNumber)
{
    // Six notes in one segment, numbered 0 to 5 in the cases below. Some touch and some leave
    // gaps; with no silences among them each is a group of its own, so touching alone joins
    // nothing.
    addPlacedSegment({ { 1.0, 1.4 }, { 1.4, 1.6 }, { 2.0, 2.4 }, { 2.4, 2.5 }, { 2.5, 2.7 }, { 3.0, 3.3 } });
    struct Case {
        const char* what;
        std::vector<int32_t> silent;  // notes made silent
        std::vector<std::vector<int32_t>> groups;
    };
    // A silence joins the group of the note before it. With 1, 3 and 4 silent, note 0 opens a
    // group and takes 1, note 2 opens the next and takes 3 and 4, and note 5 stands alone. A
    // silence at index 0 has nothing before it and opens a group itself.
    const Case kCases[] = {
        { "no continuations", {}, { { 0 }, { 1 }, { 2 }, { 3 }, { 4 }, { 5 } } },
        { "silences continue the notes before them", { 1, 3, 4 }, { { 0, 1 }, { 2, 3, 4 }, { 5 } } },
        { "silences in a row continue one note", { 1, 2, 3 }, { { 0, 1, 2, 3 }, { 4 }, { 5 } } },
        { "a silence that opens its segment starts a group", { 0, 5 }, { { 0 }, { 1 }, { 2 }, { 3 }, { 4, 5 } } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The cases share one melody, so the silences of the previous case are taken back before
        // new ones are set.
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            note(i)->_setNoteType(0);
        for (int32_t i : c.silent)
            note(i)->_setNoteType(SVMelodyNote::TypeSilence);
        GNList* groups = SVExportPanel::getNoteGroups(melody);
        // Groups are compared as note indexes, which keeps a failure readable and checks the order
        // within a group as well.
        std::vector<std::vector<int32_t>> indexes;
        for (int32_t g = 0; g < groups->getCount(); ++g) {
            auto* group = static_cast<GNList*>(groups->getObjectAtIndex(g));
            indexes.emplace_back();
            for (int32_t k = 0; k < group->getCount(); ++k)
                indexes.back().push_back(melody->getIndexOfNote(static_cast<SVMelodyNote*>(group->getObjectAtIndex(k))));
        }
        EXPECT_EQ(indexes, c.groups);
    }
    // The folder is never created: the path is only composed, and nothing on disk is needed for
    // it.
    const std::filesystem::path take = folder / "Take";
    for (int32_t group : { 1, 2, 3, 12 }) {
        GNFilePath* path = SVExportPanel::getNoteGroupFilePath(pathOf(take), group, text("wav"), wave());
        char expected[32];
        // The number is padded to three digits, so 3 gives Take003.wav and 12 gives Take012.wav.
        std::snprintf(expected, sizeof expected, "Take%03d.wav", group);
        EXPECT_EQ(path->getLastPathComponent()->getUTF8String(), expected);
        EXPECT_EQ(path->getDirectory()->getPosixPath()->getUTF8String(), take.string());
    }
    // The chosen name loses its own extension before the number is added: "Take.x" and 4 give
    // Take004. With an empty extension and no file type nothing is appended.
    EXPECT_EQ(SVExportPanel::getNoteGroupFilePath(pathOf(folder / "Take.x"), 4, text(""), nullptr)
                  ->getLastPathComponent()
                  ->getUTF8String(),
        "Take004");
}

TEST_F(SVExportPanelTest, OptionsThatCannotBeExportedAreRefusedWithTheirMessage)
{
    addPlacedSegment({ { 1.0, 1.4 }, { 2.0, 2.4 } });
    // Three kinds of track for the cases: one whose melody has notes, one of the arrangement whose
    // melody has none, and a group that stands outside the arrangement.
    GNAudioMixerTrack* withNotes = melody->getTrack()->getMixerTrack();
    SVTrack* emptyTrack = arrangement->addNewTrack();
    GNAudioMixerTrack* withoutNotes = emptyTrack->getMixerTrack();
    GNAudioMixerTrack* group = trackTitled("Group", 1);
    struct Case {
        const char* what;
        // The codes with conditions are 4 for a range per track, 5 for a file per marker region
        // and 6 for a file per note; 0 is the whole arrangement and 1 the locators.
        int32_t range;
        bool singleFiles;
        std::vector<GNAudioMixerTrack*> tracks;
        bool withMarker;
        const char* message;  // null: refused by nothing
    };
    // Ranges 4, 5 and 6 need separate files and no group track. Ranges 5 and 6 also need exactly
    // one track and something to split it by, markers or notes. Range 4 does accept a track
    // without notes, and ranges 0 and 1 take a mix with a group or an empty track.
    const Case kCases[] = {
        { "the whole arrangement as a mix", 0, false, { withNotes, group }, false, nullptr },
        { "locators, one file per track", 1, true, { withNotes, withoutNotes }, false, nullptr },
        { "individual ranges as a mix", 4, false, { withNotes }, false,
            "Cannot use 'Individual Range for each Track' Option when Exporting Stereo Mix." },
        { "individual ranges with a group", 4, true, { withNotes, group }, false,
            "Cannot use 'Individual Range for each Track' Option when Exporting Group or ReWire tracks." },
        { "individual ranges per track", 4, true, { withNotes, withoutNotes }, false, nullptr },
        { "markers as a mix", 5, false, { withNotes }, true,
            "Cannot use 'Individual File for each Marker Region' Option when Exporting Stereo Mix." },
        { "markers of two tracks", 5, true, { withNotes, withoutNotes }, true,
            "You can only use 'Individual File for each Marker Region' Option for a Single Track." },
        { "markers of a group", 5, true, { group }, true,
            "Cannot use 'Individual File for each Marker Region' Option when Exporting Group or ReWire tracks." },
        { "no markers", 5, true, { withNotes }, false,
            "There are no Markers defined to use 'Individual File for each Marker Region' Option." },
        { "a marker", 5, true, { withNotes }, true, nullptr },
        { "notes as a mix", 6, false, { withNotes }, false,
            "Cannot use 'Individual File for each Note' Option when Exporting Stereo Mix." },
        { "notes of no track", 6, true, {}, false,
            "You can only use 'Individual File for each Note' Option for a Single Track." },
        { "notes of a group", 6, true, { group }, false,
            "Cannot use 'Individual File for each Note' Option when Exporting Group or ReWire tracks." },
        { "a track without notes", 6, true, { withoutNotes }, false,
            "There are no Notes on the selected Track to use 'Individual File for each Note' Option." },
        { "a track with notes", 6, true, { withNotes }, false, nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNList* markers = timeTrack()->getTimeMarkers();
        // Removing index 0 until none is left relies on this list being the time track's own,
        // which shrinks with each removal. Markers of the previous case would otherwise make the
        // "no markers" row pass the check.
        while (markers && markers->getCount() > 0)
            timeTrack()->_removeTimeMarker(static_cast<SVTimeMarker*>(markers->getObjectAtIndex(0)));
        if (c.withMarker)
            timeTrack()->addTimeMarker(SVTimeMarker::createWithTitleAndStartTime(text("Verse"), 0.5));
        GNList* tracks = GNList::create();
        for (GNAudioMixerTrack* track : c.tracks)
            tracks->addObject(track);
        // The range is state of the panel, while the tracks and the choice of separate files are
        // arguments. The MIDI check below takes no arguments and so depends on the panel alone.
        panel->setTimeRange(c.range);
        GNString* message = panel->checkAudioExport(tracks, c.singleFiles);
        // Null is turned into "(none)" so that both sides compare as text and a message that came
        // unexpectedly is printed.
        EXPECT_EQ(message ? message->getUTF8String() : std::string("(none)"), c.message ? c.message : "(none)");
        // A MIDI export refuses only the individual ranges.
        GNString* midi = panel->checkMidiExport();
        EXPECT_EQ(midi != nullptr, c.range == 4);
    }
    panel->setTimeRange(4);
    EXPECT_EQ(panel->checkMidiExport()->getUTF8String(),
        "Cannot use 'Individual Range for each Track' Option for MIDI Export.");
}

TEST_F(SVExportPanelTest, TheSharedPanelSaysWhetherItExports)
{
    // Fetched before the scope below opens, because the first request may have to create the
    // panel, which allocates.
    SVExportPanel* shared = SVExportPanel::getSharedInstance();
    EXPECT_EQ(SVExportPanel::getSharedInstance(), shared);
    {
        // The play engine's thread asks too: the answer allocates nothing.
        GNNoAllocationScope tripwire;
        EXPECT_FALSE(SVExportPanel::isSharedInstanceExporting());
        EXPECT_FALSE(shared->isExporting());
    }
}

// A panel whose user answers the save panel with a path given beforehand,
// reads its messages and cancels the render at the nth progress display.
class CancellingPanel : public SVExportPanel {
    GN_DECLARE_CLASS(CancellingPanel)
public:
    // With -1 the render is never cancelled, since the count is raised before it is compared and
    // so starts at 1.
    int32_t cancelAtCall = -1;
    // Counts on over several exports. A test that cancels sets it back to 0 first, or the wanted
    // call might already have passed.
    int32_t calls = 0;
    std::vector<std::string> messages;
    // Must be set before performExport runs the save panel; it stays in force for later exports
    // until it is changed.
    GNRef<GNFilePath> saveAnswer;  // null: the save panel is cancelled
    int32_t savePanels = 0;
    // Stays -1 until a save panel has run, and is 0 when that panel was offered a null list. The
    // tests tell a folder from a file by whether it is above 0.
    int32_t offeredFileTypes = -1;  // by the last save panel
    int32_t closes = 0;

    void setProgress(float progress) override
    {
        // Equality, not "at least": the cancel is requested once. The base class still gets this
        // progress value afterwards, so the cancelled call is otherwise an ordinary one.
        if (++calls == cancelAtCall)
            requestCancel();
        SVExportPanel::setProgress(progress);
    }
    void showExportMessage(GNString* message) override { messages.push_back(message->getUTF8String()); }
    // Answers at once with what the test set beforehand and keeps the text, so the export runs
    // through without a user.
    bool askExportQuestion(GNString* message) override
    {
        questions.push_back(message->getUTF8String());
        return answersYes;
    }
    std::vector<std::string> questions;
    bool answersYes = false;
    // The proposed path is ignored. The override must not open a real dialog, which would wait for
    // a user.
    GNFilePath* runSavePanel(GNFilePath*, GNList* fileTypes) override
    {
        ++savePanels;
        offeredFileTypes = fileTypes ? fileTypes->getCount() : 0;
        return saveAnswer;
    }
    // The base class is not called, so the window stays and the closing is merely counted. A test
    // that opened a window closes it through close() itself.
    void closeDialog() override { ++closes; }
};

GN_DEFINE_CLASS(CancellingPanel, SVExportPanel) { }

// What the application's delegate does while an export renders: each
// buffer's song time from the frames played since the start at the
// arrangement's play tempo, and the segments around it started (the null
// device renders on this thread).
class ExportSongTime : public GNAudioTimeManagerDelegate {
public:
    // Not owned. The fixture sets it before it installs the delegate, and takes the delegate out
    // again before the arrangement goes.
    SVArrangement* arrangement = nullptr;
    void audioTimeManagerWillStartPlaying(GNAudioTimeManager* manager) override
    {
        GNAudioTimeStamp* start = manager->getPlayRangeStart();
        // A missing start, or one without a valid song time, means playing from 0.
        startTime = start && start->isSongTimeValid() ? start->getSongTime() : 0.0;
        // One delegate serves all exports of a test, so the count starts anew with each. Otherwise
        // the second file would begin where the first one ended.
        played = 0;
        arrangement->resetTrackProcessors();
        // The segments under the start have to run before the first buffer; the processors are
        // reset before that, so nothing of an earlier render sounds on.
        arrangement->updatePlaySegmentsForTime(GNAudioTimeStamp::timeStampWithSongTime(startTime));
    }
    void audioTimeManagerWillProcessBuffer(GNAudioTimeManager* manager, int32_t frameCount) override
    {
        GNAudioTimeStamp* stamp = manager->getCurrentTimeStamp();
        GNAudioDevice* device = manager->getDevice();
        if (!stamp || !device)
            return;
        // Song time per rendered frame. At tempo 0.5 and 48 kHz a frame advances the song by 0.5 /
        // 48000 s, so 2 s of song take 192000 frames.
        const double secondsPerFrame = arrangement->getPlayTempo() / device->getSampleRate();
        // Computed from the total of frames and not by adding up increments, so rounding errors
        // don't build up over a long render.
        stamp->setSongTime(startTime + played * secondsPerFrame);
        manager->setSongTimeIncrement(frameCount * secondsPerFrame);
        // Raised after the stamp is set: the stamp carries the song time of the buffer's first
        // frame, not of its end.
        played += frameCount;
        arrangement->updatePlaySegmentsForTime(stamp);

    }

private:
    double startTime = 0.0;
    int64_t played = 0;
};

// The render, offline on a null device: the files and their frames, and the
// transport, the devices and the mixer as they were afterwards.
class SVExportPanelRenderTest : public SVExportPanelTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the arrangement it makes is used from here on. The
        // engine is reset before a device is installed, so the transport starts without the state
        // of an earlier test.
        SVExportPanelTest::SetUp();
        resetEngine();
        addPlacedSegment({ { 1.0, 1.4 }, { 2.0, 2.4 } });
        // Has no notes at first. Tests that need it to sound call secondTrackWithATone.
        second = arrangement->addNewTrack();
        render = GNRef<CancellingPanel>::adopt(CancellingPanel::allocAndInit().detach());
        render->setArrangement(arrangement);
        device = GNRef<GNAudioNullDevice>::adopt(GNAudioNullDevice::allocAndInit().detach());
        // Loaded and running before the export, so that expectRestored can demand both states
        // again afterwards.
        device->loadDriver();
        device->run();
        arrangement->getMixer()->setDevice(device);
        manager = GNAudioTimeManager::getSharedTimeManager();
        manager->setDevice(device);
        // A cycle mode that is switched on, so that an export which turns it off and forgets to
        // restore it is noticed in expectRestored.
        manager->_setCycleMode(1);
        songTime.arrangement = arrangement;
        manager->setDelegate(&songTime);
        // Counts announcements of finished exports; the same three arguments remove the observer
        // in TearDown.
        center->addObserver(notices, text("SVDidExportAudioNotification"), nullptr);
    }
    void TearDown() override
    {
        center->removeObserver(notices, text("SVDidExportAudioNotification"), nullptr);
        // The delegate is a member of this fixture while the time manager is shared and lives on,
        // so the pointer must be gone before the fixture is.
        manager->setDelegate(nullptr);
        arrangement->getMixer()->setDevice(nullptr);
        resetEngine();
        device->stop();
        device->unloadDriver();
        // Released before the base class takes down the arrangement the panel works on. The dialog
        // fixture has emptied this reference already, and a second reset does nothing.
        render.reset();
        SVExportPanelTest::TearDown();
    }

    GNList* bothTracks()
    {
        return GNList::createWithObjects(melody->getTrack()->getMixerTrack(), second->getMixerTrack());
    }

    // The frames per channel as a program outside the tested code counts them. A file soxi can't
    // read gives -1, which equals no expected count, and the parsing of its output is skipped.
    static int64_t framesOf(const std::filesystem::path& file)
    {
        ProgramRun run = runProgram({ "/usr/bin/soxi", "-s", file.string() });
        EXPECT_EQ(run.exitCode, 0) << "soxi (sox) reads " << file << ": " << run.output;
        return run.exitCode == 0 ? std::stoll(run.output) : -1;
    }
    static std::string soxiField(const char* option, const std::filesystem::path& file)
    {
        ProgramRun run = runProgram({ "/usr/bin/soxi", option, file.string() });
        std::string value = run.output;
        // soxi ends its line with a newline, which would spoil the comparison with plain text such
        // as "48000". The exit code is not looked at here; the render test calls framesOf on the
        // same file first, and that checks it.
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        return value;
    }

    // The second track sounds a 220 Hz sine at half scale from 1 s to 2.9 s.
    GNAudioMixerTrack* secondTrackWithATone()
    {
        // The wave is kept in a member so that it lives as long as the fixture. The check is an
        // EXPECT because a fatal assertion can't be used in a function that returns a value.
        toneWave = addToneSegment(second->getMelody(), folder.path(), "tone.wav", 1.0, 2.9);
        EXPECT_NE(toneWave.get(), nullptr);
        // The renderer plays the segment as one the user placed: in its
        // chain, with its play data made as the idle pass makes them.
        second->addAllWaveSegmentsToPlayChain();
        SVWaveSegment::updateWaitingSegments();
        return second->getMixerTrack();
    }

    // `rendered`: the render ran at least one buffer (the checks before
    // it passed).
    void expectRestored(bool rendered = true)
    {
        EXPECT_FALSE(render->isExporting());
        // The fixture's own device by identity, not the null device the export renders with.
        EXPECT_EQ(arrangement->getMixer()->getDevice(), device.get());
        EXPECT_EQ(manager->getDevice(), device.get());
        EXPECT_TRUE(device->isRunning());
        EXPECT_TRUE(device->isDriverLoaded());
        EXPECT_EQ(manager->getCycleMode(), 1);
        EXPECT_EQ(manager->getSyncMode(), 0);
        EXPECT_FALSE(manager->isPlaying());
        EXPECT_EQ(arrangement->getMixer()->getRecordingMode(), 0);
        // -1 is no limit. A limit left over from the export would cut the next recording at the
        // length of the exported range.
        EXPECT_EQ(arrangement->getMixer()->getRecordingSampleLimit(), -1);
        // Both tracks are checked even after an export of one: a mark left on either would carry
        // over into the next export.
        EXPECT_FALSE(melody->getTrack()->getMixerTrack()->isMarkedForExport());
        EXPECT_FALSE(second->getMixerTrack()->isMarkedForExport());
        // 0.25 s lies outside nearly all the exported ranges and at the start of none, so a
        // position that was left at a range's start or end is seen.
        EXPECT_NEAR(arrangement->getCurrentPosition(), 0.25, 1e-12);
        // After a render the transport starts where the arrangement stands
        // again, not at the rendered range, and plays to no end of its own.
        EXPECT_EQ(manager->getPlayRangeStop(), nullptr);
        if (!rendered)
            return;
        GNAudioTimeStamp* start = manager->getPlayRangeStart();
        ASSERT_NE(start, nullptr);
        // Asserted first because the song time is read next. The fatal checks leave just this
        // helper; the test goes on with its next case.
        ASSERT_TRUE(start->isSongTimeValid());
        EXPECT_NEAR(start->getSongTime(), 0.25, 1e-12);
    }

    SVTrack* second = nullptr;
    GNRef<SVSourceWave> toneWave;
    GNRef<CancellingPanel> render;
    GNRef<GNAudioNullDevice> device;
    GNAudioTimeManager* manager = nullptr;
    // A member and not a local of a test, because the shared time manager holds a pointer to it
    // from SetUp until TearDown.
    ExportSongTime songTime;
};

TEST_F(SVExportPanelRenderTest, EachFileHoldsRateTimesTheRangeOverThePlayTempoFrames)
{
    struct Case {
        const char* what;
        bool stereoMix;
        int32_t tracks;  // 1 or 2
        double rate;
        double tempo;
        // 64 is written as 16-bit samples and 65 as 24-bit ones; `bits` is what soxi has to report
        // for it.
        int32_t sampleFormat;
        const char* bits;
        std::vector<const char*> files;  // in the folder "out" (or the file "out.wav")
        int32_t layout = 0;              // 1: split stereo, one mono file a side
        const char* channels = "2";
    };
    // The range is always 1 s to 3 s. It gives 88200 frames at 44.1 kHz, 192000 at 48 kHz and half
    // tempo, and 70560 at 44.1 kHz and tempo 1.25. Tracks exported one by one are mono here, the
    // mix is stereo, and a split mix is two mono files with ".L" and ".R" before the extension.
    const Case kCases[] = {
        { "the mix at 44.1 kHz", true, 2, 44100.0, 1.0, 65, "24", { "out.wav" } },
        { "the mix at 48 kHz, half tempo", true, 2, 48000.0, 0.5, 64, "16", { "out.wav" } },
        { "one track at 48 kHz", false, 1, 48000.0, 1.0, 65, "24", { "out.wav" }, 0, "1" },
        { "two tracks at 44.1 kHz, tempo 1.25", false, 2, 44100.0, 1.25, 65, "24", { "out/Track 1.wav", "out/Track 2.wav" },
            0, "1" },
        { "the mix split in two", true, 2, 44100.0, 1.0, 65, "24", { "out.L.wav", "out.R.wav" }, 1, "1" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The notices add up over the cases, and the check at the end of each expects exactly one.
        notices->names.clear();
        std::filesystem::remove_all(folder / "out");
        std::filesystem::remove(folder / "out.wav");
        melody->getTrack()->getMixerTrack()->setTitle(text("Track 1"));
        second->getMixerTrack()->setTitle(text("Track 2"));
        arrangement->_setArrCurrentPos(0.25);
        arrangement->setPlayTempoDirectly(c.tempo);
        GNList* tracks = c.tracks == 1 ? GNList::createWithObjects(melody->getTrack()->getMixerTrack()) : bothTracks();
        // Covers the names the two removals above don't, such as the halves of the split mix. A
        // file left from an earlier run could otherwise pass for the one this case writes.
        for (const char* name : c.files)
            std::filesystem::remove(folder / name);
        // Several tracks in files of their own need a folder as the target. A single track, like a
        // mix, is written to the file path itself.
        const bool toFolder = !c.stereoMix && c.tracks > 1;
        const std::filesystem::path target = toFolder ? folder / "out" : folder / "out.wav";
        if (toFolder)
            std::filesystem::create_directory(target);
        ASSERT_TRUE(render->exportTracks(tracks, pathOf(target), GNSoundFileFormatWAVE, c.sampleFormat, c.layout,
            c.stereoMix, false, false, false, c.rate, 1.0, 3.0));
        // The mixer is left unsplit even after the split case, so the next export does not inherit
        // the layout.
        EXPECT_EQ(arrangement->getMixer()->getSoundFileSplitsStereo(), 0) << "the layout is set back";
        // Truncated like the panel's own frame count. Both tracks of a pair must have this length,
        // although the second one is silent here.
        const int64_t expected = static_cast<int64_t>(std::trunc(c.rate * 2.0 / c.tempo));
        for (const char* name : c.files) {
            SCOPED_TRACE(name);
            const std::filesystem::path file = folder / name;
            ASSERT_TRUE(std::filesystem::exists(file));
            EXPECT_EQ(framesOf(file), expected);
            EXPECT_EQ(soxiField("-r", file), std::to_string(static_cast<int>(c.rate)));
            EXPECT_EQ(soxiField("-b", file), c.bits);
            EXPECT_EQ(soxiField("-t", file), "wav");
            EXPECT_EQ(soxiField("-c", file), c.channels);
        }
        EXPECT_EQ(notices->names, std::vector<std::string> { "SVDidExportAudioNotification" });
        expectRestored();
    }
    arrangement->setPlayTempoDirectly(1.0);
}

TEST_F(SVExportPanelRenderTest, ARenderThatCannotOrMustNotFinishWritesNothingAndRestoresEverything)
{
    struct Case {
        const char* what;
        double tempo;
        double start, end;
        bool withoutDevice;
        int32_t cancelAtCall;
    };
    // The first three rows fail before rendering: no end at tempo 0, 60000 s * 44100 = 2646000000
    // frames against a limit of 2147483647, and no device to take over from. The last one starts
    // to render and stops at the fifth progress call.
    const Case kCases[] = {
        { "play tempo 0 would never end", 0.0, 1.0, 3.0, false, -1 },
        { "more frames than 32 bits count", 1.0, 0.0, 60000.0, false, -1 },
        { "a mixer without a device", 1.0, 1.0, 3.0, true, -1 },
        { "cancelled after a few buffers", 1.0, 1.0, 3.0, false, 5 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        notices->names.clear();
        std::filesystem::remove_all(folder / "out");
        std::filesystem::create_directory(folder / "out");
        arrangement->_setArrCurrentPos(0.25);
        arrangement->setPlayTempoDirectly(c.tempo);
        // The count carries over from the earlier cases, so without this the fifth call might
        // never be met.
        render->calls = 0;
        render->cancelAtCall = c.cancelAtCall;
        if (c.withoutDevice)
            arrangement->getMixer()->setDevice(nullptr);
        EXPECT_FALSE(render->exportTracks(bothTracks(), pathOf(folder / "out"), GNSoundFileFormatWAVE, 65, 0, false,
            false, false, false, 44100.0, c.start, c.end));
        if (c.withoutDevice) {
            // The mixer had no device and must have none afterwards, so the null device of an
            // attempted render may not stay in it. The fixture's device then goes back in, because
            // expectRestored looks for it.
            EXPECT_EQ(arrangement->getMixer()->getDevice(), nullptr);
            arrangement->getMixer()->setDevice(device);
        }
        // Exactly as many calls as it took to cancel: no further buffer reports progress after the
        // request.
        if (c.cancelAtCall > 0)
            EXPECT_EQ(render->calls, c.cancelAtCall) << "the render stops at the cancel";
        // The folder was made empty for this case. Files begun before the cancel have to be
        // deleted again, not merely closed.
        EXPECT_TRUE(std::filesystem::is_empty(folder / "out")) << "no partial files";
        EXPECT_TRUE(notices->names.empty()) << "no success is announced";
        // Only the cancelled case got as far as moving the transport, so only there is its start
        // compared.
        expectRestored(c.cancelAtCall > 0);
    }
    arrangement->setPlayTempoDirectly(1.0);
}

// A track's file tells a sampler its key when every note of the range
// sounds the same one; mixed keys give no instrument chunk.
TEST_F(SVExportPanelRenderTest, ATrackFileWhoseNotesShareAKeyNamesItInAnInstrumentChunk)
{
    SVMelodyNote* first = note(0);
    SVMelodyNote* other = note(1);
    // The key of the first note, which the tests never move. It is what the file's chunk has to
    // name.
    const int32_t key = first->getScaleStepIndex(0, melody->getToneScale());
    const float otherOffset = other->getPitchOffset();
    struct Case {
        const char* what;
        // 100 cents are a semitone. 0 puts the second note on exactly the pitch of the first, 200
        // a whole tone above it.
        float cents;  // the second note's distance from the first
        double start, end;
        bool chunk;
    };
    const Case kCases[] = {
        { "both notes on one key", 0.0f, 1.0, 3.0, true },
        { "a whole tone apart", 200.0f, 1.0, 3.0, false },
        // The first note lasts until the second: a range from 0.5 s to 2 s
        // holds nine tenths of it and less of the second.
        { "a whole tone apart, the second outside the range", 200.0f, 0.5, 2.0, true },
        { "no note in the range", 0.0f, 2.6, 3.0, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Back to the original offset before the difference is measured, since the pitch read in
        // the next line includes the shift of the previous case.
        other->_setPitchOffset(otherOffset);
        // The difference of the pitches brings the second note onto the first, and the cents then
        // move it away: with 200 it ends 200 above the first note wherever it began.
        other->_setPitchOffset(otherOffset + (first->getPitch() - other->getPitch()) + c.cents);
        // Checks the set-up itself: the keys are equal exactly when the distance is 0. If the
        // shift failed, the chunk checks below would say nothing.
        ASSERT_EQ(other->getScaleStepIndex(0, melody->getToneScale()) == key, c.cents == 0.0f);
        // The decision alone, before a file is written. -1 stands both for mixed keys and for a
        // range without notes.
        EXPECT_EQ(SVExportPanel::getInstrumentKeyOfNotes(melody, c.start, c.end), c.chunk ? key : -1);
        const std::filesystem::path file = folder / "keyed.wav";
        std::filesystem::remove(file);
        arrangement->_setArrCurrentPos(0.25);
        ASSERT_TRUE(render->exportTracks(GNList::createWithObjects(melody->getTrack()->getMixerTrack()), pathOf(file),
            GNSoundFileFormatWAVE, 65, 0, false, false, false, false, 44100.0, c.start, c.end));
        // libsndfile walks the file's chunks and lists an instrument chunk
        // by its size; its first byte is the base note.
        ProgramRun run = runProgram({ "/usr/bin/sndfile-info", file.string() });
        ASSERT_EQ(run.exitCode, 0) << "sndfile-info (sndfile-programs) reads " << file << ": " << run.output;
        EXPECT_EQ(run.output.find("inst : ") != std::string::npos, c.chunk) << run.output;
        if (c.chunk) {
            const std::vector<uint8_t> bytes = readBytes(file);
            const std::string tag = "inst";
            const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
            ASSERT_NE(at, bytes.end());
            // The tag takes four bytes and the chunk's size four more, so the base note is at
            // offset 8 and at least nine bytes must follow from the tag on.
            ASSERT_GE(bytes.end() - at, 9);
            EXPECT_EQ(*(at + 8), key);
        }
        expectRestored();
    }
    other->_setPitchOffset(otherOffset);
}

// What clipped may be turned down for the next export: tracks of per-track
// files, or the master of a mix. An integer file holds the signal cut at
// full scale; a float file keeps what exceeded it and is asked about
// differently. "Yes" leaves the peak at 0.999, which the next export of a
// float file shows.
TEST_F(SVExportPanelRenderTest, AClippedRenderOffersToTurnDownWhatClippedAndIntegerFilesHoldItCut)
{
    GNAudioMixer* mixer = arrangement->getMixer();
    GNAudioMixerTrack* lead = secondTrackWithATone();
    // The texts are compared from their start, and these three are complete. The question about a
    // clipped master goes on with the measured level, so only its beginning is fixed below.
    const std::string floatTracks = "The exported signal exceeded 0 db. As it was exported to a float file, it was "
                                    "not clipped. Would you like Sonavire to reset the volume of the respective tracks "
                                    "to keep it below 0 db if you export again? Note that this will modify your "
                                    "current mix.";
    const std::string clippedTracks = "The exported signal did clip. Would you like Sonavire to reset the volume of "
                                      "the clipping tracks to prevent from clipping if you export again? Note that "
                                      "this will modify your current mix.";
    const std::string floatMaster = "The exported signal exceeded 0 db. As it was exported to a float file, it was "
                                    "not clipped. Would you like Sonavire to reset the master volume in order to keep "
                                    "it below 0 db if you export again?";
    const std::string clippedMaster = "The exported signal did clip at ";
    struct Case {
        const char* what;
        bool stereoMix;
        int32_t sampleFormat;
        // The tone is at half scale, so a gain of 8 drives it to about four times full scale while
        // 1 leaves it well below.
        float gain;  // of the lead track
        bool yes;
        std::string question;  // empty: none; the start of the master's
        bool turnedDown;
    };
    // The first row answers "yes" as well, but nothing exceeded full scale, so no question is
    // asked and the gain must stay. The "No" rows have the question and yet an unchanged gain.
    const Case kCases[] = {
        { "a sine at half scale", false, 65, 1.0f, true, "", false },
        { "a loud track, 24 bits, No", false, 65, 8.0f, false, clippedTracks, false },
        { "a loud track, 24 bits, Yes", false, 65, 8.0f, true, clippedTracks, true },
        { "a loud track, float, Yes", false, 68, 8.0f, true, floatTracks, true },
        { "a loud mix, 16 bits, Yes", true, 64, 8.0f, true, clippedMaster, true },
        { "a loud mix, float, No", true, 68, 8.0f, false, floatMaster, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Both gains are set for each case, because a "yes" in the one before has turned one of
        // them down.
        lead->setGainFloatValue(c.gain);
        mixer->setMasterGainFloatValue(1.0f);
        render->questions.clear();
        render->answersYes = c.yes;
        const std::filesystem::path file = folder / "loud.wav";
        // Exports with the case's options and leaves the position where expectRestored wants it.
        // It is used twice: for the case itself, and after a "yes" to see that the lower gain
        // suffices.
        auto exportOnce = [&] {
            std::filesystem::remove(file);
            arrangement->_setArrCurrentPos(0.25);
            return render->exportTracks(GNList::createWithObjects(lead), pathOf(file), GNSoundFileFormatWAVE,
                c.sampleFormat, 0, c.stereoMix, false, false, false, 44100.0, 1.0, 3.0);
        };
        ASSERT_TRUE(exportOnce());
        const bool floatFile = c.sampleFormat == 68;
        // The file's samples, as libsndfile reads them.
        auto peakOf = [&](size_t* atFullScale) {
            const IndependentRead read = readWithLibsndfile(file, "float32");
            float peak = 0.0f;
            *atFullScale = 0;
            // Runs over the samples of all channels. The peak is an absolute value, so a negative
            // excursion counts like a positive one.
            for (float sample : read.float32) {
                peak = std::max(peak, std::fabs(sample));
                *atFullScale += std::fabs(sample) >= 0.999f;
            }
            return peak;
        };
        size_t atFullScale = 0;
        const float written = peakOf(&atFullScale);
        if (c.question.empty()) {
            EXPECT_TRUE(render->questions.empty());
            // Wide bounds around half scale: the lower one shows that there is sound at all, the
            // upper one that it stays clear of clipping.
            EXPECT_GT(written, 0.3f) << "the tone sounds";
            EXPECT_LT(written, 0.9f);
            EXPECT_EQ(atFullScale, 0u);
        } else if (floatFile) {
            // The float file proves that the signal really went far beyond full scale; in the
            // integer files that can only be seen from the many samples at the limit.
            EXPECT_GT(written, 2.0f) << "a float file keeps the signal beyond full scale";
        } else {
            EXPECT_LE(written, 1.0f) << "an integer file holds the signal cut at full scale";
            // A sine eight times too loud stays beyond full scale for most
            // of each period: thousands of samples of the 1.9 s tone.
            EXPECT_GT(atFullScale, 20000u);
        }
        if (!c.question.empty()) {
            ASSERT_EQ(render->questions.size(), 1u);
            EXPECT_EQ(render->questions[0].rfind(c.question, 0), 0u) << render->questions[0];
        }
        // A mix is corrected at the master and track files at the track, so the gain to look at
        // depends on the case.
        const float turned = c.stereoMix ? mixer->getMasterGainFloatValue() : lead->getGainFloatValue();
        const float before = c.stereoMix ? 1.0f : c.gain;
        // A peak above 2 brought down to 0.999 needs a factor below one half, so a token reduction
        // doesn't pass.
        if (c.turnedDown)
            EXPECT_LT(turned, before * 0.5f);
        else
            EXPECT_FLOAT_EQ(turned, before);
        if (c.question == clippedMaster && c.turnedDown) {
            // The question names the peak that "Yes" then took out of the
            // master gain: 0.999 / gain.
            const std::string& asked = render->questions[0];
            // stod reads the number and stops at the text after it. The master gain was 1, so
            // "yes" made it 0.999 / peak and the peak is 0.999 / gain: a gain of about 0.25 means
            // a peak of 4, roughly 12 db.
            const double decibels = std::stod(asked.substr(clippedMaster.size()));
            EXPECT_NE(asked.find(" db. Would"), std::string::npos) << asked;
            EXPECT_NEAR(decibels, 20.0 * std::log10(0.999 / turned), 0.01) << asked;
        }
        if (c.turnedDown && floatFile) {
            // The first question is dropped so that an empty list really speaks for the second
            // export.
            render->questions.clear();
            ASSERT_TRUE(exportOnce());
            EXPECT_TRUE(render->questions.empty()) << "nothing clips any more";
            EXPECT_NEAR(peakOf(&atFullScale), 0.999f, 0.002f);
        }
        expectRestored();
    }
    lead->setGainFloatValue(1.0f);
    mixer->setMasterGainFloatValue(1.0f);
}

// A track file may get the melody definition of what was rendered beside
// it: the track's note for the range at the arrangement's play tempo, and
// the pitch periods the renderer played. The stereo mix has none. The
// definition is read back as a later opening of the file would.
TEST_F(SVExportPanelRenderTest, AnExportedTrackFileGetsTheMelodyDefinitionOfWhatWasRendered)
{
    GNAudioMixerTrack* lead = secondTrackWithATone();
    // The pool is shared by the process, so each definition that is read in has to be taken out
    // again at the end of its case.
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    struct Case {
        const char* what;
        bool writeSvds;
        bool stereoMix;
        double tempo;
    };
    const Case kCases[] = {
        { "as the melody plays", true, false, 1.0 },
        { "at half tempo", true, false, 0.5 },
        { "at tempo 1.25", true, false, 1.25 },
        { "not asked for", false, false, 1.0 },
        { "the stereo mix", true, true, 1.0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        arrangement->setPlayTempoDirectly(c.tempo);
        const std::filesystem::path file = folder / "lead.wav";
        // The definition's name is the whole name of the sound file with ".svd" after it.
        const std::filesystem::path svd = folder / "lead.wav.svd";
        std::filesystem::remove(file);
        // Both files are removed, or a definition from an earlier case would be found in the rows
        // that must not write one.
        std::filesystem::remove(svd);
        arrangement->_setArrCurrentPos(0.25);
        ASSERT_TRUE(render->exportTracks(GNList::createWithObjects(lead), pathOf(file), GNSoundFileFormatWAVE, 65, 0,
            c.stereoMix, false, c.writeSvds, false, 44100.0, 1.0, 3.0));
        // The renderer gets a target for the time of the export only. One left behind would still
        // be filled, or be pointed at, when the track plays later.
        EXPECT_EQ(second->getRenderer()->getCaptureTarget(), nullptr) << "the renderer captures nothing afterwards";
        ASSERT_EQ(std::filesystem::exists(svd), c.writeSvds && !c.stereoMix);
        expectRestored();
        if (!std::filesystem::exists(svd))
            continue;
        // The sound file's path is passed along with the definition's, since the definition
        // describes that very file.
        SVSourceWave* read = pool->readSvdFile(nullptr, pathOf(svd), pathOf(file));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->isDetected());
        // The tone from 1 s to 2.9 s of the range from 1 s: one sounding
        // note from the file's start, 1.9 s of melody time long.
        std::vector<SVMelodyNote*> sounding;
        // The 0.1 s after the tone may be covered by a silence, which is no note of the melody and
        // is passed over.
        for (int32_t i = 0; i < read->getNotes()->getCount(); ++i)
            if (noteAt(read->getNotes(), i)->getNoteType() != SVMelodyNote::TypeSilence)
                sounding.push_back(noteAt(read->getNotes(), i));
        ASSERT_EQ(sounding.size(), 1u);
        // The start may be off by one period of the 220 Hz tone, about 4.5 ms.
        EXPECT_NEAR(sounding[0]->getStartInSourceWave(), 0.0, 1.0 / 220.0);
        // Times in the file are playing times: the 1.9 s of the tone last 3.8 s at half tempo and
        // 1.52 s at tempo 1.25. The pitch in the next check is the same for all tempos; 220 Hz are
        // 5700 cents, key 57.
        EXPECT_NEAR(sounding[0]->getEndInSourceWave(), 1.9 / c.tempo, 0.02);
        EXPECT_NEAR(sounding[0]->getPitch(), 5700.0, 5.0);
        // In the middle of the tone the period the renderer played: the
        // file's rate over the tone's frequency.
        GNData* periods = read->getCurve(SVSourceWave::PitchPeriodCurve);
        ASSERT_NE(periods, nullptr);
        // Half of the tone's 1.9 s, taken to the file's time and then to frames: at half tempo
        // 0.95 / 0.5 * 44100 = frame 83790. The curve has one float per frame.
        const auto middle = static_cast<size_t>(0.95 / c.tempo * read->getFrameRate());
        // The curve is read through a raw pointer next, so the frame has to lie inside the data
        // first.
        ASSERT_LT((middle + 1) * sizeof(float), static_cast<size_t>(periods->getLength()));
        const float period = static_cast<const float*>(periods->bytes())[middle];
        // 44100 / 220 is about 200.5 frames. It doesn't depend on the tempo, because a slower
        // playback keeps the pitch.
        EXPECT_NEAR(period, 44100.0 / 220.0, 2.0);
        // Taken out so that the next case reads its own definition of the same path and finds
        // nothing of this one.
        pool->removeSourceWave(read);
    }
    arrangement->setPlayTempoDirectly(1.0);
}

// The names in a folder, sorted because the order of a directory iterator is not specified.
// Expected lists have to be in the same order, byte by byte. A folder that does not exist gives an
// empty list.
std::vector<std::string> entriesOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What an export writes is no take of a track: the arrangement has no
// recording to insert afterwards, whether or not a definition was written.
TEST_F(SVExportPanelRenderTest, AnExportLeavesNoRecordingForTheArrangementToInsert)
{
    for (const bool writeSvds : { false, true }) {
        SCOPED_TRACE(writeSvds ? "with definitions" : "without definitions");
        std::filesystem::remove_all(folder / "takes");
        std::filesystem::create_directory(folder / "takes");
        arrangement->_setArrCurrentPos(0.25);
        ASSERT_TRUE(render->exportTracks(bothTracks(), pathOf(folder / "takes"), GNSoundFileFormatWAVE, 65, 0, false,
            false, writeSvds, false, 44100.0, 1.0, 3.0));
        // At least two, not exactly two: the round with definitions may put a file of its own
        // beside each track file.
        EXPECT_GE(entriesOf(folder / "takes").size(), 2u) << "both track files";
        EXPECT_FALSE(melody->getTrack()->getMixerTrack()->hasFinishedRecordings());
        EXPECT_FALSE(second->getMixerTrack()->hasFinishedRecordings());
        // Asked of the arrangement as well as of both tracks, since that is the question that
        // would lead to an insertion.
        EXPECT_FALSE(arrangement->hasRecordings());
    }
}

TEST_F(SVExportPanelRenderTest, SaveAsWritesTheFilesOfItsRangeOrSaysWhyNot)
{
    // Four note groups on the first track: its two notes, then two of a
    // second segment of which the first is continued by a silence.
    addPlacedSegment({ { 4.0, 4.3 }, { 4.3, 4.5 }, { 5.0, 5.3 } });
    // Notes 0 and 1 are the fixture's, 2 to 4 the new ones. With 3 silent the groups are 0, 1, 2
    // with 3, and 4, which makes the four files of the first case.
    note(3)->_setNoteType(SVMelodyNote::TypeSilence);
    GNAudioMixerTrack* first = melody->getTrack()->getMixerTrack();
    // Both tracks get the same title, so the case with a file per track has to tell them apart by
    // "_1".
    first->setTitle(text("Lead"));
    second->getMixerTrack()->setTitle(text("Lead"));
    std::filesystem::create_directory(folder / "Existing");
    struct Case {
        const char* what;
        // 0 exports audio and 1 exports MIDI.
        int32_t kind;
        int32_t range;
        bool stereoMix;
        std::vector<GNAudioMixerTrack*> tracks;
        std::vector<const char*> markers;
        const char* answer;  // null: cancelled
        bool closes;
        std::vector<std::string> messages;
        // Empty when the answer names a single file or nothing is written; otherwise the folder
        // whose whole contents are compared with `files`.
        const char* folder;  // what it holds afterwards
        std::vector<std::string> files;
    };
    // The file lists are in sorted order, as entriesOf returns them, so SongChorus stands before
    // SongVerse. The existing folder is refused only after the save panel was answered, while the
    // MIDI export with individual ranges is refused before. A stored file-per-note range does not
    // stop MIDI, which then writes one file.
    const Case kCases[] = {
        { "a file per note group", 0, 6, false, { first }, {}, "Take", true, {}, "Take",
            { "Take001.wav", "Take002.wav", "Take003.wav", "Take004.wav" } },
        { "a file per marker region", 0, 5, false, { first }, { "Verse", "Chorus", "Verse" }, "Song", true, {},
            "Song", { "SongChorus.wav", "SongVerse.wav", "SongVerse_1.wav" } },
        { "a file per track of one name", 0, 0, false, { first, second->getMixerTrack() }, {}, "Both", true, {},
            "Both", { "Lead.wav", "Lead_1.wav" } },
        { "a folder that exists", 0, 6, false, { first }, {}, "Existing", false, { "Cannot overwrite directory." },
            "Existing", {} },
        { "a cancelled save panel", 0, 0, true, { first }, {}, nullptr, false, {}, "", {} },
        { "no track on", 0, 0, true, {}, {}, "Mix.wav", false, {}, "", {} },
        { "MIDI of every track in one file", 1, 0, true, { first, second->getMixerTrack() }, {}, "All.mid", true, {},
            "", {} },
        { "MIDI per track into a new folder", 1, 1, false, { first }, {}, "Midi", true, {}, "Midi", { "Lead.mid" } },
        { "MIDI of a stored file-per-note range", 1, 6, true, { first }, {}, "Notes.mid", true, {}, "", {} },
        { "MIDI with individual ranges", 1, 4, true, { first }, {}, "Never.mid", false,
            { "Cannot use 'Individual Range for each Track' Option for MIDI Export." }, "", {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // One panel serves all cases, so its messages and counters are cleared before each.
        render->messages.clear();
        arrangement->_setArrCurrentPos(0.25);
        arrangement->setPlayRange(false, 1.0, 2.0, 0);
        render->savePanels = 0;
        render->closes = 0;
        GNList* markers = timeTrack()->getTimeMarkers();
        while (markers && markers->getCount() > 0)
            timeTrack()->_removeTimeMarker(static_cast<SVTimeMarker*>(markers->getObjectAtIndex(0)));
        for (size_t i = 0; i < c.markers.size(); ++i) {
            SVTimeMarker* marker = SVTimeMarker::createWithTitleAndStartTime(text(c.markers[i]), 1.0 + i);
            // Each region is half a second long and starts a second after the one before: 1 to 1.5
            // s, 2 to 2.5 s, 3 to 3.5 s.
            marker->_setEndTime(1.5 + i);
            timeTrack()->addTimeMarker(marker);
        }
        GNList* tracks = GNList::create();
        for (GNAudioMixerTrack* track : c.tracks)
            tracks->addObject(track);
        render->setSelectedTracks(tracks);
        render->setKind(c.kind);
        render->setTimeRange(c.range);
        render->setStereoMix(c.stereoMix);
        render->setFileFormat(GNSoundFileFormatWAVE);
        render->setSampleRate(c.range == 6 ? 48000.0 : 44100.0);
        render->saveAnswer = c.answer ? pathOf(folder / c.answer) : nullptr;
        // performExport returns true just when the export was made and the dialog closed. Every
        // refusal or cancel returns false and leaves the dialog open.
        EXPECT_EQ(render->performExport(), c.closes);
        EXPECT_EQ(render->closes, c.closes ? 1 : 0);
        EXPECT_EQ(render->messages, c.messages);
        // No track, or options refused before the destination: no save panel.
        const bool refusedFirst = c.kind == 1 && c.range == 4;
        // The condition covers both reasons together: without tracks, or refused first, no panel
        // is run. The existing folder and the cancelled panel each count as one.
        EXPECT_EQ(render->savePanels, c.tracks.empty() || refusedFirst ? 0 : 1);
        // A folder is offered no file type, which the panel would append
        // as an extension, the first time as later.
        if (render->savePanels == 1)
            EXPECT_EQ(render->offeredFileTypes > 0, *c.folder == '\0') << render->offeredFileTypes;
        // Three outcomes: a folder with exactly these files, a single file that exists, or an
        // answer under which nothing may have been written.
        if (*c.folder)
            EXPECT_EQ(entriesOf(folder / c.folder), c.files);
        else if (c.answer && c.closes)
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / c.answer));
        else if (c.answer)
            EXPECT_FALSE(std::filesystem::exists(folder / c.answer));
        expectRestored();
    }
    // A cancelled render says nothing, keeps the dialog and leaves no files.
    render->messages.clear();
    render->closes = 0;
    render->calls = 0;
    // The count was set to 0 just before, so the third progress call cancels. The selected track,
    // the file format and the rate are still those of the last case.
    render->cancelAtCall = 3;
    render->setKind(0);
    render->setTimeRange(1);
    render->setStereoMix(true);
    render->saveAnswer = pathOf(folder / "Cancelled.wav");
    arrangement->_setArrCurrentPos(0.25);
    // A cancel returns false like a refusal. What sets it apart is that no message is shown,
    // because the user asked for it.
    EXPECT_FALSE(render->performExport());
    EXPECT_EQ(render->closes, 0);
    EXPECT_TRUE(render->messages.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "Cancelled.wav"));
    expectRestored();
}

// The dialog as a user finds it: its ranges by kind, its track switches,
// its stored rate and sample format, its choice of tracks.
class SVExportPanelDialogTest : public SVExportPanelRenderTest {
protected:
    void SetUp() override
    {
        SVExportPanelRenderTest::SetUp();
        // Preferences of the test's own, so the stored choices the cases write and read are not
        // those of a user.
        preferences = useTestPreferences();
        // The flag belongs to the thread, which goes on to run other tests, so the old value is
        // kept for TearDown.
        wasMainThread = GNThread::getCurrentThread()->isMainThread();
        GNThread::getCurrentThread()->setMainThread(true);
        // Selected before the application object is made, so that the windows of these tests need
        // no screen.
        ASSERT_NE(PlatformDisplay::useBackend("headless"), nullptr);
        application = GNRef<GNApplication>::adopt(GNApplication::allocAndInit().detach());
    }
    void TearDown() override
    {
        // Closing the window lets go of the panel, its switches and tracks.
        render->endRun();
        // The last test works with panels of its own and never prepares this one, so there may be
        // no window to close.
        if (render->getWindow())
            render->close();
        // The panel with its window goes before the application, and the thread's flag is put back
        // only after both.
        render.reset();
        application.reset();
        GNThread::getCurrentThread()->setMainThread(wasMainThread);
        SVExportPanelRenderTest::TearDown();
    }
    void perform(const char* name) { render->performAction(GNAction::createWithName(text(name))); }

    GNPreferences* preferences = nullptr;
    bool wasMainThread = false;
    GNRef<GNApplication> application;
};

TEST_F(SVExportPanelDialogTest, MidiOffersNoRangeOfItsOwnPerTrackMarkerOrNote)
{
    struct Case {
        const char* what;
        int32_t kind;
        // The range in the preferences when the dialog is prepared; `range` is what the panel then
        // shows.
        int32_t stored;
        int32_t range;
        bool perTrackItems;
    };
    // A stored range is kept when the kind offers it. MIDI doesn't offer 4, so the panel falls
    // back to 0, the whole arrangement; the locators, 1, are kept. Audio takes 4 and 6 as they are
    // stored.
    const Case kCases[] = {
        { "MIDI with a stored per-track range", 1, 4, 0, false },
        { "MIDI with a stored locator range", 1, 1, 1, false },
        { "audio with a stored per-track range", 0, 4, 4, true },
        { "audio with a stored file per note", 0, 6, 6, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Written before prepareForArrangement, which takes over the stored choice.
        preferences->setObjectForKey(GNNumber::createWithInt(c.stored), text("SVExportTimeRange"));
        render->prepareForArrangement(c.kind, arrangement);
        EXPECT_EQ(render->getTimeRange(), c.range);
        EXPECT_EQ(render->getKind(), c.kind);
        // The items 4 to 6 are the ranges per track, marker and note, and are switched together by
        // the kind.
        for (int32_t item = 4; item <= 6; ++item)
            EXPECT_EQ(render->isRangeItemEnabled(item), c.perTrackItems) << "item " << item;
        EXPECT_TRUE(render->isRangeItemEnabled(1));
    }
}

// Up to 30 tracks stand in three columns in the window; from 31 on they
// scroll, their columns closer together.
TEST_F(SVExportPanelDialogTest, TrackSwitchesStandInThreeColumnsAndSelectAllTogglesThem)
{
    struct Case {
        int32_t tracks;
        bool scrolled;
        float columnStep;
    };
    // The limit from both sides: 30 tracks make three columns of 10, and 31 need 11 rows and
    // scroll.
    const Case kCases[] = { { 30, false, 168.0f }, { 31, true, 154.0f } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tracks);
        // Tracks are only added, never removed, so the cases have to be in rising order of their
        // count.
        while (arrangement->getMixer()->getTracks()->getCount() < c.tracks)
            arrangement->addNewTrack();
        render->prepareForArrangement(0, arrangement);
        const int32_t count = render->getTrackSwitchCount();
        ASSERT_EQ(count, arrangement->getMixer()->getTracks()->getCount());
        ASSERT_EQ(count, c.tracks);
        EXPECT_EQ(render->areTrackSwitchesScrolled(), c.scrolled);
        // Rounded up: (31 + 2) / 3 = 11, with a last column of 9.
        const int32_t rows = (count + 2) / 3;
        std::vector<float> columns;
        for (int32_t i = 0; i < count; ++i) {
            const GNRect frame = render->getTrackSwitchFrame(i);
            // The switches fill the columns from top to bottom. i - i % rows is the first switch
            // of the column that i is in, so with 11 rows switch 12 is compared with switch 11 and
            // must stand 24 lower.
            EXPECT_FLOAT_EQ(frame.origin.y - render->getTrackSwitchFrame(i - i % rows).origin.y, (i % rows) * 24.0f);
            // Collects the distinct x positions. Exact comparison is enough, as switches of one
            // column are expected at the very same x.
            if (std::find(columns.begin(), columns.end(), frame.origin.x) == columns.end())
                columns.push_back(frame.origin.x);
        }
        ASSERT_EQ(columns.size(), 3u);
        EXPECT_FLOAT_EQ(columns[1] - columns[0], c.columnStep);
        // Only the track with notes is on at first.
        ASSERT_NE(render->getSelectedTracks(), nullptr);
        // The tracks added above have empty melodies and start switched off.
        EXPECT_EQ(render->getSelectedTracks()->getCount(), 1);
        // Select All looks at the state of all switches: if any is off it turns all on, and only
        // when all are on does it turn them off. The two calls go through both branches.
        perform("GNSelectAll");
        EXPECT_EQ(render->getSelectedTracks()->getCount(), count) << "one was off: all on";
        perform("GNSelectAll");
        EXPECT_EQ(render->getSelectedTracks()->getCount(), 0) << "all were on: all off";
        // Ends this run of the dialog before the next case prepares it again with more tracks.
        render->endRun();
    }
}

TEST_F(SVExportPanelDialogTest, WithoutStoredChoicesTheHighestRateAndTheLastSampleFormatAreTaken)
{
    struct Case {
        const char* what;
        GNNumber* rate;
        GNNumber* format;
        double wantRate;  // 0: the highest offered
        int32_t wantFormat;  // 0: the last offered
    };
    // The last row stores values no format offers, and they must be treated like nothing stored.
    const Case kCases[] = {
        { "nothing stored", nullptr, nullptr, 0.0, 0 },
        { "48 kHz and 16 bits stored", GNNumber::createWithDouble(48000.0), GNNumber::createWithInt(64), 48000.0, 64 },
        { "44.1 kHz and 24 bits stored", GNNumber::createWithDouble(44100.0), GNNumber::createWithInt(65), 44100.0, 65 },
        { "a rate no format has", GNNumber::createWithDouble(12345.0), GNNumber::createWithInt(9999), 0.0, 0 },
    };
    GNList* rates = GNSoundFile::getSampleRatesForFileFormat(GNSoundFileFormatWAVE);
    double highest = 0.0;
    for (int32_t i = 0; rates && i < rates->getCount(); ++i) {
        const double rate = static_cast<GNNumber*>(rates->getObjectAtIndex(i))->getDoubleValue();
        // Keeps the last rate of at most 192000, which is the highest one if the list rises. Rates
        // above that limit are not what the dialog falls back to.
        if (rate <= 192000.0)
            highest = rate;
    }
    GNList* formats = GNSoundFile::getSampleFormatsForFileFormat(GNSoundFileFormatWAVE);
    ASSERT_TRUE(formats && formats->getCount() > 0);
    const int32_t last = static_cast<GNNumber*>(formats->getObjectAtIndex(formats->getCount() - 1))->getIntValue();
    // The format is stored as WAVE so that the dialog offers the rates and sample formats that
    // were just read from the same lists.
    preferences->setObjectForKey(GNNumber::createWithInt(GNSoundFileFormatWAVE), text("SVExportFileFormat"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Both keys are cleared first, or the "nothing stored" meaning of a null entry would be
        // lost to the values of an earlier case.
        preferences->setObjectForKey(nullptr, text("SVExportSampleRate"));
        preferences->setObjectForKey(nullptr, text("SVExportSampleFormat"));
        if (c.rate)
            preferences->setObjectForKey(c.rate, text("SVExportSampleRate"));
        if (c.format)
            preferences->setObjectForKey(c.format, text("SVExportSampleFormat"));
        render->prepareForArrangement(0, arrangement);
        EXPECT_EQ(render->getSampleRate(), c.wantRate > 0.0 ? c.wantRate : highest);
        EXPECT_EQ(render->getSampleFormat(), c.wantFormat ? c.wantFormat : last);
    }
}

// A document's first audio export of one sounding track from one sound
// file suggests a new file beside that file, in its format, for the range
// of the reference track; a later, a MIDI or a two-track export keeps the
// stored choices.
TEST_F(SVExportPanelDialogTest, AFirstAudioExportOfOneSoundFileSuggestsAFileBesideIt)
{
    struct Case {
        const char* what;
        bool first;
        int32_t kind;
        bool twoTracks;
        bool suggested;
    };
    const Case kCases[] = {
        { "the first audio export", true, 0, false, true },
        { "a later export", false, 0, false, false },
        { "a first MIDI export", true, 1, false, false },
        { "a first export of two sounding tracks", true, 0, true, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // An arrangement of its own for each case, so that the number of sounding tracks is
        // exactly the one or two added here. The fixture's melody would count as another.
        GNRef<SVArrangement> single = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        GNRef<SVSourceWave> voice = addToneSegment(single->addNewTrack()->getMelody(), folder.path(), "Voice.wav", 1.0,
            2.0);
        GNRef<SVSourceWave> other = c.twoTracks
            ? addToneSegment(single->addNewTrack()->getMelody(), folder.path(), "Other.wav", 1.0, 2.0)
            : nullptr;
        // The stored values all differ from those expected of a suggestion: range 0 against 2,
        // sample format 64 against 68, 48 kHz against 44.1 kHz. Each check thus tells which of the
        // two was taken.
        preferences->setObjectForKey(GNNumber::createWithInt(0), text("SVExportTimeRange"));
        preferences->setObjectForKey(GNNumber::createWithInt(64), text("SVExportSampleFormat"));
        preferences->setObjectForKey(GNNumber::createWithDouble(48000.0), text("SVExportSampleRate"));
        // Takes away the path suggested in an earlier case. The rows without a suggestion expect
        // it to be still null.
        render->setExportPath(nullptr);
        render->setFirstExport(c.first);
        render->prepareForArrangement(c.kind, single);
        GNFilePath* path = render->getExportPath();
        if (c.suggested) {
            ASSERT_NE(path, nullptr);
            const std::filesystem::path suggested = path->getPosixPath()->getUTF8String();
            // In the folder of the source sound, but under a name of its own that contains
            // ".sonv", so that the source itself is not overwritten.
            EXPECT_EQ(suggested.parent_path(), folder.path());
            EXPECT_NE(suggested.filename().string().find(".sonv"), std::string::npos) << suggested;
            EXPECT_FALSE(std::filesystem::exists(suggested)) << "a new file";
            EXPECT_EQ(render->getTimeRange(), 2) << "As Reference Track";
            EXPECT_EQ(render->getFileFormat(), GNSoundFileFormatWAVE);
            EXPECT_EQ(render->getSampleFormat(), 68) << "the source's float samples";
            EXPECT_EQ(render->getSampleRate(), 44100.0);
            EXPECT_FALSE(render->isStereoMix()) << "one file per track";
        } else {
            EXPECT_EQ(path, nullptr);
            EXPECT_EQ(render->getTimeRange(), 0);
            // The rate is compared for audio only, as the MIDI case has no use for it.
            if (c.kind == 0)
                EXPECT_EQ(render->getSampleRate(), 48000.0);
        }
        render->endRun();
        // The panel goes back to the fixture's arrangement before `single` is released at the end
        // of this round.
        render->setArrangement(arrangement);
    }
}

TEST_F(SVExportPanelDialogTest, AClientOfAHostsTransportCannotChooseTheStereoMix)
{
    // 0 is the transport on its own; 2 and 3 are the modes in which a host leads it.
    for (const int32_t syncMode : { 0, 2, 3 }) {
        SCOPED_TRACE(syncMode);
        manager->setSyncMode(syncMode);
        // A new panel for each mode, because the test also looks at the choice a panel starts
        // with, and one that was used before would bring its old choice along.
        GNRef<CancellingPanel> fresh = GNRef<CancellingPanel>::adopt(CancellingPanel::allocAndInit().detach());
        fresh->prepareForArrangement(0, arrangement);
        EXPECT_EQ(fresh->isStereoMixSelectable(), syncMode == 0);
        EXPECT_EQ(fresh->isStereoMix(), syncMode == 0);
        // TearDown takes care of `render` alone, so this panel's run is ended and its window
        // closed here.
        fresh->endRun();
        fresh->close();
    }
    // The mode is set in the shared time manager and would otherwise still be in force for
    // whatever runs next.
    manager->setSyncMode(0);
}

} // namespace
