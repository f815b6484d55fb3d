// The editor program's mixer window as a user meets it under a virtual X
// server while a demo phrase plays (Space) on the render clock
// (GN_AUDIO_RENDER): a click on the track's mute switch in Window > Mixer
// silences the render from that click on, its fader pulled down lowers the
// render's level by the fader's gain, its pan knob pulled fully left empties
// the right channel, and a look at the window alone changes nothing; the
// strip's meter shows a bar while the phrase plays that falls once it stops;
// a peak dragged in the equalizer graph to +12 dB at 1 kHz raises the
// phrase's next pass there by 12 dB. Test plug-ins in a strip's insert: a
// gain plug-in's "Gain" set in its panel's generic rows lowers the render,
// its bank saved and loaded through the panel's "File" pull-down keeps its
// program names, and a plug-in's own X11 editor draws in the panel and
// grows it. The demo soundbank's song shows two strips and the master, and
// with its second track muted its first strip's fader, pan and gain insert
// act on it as on the phrase; with its first track muted, a peak dragged in
// the graph for the second raises the song's next pass (played again after
// Stop on the transport bar). The render is
// measured as RMS per 100 ms window or as a spectrum; its time table ties
// the user's steps to frames.
#include "tests/Orvo/support/OpenedPhraseProgram.h"

#include "Common/Model/SVSoundbank.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNumber.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The frame's Window menu and its "Mixer" item.
constexpr const char* kWindowMenuX = "357";
constexpr const char* kMixerItemY = "42";
// The first strip's mute switch "M" in the mixer window (its strips from
// x 6, the switches' row at y 304), and its fader's knob (at 0 dB at y 376,
// its travel down to y 464) with the fader's column.
constexpr int kMuteSwitch[] = { 27, 304 };
constexpr int kFaderKnob[] = { 28, 376 };
constexpr PixelArea kFaderColumn { 14, 344, 44, 466 };
// The first strip's pan slider, its knob in the middle (pan 0) and its row.
constexpr int kPanKnob[] = { 46, 264 };
constexpr PixelArea kPanRow { 10, 256, 82, 272 };
// The inside of the first strip's meter beside its fader.
constexpr PixelArea kMeter { 54, 349, 60, 462 };

// The strips stand 80 px apart.
constexpr int kStripWidth = 80;
// The first strip's equalizer type pop-up (its items: none, "High Shelf",
// "Peak", "Low Shelf"), the Configure pull-down and its "Show EQ Graph".
constexpr int kEqualizerTypePopUp[] = { 38, 45 };
constexpr int kConfigurePullDown[] = { 60, 13 };
constexpr int kShowGraphItem[] = { 50, 130 };
// The graph window stands at the screen's top left: its 300 x 200 graph
// from (4, 43), 8 Hz to 22050 Hz on a log scale across, +24 dB to -24 dB
// down. A new peak's handle lies on the 0 dB line (y 143 on the screen) at
// its frequency; 1 kHz at +12 dB is at (187, 93).
constexpr PixelArea kGraph { 4, 43, 304, 243 };
constexpr int kNewPeakHandle[] = { 170, 143 };
constexpr int kPeakAtOneKilohertz[] = { 187, 93 };

// The meter's rows that differ from its top row: the bar and the peak mark
// rise from the bottom, and the top stays empty at the phrase's level.
int litRowsOf(PlatformSurface& picture)
{
    int lit = 0;
    for (int32_t y = kMeter.y0 + 1; y < kMeter.y1; ++y) {
        bool differs = false;
        for (int32_t x = kMeter.x0; x < kMeter.x1 && !differs; ++x)
            differs = picture.getPixel(x, y) != picture.getPixel(x, kMeter.y0);
        lit += differs ? 1 : 0;
    }
    return lit;
}

// Prints the RMS of the 100 ms windows before and after the user's step
// and exits 1 with the reason when the render did not sound before it, or
// when after it it did not fall silent ("silent") or its level did not drop
// by the expected dB within the tolerance (0.5 dB unless given). Arguments
// after the render: what is expected, the monotonic times by which the
// phrase played, just before and just after the step and just before the program was told
// to quit, and the tolerance. The step takes effect within two buffers and
// one idle pass (0.1 s) after it.
constexpr const char* kMeasureScript = R"(
expected = sys.argv[2]
play_after, step_before, step_after, quit_before = map(float, sys.argv[3:7])
tolerance = float(sys.argv[7]) if len(sys.argv) > 7 else 0.5
window = int(0.1 * rate)
def rms_from(begin, end):
    begin, end = int(max(begin, 0)), int(min(end, len(mono)))
    return [float(numpy.sqrt(numpy.mean(mono[at:at + window] ** 2))) for at in range(begin, end - window + 1, window)]
def db(value):
    return round(20 * numpy.log10(max(value, 1e-12)), 1)
latency = 2 * buffer + 0.1 * rate
before = rms_from(frame_at(play_after) + latency, frame_at(step_before))
after = rms_from(frame_at(step_after) + latency, frame_at(quit_before))
print('before', [db(one) for one in before])
print('after', [db(one) for one in after])
if len(before) < 5 or len(after) < 10:
    print('the render holds', len(before), 'windows before the step and', len(after), 'after'); sys.exit(1)
if numpy.median(before) < 1e-2:
    print('the phrase did not sound before the step'); sys.exit(1)
if expected == 'silent':
    if max(after) > 1e-4:
        print('the render still sounds after the mute switch:', db(max(after)), 'dB'); sys.exit(1)
elif expected == 'right-silent':
    mono = numpy.ascontiguousarray(samples[:, 1])
    right = rms_from(frame_at(step_after) + latency, frame_at(quit_before))
    mono = numpy.ascontiguousarray(samples[:, 0])
    left = rms_from(frame_at(step_after) + latency, frame_at(quit_before))
    print('right', [db(one) for one in right], 'left', [db(one) for one in left])
    if max(right) > 1e-4 or numpy.median(left) < 1e-2:
        print('the right channel did not empty while the left sounds on'); sys.exit(1)
else:
    # Measured while the phrase sounds: a step taken late on a loaded
    # machine leaves the phrase's end, silent, inside the span after it.
    after = [one for one in after if one > 1e-3]
    if len(after) < 5:
        print('the phrase sounds in only', len(after), 'windows after the step'); sys.exit(1)
    drop = db(numpy.median(before)) - db(numpy.median(after))
    print('drop', drop)
    if abs(drop - float(expected)) > tolerance:
        print('the level dropped by', drop, 'dB instead of', expected); sys.exit(1)
)";

// What the user does in the mixer window while the phrase plays, and what
// the render then does: "silent", or the drop of its level in dB.
struct MixerStep {
    const char* name;
    bool clicksMute;
    int faderDropPixels;
    bool pansLeft;
    const char* expected;
    // The gain plug-in chosen for the first strip's insert before the
    // playback, and its "Gain" stepped from 0.5 to 0.25.
    bool stepsInsertGain = false;
    const char* tolerance = "0.5";
};

// The fader pulled 29 px down reads -12 (dB) under its column.
constexpr MixerStep kSteps[] = {
    { "Untouched", false, 0, false, "0" },
    { "Muted", true, 0, false, "silent" },
    { "FaderPulledDown", false, 29, false, "12" },
    { "PannedLeft", false, 0, true, "right-silent" },
};

// The program with the demo phrase open, and its Window > Mixer.
class MixerWindowProgram : public OpenedPhraseProgram {
protected:
    // Chooses Window > Mixer; `mixer` names the window it shows.
    void openMixerWindow(std::string* mixer)
    {
        started.choose(kWindowMenuX, kMixerItemY);
        ShownProgram::waitUntilNoMenuShows();
        *mixer = findWindow("^Mixer$");
        ASSERT_FALSE(mixer->empty()) << started.program->getOutput();
    }

    // Pictures of the window taken until its area differs from `before`
    // (at most 50): the first that differs, or null.
    std::shared_ptr<PlatformSurface> captureUntilAreaChanges(const std::string& window, PixelArea area,
        PlatformSurface& before)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::shared_ptr<PlatformSurface> shown = started.capture("changed.png", window);
            if (shown && pixelsOf(*shown, area) != pixelsOf(before, area))
                return shown;
        }
        return nullptr;
    }

    // A click on the mute switch of the strip `strip` (0 for the first):
    // the window once the switch shows itself pressed, or null.
    std::shared_ptr<PlatformSurface> clickMuteSwitch(const std::string& mixer, int strip, PlatformSurface& before)
    {
        const int x = kMuteSwitch[0] + strip * kStripWidth;
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, std::to_string(x),
                      std::to_string(kMuteSwitch[1]), "click", "1" }),
            0);
        return captureUntilAreaChanges(
            mixer, PixelArea { x - 8, kMuteSwitch[1] - 6, x + 8, kMuteSwitch[1] + 6 }, before);
    }

    // "Peak" chosen in the equalizer type pop-up of the strip `strip`, and
    // Configure > "Show EQ Graph": the graph window then shows the peak's
    // handle on its 0 dB line.
    static void showPeakInGraph(const std::string& mixer, int strip)
    {
        const auto click = [&mixer](int x, int y) {
            return ShownProgram::xdotool(
                { "mousemove", "--window", mixer, std::to_string(x), std::to_string(y), "click", "1" });
        };
        ASSERT_EQ(click(kEqualizerTypePopUp[0] + strip * kStripWidth, kEqualizerTypePopUp[1]), 0);
        ASSERT_FALSE(findWindow("^Menu$").empty());
        ASSERT_EQ(ShownProgram::xdotool({ "key", "Down", "Down", "Return" }), 0);
        ShownProgram::waitUntilNoMenuShows();
        ASSERT_EQ(click(kConfigurePullDown[0], kConfigurePullDown[1]), 0);
        ASSERT_FALSE(findWindow("^Menu$").empty());
        ASSERT_EQ(click(kShowGraphItem[0], kShowGraphItem[1]), 0);
        ShownProgram::waitUntilNoMenuShows();
    }

    // The new peak's handle dragged in the graph to +12 dB at 1 kHz; fails
    // unless the graph then differs from `flat` (a picture of the screen).
    void dragNewPeakToOneKilohertz(PlatformSurface& flat)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", std::to_string(kNewPeakHandle[0]),
                      std::to_string(kNewPeakHandle[1]), "mousedown", "1", "mousemove",
                      std::to_string(kNewPeakHandle[0] + 8), std::to_string(kNewPeakHandle[1] - 20), "mousemove",
                      std::to_string(kPeakAtOneKilohertz[0]), std::to_string(kPeakAtOneKilohertz[1]), "mouseup",
                      "1" }),
            0);
        ASSERT_TRUE(captureUntilAreaChanges("root", kGraph, flat))
            << "the graph did not show the dragged peak" << started.program->getOutput();
    }

    // The first strip's fader knob pulled `pixels` down from 0 dB.
    static void pullFirstFaderDown(const std::string& mixer, int pixels)
    {
        const std::string x = std::to_string(kFaderKnob[0]);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, x, std::to_string(kFaderKnob[1]),
                      "mousedown", "1" }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, x, std::to_string(kFaderKnob[1] + 14) }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, x, std::to_string(kFaderKnob[1] + pixels) }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    }

    // The first strip's pan knob dragged fully left (pan -1).
    static void panFirstStripLeft(const std::string& mixer)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, std::to_string(kPanKnob[0]),
                      std::to_string(kPanKnob[1]), "mousedown", "1" }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, std::to_string(kPanKnob[0] - 20),
                      std::to_string(kPanKnob[1]) }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, "0", std::to_string(kPanKnob[1]) }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    }

    // The measuring `script`, after the render clock's Python, run on the
    // render with `arguments`: a failure with what it printed unless it
    // exits 0. What it printed is the test's "measured" property.
    void expectMeasured(const std::string& script, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { "/usr/bin/python3", "-c", kRenderClockScript + script, render };
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string output;
        const int result = runTool(command, &output);
        testing::Test::RecordProperty("measured", trimmed(output));
        EXPECT_EQ(result, 0) << output << started.program->getOutput();
    }
};

class SonavireMixerSoundProgramTest : public MixerWindowProgram, public testing::WithParamInterface<MixerStep> { };

class SonavireMixerMeterProgramTest : public MixerWindowProgram { };

class SonavireMixerEqualizerProgramTest : public MixerWindowProgram { };

} // namespace

TEST_P(SonavireMixerSoundProgramTest, TheMixerWindowsMuteSwitchAndFaderActOnThePlayingPhraseFromTheirUse)
{
    const MixerStep& step = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    const double pressed = monotonicNow();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    // Timed from when the program started the transport: a loaded machine
    // can take Space late.
    const double playAfter = waitForTransportChange(render, true, pressed).second;
    ASSERT_GT(playAfter, 0.0) << started.program->getOutput();

    std::string mixer;
    ASSERT_NO_FATAL_FAILURE(openMixerWindow(&mixer));
    const std::shared_ptr<PlatformSurface> shown = started.capture("mixer.png", mixer);
    ASSERT_TRUE(shown);
    // At least a second of the phrase before the click.
    while (monotonicNow() < playAfter + 1.5)
        usleep(50000);
    const double clickBefore = monotonicNow();
    if (step.clicksMute) {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, std::to_string(kMuteSwitch[0]),
                      std::to_string(kMuteSwitch[1]), "click", "1" }),
            0);
    }
    if (step.faderDropPixels)
        ASSERT_NO_FATAL_FAILURE(pullFirstFaderDown(mixer, step.faderDropPixels));
    if (step.pansLeft)
        ASSERT_NO_FATAL_FAILURE(panFirstStripLeft(mixer));
    const bool changes = step.clicksMute || step.faderDropPixels || step.pansLeft;
    double clickAfter = monotonicNow();
    if (changes) {
        // The switch shows itself pressed, or the knob has moved: the
        // pointer hit them. The mixer has its new state once the window
        // shows it (on a loaded machine a while after the pointer's
        // events): the render is measured from there.
        const PixelArea kChanged = step.clicksMute
            ? PixelArea { kMuteSwitch[0] - 8, kMuteSwitch[1] - 6, kMuteSwitch[0] + 8, kMuteSwitch[1] + 6 }
            : step.pansLeft ? kPanRow : kFaderColumn;
        ASSERT_TRUE(captureUntilAreaChanges(mixer, kChanged, *shown)) << started.program->getOutput();
        clickAfter = monotonicNow();
    }
    while (monotonicNow() < clickAfter + 2.5)
        usleep(50000);
    const double quitBefore = monotonicNow();
    // The mute switch, the fader and the pan are changes of the document.
    ASSERT_NO_FATAL_FAILURE(quit(changes));

    expectMeasured(kMeasureScript, { step.expected, std::to_string(playAfter), std::to_string(clickBefore),
                                       std::to_string(clickAfter), std::to_string(quitBefore) });
}

INSTANTIATE_TEST_SUITE_P(Steps, SonavireMixerSoundProgramTest, testing::ValuesIn(kSteps),
    [](const testing::TestParamInfo<MixerStep>& info) { return std::string(info.param.name); });

TEST_F(SonavireMixerMeterProgramTest, AStripsMeterShowsTheSoundWhilePlayingAndFallsAfterTheStop)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    std::string mixer;
    ASSERT_NO_FATAL_FAILURE(openMixerWindow(&mixer));
    const std::shared_ptr<PlatformSurface> still = started.capture("still.png", mixer);
    ASSERT_TRUE(still);
    const int stillRows = litRowsOf(*still);

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    const double playAfter = monotonicNow();
    int playingRows = 0;
    while (monotonicNow() < playAfter + 4 && playingRows < stillRows + 10) {
        usleep(100000);
        if (std::shared_ptr<PlatformSurface> playing = started.capture("playing.png", mixer))
            playingRows = std::max(playingRows, litRowsOf(*playing));
    }
    EXPECT_GE(playingRows, stillRows + 10) << "the meter shows no bar while the phrase plays";

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    // The bar falls 0.05 of the fader's travel a refresh (every 0.05 s); the
    // peak mark, held a second, falls 20 pixels a second after it.
    const double stopAfter = monotonicNow();
    int stoppedRows = playingRows;
    while (monotonicNow() < stopAfter + 8 && stoppedRows > stillRows + 2) {
        usleep(200000);
        if (std::shared_ptr<PlatformSurface> stopped = started.capture("stopped.png", mixer))
            stoppedRows = litRowsOf(*stopped);
    }
    EXPECT_LE(stoppedRows, stillRows + 2) << "the meter did not fall after the stop from " << playingRows << " rows";
    ASSERT_NO_FATAL_FAILURE(quit());
}


// Exits 1 when the pass `dragged` is not 12 +- 1 dB louder around 1 kHz
// than the pass `first` (before the drag), or when it changed elsewhere (at
// 100 Hz and 5-6 kHz within 1 dB). Runs after a script that cuts the two
// passes, as long as each other, from the render.
constexpr const char* kSpectrumScript = R"(
def power(segment, low, high):
    spectrum = numpy.abs(numpy.fft.rfft(segment * numpy.hanning(len(segment)))) ** 2
    hertz = numpy.fft.rfftfreq(len(segment), 1 / rate)
    return spectrum[(hertz >= low) & (hertz <= high)].sum()
def gain(low, high):
    return round(10 * numpy.log10(power(dragged, low, high) / max(power(first, low, high), 1e-20)), 2)
raised, low, high = gain(990, 1010), gain(90, 110), gain(5000, 6000)
print('1 kHz', raised, '100 Hz', low, '5-6 kHz', high)
if abs(raised - 12) > 1 or abs(low) > 1 or abs(high) > 1:
    print('the peak did not raise 1 kHz by 12 dB alone'); sys.exit(1)
)";

// The looping phrase's first pass and its first whole pass once a drag
// took effect. Arguments after the render: the monotonic times just before
// and just after the drag. The phrase (two bars at 120 bpm) repeats every
// 4 s from its first sound.
constexpr const char* kPhrasePassesScript = R"(
drag_before, drag_after = map(float, sys.argv[2:4])
period = 4 * rate
start = int(numpy.argmax(numpy.abs(mono) > 1e-4))
first = mono[start:start + period]
later = start + int(numpy.ceil((frame_at(drag_after) + 2 * buffer + 0.1 * rate - start) / period)) * period
dragged = mono[later:later + period]
if start + period > frame_at(drag_before) or len(dragged) < period:
    print('no whole pass before and after the drag: sound from', start / rate, 's, drag at',
          frame_at(drag_before) / rate, 's, render', len(mono) / rate, 's'); sys.exit(1)
)";

// Two passes of the song, each 3 s from the first sound after a start of
// the playback. Arguments after the render: the monotonic times at which
// the program started the first pass, just before the drag, and at which
// it started the second pass.
constexpr const char* kSongPassesScript = R"(
first_after, drag_before, second_after = map(float, sys.argv[2:5])
period = 3 * rate
def sound_from(t):
    at = int(frame_at(t))
    return at + int(numpy.argmax(numpy.abs(mono[at:]) > 1e-4))
start, later = sound_from(first_after), sound_from(second_after)
first, dragged = mono[start:start + period], mono[later:later + period]
if start + period > frame_at(drag_before) or len(dragged) < period or numpy.abs(dragged).max() < 1e-2:
    print('no whole pass before the drag and after the second start: sound from', start / rate, 's and',
          later / rate, 's, drag at', frame_at(drag_before) / rate, 's, render', len(mono) / rate, 's'); sys.exit(1)
)";

TEST_F(SonavireMixerEqualizerProgramTest, APeakDraggedInTheEqualizerGraphRaisesThePlayingPhraseAtItsFrequency)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    std::string mixer;
    ASSERT_NO_FATAL_FAILURE(openMixerWindow(&mixer));
    ASSERT_NO_FATAL_FAILURE(showPeakInGraph(mixer, 0));

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    const double playAfter = monotonicNow();
    const std::shared_ptr<PlatformSurface> flat = started.capture("flat.png", "root");
    ASSERT_TRUE(flat);
    // A whole pass of the phrase (4 s) sounds before the drag.
    while (monotonicNow() < playAfter + 5.5)
        usleep(50000);
    const double dragBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(dragNewPeakToOneKilohertz(*flat));
    const double dragAfter = monotonicNow();
    // The next whole pass after the drag.
    while (monotonicNow() < dragAfter + 9)
        usleep(50000);
    ASSERT_NO_FATAL_FAILURE(quit(true));

    expectMeasured(std::string(kPhrasePassesScript) + kSpectrumScript, { std::to_string(dragBefore), std::to_string(dragAfter) });
}

namespace {

// The first strip's format pop-up (Mono, then Stereo) and its first insert
// slot's pop-up: the stereo inserts' menu holds "VST" > the plug-in's
// manufacturer > "TestPlainGain".
constexpr int kFormatPopUp[] = { 55, 240 };
constexpr int kInsertPopUp[] = { 35, 122 };
// The plug-in's panel opens inside the frame, its content from (3, 43):
// below the program row (44 px) the generic rows, the first ("Gain") with
// its slider from x 129 to 249 and y 101 to 117 in the frame. A notch of
// the wheel over it steps it 0.05 of its range.
constexpr PixelArea kGainRow { 123, 99, 253, 119 };
constexpr int kGainSlider[] = { 150, 109 };
// The program row: the current program's name field and the "File"
// pull-down (its items "Load bank", "Save bank", "Load effect", "Save
// effect").
constexpr PixelArea kProgramNameField { 15, 55, 165, 75 };
constexpr int kProgramName[] = { 90, 65 };
constexpr int kFilePullDown[] = { 320, 65 };

class SonavireMixerInsertProgramTest : public MixerWindowProgram {
protected:
    // The test plug-in `name` alone in a plug-in folder of the test's own,
    // and the preferences that switch VST plug-ins on there.
    void installPlugIn(const std::string& name)
    {
        const std::string folder = started.folders.pathOf("vst");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::string(GN_TEST_PLUGIN_FOLDER) + "/" + name + ".so",
            folder + "/" + name + ".so");
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("GNAudioVSTPlugInsEnabled", GNNumber::createWithBool(true), "Sonavire");
        started.storePreference("GNAudioVSTPlugInFolderName", GNString::createWithCString(folder.c_str()), "Sonavire");
    }

    // A click on (x, y) of the window, then `keys` in the menu it shows.
    static void chooseInPopUp(const std::string& window, const int (&at)[2], std::vector<std::string> keys)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, std::to_string(at[0]),
                      std::to_string(at[1]), "click", "1" }),
            0);
        ASSERT_FALSE(findWindow("^Menu$").empty());
        keys.insert(keys.begin(), "key");
        ASSERT_EQ(ShownProgram::xdotool(keys), 0);
        ShownProgram::waitUntilNoMenuShows();
    }

    // The test plug-in `name` chosen for the first strip's insert, the strip
    // made stereo first, while the phrase plays unless told otherwise; the
    // frame once the plug-in's panel shows what lies below its program row
    // (the gain plug-in without an editor shows its "Gain" row there).
    std::shared_ptr<PlatformSurface> insertPlugIn(const std::string& name = "TestPlainGain", bool playing = true)
    {
        installPlugIn(name);
        startWithPhraseOpened();
        if (testing::Test::HasFatalFailure())
            return nullptr;
        if (playing)
            EXPECT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
        std::string mixer;
        openMixerWindow(&mixer);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        return chooseForFirstInsert(mixer);
    }

    // The installed plug-in chosen in the mixer window `mixer` for the
    // first strip's insert, the strip made stereo first; the frame once the
    // plug-in's panel shows what lies below its program row.
    std::shared_ptr<PlatformSurface> chooseForFirstInsert(const std::string& mixer)
    {
        const std::shared_ptr<PlatformSurface> before = started.capture("before.png");
        chooseInPopUp(mixer, kFormatPopUp, { "Down", "Return" });
        chooseInPopUp(mixer, kInsertPopUp, { "Down", "Down", "Right", "Right", "Return" });
        if (testing::Test::HasFatalFailure() || !before)
            return nullptr;
        std::shared_ptr<PlatformSurface> shown
            = started.captureUntilChanged("panel.png", kGainRow, *before);
        EXPECT_TRUE(shown && pixelsOf(*shown, kGainRow) != pixelsOf(*before, kGainRow))
            << "the plug-in's panel shows nothing below its program row" << started.program->getOutput();
        return shown;
    }

    // The gain plug-in's "Gain", shown in the frame `shown`, stepped from
    // 0.5 to 0.25 by five notches of the wheel down over its slider (0.05
    // of its range each); returns once the slider holds still: every notch
    // taken.
    void stepGainToAQuarter(PlatformSurface& shown)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kGainSlider[0]),
                      std::to_string(kGainSlider[1]), "click", "--repeat", "5", "--delay", "100", "5" }),
            0);
        // The slider shows the new value once the panel has taken the clicks.
        std::shared_ptr<PlatformSurface> stepped = started.captureUntilChanged("stepped.png", kGainRow, shown);
        ASSERT_TRUE(stepped && pixelsOf(*stepped, kGainRow) != pixelsOf(shown, kGainRow))
            << started.program->getOutput();
        for (std::shared_ptr<PlatformSurface> again; (again = started.capture("again.png"))
             && pixelsOf(*again, kGainRow) != pixelsOf(*stepped, kGainRow);)
            stepped = again;
    }
};

} // namespace

// The gain test plug-in chosen for the first strip's insert (made stereo)
// opens its panel with the program row and the generic rows; its "Gain"
// stepped there from 0.5 (unity) to 0.25 while the phrase plays halves the
// render's level: 6 dB within 0.3 dB.
TEST_F(SonavireMixerInsertProgramTest, TheGainPlugInInAnInsertLowersThePlayingPhraseBySixDecibelsAtAQuarter)
{
    const std::shared_ptr<PlatformSurface> shown = insertPlugIn();
    ASSERT_TRUE(shown);
    // At least a second of the phrase through the plug-in at unity.
    const double insertedAfter = monotonicNow();
    while (monotonicNow() < insertedAfter + 1.5)
        usleep(50000);
    const double stepBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(stepGainToAQuarter(*shown));
    const double stepAfter = monotonicNow();
    while (monotonicNow() < stepAfter + 2.5)
        usleep(50000);
    const double quitBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(quit(true));

    expectMeasured(kMeasureScript, { "6", std::to_string(insertedAfter), std::to_string(stepBefore),
                                       std::to_string(stepAfter), std::to_string(quitBefore), "0.3" });
}

namespace {

// The current program's name replaced by `name` in the panel's field; the
// frame once the field shows it.
std::shared_ptr<PlatformSurface> renameProgram(ShownProgram& started, PlatformSurface& before, const std::string& name)
{
    EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kProgramName[0]),
                  std::to_string(kProgramName[1]), "click", "1" }),
        0);
    EXPECT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+a" }), 0);
    EXPECT_EQ(ShownProgram::xdotool({ "type", "--delay", "20", name }), 0);
    EXPECT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
    return started.captureUntilSettled("renamed.png", kProgramNameField, before);
}

} // namespace

// The first program renamed in the gain plug-in's panel, File > "Save bank"
// into a file through GTK's chooser, the program renamed again, and File >
// "Load bank" of that file: the bank holds the first name and the panel's
// field shows it again.
TEST_F(SonavireMixerInsertProgramTest, ASavedBankLoadsBackWithItsProgramNames)
{
    const std::shared_ptr<PlatformSurface> shown = insertPlugIn("TestPlainGain", false);
    ASSERT_TRUE(shown);
    const std::shared_ptr<PlatformSurface> kept = renameProgram(started, *shown, "Kept Name");
    ASSERT_TRUE(kept && pixelsOf(*kept, kProgramNameField) != pixelsOf(*shown, kProgramNameField))
        << started.program->getOutput();

    const std::string bank = started.folders.pathOf("Kept.fxb");
    const auto chooseInFileMenu = [this](std::vector<std::string> keys, const char* chooserTitle,
                                      const std::string& path) {
        keys.push_back("Return");
        ASSERT_NO_FATAL_FAILURE(chooseInPopUp(started.frame, kFilePullDown, keys));
        const std::string chooser = findWindow(chooserTitle);
        ASSERT_FALSE(chooser.empty()) << started.program->getOutput();
        ShownProgram::typeIntoChooser(chooser, path);
        ShownProgram::pressReturnWhileShown(chooserTitle);
    };
    ASSERT_NO_FATAL_FAILURE(chooseInFileMenu({ "Down", "Down" }, "^Save", bank));
    EXPECT_NE(waitForFileHolding(bank, "Kept Name").find("Kept Name"), std::string::npos)
        << started.program->getOutput();

    const std::shared_ptr<PlatformSurface> changed = renameProgram(started, *kept, "Changed");
    ASSERT_TRUE(changed && pixelsOf(*changed, kProgramNameField) != pixelsOf(*kept, kProgramNameField))
        << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(chooseInFileMenu({ "Down" }, "^Open", bank));
    const std::shared_ptr<PlatformSurface> loaded
        = started.captureUntilSettled("loaded.png", kProgramNameField, *changed);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(pixelsOf(*loaded, kProgramNameField), pixelsOf(*kept, kProgramNameField))
        << "the field does not show the loaded bank's name" << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit(true));
}

namespace {

class SonavireMixerDemoSongProgramTest : public SonavireMixerInsertProgramTest {
protected:
    // The demo soundbank in the editor's catalogue (as "Add Soundbanks"
    // leaves it), the editor started (rendering into `render` when
    // `rendered`: its device then has no inputs to offer), and the bank's
    // song, a scale and an arpeggio on two tracks, opened with File > Open.
    void openDemoSong(bool rendered)
    {
        const std::string bank = started.folders.pathOf("Demo Basics.tessel");
        std::filesystem::copy_file(GN_DEMO_SOUNDBANK, bank);
        const std::string song = started.folders.pathOf("Demo Song.sar");
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + "/Arrangements/Demo Song.sar", song);
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString(bank.c_str()));
            ASSERT_NE(SVSoundbank::addSoundbankArchive(path), nullptr);
            started.storePreference("SVSoundbankPreferences", SVSoundbank::createCatalogueData(), "Sonavire");
        }
        if (rendered)
            rendering = std::make_unique<ScopedEnvironment>(
                std::initializer_list<std::pair<const char*, const char*>> { { "GN_AUDIO_RENDER", render.c_str() } });
        ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        ASSERT_TRUE(empty);
        ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openInEditor(started, *empty, song));
    }

    // A click on the floating transport bar's Play (at x 419) or Stop (at
    // x 391): the buttons stand 26 x 22 from y 6 in the bar's content.
    void clickOnTransportBar(const char* x)
    {
        if (transportBar.empty())
            transportBar = findWindow("^Transport Bar$");
        ASSERT_FALSE(transportBar.empty()) << "no Transport Bar window shown";
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", transportBar, x, "17", "click", "1" }), 0);
    }

    std::string transportBar;

    // The song opened rendering, Window > Mixer (`mixer`) chosen and the
    // mute switch of the strip `strip` clicked; `muted` the window once the
    // switch shows itself pressed.
    void openSongMixerWithTrackMuted(int strip, std::string* mixer, std::shared_ptr<PlatformSurface>* muted)
    {
        ASSERT_NO_FATAL_FAILURE(openDemoSong(true));
        ASSERT_NO_FATAL_FAILURE(openMixerWindow(mixer));
        const std::shared_ptr<PlatformSurface> shown = started.capture("mixer.png", *mixer);
        ASSERT_TRUE(shown);
        *muted = clickMuteSwitch(*mixer, strip, *shown);
        ASSERT_TRUE(*muted) << started.program->getOutput();
    }
};

} // namespace

// The demo soundbank's song opened: Window > Mixer shows two strips and the
// master section (golden).
TEST_F(SonavireMixerDemoSongProgramTest, TheDemoSongsMixerShowsTwoStripsAndTheMaster)
{
    ASSERT_NO_FATAL_FAILURE(openDemoSong(false));
    std::string mixer;
    ASSERT_NO_FATAL_FAILURE(openMixerWindow(&mixer));
    EXPECT_EQ(started.captureUntilShowing("SonavireDemoSongMixer", mixer), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit());
}

namespace {

// The X11 editor test plug-in's field (its colour), and a row and a column
// of the frame across it: the panel's content from (3, 43), the field below
// the program row from (3, 87).
constexpr uint32_t kFieldColour = 0x2a9d8f;
constexpr int32_t kFieldRow = 150;
constexpr int32_t kFieldColumn = 50;

// How many pixels of the field's colour the row and the column hold.
std::pair<int, int> fieldSizeIn(PlatformSurface& picture)
{
    std::pair<int, int> size;
    for (int32_t x = 0; x < picture.getWidth(); ++x)
        size.first += (picture.getPixel(x, kFieldRow) & 0xFFFFFFu) == kFieldColour ? 1 : 0;
    for (int32_t y = 0; y < picture.getHeight(); ++y)
        size.second += (picture.getPixel(kFieldColumn, y) & 0xFFFFFFu) == kFieldColour ? 1 : 0;
    return size;
}

} // namespace

// The test plug-in with an X11 editor in the first strip's insert: its panel
// shows the plug-in's own field, 320 x 200, below the program row; the
// plug-in's key "g" typed into the panel asks for 40 pixels more each way,
// and the panel and the field grow by them.
TEST_F(SonavireMixerInsertProgramTest, AnInsertPlugInsOwnEditorDrawsItsFieldInThePanelAndGrowsAtItsKey)
{
    const std::shared_ptr<PlatformSurface> shown = insertPlugIn("TestEditor", false);
    ASSERT_TRUE(shown);
    std::shared_ptr<PlatformSurface> drawn = shown;
    for (int attempt = 0; attempt < 50 && fieldSizeIn(*drawn) != std::pair(320, 200); ++attempt)
        if (std::shared_ptr<PlatformSurface> again = started.capture("field.png"))
            drawn = again;
    EXPECT_EQ(fieldSizeIn(*drawn), std::pair(320, 200)) << started.program->getOutput();

    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "g" }), 0);
    std::shared_ptr<PlatformSurface> grown = drawn;
    for (int attempt = 0; attempt < 50 && fieldSizeIn(*grown) != std::pair(360, 240); ++attempt)
        if (std::shared_ptr<PlatformSurface> again = started.capture("grown.png"))
            grown = again;
    EXPECT_EQ(fieldSizeIn(*grown), std::pair(360, 240)) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit(true));
}

namespace {

class SonavireMixerDemoSongSoundProgramTest : public SonavireMixerDemoSongProgramTest,
                                               public testing::WithParamInterface<MixerStep> { };

// The fader pulled 29 px down reads -12 (dB) under its column.
constexpr MixerStep kSongSteps[] = {
    { "FaderPulledDown", false, 29, false, "12" },
    { "PannedLeft", false, 0, true, "right-silent" },
    { "GainInsertAtAQuarter", false, 0, false, "6", true, "0.3" },
};

} // namespace

// The demo song's second track muted in the mixer (and the gain plug-in
// chosen for the first strip's insert where the step needs it), then the
// song played from the transport bar: the first strip's step, a second into
// the song, acts on the render from there on. The song sounds for about
// four seconds: the render is measured for one and a half after the step.
TEST_P(SonavireMixerDemoSongSoundProgramTest, WithTheSecondTrackMutedTheFirstStripActsOnThePlayingSong)
{
    const MixerStep& step = GetParam();
    if (step.stepsInsertGain)
        installPlugIn("TestPlainGain");
    std::string mixer;
    std::shared_ptr<PlatformSurface> muted;
    ASSERT_NO_FATAL_FAILURE(openSongMixerWithTrackMuted(1, &mixer, &muted));
    std::shared_ptr<PlatformSurface> panel;
    if (step.stepsInsertGain) {
        panel = chooseForFirstInsert(mixer);
        ASSERT_TRUE(panel);
    }

    const double playBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(clickOnTransportBar("419"));
    // Measured from when the program started the transport, as the
    // render's key list has it (a loaded machine takes the click late).
    const double playAfter = waitForTransportChange(render, true, playBefore).first;
    ASSERT_GT(playAfter, 0.0) << started.program->getOutput();
    while (monotonicNow() < playAfter + 1.0)
        usleep(50000);
    const double stepBefore = monotonicNow();
    if (step.faderDropPixels) {
        ASSERT_NO_FATAL_FAILURE(pullFirstFaderDown(mixer, step.faderDropPixels));
        ASSERT_TRUE(captureUntilAreaChanges(mixer, kFaderColumn, *muted)) << started.program->getOutput();
    }
    if (step.pansLeft) {
        ASSERT_NO_FATAL_FAILURE(panFirstStripLeft(mixer));
        ASSERT_TRUE(captureUntilAreaChanges(mixer, kPanRow, *muted)) << started.program->getOutput();
    }
    if (step.stepsInsertGain)
        ASSERT_NO_FATAL_FAILURE(stepGainToAQuarter(*panel));
    double stepAfter = monotonicNow();
    // A step that a loaded machine took too long over to leave 1.5 s of
    // the song's scale (its notes end at 3.95 s) is heard in the song
    // played again from its start: Stop twice (the first stops the song
    // where it plays, the next goes back to its start), then Play.
    if (stepAfter + 1.8 > playAfter + 3.95) {
        for (int click = 0; click < 2; ++click) {
            ASSERT_NO_FATAL_FAILURE(clickOnTransportBar("391"));
            usleep(300000);
        }
        const double againBefore = monotonicNow();
        ASSERT_NO_FATAL_FAILURE(clickOnTransportBar("419"));
        stepAfter = waitForTransportChange(render, true, againBefore).first;
        ASSERT_GT(stepAfter, 0.0) << started.program->getOutput();
    }
    while (monotonicNow() < stepAfter + 1.5)
        usleep(50000);
    const double quitBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(quit(true));
    expectMeasured(kMeasureScript, { step.expected, std::to_string(playAfter), std::to_string(stepBefore),
                                       std::to_string(stepAfter), std::to_string(quitBefore), step.tolerance });
}

INSTANTIATE_TEST_SUITE_P(Steps, SonavireMixerDemoSongSoundProgramTest, testing::ValuesIn(kSongSteps),
    [](const testing::TestParamInfo<MixerStep>& info) { return std::string(info.param.name); });

// The demo song's first track muted and "Peak" chosen for its second track,
// the song played to its end from the transport bar and stopped there; the
// peak dragged in the graph
// to +12 dB at 1 kHz, Stop clicked again (back to the song's start) and the
// song played again: its second pass sounds 12 dB louder at 1 kHz.
TEST_F(SonavireMixerDemoSongProgramTest, WithTheFirstTrackMutedAPeakDraggedInTheGraphRaisesTheSongsNextPass)
{
    std::string mixer;
    std::shared_ptr<PlatformSurface> muted;
    ASSERT_NO_FATAL_FAILURE(openSongMixerWithTrackMuted(0, &mixer, &muted));
    ASSERT_NO_FATAL_FAILURE(showPeakInGraph(mixer, 1));
    // Each pass counts from when the program started the transport, as the
    // render's key list has it: a click a loaded machine took late would
    // otherwise have the next click cut the pass short.
    const auto playToTheEnd = [this] {
        const double playBefore = monotonicNow();
        clickOnTransportBar("419");
        const double playAfter = waitForTransportChange(render, true, playBefore).first;
        EXPECT_GT(playAfter, 0.0) << started.program->getOutput();
        while (monotonicNow() < playAfter + 5)
            usleep(50000);
        return playAfter;
    };

    const double firstAfter = playToTheEnd();
    ASSERT_NO_FATAL_FAILURE(clickOnTransportBar("391"));
    const std::shared_ptr<PlatformSurface> flat = started.capture("flat.png", "root");
    ASSERT_TRUE(flat);
    const double dragBefore = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(dragNewPeakToOneKilohertz(*flat));
    ASSERT_NO_FATAL_FAILURE(clickOnTransportBar("391"));
    const double secondAfter = playToTheEnd();
    ASSERT_NO_FATAL_FAILURE(quit(true));

    expectMeasured(std::string(kSongPassesScript) + kSpectrumScript,
        { std::to_string(firstAfter), std::to_string(dragBefore), std::to_string(secondAfter) });
}
