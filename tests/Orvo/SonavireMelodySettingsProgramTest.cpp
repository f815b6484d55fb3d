// The editor program's panels of melody settings as a user meets them under
// a virtual X server. The demo phrase "A Minor Arpeggio" (recorded at 100
// bpm) opened in its note editor sends its notes to the loop-back MIDI
// output, as its panel of MIDI settings asks, while it plays: what the
// program sends (GN_MIDI_RENDER) is read beside what it sounds
// (GN_AUDIO_RENDER) on the monotonic clock and measured with aubio against
// the bank's table of the phrase's notes. The demo song opened in its window
// shows the panels of how its melodies send and play above its rulers and
// hides them again.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedDemoSong.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/SavedArrangement.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kArpeggio = "/Melodic/A Minor Arpeggio.wav";

// Where the panel of MIDI settings shows in the note editor's frame (the
// window's content from (10, 43), the panel 12 inside it): its send
// switch, channel field, destination pop-up, pitch-bend switch and
// pitch-bend mode pop-up. Pop-up menus list their items 17 high.
constexpr int kInspectorLeft = 22;
constexpr int kInspectorTop = 55;
constexpr int kSendSwitch[] = { kInspectorLeft + 96, kInspectorTop + 13 };
constexpr int kChannelField[] = { kInspectorLeft + 186, kInspectorTop + 13 };
constexpr int kDestinationPopUp[] = { kInspectorLeft + 300, kInspectorTop + 14 };
constexpr int kBendSwitch[] = { kInspectorLeft + 96, kInspectorTop + 39 };
constexpr int kBendModePopUp[] = { kInspectorLeft + 300, kInspectorTop + 40 };
constexpr int kMenuItemHeight = 17;
// The note editor's horizontal scroller, whose knob stands where the view
// happened to scroll while the phrase opened.
constexpr PixelArea kHorizontalScroller { 50, 556, 835, 573 };
// The time ruler's upper band, where a click stops playback and moves the
// song position, in the lead-in before the phrase's first note. The
// panel (84 high and its margin) moves the ruler 95 pixels down.
constexpr int kRulerBeforeStart[] = { 70, 194 };
// An empty spot of the note editor right of the phrase's notes: a click
// there takes the keyboard from the panel's controls, so that Space
// plays.
constexpr int kEmptyEditorSpot[] = { 860, 300 };

// Reads the MIDI render (argv 2) beside the audio render (kRenderClockScript's
// wave) and the truth of the arpeggio (argv 3); argv 4 on are the monotonic
// times of the flow: the first pass's Space, just before and just after the
// ruler click that stops it, the second pass's Space and just before its
// stopping Space, the third pass's Space and just before its stopping
// Space. Prints the figures and exits 1 with the reason when a check fails:
// - first and second pass (channel 3, no pitch bend): every note-on is 92,
//   the keys the truth's from the first note on (the whole arpeggio in the
//   second pass); each note-on is due within a buffer and 1 ms of the onset
//   aubio hears at its time in the audio render (two buffers for a note
//   that rises from silence); no pitch bend is sent;
// - the click: every key that sounded then gets its note-off, and no note
//   starts until the next pass;
// - each stop sends the note-offs of every key of the channel (82 k 00 for
//   all 128 keys), without pitch bend, and no note starts after them (the
//   stop counts from them, however late a loaded machine took the key);
// - third pass (pitch bend in the two-channel mode 2): the notes take turns
//   on 92 and 93 with their bends; the stop ends every key of both channels
//   and centres both channels' pitch bend (E2 00 40, E3 00 40).
constexpr const char* kMidiAgainstSoundScript = R"(
import json, aubio
sent_path, truth_path = sys.argv[2], sys.argv[3]
play1, click_before, click_after, play2, stop2, play3, stop3 = map(float, sys.argv[4:11])
phrase = next(one for one in json.load(open(truth_path))['phrases'] if one['path'] == '/Melodic/A Minor Arpeggio.wav')
keys = [int(round(note['midi'])) for note in phrase['notes']]
messages = []
for line in open(sent_path):
    fields = line.split()
    if len(fields) > 2:
        messages.append((float(fields[0]), int(fields[1]), [int(one, 16) for one in fields[2:]]))
messages.sort(key=lambda one: one[0])
failed = False
def fail(*reason):
    global failed
    print(*reason); failed = True
def is_on(message):
    return len(message) == 3 and message[0] & 0xF0 == 0x90 and message[2] > 0
def is_off(message):
    return len(message) == 3 and (message[0] & 0xF0 == 0x80 or message[0] & 0xF0 == 0x90 and message[2] == 0)
def between(begin, end):
    return [message for due, _, message in messages if begin <= due < end]
def timed_between(begin, end):
    return [(due, message) for due, _, message in messages if begin <= due < end]
if not messages:
    fail('nothing was sent')
if any(port != 0 for _, port, _ in messages):
    fail('messages to another port than the loop-back output')

# Onsets heard in the render: aubio's complex detector, a hop of 64 frames.
hop = 64
detector = aubio.onset('complex', 512, hop, rate)
detector.set_minioi_s(0.05); detector.set_threshold(0.2)
onsets = []
for at in range(0, len(mono) - hop, hop):
    if detector(mono[at:at + hop]):
        onsets.append(detector.get_last())
onsets = numpy.array(onsets, dtype=float)
# A note that follows a sounding one is heard within a buffer and 1 ms of
# its note-on; one that rises from silence within two buffers and 1 ms:
# aubio finds such an onset somewhere in the rise of its attack.
tolerance = buffer / rate + 0.001
def tolerance_at(frame):
    before = mono[max(int(frame - 0.05 * rate), 0):max(int(frame - 0.001 * rate), 0)]
    rises = len(before) > 0 and numpy.max(numpy.abs(before)) < 1e-4
    return tolerance + (buffer / rate if rises else 0.0)
print('buffer', buffer, 'toleranceMs', round(tolerance * 1000, 2))
def check_pass(name, begin, end, whole):
    timed = [(due, message) for due, message in timed_between(begin, end) if is_on(message)]
    played = [message[1] for _, message in timed]
    print(name, 'keys', played)
    if any(message[0] != 0x92 for _, message in timed):
        fail(name, 'has note-ons off channel 3')
    if any(message[0] & 0xF0 == 0xE0 for message in between(begin, end)):
        fail(name, 'sends pitch bend while it is off')
    if len(played) < 2 or played != keys[:len(played)] or whole and played != keys:
        fail(name, 'does not play the arpeggio from its start:', keys)
    for due, message in timed:
        frame = frame_at(due)
        nearest = onsets[numpy.argmin(numpy.abs(onsets - frame))] if len(onsets) else 1e12
        off = (nearest - frame) / rate
        print(name, 'key%dOnsetOffMs' % message[1], round(off * 1000, 2))
        if abs(off) > tolerance_at(frame):
            fail(name, 'the note-on of key', message[1], 'is', round(off * 1000, 2), 'ms from its onset')
def check_stop(name, begin, end, channels, bends):
    # The stop is where the program has ended every key of the channels
    # (however late a loaded machine took the key or the click); no note
    # may start after it.
    sent = between(begin, end)
    stopped = begin
    for channel in channels:
        offs = set()
        for due, message in timed_between(begin, end):
            if len(message) == 3 and message[0] == 0x80 + channel and message[2] == 0 and len(offs) < 128:
                offs.add(message[1])
                stopped = max(stopped, due)
        if offs != set(range(128)):
            fail(name, 'ends', len(offs), 'keys of channel', channel + 1)
    print(name, 'stoppedAfterMs', round((stopped - begin) * 1000))
    if any(is_on(message) for due, message in timed_between(begin, end) if due > stopped):
        fail(name, 'a note starts after the stop')
    for channel in channels:
        centred = any(message == [0xE0 + channel, 0, 64] for message in sent)
        print(name, 'centresChannel%d' % (channel + 1), centred)
        if centred != bends:
            fail(name, 'pitch bend of channel', channel + 1, 'is' if centred else 'is not', 'centred')

check_pass('pass1', play1, click_before, False)
# What sounded when the ruler was clicked, from the counts of the messages
# before it; each of those keys ended soon after the click.
counts = [0] * 128
for message in between(play1, click_before):
    if is_on(message):
        counts[message[1]] += 1
    elif is_off(message):
        counts[message[1]] = max(counts[message[1]] - 1, 0)
sounding = [key for key in range(128) if counts[key]]
print('soundingAtClick', sounding)
if not sounding:
    fail('nothing sounded when the ruler was clicked')
for key in sounding:
    ends = [due for due, message in timed_between(click_before, play2) if is_off(message) and message[1] == key]
    if not ends:
        fail('key', key, 'sounding at the click is not ended by it')
check_stop('click', click_before, play2, [2], False)
check_pass('pass2', play2, stop2, True)
check_stop('stop2', stop2, play3, [2], False)

ons = [message[0] for message in between(play3, stop3) if is_on(message)]
print('pass3 statuses', [hex(one) for one in ons])
if len(ons) < 2 or any(status != (0x92, 0x93)[index % 2] for index, status in enumerate(ons)):
    fail('pass3: the notes of the two-channel mode do not take turns on channels 3 and 4')
if not any(message[0] == 0xE2 for message in between(play3, stop3)):
    fail('pass3 sends no pitch bend')
check_stop('stop3', stop3, float('inf'), [2, 3], True)
sys.exit(1 if failed else 0)
)";

class SonavireMelodySettingsProgramTest : public OpenedDemoSong {
protected:
    std::string sent;
    std::unique_ptr<ScopedEnvironment> midiRendering;

    void SetUp() override
    {
        OpenedPhraseProgram::SetUp();
        sent = started.folders.pathOf("sent.txt");
    }

    // Starts the editor rendering its sound into `render` and its MIDI into
    // `sent`, and opens the arpeggio copied with its .svd in the note
    // editor; the frame is focused once it shows the phrase.
    void openArpeggio()
    {
        const std::string wave = started.folders.pathOf("A Minor Arpeggio.wav");
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kArpeggio, wave);
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kArpeggio + ".svd", wave + ".svd");
        rendering = std::make_unique<ScopedEnvironment>(std::initializer_list<std::pair<const char*, const char*>> {
            { "GN_AUDIO_RENDER", render.c_str() }, { "GN_MIDI_RENDER", sent.c_str() } });
        started.start(GN_SONAVIRE_PROGRAM);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        ASSERT_TRUE(empty);
        OpenedDemoPhrase::openInEditor(started, *empty, wave);
    }

    // Waits (up to 15 s) until the program has sent `count` messages due at
    // or after `since` (monotonic seconds) to the MIDI render that `counts`
    // (given status, key and velocity as written there) takes. Each pass is
    // paced by what the program sent, however late a loaded machine let it
    // start or stop. A failure names `what` and shows what was sent.
    void waitForSent(double since, int count, const char* what,
        const std::function<bool(const std::string&, const std::string&)>& counts)
    {
        std::string held;
        for (int poll = 0; poll < 300; ++poll) {
            held = fileText(sent);
            int found = 0;
            std::istringstream lines(held);
            std::string line;
            while (std::getline(lines, line)) {
                std::istringstream fields(line);
                double due = 0;
                int port = 0;
                std::string status, key, velocity;
                if (fields >> due >> port >> status >> key >> velocity && due >= since && counts(status, velocity))
                    ++found;
            }
            if (found >= count)
                return;
            usleep(50000);
        }
        const size_t tail = held.size() > 3000 ? held.size() - 3000 : 0;
        ADD_FAILURE() << "fewer than " << count << " " << what << " sent since " << std::fixed << since << ":\n"
                      << held.substr(tail);
    }

    void waitForNoteOns(double since, int count)
    {
        waitForSent(since, count, "note-ons", [](const std::string& status, const std::string& velocity) {
            return status.size() == 2 && status[0] == '9' && velocity != "00";
        });
    }

    // The stop's note-offs of every key of channel 3 (82 k 00).
    void waitForStop(double since)
    {
        waitForSent(since, 128, "note-offs of the stop",
            [](const std::string& status, const std::string& velocity) { return status == "82" && velocity == "00"; });
    }

    // A click at (x, y) of the frame.
    void click(const int* at)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(at[0]),
                      std::to_string(at[1]), "click", "1" }),
            0);
        usleep(300000);
    }

    // The pop-up at `at` opened and its item `index` chosen.
    void choosePopUpItem(const int* at, int index)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(at[0]),
                      std::to_string(at[1]), "click", "1" }),
            0);
        const std::string menu = shownMenuWindow();
        ASSERT_FALSE(menu.empty()) << started.program->getOutput();
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20",
                      std::to_string(kMenuItemHeight / 2 + kMenuItemHeight * index), "click", "1" }),
            0);
        ShownProgram::waitUntilNoMenuShows();
        usleep(300000);
    }

    // The text typed into the field at `at` in place of what it holds.
    void typeInto(const int* at, const char* text)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(at[0]),
                      std::to_string(at[1]), "click", "--repeat", "2", "--delay", "80", "1" }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", text }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
        usleep(300000);
    }
};

// The panel of MIDI settings (View > "Show Audio-to-MIDI Parameters", its key)
// set to send the arpeggio on channel 3 to the loop-back output: played,
// its note-ons leave with the keys of the phrase's table, each when aubio hears the note
// in the sound; a click in the ruler while it plays stops it and ends the
// notes that sounded, as Space does with every key of the channel. With
// pitch bend in the two-channel mode, the notes take turns on channels 3
// and 4 and the stop centres both channels' pitch bend.
TEST_F(SonavireMelodySettingsProgramTest, AMelodySentToTheLoopBackOutputKeepsTimeWithItsSound)
{
    ASSERT_NO_FATAL_FAILURE(openArpeggio());
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+m" }), 0);
    usleep(500000);
    ASSERT_NO_FATAL_FAILURE(choosePopUpItem(kDestinationPopUp, 1));
    ASSERT_NO_FATAL_FAILURE(typeInto(kChannelField, "3"));
    ASSERT_NO_FATAL_FAILURE(click(kSendSwitch));
    usleep(500000);
    EXPECT_EQ(started.captureMaskedUntilShowing("SonavireMidiSendToLoopBack", { kHorizontalScroller }), "")
        << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);

    // Pass 1 from the lead-in, stopped by the click once three notes have
    // gone; pass 2 from there, whole. Each pass is paced by what the program
    // has sent, not by the clock: a loaded machine may start it late.
    ASSERT_NO_FATAL_FAILURE(click(kEmptyEditorSpot));
    ASSERT_NO_FATAL_FAILURE(click(kRulerBeforeStart));
    const double play1 = monotonicNow();
    std::vector<std::string> times { std::to_string(play1) };
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_NO_FATAL_FAILURE(waitForNoteOns(play1, 3));
    usleep(100000);
    const double clicked = monotonicNow();
    times.push_back(std::to_string(clicked));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kRulerBeforeStart[0]),
                  std::to_string(kRulerBeforeStart[1]), "click", "1" }),
        0);
    times.push_back(std::to_string(monotonicNow()));
    ASSERT_NO_FATAL_FAILURE(waitForStop(clicked));
    usleep(300000);
    const double play2 = monotonicNow();
    times.push_back(std::to_string(play2));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_NO_FATAL_FAILURE(waitForNoteOns(play2, 10));
    usleep(600000);
    const double stop2 = monotonicNow();
    times.push_back(std::to_string(stop2));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_NO_FATAL_FAILURE(waitForStop(stop2));
    usleep(300000);

    // Pass 3 with pitch bend in the two-channel mode.
    ASSERT_NO_FATAL_FAILURE(click(kBendSwitch));
    ASSERT_NO_FATAL_FAILURE(choosePopUpItem(kBendModePopUp, 2));
    ASSERT_NO_FATAL_FAILURE(click(kEmptyEditorSpot));
    ASSERT_NO_FATAL_FAILURE(click(kRulerBeforeStart));
    const double play3 = monotonicNow();
    times.push_back(std::to_string(play3));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_NO_FATAL_FAILURE(waitForNoteOns(play3, 3));
    usleep(100000);
    const double stop3 = monotonicNow();
    times.push_back(std::to_string(stop3));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_NO_FATAL_FAILURE(waitForStop(stop3));
    usleep(300000);
    ASSERT_NO_FATAL_FAILURE(quit(true));

    std::vector<std::string> arguments { "/usr/bin/python3", "-c",
        std::string(kRenderClockScript) + kMidiAgainstSoundScript, render, sent, GN_DEMO_TRUTH };
    arguments.insert(arguments.end(), times.begin(), times.end());
    std::string measured;
    EXPECT_EQ(runTool(arguments, &measured), 0) << measured << fileText(sent).substr(0, 4000);
    std::filesystem::remove(render);
}

// The demo song's window with View > "Show Audio-to-MIDI Parameters" and
// "Show Play Algorithm Parameters" (their keys) shows both panels above its
// rulers, the score-notes switch and the quantize
// pull-down beside them, as the golden picture has it; the same keys again
// hide them, and the window is as it opened.
TEST_F(SonavireMelodySettingsProgramTest, TheDemoSongShowsItsSendAndPlaySettingsOverTheRulersAndHidesThem)
{
    ASSERT_TRUE(openSong()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+m" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+l" }), 0);
    // Both keys are taken before the picture is compared.
    usleep(1500000);
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongSendAndPlaySettingsOverTheRulers"), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+m" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+alt+l" }), 0);
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongArrangement"), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit());
}

// The File menu's "Import Audio File...", "Insert Empty Tracks..." and
// "Remove Selected Track" items; the insert panel's "Number of Tracks:"
// field; an empty spot of the third track's header (rows 80 high from y 88).
constexpr const char* kImportItemY = "93";
constexpr const char* kInsertTracksItemY = "109";
constexpr const char* kRemoveTrackItemY = "126";
constexpr const char* kTrackCountField[] = { "250", "26" };
constexpr int kThirdHeader[] = { 49, 308 };
constexpr PixelArea kThirdRow { 10, 250, 714, 326 };
constexpr const char* kGlide = "/Melodic/C4 G4 Glide.wav";

// File > "Import Audio File..." with a phrase chosen and OK in the import
// panel adds its melody as a third track; that track selected, File >
// "Remove Selected Track" asks (its melody has notes) and, answered with
// Remove, takes the row away; File > "Insert Empty Tracks..." with 2 adds
// two empty rows. Each step shows as its golden picture has it, and the song
// saved after it (Control-S) holds those tracks: the scale's and the
// arpeggio's first, then the phrase's, then none, then two without notes.
TEST_F(SonavireMelodySettingsProgramTest, TracksAndMelodiesFromTheFileMenuChangeTheSavedRows)
{
    const std::string glide = started.folders.pathOf("C4 G4 Glide.wav");
    std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kGlide, glide);
    std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kGlide + ".svd", glide + ".svd");
    const std::shared_ptr<PlatformSurface> before = openSong();
    ASSERT_TRUE(before) << started.program->getOutput();
    const std::string song = started.folders.pathOf("Demo Song.sar");
    // Control-S, then the song as saved.
    const auto saved = [&]() -> SavedArrangement {
        const auto before = std::filesystem::last_write_time(song);
        EXPECT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        EXPECT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+s" }), 0);
        for (int waited = 0; waited < kWindowWaitMilliseconds && std::filesystem::last_write_time(song) == before;
             waited += 50)
            usleep(50000);
        EXPECT_NE(std::filesystem::last_write_time(song), before) << started.program->getOutput();
        return readSavedArrangement(song, GN_DEMO_SOUNDBANK);
    };
    const auto noteCounts = [](const SavedArrangement& read) {
        std::vector<int32_t> counts;
        for (const SavedTrack& track : read.tracks)
            counts.push_back(track.noteCount);
        return counts;
    };
    const SavedArrangement opened = readSavedArrangement(song, GN_DEMO_SOUNDBANK);
    ASSERT_TRUE(opened.read);
    ASSERT_EQ(opened.tracks.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(
        OpenedDemoPhrase::openWithMenuItem(started, OpenedDemoPhrase::kFileMenuX, kImportItemY, glide));
    const std::string panel = findWindow("^Import Audio Files$");
    ASSERT_FALSE(panel.empty()) << started.program->getOutput();
    ShownProgram::pressReturnWhileShown("^Import Audio Files$");
    // The third row, once it shows the phrase's notes.
    ASSERT_TRUE(started.captureUntilSettled("imported.png", kThirdRow, *before));
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongMelodyImported"), "") << started.program->getOutput();
    const SavedArrangement imported = saved();
    ASSERT_TRUE(imported.read);
    ASSERT_EQ(imported.tracks.size(), 3u);
    EXPECT_EQ(noteCounts(imported)[0], noteCounts(opened)[0]);
    EXPECT_EQ(noteCounts(imported)[1], noteCounts(opened)[1]);
    EXPECT_GT(imported.tracks[2].noteCount, 0);
    EXPECT_EQ(imported.tracks[2].soundFiles, std::vector<std::string> { glide });

    ASSERT_NO_FATAL_FAILURE(click(kThirdHeader));
    started.choose(OpenedDemoPhrase::kFileMenuX, kRemoveTrackItemY);
    ShownProgram::waitUntilNoMenuShows();
    ASSERT_FALSE(findWindow("^Remove Track$").empty()) << started.program->getOutput();
    ShownProgram::pressReturnWhileShown("^Remove Track$");
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongTrackRemoved"), "") << started.program->getOutput();
    const SavedArrangement removed = saved();
    ASSERT_TRUE(removed.read);
    EXPECT_EQ(noteCounts(removed), noteCounts(opened));

    started.choose(OpenedDemoPhrase::kFileMenuX, kInsertTracksItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string inserting = findWindow("^Insert Tracks$");
    ASSERT_FALSE(inserting.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", inserting }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", inserting, kTrackCountField[0], kTrackCountField[1],
                  "click", "1" }),
        0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", "2" }), 0);
    ShownProgram::pressReturnWhileShown("^Insert Tracks$");
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongTwoTracksInserted"), "") << started.program->getOutput();
    const SavedArrangement inserted = saved();
    ASSERT_TRUE(inserted.read);
    std::vector<int32_t> expected = noteCounts(opened);
    expected.insert(expected.end(), { 0, 0 });
    EXPECT_EQ(noteCounts(inserted), expected);
    ASSERT_NO_FATAL_FAILURE(quit());
}

} // namespace
