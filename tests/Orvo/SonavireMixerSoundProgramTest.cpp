// The editor program's mixer window as a user meets it under a virtual X
// server while a demo phrase plays (Space) on the render clock
// (GN_AUDIO_RENDER): a click on the track's mute switch in Window > Mixer
// silences the render from that click on, its fader pulled down lowers the
// render's level by the fader's gain, its pan knob pulled fully left empties
// the right channel, and a look at the window alone changes nothing; the
// strip's meter shows a bar while the phrase plays that falls once it stops. The render is measured as RMS per 100 ms window; its time table
// ties the user's steps to frames.
#include "tests/Orvo/support/OpenedPhraseProgram.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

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
// by the expected dB within 1 dB. Arguments after the render: what is
// expected, the monotonic times just after Space, just before and just
// after the step and just before the program was told to quit. The step
// takes effect within two buffers and one idle pass (0.1 s) after it.
constexpr const char* kMeasureScript = R"(
expected = sys.argv[2]
play_after, step_before, step_after, quit_before = map(float, sys.argv[3:7])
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
    drop = db(numpy.median(before)) - db(numpy.median(after))
    print('drop', drop)
    if abs(drop - float(expected)) > 1:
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
};

// The fader pulled 34 px down reads -14 (dB) under its column.
constexpr MixerStep kSteps[] = {
    { "Untouched", false, 0, false, "0" },
    { "Muted", true, 0, false, "silent" },
    { "FaderPulledDown", false, 34, false, "14" },
    { "PannedLeft", false, 0, true, "right-silent" },
};

class SonavireMixerSoundProgramTest : public OpenedPhraseProgram, public testing::WithParamInterface<MixerStep> { };

class SonavireMixerMeterProgramTest : public OpenedPhraseProgram { };

} // namespace

TEST_P(SonavireMixerSoundProgramTest, TheMixerWindowsMuteSwitchAndFaderActOnThePlayingPhraseFromTheirUse)
{
    const MixerStep& step = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "space" }), 0);
    const double playAfter = monotonicNow();

    started.choose(kWindowMenuX, kMixerItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string mixer = findWindow("^Mixer$");
    ASSERT_FALSE(mixer.empty()) << started.program->getOutput();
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
    if (step.faderDropPixels) {
        const std::string x = std::to_string(kFaderKnob[0]);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, x, std::to_string(kFaderKnob[1]),
                      "mousedown", "1" }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, x, std::to_string(kFaderKnob[1] + 14) }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, x,
                      std::to_string(kFaderKnob[1] + step.faderDropPixels) }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    }
    if (step.pansLeft) {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, std::to_string(kPanKnob[0]),
                      std::to_string(kPanKnob[1]), "mousedown", "1" }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, std::to_string(kPanKnob[0] - 20),
                      std::to_string(kPanKnob[1]) }),
            0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, "0", std::to_string(kPanKnob[1]) }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "mouseup", "1" }), 0);
    }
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
        std::shared_ptr<PlatformSurface> changed;
        for (int attempt = 0; attempt < 50; ++attempt) {
            changed = started.capture("changed.png", mixer);
            if (changed && pixelsOf(*changed, kChanged) != pixelsOf(*shown, kChanged))
                break;
        }
        ASSERT_TRUE(changed && pixelsOf(*changed, kChanged) != pixelsOf(*shown, kChanged))
            << started.program->getOutput();
        clickAfter = monotonicNow();
    }
    while (monotonicNow() < clickAfter + 2.5)
        usleep(50000);
    const double quitBefore = monotonicNow();
    // The mute switch, the fader and the pan are changes of the document.
    ASSERT_NO_FATAL_FAILURE(quit(changes));

    std::string output;
    const int result = runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kMeasureScript, render,
                                   step.expected, std::to_string(playAfter), std::to_string(clickBefore),
                                   std::to_string(clickAfter), std::to_string(quitBefore) },
        &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
}

INSTANTIATE_TEST_SUITE_P(Steps, SonavireMixerSoundProgramTest, testing::ValuesIn(kSteps),
    [](const testing::TestParamInfo<MixerStep>& info) { return std::string(info.param.name); });

TEST_F(SonavireMixerMeterProgramTest, AStripsMeterShowsTheSoundWhilePlayingAndFallsAfterTheStop)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    started.choose(kWindowMenuX, kMixerItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string mixer = findWindow("^Mixer$");
    ASSERT_FALSE(mixer.empty()) << started.program->getOutput();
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
