// Scripts run from the editor's Scripting > Open Script under a virtual X
// server, written as a user writes them with Python's plistlib: detecting a
// phrase writes its melody definition; processing it writes the formats,
// resolutions and rates asked for, as soxi reads them; the duration factor
// and the pitch offset change the sound as sox and aubio measure it, and
// changes too small to matter change no bit; a check that finds a missing
// file ends the program with the exit code 0 after its alert.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNumber.h"
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/RegisteredDemoBank.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The demo phrase the scripts process: notes a beat apart at 120 bpm.
constexpr const char* kPhrase = "/Melodic/C Major Scale.wav";

// The Scripting menu, appended after "?" on the frame's menu bar while
// scripting is on, and its one item, "Open Script".
constexpr const char* kScriptingMenuX = "445";
constexpr const char* kOpenScriptItemY = "8";

ScopedEnvironment fakeDevices()
{
    return ScopedEnvironment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" }, { "GN_MIDI", "loopback" },
        { "GN_FFT_PLANNING_SECONDS", "0" } };
}

// Writes the script with plistlib: `actions` is a Python list of dicts.
void writeScript(const std::string& path, const std::string& actions)
{
    std::string output;
    ASSERT_EQ(runTool({ "/usr/bin/python3", "-c",
                  "import plistlib, sys\n"
                  "plistlib.dump({'actions': eval(sys.argv[2])}, open(sys.argv[1], 'wb'))\n",
                  path, actions },
                  &output),
        0)
        << output;
}

// What soxi tells of a file with the option ("-t", "-b", "-e", "-r", "-D").
std::string soxi(const char* option, const std::string& path)
{
    std::string output;
    EXPECT_EQ(runTool({ "/usr/bin/soxi", option, path }, &output), 0) << output;
    return trimmed(output);
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The median of the pitches aubio hears (Hz, confident frames only).
double medianPitch(const std::string& path)
{
    std::string output;
    EXPECT_EQ(runTool({ "/usr/bin/python3", "-c",
                  "import aubio, numpy, sys\n"
                  "src = aubio.source(sys.argv[1], 0, 512)\n"
                  "pitch = aubio.pitch('yin', 2048, 512, src.samplerate)\n"
                  "pitch.set_unit('Hz')\n"
                  "pitch.set_tolerance(0.2)\n"
                  "heard = []\n"
                  "while True:\n"
                  "    samples, read = src()\n"
                  "    value = pitch(samples)[0]\n"
                  "    if pitch.get_confidence() > 0.8 and value > 0: heard.append(value)\n"
                  "    if read < 512: break\n"
                  "print(numpy.median(heard) if heard else 0)\n",
                  path },
                  &output),
        0)
        << output;
    return output.empty() ? 0.0 : std::stod(output);
}

// Waits (at most `seconds`) until the file exists and holds something.
bool waitForFile(const std::string& path, int seconds)
{
    for (int attempt = 0; attempt < seconds * 20; ++attempt) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) > 0 && !error)
            return true;
        usleep(50000);
    }
    return false;
}

} // namespace

class SonavireScriptingProgramTest : public testing::Test {
protected:
    // The editor with scripting switched on, the phrase copied without its
    // melody definition into the test's folder.
    void SetUp() override
    {
        phrase = started.folders.pathOf("phrase.wav");
        std::filesystem::copy_file(std::string(GN_DEMO_STAGE) + kPhrase, phrase);
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            started.storePreference("GNScriptingEnabled", GNNumber::createWithBool(true), "Sonavire");
        }
        ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
    }

    // Scripting > Open Script... of the script through GTK's chooser.
    void openScript(const std::string& script)
    {
        OpenedDemoPhrase::openWithMenuItem(started, kScriptingMenuX, kOpenScriptItemY, script);
    }

    // File > Quit (its key) once the script ran: the exit code 0. A key
    // sent while a script still runs may be lost.
    void quit()
    {
        usleep(500000);
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "alt+F4" }), 0);
        EXPECT_EQ(started.program->wait(600000), 0) << started.program->getOutput();
    }

    std::string out(const std::string& name) { return started.folders.pathOf("out/" + name); }

    ScopedEnvironment environment = fakeDevices();
    ShownProgram started;
    std::string phrase;
};

TEST_F(SonavireScriptingProgramTest, AScriptDetectsAPhraseAndProcessesItIntoTheAskedFormats)
{
    // The phrase's first second (two notes) for the formats, which need not
    // render the whole phrase each; an 8-bit copy of it, whose resolution no
    // export writes.
    const std::string opening = started.folders.pathOf("opening.wav");
    const std::string eight = started.folders.pathOf("eight.wav");
    std::string output;
    ASSERT_EQ(runTool({ "/usr/bin/sox", phrase, opening, "trim", "0", "1" }, &output), 0) << output;
    ASSERT_EQ(runTool({ "/usr/bin/sox", opening, "-b", "8", eight }, &output), 0) << output;

    struct Format {
        const char* name;       // soundFileFormat
        const char* type;       // soxi -t
    };
    const Format formats[] = { { "WAV", "wav" }, { "AIFF", "aiff" }, { "SND", "au" } };
    struct Resolution {
        const char* name;       // sampleFormat
        const char* bits;       // soxi -b
        const char* encoding;   // soxi -e
    };
    const Resolution resolutions[] = { { "PCM16Int", "16", "Signed Integer PCM" },
        { "PCM24Int", "24", "Signed Integer PCM" }, { "PCM32Int", "32", "Signed Integer PCM" },
        { "PCMFloat", "32", "Floating Point PCM" } };
    const int rates[] = { 44100, 48000 };

    std::ostringstream actions;
    actions << "[";
    for (const std::string& source : { phrase, opening, eight })
        actions << "{'action': 'DetectSoundfile', 'sourceSoundfile': '" << source << "', 'isPitchedSound': 1},\n";
    auto processFile = [&](const std::string& source, const std::string& name, const std::string& extra) {
        actions << "{'action': 'ProcessSoundfile', 'sourceSoundfile': '" << source << "', 'destinationSoundfile': '"
                << out(name) << "'" << extra << "},\n";
    };
    auto process = [&](const std::string& name, const std::string& extra) { processFile(phrase, name, extra); };
    for (const Format& format : formats)
        for (const Resolution& resolution : resolutions)
            for (int rate : rates)
                processFile(opening, std::string(format.type) + "-" + resolution.name + "-" + std::to_string(rate),
                    std::string(", 'soundFileFormat': '") + format.name + "', 'sampleFormat': '" + resolution.name
                        + "', 'sampleRate': " + std::to_string(rate));
    const std::string floatWave = ", 'soundFileFormat': 'WAV', 'sampleFormat': 'PCMFloat', 'sampleRate': 44100";
    process("plain", floatWave);
    process("double", floatWave + ", 'durationFactor': 2.0");
    process("hardly", floatWave + ", 'durationFactor': 1.000005");
    process("slightly", floatWave + ", 'durationFactor': 1.0001");
    process("octave", floatWave + ", 'pitchOffset': 1200");
    process("cent", floatWave + ", 'pitchOffset': 0.05");
    actions << "{'action': 'ProcessSoundfile', 'sourceSoundfile': '" << eight << "', 'destinationSoundfile': '"
            << out("eight") << "', 'soundFormatsFromSource': 1}]";
    const std::string script = started.folders.pathOf("batch.xml");
    ASSERT_NO_FATAL_FAILURE(writeScript(script, actions.str()));

    ASSERT_NO_FATAL_FAILURE(openScript(script));
    // The script's last file written, the program takes keys again.
    ASSERT_TRUE(waitForFile(out("eight.wav"), 600)) << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(bytesOf(started.folders.pathOf("batch.log")).find("cannot"), std::string::npos)
        << bytesOf(started.folders.pathOf("batch.log"));

    // Detection wrote the phrase's melody definition.
    EXPECT_TRUE(std::filesystem::exists(phrase + ".svd"));
    // Each format, resolution and rate as asked.
    for (const Format& format : formats) {
        for (const Resolution& resolution : resolutions) {
            for (int rate : rates) {
                const std::string file = out(std::string(format.type) + "-" + resolution.name + "-"
                    + std::to_string(rate) + "." + (std::string(format.type) == "aiff" ? "aif" : format.type));
                SCOPED_TRACE(file);
                ASSERT_TRUE(std::filesystem::exists(file)) << started.program->getOutput();
                // Floating-point samples make an AIFF file an AIFC one.
                const bool compressedAiff = std::string(format.type) == "aiff" && std::string(resolution.name) == "PCMFloat";
                EXPECT_EQ(soxi("-t", file), compressedAiff ? "aifc" : format.type);
                EXPECT_EQ(soxi("-b", file), resolution.bits);
                EXPECT_EQ(soxi("-e", file), resolution.encoding);
                EXPECT_EQ(soxi("-r", file), std::to_string(rate));
            }
        }
    }
    // The 8-bit source gives a WAVE file of 16 bits at its rate.
    EXPECT_EQ(soxi("-t", out("eight.wav")), "wav");
    EXPECT_EQ(soxi("-b", out("eight.wav")), "16");
    EXPECT_EQ(soxi("-r", out("eight.wav")), "44100");

    // Twice as long, within two analysis frames (512 samples each).
    const double plain = std::stod(soxi("-D", out("plain.wav")));
    const double doubled = std::stod(soxi("-D", out("double.wav")));
    testing::Test::RecordProperty("durationRatio", std::to_string(doubled / plain));
    EXPECT_NEAR(doubled, 2.0 * plain, 2.0 * 512.0 / 44100.0) << plain << " " << doubled;
    // A change below the tempo's threshold writes the same bits; above, not.
    EXPECT_EQ(bytesOf(out("hardly.wav")), bytesOf(out("plain.wav")));
    EXPECT_NE(bytesOf(out("slightly.wav")), bytesOf(out("plain.wav")));
    EXPECT_EQ(bytesOf(out("cent.wav")), bytesOf(out("plain.wav")));
    // An octave up, as aubio hears it.
    const double plainPitch = medianPitch(out("plain.wav"));
    const double octavePitch = medianPitch(out("octave.wav"));
    ASSERT_GT(plainPitch, 0.0);
    const double cents = 1200.0 * std::log2(octavePitch / plainPitch);
    testing::Test::RecordProperty("octaveCents", std::to_string(cents));
    EXPECT_NEAR(cents, 1200.0, 5.0);
}

TEST_F(SonavireScriptingProgramTest, ACheckThatFindsAMissingFileEndsTheProgramAfterItsAlert)
{
    const std::string missing = started.folders.pathOf("missing.wav");
    const std::string script = started.folders.pathOf("check.xml");
    ASSERT_NO_FATAL_FAILURE(writeScript(script,
        "[{'action': 'CheckIfAllSoundfilePathsAreValid'},"
        " {'action': 'ProcessSoundfile', 'sourceSoundfile': '" + phrase + "', 'destinationSoundfile': '" + out("a")
            + "'},"
            " {'action': 'ProcessSoundfile', 'sourceSoundfile': '" + missing + "', 'destinationSoundfile': '"
            + out("b") + "'}]"));
    ASSERT_NO_FATAL_FAILURE(openScript(script));
    // The alert "There are invalid Soundfiles. See Logfile for Details!"
    // ("Checking Soundfiles"); its "Quit" ends the program.
    ASSERT_FALSE(findWindow("^Checking Soundfiles$").empty()) << started.program->getOutput();
    ShownProgram::pressReturnWhileShown("^Checking Soundfiles$");
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    EXPECT_NE(bytesOf(started.folders.pathOf("check.log")).find("Sound File " + missing + " cannot be opened!"),
        std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(started.folders.pathOf("out")));
}

namespace {

// The frame as large as the screen, for the wide "Formant Mapping" window.
constexpr int32_t kLargeFrameWidth = 1920;
constexpr int32_t kLargeFrameHeight = 1080;
// The lower area of the first track's header in the arrangement window
// (rows 80 high from y 88): a double click there opens the track's note
// editor.
constexpr int32_t kFirstHeader[] = { 31, 150 };

// The grey of the plots' axes and of the wave view's middle lines (0.5),
// and of the wave view's margin before time 0 (0.7).
bool isGrey(uint32_t pixel, int level)
{
    const int channels[] = { int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF) };
    return std::all_of(std::begin(channels), std::end(channels), [level](int c) { return std::abs(c - level) <= 1; });
}
bool isMidGrey(uint32_t pixel) { return isGrey(pixel, 128); }
bool isMarginGrey(uint32_t pixel) { return isGrey(pixel, 179); }
bool isWhite(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0xFFFFFF; }

// How many pixels of mid grey follow from (x, y) to the right, or upwards.
int32_t greyRunRight(PlatformSurface& picture, int32_t x, int32_t y)
{
    int32_t run = 0;
    while (x + run < picture.getWidth() && isMidGrey(picture.getPixel(x + run, y)))
        ++run;
    return run;
}
int32_t greyRunUp(PlatformSurface& picture, int32_t x, int32_t y)
{
    int32_t run = 0;
    while (y - run >= 0 && isMidGrey(picture.getPixel(x, y - run)))
        ++run;
    return run;
}

struct Pixel {
    int32_t x = -1;
    int32_t y = -1;
};

// The origin of the formant curve's plot: where its x axis (530 pixels of
// mid grey to the right) meets its y axis (530 upwards). The curve and the
// start point's red dot cover the origin itself: the axes are found a few
// pixels away from it. None: x -1.
Pixel formantPlotOrigin(PlatformSurface& picture)
{
    for (int32_t y = 530; y < picture.getHeight(); ++y) {
        for (int32_t x = 0; x + 500 < picture.getWidth(); ++x) {
            const int32_t run = greyRunRight(picture, x, y);
            if (run >= 500) {
                for (int32_t origin = std::max(0, x - 6); origin <= x; ++origin)
                    if (greyRunUp(picture, origin, y - 6) >= 500)
                        return { origin, y };
            }
            x += run;
        }
    }
    return {};
}

// The plotted table of the wide view, its origin 600 pixels right of the
// curve plot's, one pixel a bin, over the grey diagonal of the identity: for
// a bin, the topmost row of its column where the table's line shows off
// that diagonal (a pixel darker than 200, rows next to the diagonal's left
// out), or -1 while the line lies on the diagonal.
int32_t tableRowOffDiagonal(PlatformSurface& picture, Pixel origin, int32_t bin)
{
    const int32_t x = origin.x + 600 + bin;
    const int32_t diagonal = origin.y - bin;
    for (int32_t y = origin.y - 520; y <= origin.y - 2; ++y) {
        const uint32_t pixel = picture.getPixel(x, y);
        const int darkest = std::min({ int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF) });
        if (std::abs(y - diagonal) > 1 && darkest < 200)
            return y;
    }
    return -1;
}

// What the "Wave View" window's drawing shows in the frame's picture: its
// visible area, found from the grey line through the middle of it, which
// spans its height (the envelopes cross it).
struct ShownWaveView {
    int32_t left = -1;    // the first column of the visible area
    int32_t right = -1;   // one past its last
    int32_t top = -1;
    int32_t bottom = -1;  // one past its last row
    int32_t middle = -1;  // the column of the middle line
};

ShownWaveView shownWaveView(PlatformSurface& picture)
{
    ShownWaveView shown;
    for (int32_t x = 0; x < picture.getWidth() && shown.middle < 0; ++x) {
        int32_t count = 0, bottom = -1;
        for (int32_t y = 0; y < picture.getHeight(); ++y) {
            if (isMidGrey(picture.getPixel(x, y))) {
                ++count;
                bottom = y + 1;
            }
        }
        if (count >= 300) {
            shown.middle = x;
            shown.bottom = bottom;
        }
    }
    if (shown.middle < 0)
        return shown;
    // Along its last rows the drawing is white or margin grey to its edges;
    // up its first column white or grey, crossed by the middle line and an
    // envelope.
    const int32_t row = shown.bottom - 2;
    auto background = [&](int32_t x, int32_t y) {
        const uint32_t pixel = picture.getPixel(x, y);
        return isWhite(pixel) || isMarginGrey(pixel);
    };
    shown.left = shown.middle;
    while (shown.left > 0 && background(shown.left - 1, row))
        --shown.left;
    shown.right = shown.middle + 1;
    while (shown.right < picture.getWidth() && background(shown.right, row))
        ++shown.right;
    shown.top = row;
    while (shown.top > 0) {
        const uint32_t pixel = picture.getPixel(shown.left, shown.top - 1);
        const int darkest = std::min({ int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF) });
        if (!background(shown.left, shown.top - 1) && !isMidGrey(pixel) && darkest >= 100)
            break;
        --shown.top;
    }
    return shown;
}

// The column of time 0: the first one after the margin grey, along the
// visible area's last rows (white, or the middle line's grey when time 0
// lies in the middle).
int32_t timeZeroColumn(PlatformSurface& picture, const ShownWaveView& shown)
{
    for (int32_t x = shown.left; x < shown.right; ++x)
        if (!isMarginGrey(picture.getPixel(x, shown.bottom - 2)))
            return x;
    return -1;
}

struct ClickLine {
    int64_t sample = -1;
    double seconds = 0;
};

// The sample index and the source time of a click's log line "  pos: %d  %f ...".
ClickLine clickLineOf(const std::string& line)
{
    ClickLine click;
    long long sample = 0;
    if (std::sscanf(line.c_str(), "  pos: %lld  %lf", &sample, &click.seconds) == 2)
        click.sample = sample;
    return click;
}

class SonavireDeveloperWindowsProgramTest : public SonavireScriptingProgramTest {
protected:
    // The demo bank registered before the editor starts; its "Demo
    // Song.sar" taken out of the bank's archive with gnfa.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(registerDemoBank(started));
        SonavireScriptingProgramTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::string output;
        ASSERT_EQ(runTool({ GN_GNFA_PROGRAM, "extract", GN_DEMO_SOUNDBANK, started.folders.pathOf("bank"),
                      "/Arrangements/Demo Song.sar" },
                      &output),
            0)
            << output;
        song = started.folders.pathOf("bank/Demo Song.sar");
        ASSERT_TRUE(std::filesystem::exists(song)) << output;
    }

    // The song opened with File > Open (the frame first made as large as
    // the screen when `largeFrame`); a double click on the lower area of
    // the first track's header opens its note editor, whose melody the
    // wave view then shows.
    void openSongInNoteEditor(bool largeFrame)
    {
        if (largeFrame)
            ASSERT_EQ(ShownProgram::xdotool({ "windowsize", "--sync", started.frame, std::to_string(kLargeFrameWidth),
                          std::to_string(kLargeFrameHeight) }),
                0);
        const std::shared_ptr<PlatformSurface> empty = started.capture("empty.png");
        ASSERT_TRUE(empty);
        const PixelArea whole { 0, 0, empty->getWidth(), empty->getHeight() };
        ASSERT_NO_FATAL_FAILURE(OpenedDemoPhrase::openWithFileMenu(started, song));
        EXPECT_TRUE(ShownProgram::waitUntilNoWindowShows("^Open$", kWindowWaitMilliseconds))
            << started.program->getOutput();
        const std::shared_ptr<PlatformSurface> arranged = started.captureUntilChanged("arranged.png", whole, *empty);
        ASSERT_TRUE(arranged && pixelsOf(*arranged, whole) != pixelsOf(*empty, whole)) << started.program->getOutput();
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(kFirstHeader[0]),
                      std::to_string(kFirstHeader[1]), "click", "--repeat", "2", "--delay", "80", "1" }),
            0);
        const std::shared_ptr<PlatformSurface> edited = started.captureUntilChanged("edited.png", whole, *arranged);
        ASSERT_TRUE(edited && pixelsOf(*edited, whole) != pixelsOf(*arranged, whole)) << started.program->getOutput();
    }

    void runScript(const std::string& actions)
    {
        const std::string script = started.folders.pathOf("windows.xml");
        std::filesystem::remove(script);
        ASSERT_NO_FATAL_FAILURE(writeScript(script, actions));
        ASSERT_NO_FATAL_FAILURE(openScript(script));
    }

    // Pictures of the frame until `found` answers true of one (at most
    // 50); that one, or null.
    template <typename Found>
    std::shared_ptr<PlatformSurface> shownWhen(const char* name, Found found)
    {
        for (int attempt = 0; attempt < 50; ++attempt)
            if (std::shared_ptr<PlatformSurface> shown = started.capture(name); shown && found(*shown))
                return shown;
        return nullptr;
    }

    // SIGTERM ends the editor; the song is unchanged, so nothing asks.
    void end()
    {
        ASSERT_TRUE(started.program->sendSignal(SIGTERM));
        EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
    }

    std::string song;
};

} // namespace

// The developer windows come up from a script as from their menu items,
// over the demo song with its first track in the note editor: "Test" as a
// window of its own; "Bezier", "Formant Mapping" and "Wave View" inside the
// frame, the last one shown in front; scripts of one action then bring
// "Formant Mapping" and "Bezier" to the front (golden pictures, checked by
// eye).
TEST_F(SonavireDeveloperWindowsProgramTest, AScriptOfTheDeveloperShowActionsOpensTheirWindows)
{
    ASSERT_NO_FATAL_FAILURE(openSongInNoteEditor(false));
    ASSERT_NO_FATAL_FAILURE(runScript("[{'action': 'SVShowBezierViewAction'}, {'action': 'SVShowTestParamPanelAction'},"
                                      " {'action': 'SVShowFormantMappingAction'}, {'action': 'SVShowWaveViewAction'}]"));
    const std::string panel = findWindow("^Test$");
    ASSERT_FALSE(panel.empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireDeveloperWindows"), "") << started.program->getOutput();
    // The panel's own X11 window comes up behind the frame, which the
    // script's chooser left in front: raised, it reads back whole.
    ASSERT_EQ(ShownProgram::xdotool({ "windowraise", panel }), 0);
    EXPECT_EQ(started.captureUntilShowing("SonavireDeveloperTestPanel", panel), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(runScript("[{'action': 'SVShowFormantMappingAction'}]"));
    EXPECT_EQ(started.captureUntilShowing("SonavireDeveloperFormantMapping"), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(runScript("[{'action': 'SVShowBezierViewAction'}]"));
    EXPECT_EQ(started.captureUntilShowing("SonavireDeveloperBezier"), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(end());
}

// In the "Wave View" window, which opens on time 0 at 1600 pixels a second,
// a click logs the sample its x gives at that scale (the first note plays
// the scale's file from its start at the song's start); after a horizontal
// zoom-out (the centre, time 0, kept) a click where the same time now lies
// logs the same sample within one pixel's worth of samples.
TEST_F(SonavireDeveloperWindowsProgramTest, AWaveViewClickWritesTheSampleUnderItAtEitherScale)
{
    std::string rateText;
    ASSERT_EQ(runTool({ "/usr/bin/soxi", "-r", std::string(GN_DEMO_STAGE) + kPhrase }, &rateText), 0) << rateText;
    const double rate = std::stod(rateText);
    ASSERT_NO_FATAL_FAILURE(openSongInNoteEditor(false));
    ASSERT_NO_FATAL_FAILURE(runScript("[{'action': 'SVShowWaveViewAction'}]"));
    ShownWaveView view;
    const std::shared_ptr<PlatformSurface> opened = shownWhen("wave.png", [&](PlatformSurface& picture) {
        view = shownWaveView(picture);
        return view.left >= 0 && timeZeroColumn(picture, view) == view.left;
    });
    ASSERT_TRUE(opened) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireDeveloperWaveView"), "") << started.program->getOutput();

    // A quarter of a second in: 400 pixels right of time 0.
    constexpr int32_t kOffset = 400;
    const int32_t y = (view.top + view.bottom) / 2 - 100;
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(view.left + kOffset),
                  std::to_string(y), "click", "1" }),
        0);
    const ClickLine first = clickLineOf(started.program->readLineContaining("  pos: "));
    ASSERT_GE(first.sample, 0) << started.program->getOutput();
    const double pixelSamples = rate / 1600;
    EXPECT_NEAR(static_cast<double>(first.sample), kOffset * pixelSamples, pixelSamples);
    EXPECT_EQ(first.sample, static_cast<int64_t>(first.seconds * rate));

    // The horizontal zoom-out button, the second of the two below the
    // vertical scroller's right end, under the visible area's right edge.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(view.right - 8),
                  std::to_string(view.bottom + 9), "click", "1" }),
        0);
    int32_t zero = -1;
    ASSERT_TRUE(shownWhen("zoomed.png", [&](PlatformSurface& picture) {
        zero = timeZeroColumn(picture, view);
        return zero > view.left;
    })) << started.program->getOutput();
    const double scale = 1600 * 0.707107;
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame,
                  std::to_string(zero + static_cast<int32_t>(std::lround(kOffset / 1600.0 * scale))), std::to_string(y),
                  "click", "1" }),
        0);
    const ClickLine second = clickLineOf(started.program->readLineContaining("  pos: "));
    ASSERT_GE(second.sample, 0) << started.program->getOutput();
    RecordProperty("firstSample", std::to_string(first.sample));
    RecordProperty("secondSample", std::to_string(second.sample));
    EXPECT_LE(std::abs(second.sample - first.sample), std::lround(rate / scale));
    ASSERT_NO_FATAL_FAILURE(end());
}

// "Formant Mapping", wide: the curve's joint at 2500 Hz, in the middle of
// its plot, dragged an octave (70 pixels) up with the mouse raises the
// plotted table between the curve's start and the next joint (10 kHz); the
// bins below the curve's start and above that joint stay (golden pictures
// before and after, checked by eye).
TEST_F(SonavireDeveloperWindowsProgramTest, DraggingTheFormantCurvesMiddleJointUpAnOctaveRaisesTheTable)
{
    ASSERT_NO_FATAL_FAILURE(openSongInNoteEditor(true));
    ASSERT_NO_FATAL_FAILURE(runScript("[{'action': 'SVShowFormantMappingAction'}]"));
    Pixel origin;
    ASSERT_TRUE(shownWhen("formant.png", [&](PlatformSurface& picture) {
        origin = formantPlotOrigin(picture);
        return origin.x >= 0;
    })) << started.program->getOutput();
    // The wide view's switch: at (580, 30) of the window's content, where
    // the view (at 2, 62) has the plot's origin at (50, 550).
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, std::to_string(origin.x + 535),
                  std::to_string(origin.y - 572), "click", "1" }),
        0);
    const std::shared_ptr<PlatformSurface> wide = shownWhen("wide.png", [&](PlatformSurface& picture) {
        return greyRunRight(picture, origin.x + 606, origin.y) >= 500;
    });
    ASSERT_TRUE(wide) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireFormantMappingWide"), "") << started.program->getOutput();
    // The table starts as the identity: its line lies on the diagonal.
    for (int32_t bin = 1; bin < 512; ++bin)
        ASSERT_EQ(tableRowOffDiagonal(*wide, origin, bin), -1) << bin;

    // The joint at 2500 Hz (9907.6 cents) lies 297.9 pixels right of the
    // origin and as many up; the drag takes it 70 pixels higher in steps.
    const int32_t jointX = origin.x + 298;
    const int32_t jointY = origin.y - 298;
    std::vector<std::string> drag { "mousemove", "--window", started.frame, std::to_string(jointX),
        std::to_string(jointY), "mousedown", "1" };
    for (int32_t up = 10; up <= 70; up += 10)
        drag.insert(drag.end(), { "sleep", "0.05", "mousemove", "--window", started.frame, std::to_string(jointX),
                                    std::to_string(jointY - up) });
    drag.insert(drag.end(), { "sleep", "0.2", "mouseup", "1" });
    ASSERT_EQ(ShownProgram::xdotool(drag), 0);
    // Bin 58 (2500 Hz) then maps an octave up, to 116.
    const std::shared_ptr<PlatformSurface> raised = shownWhen("raised.png", [&](PlatformSurface& picture) {
        const int32_t row = tableRowOffDiagonal(picture, origin, 58);
        return row >= 0 && row <= origin.y - 110;
    });
    ASSERT_TRUE(raised) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireFormantMappingRaised"), "") << started.program->getOutput();
    for (int32_t bin = 1; bin < 512; ++bin) {
        SCOPED_TRACE(bin);
        const int32_t row = tableRowOffDiagonal(*raised, origin, bin);
        // The joint takes its neighbouring control points along: the table
        // rises from the curve's start (bin 4) to the next joint (10 kHz,
        // bin 232), by more than a pixel from 1000 Hz (bin 24) to 8.6 kHz
        // (bin 200); elsewhere it stays the identity.
        if (bin >= 24 && bin <= 200) {
            EXPECT_GE(row, 0);
            EXPECT_LT(row, origin.y - bin - 1);
        } else if (bin < 4 || bin > 233) {
            EXPECT_EQ(row, -1);
        }
    }
    ASSERT_NO_FATAL_FAILURE(end());
}
