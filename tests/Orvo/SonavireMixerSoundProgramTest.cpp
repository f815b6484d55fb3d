// The editor program's mixer window as a user meets it under a virtual X
// server while a demo phrase plays (Space) on the render clock
// (GN_AUDIO_RENDER): a click on the track's mute switch in Window > Mixer
// silences the render from that click on. The render is measured as RMS
// per 100 ms window; its time table ties the click to frames.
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
// x 6, the switches' row at y 304).
constexpr int kMuteSwitch[] = { 27, 304 };

// Prints the RMS of the 100 ms windows before and after the click and exits
// 1 with the reason when the render did not sound before the click, or
// when after it it sounded though muted or fell silent though not.
// Arguments after the render: whether the switch was clicked, the monotonic
// times just after Space, just before and just after the click and just
// before the program was told to quit. The click takes effect within two
// buffers and one idle pass (0.1 s) after it.
constexpr const char* kMeasureScript = R"(
muted = sys.argv[2] == '1'
play_after, click_before, click_after, quit_before = map(float, sys.argv[3:7])
window = int(0.1 * rate)
def rms_from(begin, end):
    begin, end = int(max(begin, 0)), int(min(end, len(mono)))
    return [float(numpy.sqrt(numpy.mean(mono[at:at + window] ** 2))) for at in range(begin, end - window + 1, window)]
def db(value):
    return round(20 * numpy.log10(max(value, 1e-12)), 1)
latency = 2 * buffer + 0.1 * rate
before = rms_from(frame_at(play_after) + latency, frame_at(click_before))
after = rms_from(frame_at(click_after) + latency, frame_at(quit_before))
print('before', [db(one) for one in before])
print('after', [db(one) for one in after])
if len(before) < 5 or len(after) < 10:
    print('the render holds', len(before), 'windows before the click and', len(after), 'after'); sys.exit(1)
if numpy.median(before) < 1e-2:
    print('the phrase did not sound before the click'); sys.exit(1)
if muted and max(after) > 1e-4:
    print('the render still sounds after the mute switch:', db(max(after)), 'dB'); sys.exit(1)
if not muted and numpy.median(after) < 1e-2:
    print('the render fell silent though nothing was muted'); sys.exit(1)
)";

// Whether the case clicks the mute switch; the other only looks at the
// mixer window, and the phrase sounds on.
class SonavireMixerSoundProgramTest : public OpenedPhraseProgram, public testing::WithParamInterface<bool> { };

} // namespace

TEST_P(SonavireMixerSoundProgramTest, TheMuteSwitchInTheMixerWindowSilencesThePlayingPhraseFromItsClick)
{
    const bool clicksMute = GetParam();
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
    if (clicksMute) {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", mixer, std::to_string(kMuteSwitch[0]),
                      std::to_string(kMuteSwitch[1]), "click", "1" }),
            0);
    }
    const double clickAfter = monotonicNow();
    if (clicksMute) {
        // The switch shows itself pressed: the click hit it.
        const PixelArea kSwitch { kMuteSwitch[0] - 8, kMuteSwitch[1] - 6, kMuteSwitch[0] + 8, kMuteSwitch[1] + 6 };
        std::shared_ptr<PlatformSurface> pressed;
        for (int attempt = 0; attempt < 50; ++attempt) {
            pressed = started.capture("muted.png", mixer);
            if (pressed && pixelsOf(*pressed, kSwitch) != pixelsOf(*shown, kSwitch))
                break;
        }
        ASSERT_TRUE(pressed && pixelsOf(*pressed, kSwitch) != pixelsOf(*shown, kSwitch))
            << started.program->getOutput();
    }
    while (monotonicNow() < clickAfter + 2.5)
        usleep(50000);
    const double quitBefore = monotonicNow();
    // The mute switch is a change of the document.
    ASSERT_NO_FATAL_FAILURE(quit(clicksMute));

    std::string output;
    const int result = runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kMeasureScript, render,
                                   clicksMute ? "1" : "0", std::to_string(playAfter), std::to_string(clickBefore),
                                   std::to_string(clickAfter), std::to_string(quitBefore) },
        &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
}

INSTANTIATE_TEST_SUITE_P(ClickedOrNot, SonavireMixerSoundProgramTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Muted" : "Untouched"; });
