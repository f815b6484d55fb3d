// The editor program's transport as a user meets it under a virtual X
// server: a demo phrase opened from a fresh profile shows in its note
// editor, Space plays it on the render clock (GN_AUDIO_RENDER) and Space
// stops it. What was heard is measured with aubio against the phrase's
// truth table; the render's time table ties the key presses to buffers.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/ShownTransportBar.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNumber.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using OpenedDemoPhrase::kPhrase;

// Reads the render, its time table and the phrase's truth; prints the
// measured figures as "name value" lines and exits 1 with the reason when a
// check fails. Arguments: the render, the truth file, the phrase's path, and
// the monotonic times just before and just after each of the two presses.
constexpr const char* kMeasureScript = R"(
import json, aubio
truth, path = sys.argv[2:4]
play_before, play_after, stop_before, stop_after = map(float, sys.argv[4:8])
phrase = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)
sounding = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
if not len(sounding):
    print('silent'); sys.exit(1)
first, last = sounding[0], sounding[-1]
# The first onset comes within two buffers and one idle pass (0.1 s) after
# the program started the transport for the press, however late the
# window system handed the press over; never before the press.
play_taken = transport_taken(play_before, True)
late = (first - frame_at(play_taken[1])) / buffer
early = (frame_at(play_before) - first) / buffer
print('onsetBuffersAfterPress', round(late, 2))
if early > 0 or late > 2 + 0.1 * rate / buffer:
    print('first onset at buffer', late, 'from the start'); sys.exit(1)
stop_taken = transport_taken(stop_before, False)
stop_late = (last - frame_at(stop_taken[1])) / buffer
print('stopBuffersAfterPress', round(stop_late, 2))
if stop_late > 2 + 0.1 * rate / buffer or last < frame_at(stop_taken[0]) - 2 * buffer:
    print('sound ends at buffer', stop_late, 'from the stop'); sys.exit(1)
# Pitches: the middle of each note of the first pass within 5 cents.
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
worst = 0.0
for note in phrase['notes']:
    start = first + int((note['onset'] + 0.1) * rate)
    end = first + int((note['offset'] - 0.05) * rate)
    heard = []
    for at in range(start, end - 256, 256):
        heard.append(float(pitch(mono[at:at + 256])[0]))
    if not heard:
        continue
    cents = (numpy.median(heard) - (note['midi'] + note['cents'] / 100.0)) * 100.0
    worst = max(worst, abs(cents))
print('worstCents', round(worst, 2))
if worst > 5:
    print('a note is', worst, 'cents off'); sys.exit(1)
# The cycle over the play range repeats the first note's onset after the
# range's length (the phrase's bars).
detector = aubio.onset('default', 1024, 256, rate); detector.set_minioi_s(0.05)
onsets = []
for at in range(first, last - 256, 256):
    if detector(mono[at:at + 256]):
        onsets.append(detector.get_last_s())
count = len(phrase['notes'])
if len(onsets) <= count:
    print('no repeat heard', onsets); sys.exit(1)
period = onsets[count] - onsets[0]
print('cyclePeriod', round(period, 4))
length = phrase['frames'] / phrase['rate']
if abs(period - length) > 0.001:
    print('repeats after', period, 'instead of', length); sys.exit(1)
)";

class SonavireTransportProgramTest : public testing::Test {
protected:
    void SetUp() override { render = started.folders.pathOf("out.wav"); }

    // Opens the demo phrase in its note editor with the render on, plays it
    // with `play`, stops it with `stop` after a pass and a half, and
    // measures the render: the first onset after the play press, the sound
    // ending after the stop press, the notes' pitches and the cycle.
    template <typename Play, typename Stop>
    void playAndStopMeasured(Play play, Stop stop)
    {
        ScopedEnvironment rendering { { "GN_AUDIO_RENDER", render.c_str() } };
        const std::string wave = OpenedDemoPhrase::copyPhrase(started, GN_DEMO_STAGE);
        ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        ASSERT_TRUE(empty);
        ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openInEditor(started, *empty, wave));
        const double playBefore = monotonicNow();
        ASSERT_NO_FATAL_FAILURE(play());
        const double playAfter = monotonicNow();
        // A pass and a half of the phrase's 4 s play range from the moment
        // the program started the transport, however late it took the press.
        ASSERT_GT(waitForTransportChange(render, true, playBefore).first, 0.0) << started.program->getOutput();
        usleep(6000000);
        const double stopBefore = monotonicNow();
        ASSERT_NO_FATAL_FAILURE(stop());
        const double stopAfter = monotonicNow();
        ASSERT_GT(waitForTransportChange(render, false, stopBefore).first, 0.0) << started.program->getOutput();
        usleep(500000);
        // The render is completed as the program ends.
        ASSERT_TRUE(started.program->sendSignal(SIGTERM));
        started.waitForQuit();

        std::string output;
        const int result = runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kMeasureScript, render, GN_DEMO_TRUTH, kPhrase,
                                       std::to_string(playBefore), std::to_string(playAfter), std::to_string(stopBefore),
                                       std::to_string(stopAfter) },
            &output);
        testing::Test::RecordProperty("measured", trimmed(output));
        EXPECT_EQ(result, 0) << output << started.program->getOutput();
    }

    std::string render;
    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
    ShownProgram started;
};

// After the render-clock script: the truth file, the phrase's path, the
// pixels between the first two notes' starts in the note editor, then for
// each press the pixels the play cursor stood before the first note and the
// monotonic time just before the press. Prints each press's first onset
// (seconds after the cursor reached the note) and how long the first note
// sounded until the second note's onset, and exits 1 when the first note
// started late or was cut short.
constexpr const char* kFirstNoteScript = R"(
import json, aubio
truth, path, distance = sys.argv[2], sys.argv[3], float(sys.argv[4])
presses = [(float(sys.argv[at]), float(sys.argv[at + 1])) for at in range(5, len(sys.argv), 2)]
notes = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)['notes']
gap = notes[1]['onset'] - notes[0]['onset']
failed = False
for index, (pixels, press) in enumerate(presses):
    lead = pixels * gap / distance
    start = int(frame_at(transport_taken(press, True)[1]))
    # The detector hears the silence before the press first: it marks no
    # onset in its first window.
    detector = aubio.onset('default', 1024, 256, rate); detector.set_minioi_s(0.1)
    origin = max(start - int(0.3 * rate), 0)
    onsets = []
    for at in range(origin, min(len(mono), start + int((lead + gap + 1.0) * rate)) - 256, 256):
        if detector(mono[at:at + 256]) and origin + detector.get_last() >= start:
            onsets.append(origin + detector.get_last())
    if len(onsets) < 2:
        print('press', index + 1, 'heard', len(onsets), 'onsets'); failed = True; continue
    late = (onsets[0] - start) / rate - lead
    heard = (onsets[1] - onsets[0]) / rate
    print('press%dFirstOnsetLate' % (index + 1), round(late, 4))
    print('press%dFirstNoteSeconds' % (index + 1), round(heard, 4))
    if late > 2 * buffer / rate + 0.1 or abs(heard - gap) > 0.03:
        print('press', index + 1, 'from', round(lead, 3), 's before: the first note started', round(late, 3),
            's late and sounded', round(heard, 3), 's of', round(gap, 3)); failed = True
sys.exit(1 if failed else 0)
)";

class SonavirePlayStartProgramTest : public OpenedPhraseProgram {
protected:
    // What the editor showed while it followed playback: per picture the
    // blobs' left edges and the play cursor's column (-1 when none shows).
    struct Following {
        std::vector<std::vector<int32_t>> lefts;
        std::vector<int32_t> cursors;
    };

    // Zooms the opened phrase in twice (9 on the keypad, 1.41 times each),
    // so that it is wider than the note editor, plays it with Space and
    // takes 30 pictures of the editor while it plays.
    void followPlayback(Following* following)
    {
        ASSERT_TRUE(shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 2; }))
            << started.program->getOutput();
        const std::shared_ptr<PlatformSurface> before = started.capture("before.png");
        ASSERT_TRUE(before);
        const int32_t narrow = blobsShown(*before)[0].right - blobsShown(*before)[0].left;
        ASSERT_EQ(ShownProgram::xdotool({ "key", "KP_9", "sleep", "0.3", "key", "KP_9" }), 0);
        const std::shared_ptr<PlatformSurface> zoomed = shownWhen([&](PlatformSurface& picture) {
            const std::vector<ShownBlob> blobs = blobsShown(picture);
            return !blobs.empty() && blobs[0].right - blobs[0].left > narrow * 3 / 2;
        });
        ASSERT_TRUE(zoomed) << "the zoom keys did not widen the notes " << started.program->getOutput();
        const double pressed = monotonicNow();
        ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        // The pictures are taken once the program plays, however late it
        // took the press.
        ASSERT_GT(waitForTransportChange(render, true, pressed).first, 0.0) << started.program->getOutput();
        for (int32_t shot = 0; shot < 30; ++shot) {
            std::shared_ptr<PlatformSurface> shown = started.capture("following.png");
            ASSERT_TRUE(shown);
            std::vector<int32_t> edges;
            for (const ShownBlob& blob : blobsShown(*shown))
                edges.push_back(blob.left);
            following->lefts.push_back(edges);
            following->cursors.push_back(cursorColumn(*shown));
            usleep(80000);
        }
        ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        quit();
    }

    // The blobs' left edges away from both cursors: a blob whose left edge
    // the cursor's line covers reads as starting a column later (the line
    // is no blob column), so edges beside either cursor are left out of a
    // comparison; moved notes move every edge.
    static std::vector<int32_t> edgesAwayFrom(const std::vector<int32_t>& edges, int32_t cursor, int32_t other)
    {
        std::vector<int32_t> away;
        for (int32_t edge : edges)
            if (std::abs(edge - cursor) > 2 && std::abs(edge - other) > 2)
                away.push_back(edge);
        return away;
    }
};

} // namespace

// The cursor placed with a click in the time ruler 3 and 20 pixels before
// the phrase's first note: Space plays that note from its onset and whole
// (it sounded 0.22 s and 0.315 s of its 0.45 s before the play segments'
// start margin came from the preferences), measured with aubio onsets.
TEST_F(SonavirePlayStartProgramTest, SpaceJustBeforeTheFirstNotePlaysItWhole)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    const std::shared_ptr<PlatformSurface> opened
        = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 2; });
    ASSERT_TRUE(opened) << started.program->getOutput();
    const std::vector<ShownBlob> blobs = blobsShown(*opened);
    std::vector<std::string> arguments { "/usr/bin/python3", "-c",
        std::string(kRenderClockScript) + kFirstNoteScript, render, GN_DEMO_TRUTH, OpenedDemoPhrase::kPhrase,
        std::to_string(blobs[1].left - blobs[0].left) };
    for (const int32_t pixels : { 3, 20 }) {
        const int32_t column = blobs[0].left - pixels;
        ASSERT_TRUE(putCursorAt(column)) << started.program->getOutput();
        const double press = playPast(blobs[1].right + 2);
        arguments.push_back(std::to_string(pixels));
        arguments.push_back(std::to_string(press));
    }
    // The render is completed as the program ends.
    usleep(300000);
    ASSERT_NO_FATAL_FAILURE(quit());

    std::string output;
    const int result = runTool(arguments, &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
}

// Zoomed in, the phrase is wider than the note editor; while Space plays
// it the editor follows the play cursor page by page (the stored default):
// the cursor stays in view, and the notes move left at once by most of the
// view's width when the cursor reaches its right edge, not bit by bit.
TEST_F(SonavirePlayStartProgramTest, DuringPlaybackTheEditorFollowsTheCursorPageByPage)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    Following shown;
    ASSERT_NO_FATAL_FAILURE(followPlayback(&shown));
    const int32_t width = kEditorArea.x1 - kEditorArea.x0;
    // Page by page: while the cursor moves on to the right the notes stand
    // still; a page turns when the cursor, near the right edge, comes back
    // to the left with the notes moved.
    int32_t pages = 0;
    int32_t creeps = 0;
    for (size_t i = 1; i < shown.lefts.size(); ++i) {
        const int32_t now = shown.cursors[i];
        const int32_t then = shown.cursors[i - 1];
        if (now < 0 || then < 0)
            continue;
        if (now >= then)
            creeps += edgesAwayFrom(shown.lefts[i], now, then) != edgesAwayFrom(shown.lefts[i - 1], now, then) ? 1 : 0;
        else if (then - now > width / 2 && then > kEditorArea.x0 + width * 3 / 4 && shown.lefts[i] != shown.lefts[i - 1])
            ++pages;
    }
    std::string columns;
    for (int32_t column : shown.cursors)
        columns += " " + std::to_string(column);
    EXPECT_GE(pages, 1) << "the view never turned a page; the cursor's columns:" << columns;
    EXPECT_EQ(creeps, 0) << "the notes moved while the cursor went on; the cursor's columns:" << columns;
    for (int32_t column : shown.cursors)
        EXPECT_TRUE(column >= kEditorArea.x0 && column < kEditorArea.x1) << "the cursor left the view: " << column;
}

// With "Autoscrolling: Smooth" stored ("SVFollowModeNumber" 0) the editor
// scrolls along with the cursor instead of turning pages: once the cursor
// nears the right edge the notes move left a little from picture to
// picture, never by half the view at once, and the cursor, held at a
// share of the view's width that shrinks towards the half, stays in view.
TEST_F(SonavirePlayStartProgramTest, WithSmoothAutoscrollingTheNotesMoveAlongUnderTheCursor)
{
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("SVFollowModeNumber", GNNumber::createWithInt(0), "Sonavire");
    }
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    Following shown;
    ASSERT_NO_FATAL_FAILURE(followPlayback(&shown));
    const int32_t width = kEditorArea.x1 - kEditorArea.x0;
    int32_t moves = 0;
    int32_t jumps = 0;
    int32_t leftmostWhileMoving = kEditorArea.x1;
    for (size_t i = 1; i < shown.lefts.size(); ++i) {
        const int32_t now = shown.cursors[i];
        const int32_t then = shown.cursors[i - 1];
        if (now < 0 || then < 0)
            continue;
        if (then - now > width / 2)
            ++jumps;
        if (edgesAwayFrom(shown.lefts[i], now, then) != edgesAwayFrom(shown.lefts[i - 1], now, then)) {
            ++moves;
            leftmostWhileMoving = std::min(leftmostWhileMoving, now);
        }
    }
    std::string columns;
    for (int32_t column : shown.cursors)
        columns += " " + std::to_string(column);
    SCOPED_TRACE("the cursor's columns:" + columns);
    EXPECT_GE(moves, 3) << "the notes did not move along with the cursor";
    EXPECT_EQ(jumps, 0) << "the view turned a page";
    // Held first at 95 % of the width, the cursor comes back towards the
    // middle a per cent per step while the notes move.
    EXPECT_LT(leftmostWhileMoving, kEditorArea.x0 + width * 90 / 100) << "the cursor stayed at the right edge";
    EXPECT_GE(leftmostWhileMoving, kEditorArea.x0 + width * 45 / 100) << "the cursor went left of the middle";
    for (int32_t column : shown.cursors)
        EXPECT_TRUE(column >= kEditorArea.x0 && column < kEditorArea.x1) << "the cursor left the view: " << column;
}

TEST_F(SonavireTransportProgramTest, SpacePlaysTheOpenedPhraseInItsEditorCyclesItAndStops)
{
    playAndStopMeasured([] { ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0); },
        [] { ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0); });
}

// The floating transport bar's Play and Stop buttons, clicked where the
// bar's definition places them, do what Space does: the opened phrase
// sounds from the click, in tune, cycling, and ends at the Stop click.
TEST_F(SonavireTransportProgramTest, TheTransportBarsPlayAndStopButtonsPlayTheOpenedPhrase)
{
    ShownTransportBar bar;
    playAndStopMeasured([&bar] { bar.click(ShownTransportBar::kPlayButton); },
        [&bar] { bar.click(ShownTransportBar::kStopButton); });
}

// The alerts titled "Audio Device" shown now, without waiting for one
// (a search that ran into a window going away answers none as well).
static std::vector<std::string> shownDeviceAlerts()
{
    std::string found;
    ShownProgram::xdotoolReading({ "search", "--onlyvisible", "--name", "^Audio Device$" }, &found);
    return windowsListed(found);
}

// The program held still for a second while Space plays the phrase on the
// render clock (SIGSTOP, then SIGCONT: the clock's thread stalls as on an
// overloaded machine) ran out of buffers. It says so once, as its audio
// device stops, which here is when the program ends: one alert "Audio
// Device", answered with Return; the program then ends as asked, and the
// render after the stall goes on.
TEST_F(SonavirePlayStartProgramTest, ARenderClockHeldStillDuringPlaybackSaysSoOnceAsTheDeviceStops)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    ASSERT_TRUE(shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 2; }))
        << started.program->getOutput();
    const double pressed = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_GT(waitForTransportChange(render, true, pressed).first, 0.0) << started.program->getOutput();
    usleep(500000);
    ASSERT_TRUE(started.program->sendSignal(SIGSTOP));
    const double held = monotonicNow();
    usleep(1000000);
    ASSERT_TRUE(started.program->sendSignal(SIGCONT));
    // Playback goes on after the stall; nothing is said while the device runs.
    usleep(1500000);
    EXPECT_TRUE(shownDeviceAlerts().empty()) << "an alert while the device still runs";
    const double stopped = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    ASSERT_GT(waitForTransportChange(render, false, stopped).first, 0.0) << started.program->getOutput();
    EXPECT_TRUE(shownDeviceAlerts().empty()) << "an alert as the transport stopped";

    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    const std::vector<std::string> alerts = findWindows("^Audio Device$");
    ASSERT_EQ(alerts.size(), 1u) << started.program->getOutput();
    // Return until that alert has gone (a loaded machine may hand the
    // first one over before the alert has the keyboard).
    ShownProgram::pressReturnWhileShown("^Audio Device$");
    usleep(1000000);
    EXPECT_TRUE(shownDeviceAlerts().empty()) << "a second alert";
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    // The program's log lists every alert it showed: this one alone, with
    // the English table's text.
    const std::string& output = started.program->getOutput();
    size_t shown = 0;
    for (size_t at = output.find("Alert \""); at != std::string::npos; at = output.find("Alert \"", at + 1))
        ++shown;
    EXPECT_EQ(shown, 1u) << output;
    EXPECT_NE(output.find("Alert \"Audio Device\": A buffer underrun occurred. Please increase the buffer size to "
                          "avoid underruns. [OK]"),
        std::string::npos)
        << output;

    // The render holds buffers from after the stall: the clock went on.
    std::ifstream table(render + ".times");
    long long frame = 0;
    double seconds = 0.0;
    double last = 0.0;
    while (table >> frame >> seconds)
        last = seconds;
    EXPECT_GT(last, held + 1.5) << "no buffer rendered after the stall";
}
