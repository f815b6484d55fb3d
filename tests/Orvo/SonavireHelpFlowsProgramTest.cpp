// The editor's help and its smaller windows as a user meets them under a
// virtual X server, the program started from a copy of it beside the help a
// user's installation holds ("Tour" with the tour arrangement, "Tutorials",
// "Slides"), with a fresh profile: the tour page at a first start, its link
// "play at 90 bpm, +200 cents" heard through the render clock
// (GN_AUDIO_RENDER) and measured with aubio; Home, Back and Forward between
// the tour's pages opened from the "?" menu; the slide show's keys; the
// ReWire Devices window; the set-up assistant at a start without a usable
// audio device; the Audio Files window tidying an arrangement's audio
// folder; the import panel between the chooser and an import. Pictures are
// goldens, checked by eye; what the program saved is read back.
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/Orvo/support/SavedArrangement.h"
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

// The Window menu's "Audio Files", and in its panel (560 x 440): the
// folder's label and the used files' folder column, which show the test's
// own folder; the first rows of the audio folder's files and of the used
// files outside it; "Delete Unused Files" and "Copy to Audio Folder".
constexpr const char* kAudioFilesItemY = "59";
constexpr PixelArea kAudioFolderLabel { 12, 10, 548, 28 };
constexpr PixelArea kExternalFolderColumn { 213, 245, 531, 353 };
constexpr const char* kFirstFolderRow[] = { "100", "42" };
constexpr const char* kDeleteUnusedButton[] = { "102", "199" };
constexpr const char* kFirstExternalRow[] = { "100", "254" };
constexpr const char* kCopyButton[] = { "102", "371" };

// The import panel (420 x 318): "At the Current Position", the second of
// its two places; Cancel and OK.
constexpr const char* kAtCurrentPosition[] = { "60", "259" };
constexpr const char* kImportCancel[] = { "272", "295" };
constexpr const char* kImportOk[] = { "360", "295" };
// In a new arrangement's window (rows 80 high from y 88 of the frame, its
// time 0 at x 126 and 66 pixels a second at 120 bpm): an empty spot of the
// second track's row 3 s into the song, where a click puts the song
// position.
constexpr double kClickedSeconds = 3.0;
constexpr int kEmptySpotAt3s[] = { 126 + 66 * 3, 240 };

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
// name, as the frame and the transport bar are) that shows next, waited
// for (5 s at most); empty when none shows. An alert runs modally over the
// window it belongs to, which the X server's WM_TRANSIENT_FOR names (read
// with xprop, of x11-utils as xwininfo is); the frame and the transport bar
// belong to none.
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
                std::string owner;
                if (window.empty() || runTool({ "/usr/bin/xwininfo", "-id", window }, &info) != 0
                    || info.find("IsViewable") == std::string::npos
                    || runTool({ "/usr/bin/xprop", "-id", window, "WM_TRANSIENT_FOR" }, &owner) != 0
                    || owner.find("window id #") == std::string::npos)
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
    ASSERT_TRUE(isExecutable("/usr/bin/xprop")) << "xprop (x11-utils) is missing: scripts/install-deps installs it";
    const std::string alert = shownAlert();
    ASSERT_FALSE(alert.empty());
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", alert }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
    for (int waited = 0; waited < 5000 && isWindowShown(alert); waited += 50)
        usleep(50000);
    ASSERT_FALSE(isWindowShown(alert));
}

// Waits until the file at `path` was written after `before` (its time of
// last change), 30 s at most; whether it was.
bool waitForRewrite(const fs::path& path, fs::file_time_type before)
{
    for (int waited = 0; waited < kWindowWaitMilliseconds; waited += 50) {
        std::error_code error;
        const fs::file_time_type now = fs::last_write_time(path, error);
        if (!error && now != before)
            return true;
        usleep(50000);
    }
    return false;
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

    // Save Arrangement As... (its key) through GTK's chooser, until the
    // file is there.
    void saveArrangementAs(const std::string& song)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+s" }), 0);
        const std::string saver = findWindow("^Save");
        ASSERT_FALSE(saver.empty()) << started.program->getOutput();
        ShownProgram::typeIntoChooser(saver, song);
        ShownProgram::pressReturnWhileShown("^Save");
        for (int waited = 0; waited < kWindowWaitMilliseconds && !fs::exists(song); waited += 50)
            usleep(50000);
        ASSERT_TRUE(fs::exists(song)) << started.program->getOutput();
    }

    // File > Quit (its key): the program ends at once, nothing left unsaved.
    void quit()
    {
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
        EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    }

    // A click at (x, y) of the X11 window.
    static void clickIn(const std::string& window, const char* x, const char* y)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", window, x, y, "click", "1" }), 0);
    }

    ScopedEnvironment environment = fakeDevices();
    ShownProgram started;
    std::string help;
};

// A first start shows the tour page beside the frame; its first link opens
// the tour arrangement, which leaves the help in front of the frame, and
// "play at 90 bpm, +200 cents" plays it at three quarters of its tempo a
// whole tone up, as aubio hears it in the render.
TEST_F(SonavireHelpFlowsProgramTest, TheTourAtAFirstStartPlaysItsArrangementAt90BpmAWholeToneUp)
{
    const std::string render = started.folders.pathOf("out.wav");
    ScopedEnvironment rendering { { "GN_AUDIO_RENDER", render.c_str() } };
    ASSERT_NO_FATAL_FAILURE(startBesideHelp(true));
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPage", help), "") << started.program->getOutput();

    const std::shared_ptr<PlatformSurface> before = started.capture("before.png");
    ASSERT_TRUE(before);
    ASSERT_NO_FATAL_FAILURE(clickInHelp(kOpenTourLink[0], kOpenTourLink[1]));
    // The tour arrangement's notes show in the frame's editor, and the help
    // stays in front of the frame, its page whole: the next link is there.
    ASSERT_TRUE(OpenedDemoPhrase::opened(started, *before)) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireTourPage", help), "") << started.program->getOutput();
    const double clicked = monotonicNow();
    ASSERT_NO_FATAL_FAILURE(clickInHelp(kTempoPitchLink[0], kTempoPitchLink[1]));
    // The scale's eight notes at 90 bpm take 5.3 s.
    usleep(8000000);
    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    started.waitForQuit();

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

// Window > "Audio Files" of an arrangement saved as "song.sar" beside its
// folder "song Audio", which holds a phrase the arrangement does not use:
// the panel lists it as not used and the played phrase as a used file
// outside the folder. "Delete Unused Files" and OK remove the unused phrase
// and its ".svd"; "Copy to Audio Folder", OK and Save bring the used one
// with its ".svd" into the folder, where the panel lists it as used, and
// the saved arrangement now plays the copy.
TEST_F(SonavireHelpFlowsProgramTest, AudioFilesDeletesAnUnusedFileAndCopiesAUsedOneIntoTheAudioFolder)
{
    const std::string wave = OpenedDemoPhrase::copyPhrase(started, GN_DEMO_STAGE);
    const fs::path songs = started.folders.pathOf("songs");
    const fs::path audioFolder = songs / "song Audio";
    fs::create_directories(audioFolder);
    const fs::path unused = audioFolder / "A Minor Arpeggio.wav";
    fs::copy_file(std::string(GN_DEMO_STAGE) + kArpeggio, unused);
    fs::copy_file(std::string(GN_DEMO_STAGE) + kArpeggio + ".svd", unused.string() + ".svd");
    ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
    const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
    ASSERT_TRUE(empty);
    ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openInEditor(started, *empty, wave));
    const std::string song = (songs / "song.sar").string();
    ASSERT_NO_FATAL_FAILURE(saveArrangementAs(song));

    started.choose(kWindowMenuX, kAudioFilesItemY);
    ShownProgram::waitUntilNoMenuShows();
    const std::string panel = findWindow("^Audio Files$");
    ASSERT_FALSE(panel.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureMaskedUntilShowing(
                  "SonavireAudioFilesUnusedAndOutside", { kAudioFolderLabel, kExternalFolderColumn }, panel),
        "")
        << started.program->getOutput();

    // "Do you really want to delete ...": Return answers OK.
    ASSERT_NO_FATAL_FAILURE(clickIn(panel, kFirstFolderRow[0], kFirstFolderRow[1]));
    ASSERT_NO_FATAL_FAILURE(clickIn(panel, kDeleteUnusedButton[0], kDeleteUnusedButton[1]));
    ASSERT_NO_FATAL_FAILURE(answerAlert());
    for (int waited = 0; waited < 5000 && fs::exists(unused); waited += 50)
        usleep(50000);
    EXPECT_FALSE(fs::exists(unused)) << started.program->getOutput();
    EXPECT_FALSE(fs::exists(unused.string() + ".svd")) << started.program->getOutput();

    // "Do you really want to copy ...": Return answers OK; then the advice
    // to save: Save.
    const fs::file_time_type saved = fs::last_write_time(song);
    ASSERT_NO_FATAL_FAILURE(clickIn(panel, kFirstExternalRow[0], kFirstExternalRow[1]));
    ASSERT_NO_FATAL_FAILURE(clickIn(panel, kCopyButton[0], kCopyButton[1]));
    ASSERT_NO_FATAL_FAILURE(answerAlert());
    ASSERT_NO_FATAL_FAILURE(answerAlert());
    const fs::path copied = audioFolder / "C Major Scale.wav";
    EXPECT_TRUE(fs::exists(copied)) << started.program->getOutput();
    EXPECT_TRUE(fs::exists(copied.string() + ".svd")) << started.program->getOutput();
    EXPECT_TRUE(fs::exists(wave)) << "a copy leaves the original";
    EXPECT_EQ(started.captureMaskedUntilShowing("SonavireAudioFilesCopied", { kAudioFolderLabel }, panel), "")
        << started.program->getOutput();
    EXPECT_TRUE(waitForRewrite(song, saved)) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit());

    const SavedArrangement read = readSavedArrangement(song);
    ASSERT_TRUE(read.read);
    const std::vector<SavedTrack> played = read.tracksWithNotes();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].soundFiles, std::vector<std::string> { copied.string() });
}

// File > "Import Audio File..." (its key; without an arrangement there is
// nothing to import into, so Control-N makes one first) with the arpeggio,
// recorded at 100 bpm, chosen: the panel lists it with its tempo. Cancel
// imports nothing. Chosen again, "At the Current Position" and OK place its
// notes from the song position a click in the arrangement put 3 s in, as
// the saved arrangement has it: one melody, the arpeggio's, whose first
// note starts at the position saved with it.
TEST_F(SonavireHelpFlowsProgramTest, TheImportPanelShowsTheTempoAndImportsAtTheCurrentPosition)
{
    const std::string wave = started.folders.pathOf("A Minor Arpeggio.wav");
    fs::copy_file(std::string(GN_DEMO_STAGE) + kArpeggio, wave);
    fs::copy_file(std::string(GN_DEMO_STAGE) + kArpeggio + ".svd", wave + ".svd");
    ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
    const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
    ASSERT_TRUE(empty);
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+n" }), 0);
    ASSERT_TRUE(OpenedDemoPhrase::opened(started, *empty)) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kEmptySpotAt3s[0]),
                  std::to_string(kEmptySpotAt3s[1]), "click", "1" }),
        0);

    const auto choose = [&]() -> std::string {
        EXPECT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        EXPECT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+o" }), 0);
        const std::string opener = findWindow("^Open");
        if (opener.empty())
            return {};
        ShownProgram::typeIntoChooser(opener, wave);
        ShownProgram::pressReturnWhileShown("^Open");
        return findWindow("^Import Audio Files$");
    };
    std::string panel = choose();
    ASSERT_FALSE(panel.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireImportPanel", panel), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(clickIn(panel, kImportCancel[0], kImportCancel[1]));
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Import Audio Files$", kWindowWaitMilliseconds))
        << started.program->getOutput();

    panel = choose();
    ASSERT_FALSE(panel.empty()) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(clickIn(panel, kAtCurrentPosition[0], kAtCurrentPosition[1]));
    ASSERT_NO_FATAL_FAILURE(clickIn(panel, kImportOk[0], kImportOk[1]));
    EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Import Audio Files$", kWindowWaitMilliseconds))
        << started.program->getOutput();
    const std::string song = started.folders.pathOf("imported.sar");
    ASSERT_NO_FATAL_FAILURE(saveArrangementAs(song));
    ASSERT_NO_FATAL_FAILURE(quit());

    const SavedArrangement read = readSavedArrangement(song);
    ASSERT_TRUE(read.read);
    const std::vector<SavedTrack> played = read.tracksWithNotes();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].soundFiles, std::vector<std::string> { wave });
    EXPECT_NEAR(read.currentPosition, kClickedSeconds, 0.25);
    EXPECT_NEAR(played[0].firstNoteStart, read.currentPosition, 1e-6);
}
