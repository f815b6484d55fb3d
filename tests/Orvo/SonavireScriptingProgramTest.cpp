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
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    EXPECT_EQ(started.program->wait(60000), 0) << started.program->getOutput();
    EXPECT_NE(bytesOf(started.folders.pathOf("check.log")).find("Sound File " + missing + " cannot be opened!"),
        std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(started.folders.pathOf("out")));
}

// The developer windows come up from a script as from their menu items:
// "Test" as a window of its own, "Bezier", "Formant Mapping" and "Wave
// View" inside the frame (golden picture, checked by eye).
TEST_F(SonavireScriptingProgramTest, AScriptOfTheDeveloperShowActionsOpensTheirWindows)
{
    const std::string script = started.folders.pathOf("windows.xml");
    ASSERT_NO_FATAL_FAILURE(writeScript(script,
        "[{'action': 'SVShowBezierViewAction'}, {'action': 'SVShowTestParamPanelAction'},"
        " {'action': 'SVShowFormantMappingAction'}, {'action': 'SVShowWaveViewAction'}]"));
    ASSERT_NO_FATAL_FAILURE(openScript(script));
    EXPECT_FALSE(findWindow("^Test$").empty()) << started.program->getOutput();
    EXPECT_EQ(started.captureUntilShowing("SonavireDeveloperWindows"), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(quit());
}
