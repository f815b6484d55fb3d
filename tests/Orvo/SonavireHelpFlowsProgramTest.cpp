// The editor's help and its smaller windows as a user meets them under a
// virtual X server, the program started from a copy of it beside the help a
// user's installation holds ("Tour" with the tour arrangement, "Tutorials",
// "Slides"), with a fresh profile: the tour page at a first start, its link
// "play at 90 bpm, +200 cents" heard through the render clock
// (GN_AUDIO_RENDER) and measured with aubio; Home, Back and Forward between
// the tour's pages opened from the "?" menu; the slide show's keys; the
// ReWire Devices window; the set-up assistant at a start without a usable
// audio device. Pictures are goldens, checked by eye.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include "GNFoundation/GNNumber.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The frame's "?" menu (File, Edit, Definition, View, Navigation, MIDI,
// Window, "?") and its "Show Experience Tour", the item after "Info".
constexpr const char* kHelpMenuX = "405";
constexpr const char* kTourItemY = "25";
// The Window menu and its "ReWire Devices", the sixth item.
constexpr const char* kWindowMenuX = "357";
constexpr const char* kReWireItemY = "93";

// The help window: 300 wide, its Home, Back and Forward buttons 80 x 20 at
// y 12 of the content from x 16, 112 and 208.
constexpr int kHelpWidth = 300;
constexpr const char* kButtonY = "22";
constexpr const char* kHomeX = "56";
constexpr const char* kBackX = "152";
constexpr const char* kForwardX = "248";
// Links of the tour's English page, where the window of 300 x 768 shows
// them: "Open the tour arrangement", "play at 90 bpm, +200 cents" and
// "More about playing".
constexpr const char* kOpenTourLink[] = { "60", "184" };
constexpr const char* kTempoPitchLink[] = { "60", "330" };
constexpr const char* kMorePlayingLink[] = { "60", "538" };

// The set-up assistant (420 x 190, titled "Audio Device" as the device
// layer's alert is): its device pop-up, whose menu lists the ALSA device,
// JACK and the render clock in that order, 17 apart; "Ask again at the
// next start"; OK.
constexpr int kAssistantWidth = 420;
constexpr const char* kDevicePopUp[] = { "200", "81" };
constexpr const char* kJackItemY = "25";
constexpr const char* kRenderClockItemY = "42";
constexpr const char* kAskSwitch[] = { "24", "114" };
constexpr const char* kAssistantOk[] = { "364", "162" };

// The tour arrangement's first tempo, which its scale was recorded at.
constexpr double kTourTempo = 120.0;
constexpr const char* kScale = "/Melodic/C Major Scale.wav";
constexpr const char* kArpeggio = "/Melodic/A Minor Arpeggio.wav";

// After the render-clock script: the truth file, the scale's and the
// arpeggio's paths, the tempo ratio the link sets (the play tempo over the
// arrangement's), the cents it raises the pitch by and the monotonic time
// just before the link was clicked. The tour's two tracks, the scale and
// the arpeggio, start together; the onsets heard from where the sound
// starts must be the union of both phrases' onsets, each stretched by the
// inverse ratio (within 50 ms, mir_eval: every onset heard is one of them,
// at least three quarters of them are heard, as an arpeggio note under a
// sounding scale note may pass unheard; the stretch fitted to the matched
// onsets within 1 %); the scale's last two notes, which sound after
// the arpeggio has ended, must be heard the cents above their pitch (yinfft
// median within 5 cents). Prints the figures; exits 1 with the reason when
// a check fails.
constexpr const char* kTempoPitchScript = R"(
import json, aubio, mir_eval
truth, scale_path, arpeggio_path = sys.argv[2:5]
ratio, cents, clicked = float(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
phrases = json.load(open(truth))['phrases']
scale = next(one for one in phrases if one['path'] == scale_path)['notes']
arpeggio = next(one for one in phrases if one['path'] == arpeggio_path)['notes']
origin = min(note['onset'] for note in scale + arpeggio)
expected = numpy.array(sorted(set(round((note['onset'] - origin) / ratio, 4) for note in scale + arpeggio)))
start = max(int(frame_at(clicked)), 0)
sounding = numpy.nonzero(numpy.abs(mono[start:]) > 1e-4)[0]
if not len(sounding):
    anywhere = numpy.nonzero(numpy.abs(mono) > 1e-4)[0]
    print('silent after the click at frame', start, 'of', len(mono), '; sounding frames', len(anywhere),
        'from', anywhere[0] if len(anywhere) else None)
    try:
        print('keys:', open(wave + '.keys').read())
    except OSError:
        print('no key list')
    sys.exit(1)
first = start + sounding[0]
detector = aubio.onset('default', 1024, 256, rate); detector.set_minioi_s(0.08)
heard = []
for at in range(first, len(mono) - 256, 256):
    if detector(mono[at:at + 256]):
        heard.append(detector.get_last_s())
heard = numpy.array(heard)
until = expected[-1] + 0.3
heard = heard[heard < until]
measure, precision, recall = mir_eval.onset.f_measure(expected, heard, window=0.05)
print('onsetFMeasure', round(measure, 3), 'precision', round(precision, 3), 'recall', round(recall, 3))
matched = mir_eval.util.match_events(expected, heard, 0.05)
if len(matched) >= 3:
    stretch = numpy.polyfit([expected[i] for i, _ in matched], [heard[j] for _, j in matched], 1)[0]
else:
    stretch = 0.0
print('stretch', round(stretch, 4))
if precision < 0.95 or recall < 0.75 or abs(stretch - 1.0) > 0.01:
    print('heard', list(numpy.round(heard, 3)), 'expected', list(numpy.round(expected, 3))); sys.exit(1)
pitch = aubio.pitch('yinfft', 4096, 256, rate); pitch.set_unit('midi')
worst = 0.0
for note in scale[-2:]:
    begin = first + int(((note['onset'] - origin) / ratio + 0.15) * rate)
    end = first + int(((note['offset'] - origin) / ratio - 0.05) * rate)
    found = [float(pitch(mono[at:at + 256])[0]) for at in range(begin, end - 256, 256)]
    if not found:
        print('no pitch for the note at', note['onset']); sys.exit(1)
    off = (numpy.median(found) - (note['midi'] + note['cents'] / 100.0)) * 100.0 - cents
    print('note', note['midi'], 'heard', round(off + cents, 1), 'cents up')
    worst = max(worst, abs(off))
print('worstCentsOff', round(worst, 2))
if worst > 5:
    sys.exit(1)
)";

// The fake devices: the machine running the test may have no sound card.
ScopedEnvironment fakeDevices()
{
    return ScopedEnvironment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" }, { "GN_MIDI", "loopback" },
        { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
}

// The shown window whose name is empty (the help window and the slide
// show have no title) and whose width is in [minWidth, maxWidth], waited
// for (30 s at most); empty when none shows.
std::string shownUntitledWindow(int minWidth, int maxWidth)
{
    for (int waited = 0; waited < kWindowWaitMilliseconds; waited += 50) {
        std::string found;
        if (runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^$" }, &found) == 0) {
            for (size_t start = 0; start < found.size();) {
                const size_t end = std::min(found.find('\n', start), found.size());
                const std::string window = trimmed(found.substr(start, end - start));
                start = end + 1;
                std::string info;
                if (window.empty() || runTool({ "/usr/bin/xwininfo", "-id", window }, &info) != 0
                    || info.find("IsViewable") == std::string::npos)
                    continue;
                const size_t at = info.find("Width: ");
                const int width = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 7);
                if (width >= minWidth && width <= maxWidth)
                    return window;
            }
        }
        usleep(50000);
    }
    return std::string();
}

// The alert without a title of its own (it is titled with the program's
// name, as the frame is, which is wider) that shows next, waited for (5 s
// at most); empty when none shows.
std::string shownAlert()
{
    for (int waited = 0; waited < 5000; waited += 50) {
        std::string found;
        if (runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Sonavire$" }, &found) == 0) {
            for (size_t start = 0; start < found.size();) {
                const size_t end = std::min(found.find('\n', start), found.size());
                const std::string window = trimmed(found.substr(start, end - start));
                start = end + 1;
                std::string info;
                if (window.empty() || runTool({ "/usr/bin/xwininfo", "-id", window }, &info) != 0
                    || info.find("IsViewable") == std::string::npos)
                    continue;
                const size_t at = info.find("Width: ");
                if (at != std::string::npos && std::atoi(info.c_str() + at + 7) < 1000)
                    return window;
            }
        }
        usleep(50000);
    }
    return std::string();
}

// Return in the alert that shows next (its default button); the alert gone.
void answerAlert()
{
    const std::string alert = shownAlert();
    ASSERT_FALSE(alert.empty());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", alert }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
    for (int waited = 0; waited < 5000 && isWindowShown(alert); waited += 50)
        usleep(50000);
    ASSERT_FALSE(isWindowShown(alert));
}

std::string shownHelpWindow()
{
    return shownUntitledWindow(kHelpWidth, kHelpWidth);
}

} // namespace

class SonavireHelpFlowsProgramTest : public testing::Test {
protected:
    // A copy of the editor in the test's folder with the help beside it;
    // answers the copy's path.
    std::string programBesideHelp()
    {
        const fs::path folder = started.folders.pathOf("program");
        fs::create_directories(folder);
        const fs::path copy = folder / "Sonavire";
        fs::copy_file(GN_SONAVIRE_PROGRAM, copy);
        for (const char* name : { "Tour", "Tutorials", "Slides" })
            fs::copy(fs::path(GN_EDITOR_HELP_STAGE) / name, folder / name, fs::copy_options::recursive);
        return copy.string();
    }

    // Starts the copy beside the help; the help window's X11 window once it
    // shows, when `withHelp`.
    void startBesideHelp(bool withHelp)
    {
        ASSERT_NO_FATAL_FAILURE(started.start(programBesideHelp()));
        if (withHelp) {
            help = shownHelpWindow();
            ASSERT_FALSE(help.empty()) << started.program->getOutput();
        }
    }

    // A click in the help window.
    void clickInHelp(const char* x, const char* y)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", help, x, y, "click", "1" }), 0);
    }

    // Pictures of the screen until the slide show's side and title area
    // differ from `before` (when given) and two pictures in a row agree
    // there (at most 50); the last, null when none was taken.
    std::shared_ptr<PlatformSurface> screenUntilSettled(PlatformSurface* before = nullptr)
    {
        constexpr PixelArea kShowArea { 80, 100, 1900, 400 };
        const std::vector<uint32_t> old = before ? pixelsOf(*before, kShowArea) : std::vector<uint32_t>();
        std::shared_ptr<PlatformSurface> shown;
        std::vector<uint32_t> previous;
        for (int attempt = 0; attempt < 50; ++attempt) {
            shown = started.capture("screen.png", "root");
            if (!shown)
                continue;
            std::vector<uint32_t> now = pixelsOf(*shown, kShowArea);
            if (now != old && now == previous)
                break;
            previous = std::move(now);
            usleep(100000);
        }
        return shown;
    }

    ScopedEnvironment environment = fakeDevices();
    ShownProgram started;
    std::string help;
};

// A first start shows the tour page beside the frame; its first link opens
// the tour arrangement, and "play at 90 bpm, +200 cents" plays it at three
// quarters of its tempo a whole tone up, as aubio hears it in the render.
TEST_F(SonavireHelpFlowsProgramTest, TheTourAtAFirstStartPlaysItsArrangementAt90BpmAWholeToneUp)
{
    const std::string render = started.folders.pathOf("out.wav");
    ScopedEnvironment rendering { { "GN_AUDIO_RENDER", render.c_str() } };
    ASSERT_NO_FATAL_FAILURE(startBesideHelp(true));
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPage", help), "") << started.program->getOutput();

    const std::shared_ptr<PlatformSurface> before = started.capture("before.png");
    ASSERT_TRUE(before);
    ASSERT_NO_FATAL_FAILURE(clickInHelp(kOpenTourLink[0], kOpenTourLink[1]));
    // The tour arrangement's notes show in the frame's editor.
    ASSERT_TRUE(OpenedDemoPhrase::opened(started, *before)) << started.program->getOutput();
    // The arrangement's window came to the front over the help: "?" >
    // "Show Experience Tour" brings the help forward again.
    started.choose(kHelpMenuX, kTourItemY);
    ShownProgram::waitUntilNoMenuShows();
    const double clicked = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(clickInHelp(kTempoPitchLink[0], kTempoPitchLink[1]));
    // The scale's eight notes at 90 bpm take 5.3 s.
    usleep(8000000);
    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    started.program->wait(60000);

    std::string output;
    const int result = runTool({ "/usr/bin/python3", "-c", std::string(kRenderClockScript) + kTempoPitchScript, render,
                                   GN_DEMO_TRUTH, kScale, kArpeggio, std::to_string(90.0 / kTourTempo), "200",
                                   std::to_string(clicked) },
        &output);
    testing::Test::RecordProperty("measured", trimmed(output));
    EXPECT_EQ(result, 0) << output << started.program->getOutput();
    fs::remove(render);
}

// Without the tour at the start, "?" > "Show Experience Tour" opens it;
// "More about playing" goes to the second page, Back returns to the tour,
// Forward to the second page again and Home to the tour.
TEST_F(SonavireHelpFlowsProgramTest, TheTourFromTheHelpMenuStepsBackForwardAndHome)
{
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("SVShowInitialOnlineHelp", GNNumber::createWithBool(false), "Sonavire");
    }
    ASSERT_NO_FATAL_FAILURE(startBesideHelp(false));
    started.choose(kHelpMenuX, kTourItemY);
    ShownProgram::waitUntilNoMenuShows();
    help = shownHelpWindow();
    ASSERT_FALSE(help.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPage", help), "") << started.program->getOutput();

    ASSERT_NO_FATAL_FAILURE(clickInHelp(kMorePlayingLink[0], kMorePlayingLink[1]));
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPlayingPage", help), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(clickInHelp(kBackX, kButtonY));
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPage", help), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(clickInHelp(kForwardX, kButtonY));
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPlayingPage", help), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(clickInHelp(kHomeX, kButtonY));
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPage", help), "") << started.program->getOutput();
}

// The slide show under its number keys: 2 in the frame shows the second
// chapter's picture (the third of five) over the screen, Right the next
// picture, Escape closes the show and the frame shows again.
TEST_F(SonavireHelpFlowsProgramTest, TheSlideShowsKeysJumpToAChapterStepAndClose)
{
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        started.storePreference("SVShowInitialOnlineHelp", GNNumber::createWithBool(false), "Sonavire");
    }
    ASSERT_NO_FATAL_FAILURE(startBesideHelp(false));
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    // The show covers the screen, the frame its top left: pictures of the
    // screen, taken until the show's side and its title have settled.
    std::shared_ptr<PlatformSurface> shown = screenUntilSettled();
    ASSERT_TRUE(shown);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "2" }), 0);
    shown = screenUntilSettled(shown.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(compareWithGolden(*shown, goldenFolder(), "SonavireSlideChapter2"), "") << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Right" }), 0);
    shown = screenUntilSettled(shown.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(compareWithGolden(*shown, goldenFolder(), "SonavireSlideAfterChapter2"), "")
        << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Escape" }), 0);
    shown = screenUntilSettled(shown.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(compareWithGolden(*shown, goldenFolder(), "SonavireSlideShowClosed"), "") << started.program->getOutput();
}

// Window > "ReWire Devices": no ReWire application runs on Linux, so its
// pop-up and its channel table are empty and "Start Application" is off.
TEST_F(SonavireHelpFlowsProgramTest, WindowReWireDevicesShowsNoDevice)
{
    ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
    started.choose(kWindowMenuX, kReWireItemY);
    ShownProgram::waitUntilNoMenuShows();
    // The window lies inside the frame.
    EXPECT_EQ(started.captureUntilShowing("SonavireReWireDevices"), "") << started.program->getOutput();
}

// A start without a usable audio device: ALSA finds no configuration, no
// JACK server answers, and the render clock is only offered. After the
// device layer's alert the assistant lists the devices; JACK gives its
// alert and the assistant stays; the render clock with "Ask again at the
// next start" off goes on and is stored, and the next start asks nothing.
TEST_F(SonavireHelpFlowsProgramTest, TheSetUpAssistantAtAStartWithoutAUsableDeviceStoresTheRenderClock)
{
    const std::string render = started.folders.pathOf("out.wav");
    const std::string alsa = started.folders.writeFile("alsa.conf", "");
    const std::string server = UserFoldersScope::uniqueName("nojackd");
    ScopedEnvironment noDevice { { "GN_AUDIO_DRIVER", nullptr }, { "GN_AUDIO_OUTPUT", nullptr },
        { "GN_AUDIO_RENDER", render.c_str() }, { "GN_AUDIO_RENDER_OFFERED", "1" }, { "ALSA_CONFIG_PATH", alsa.c_str() },
        { "JACK_DEFAULT_SERVER", server.c_str() }, { "JACK_NO_START_SERVER", "1" } };
    std::string xvfb;
    ASSERT_NO_FATAL_FAILURE(requireDisplayTools(&xvfb));
    ASSERT_TRUE(started.server.start(xvfb));
    const auto launch = [&] {
        started.program = std::make_unique<StartedProgram>(std::vector<std::string> { GN_SONAVIRE_PROGRAM },
            std::vector<std::string> { "GN_CAPTURE_WINDOW=" + started.folders.pathOf("composed.png"),
                "GSETTINGS_BACKEND=memory", "XDG_DATA_HOME=" + started.folders.pathOf("data") });
        ASSERT_TRUE(started.program->isStarted());
    };
    ASSERT_NO_FATAL_FAILURE(launch());

    // The device layer's alert, "No device available.", first: Return in it
    // once, and the alert gone (a second Return would reach the assistant).
    std::string assistant;
    for (int attempt = 0; attempt < 10 && assistant.empty(); ++attempt) {
        for (const std::string& window : findWindows("^Audio Device$")) {
            std::string info;
            if (runTool({ "/usr/bin/xwininfo", "-id", window }, &info) != 0)
                continue;
            if (info.find("Width: " + std::to_string(kAssistantWidth) + "\n") != std::string::npos) {
                assistant = window;
            } else if (info.find("IsViewable") != std::string::npos) {
                ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", window }), 0);
                ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
                for (int waited = 0; waited < 5000 && isWindowShown(window); waited += 50)
                    usleep(50000);
            }
        }
    }
    ASSERT_FALSE(assistant.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireSetUpAssistant", assistant), "") << started.program->getOutput();

    // A click that only brings the window forward opens nothing: the pop-up
    // is clicked again while no menu shows.
    const auto chooseDevice = [&](const char* itemY) {
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", assistant }), 0);
        std::string menu;
        for (int attempt = 0; attempt < 3 && menu.empty(); ++attempt) {
            ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", assistant, kDevicePopUp[0], kDevicePopUp[1],
                          "click", "1" }),
                0);
            for (int waited = 0; waited < 3000 && menu.empty(); waited += 50) {
                std::string found;
                if (runTool({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Menu$" }, &found) == 0)
                    menu = trimmed(found.substr(0, found.find('\n')));
                else
                    usleep(50000);
            }
        }
        ASSERT_FALSE(menu.empty()) << started.program->getOutput();
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", itemY, "click", "1" }), 0);
        ShownProgram::waitUntilNoMenuShows();
    };
    ASSERT_NO_FATAL_FAILURE(chooseDevice(kJackItemY));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", assistant, kAssistantOk[0], kAssistantOk[1], "click", "1" }),
        0);
    const std::string alert = shownAlert();
    ASSERT_FALSE(alert.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireSetUpAssistantJackAlert", alert), "")
        << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(answerAlert());
    EXPECT_TRUE(isWindowShown(assistant)) << started.program->getOutput();

    ASSERT_NO_FATAL_FAILURE(chooseDevice(kRenderClockItemY));
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", assistant, kAskSwitch[0], kAskSwitch[1], "click", "1" }), 0);
    EXPECT_EQ(started.captureUntilShowing("SonavireSetUpAssistantRenderClock", assistant), "")
        << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", assistant, kAssistantOk[0], kAssistantOk[1], "click", "1" }),
        0);
    started.frame = capturedFrameWindow(*started.program);
    ASSERT_FALSE(started.frame.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    // The stored preferences name the device and skip the assistant (read
    // as bytes: they hold archived classes this test does not link).
    const std::string stored
        = fileText(PlatformFileSystem::getApplicationConfigurationDirectory() + "/Sonavire.pref");
    EXPECT_NE(stored.find("Render Clock"), std::string::npos);
    EXPECT_NE(stored.find("SVSetupAssistantShouldBeSkipped"), std::string::npos);

    // The next start shows its frame and no assistant.
    ASSERT_NO_FATAL_FAILURE(launch());
    started.frame = capturedFrameWindow(*started.program);
    ASSERT_FALSE(started.frame.empty()) << started.program->getOutput();
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Audio Device$", 2000)) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    fs::remove(render);
}
