// The editor's Melody Manager as a user meets it under a virtual X server,
// on a fresh profile whose browser is rooted at a library folder: the demo
// soundbank's phrases taken out of the bank with gnfa (the two voices of
// its duet folder without their definitions) and the bank itself. The
// roots and the rows grown by their overviews are pictured (goldens,
// looked at). The previews are rendered on the render clock
// (GN_AUDIO_RENDER) and measured with aubio against the bank's truth
// tables: a play button plays its phrase, of 120 bpm and of 100 bpm, with
// every onset within a buffer and every pitch within 5 cents, and a second
// press silences it within 0.2 s; "Loop" plays it twice; "Folder" goes on
// to the folder's next phrase and the selection follows; the bank opens as
// a folder whose "Demo Song.sar" previews both of its tracks. "Batch
// Detection" over the duet folder writes its two definitions.
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVSoundbank.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "tests/Orvo/support/OpenedDemoPhrase.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ShownProgram.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The window's controls, in its own coordinates: the action menu, the
// overview pop-up ("Hide Overview", "Waveform", ...), the play-mode pop-up
// ("Once", "Loop", "Folder").
constexpr const char* kActionMenu[] = { "60", "19" };
constexpr const char* kShowPopUp[] = { "420", "19" };
constexpr const char* kPlayPopUp[] = { "589", "19" };
// "Batch Detection", the action menu's fifth item (items 17 high).
constexpr const char* kBatchDetectionItemY = "76";

// The browser's columns (the root list 120 wide and the split view's
// divider before them): the first from x 141, 150 wide; the second from
// 291; the third from 441. In a column, a row's play button is 16 right of
// its left edge, its title some 40; the rows start at y 41.
constexpr int kFirstColumnX = 141;
constexpr int kSecondColumnX = 291;
constexpr int kThirdColumnX = 441;
constexpr int kPlayButtonX = 16;
constexpr int kTitleX = 40;
constexpr int kFirstRowTop = 41;
// The path column of the Sound Libraries panel's list.
constexpr PixelArea kLibraryPathColumn { 385, 12, 612, 31 };
// The rows' height without overviews.
constexpr int kRowHeight = 20;

// Rows of the Melodic folder, whose phrases list as "A Minor Arpeggio.wav",
// "A4 B4 Trill.wav", "A4 Vibrato.wav", "C Major Scale.wav", "C4 G4
// Glide.wav", "Voice 120 Hz.wav".
constexpr int kArpeggioRow = 0;
constexpr int kScaleRow = 3;

// The duet folder, whose two voices come without definitions.
constexpr const char* kDuetFolder = "Section Duet";
constexpr const char* kDuetVoices[] = { "Lower Voice.wav", "Upper Voice.wav" };

// The render measured against the truth tables, after the render-clock
// script. Arguments: the render, the truth file, then checks, each a word
// followed by its arguments; the monotonic times are those just before a
// press of a play button. Each press is tied to the program's start or
// stop of the file player (the render device's key list lists them under
// the preview key, 128), however late the window system handed the press
// over.
//   phrase PATH PRESSED PASSES: the phrase plays PASSES times from the
//     press, its passes one after the other; each onset of the truth
//     table is heard (aubio) within a buffer of where it belongs, and each
//     note's pitch within 5 cents.
//   silence PRESSED: the sound stops within 0.2 s of the program's stop.
//   next PATH NEXT PRESSED: PATH plays from the press and NEXT follows it
//     at its end without a gap (its first note's pitch within 5 cents).
//   song PRESSED: the scale's first note (C4) and the arpeggio's (A3) sound
//     together from the press.
// Prints the figures measured and exits 1 with the reasons of a failed
// check.
constexpr const char* kPreviewScript = R"(
import json, aubio
truth = json.load(open(sys.argv[2]))['phrases']
failures = []
def phrase_of(path):
    return next(one for one in truth if one['path'] == path)
def preview_keys(kind):
    keys = []
    try:
        lines = open(wave + '.keys').read().split('\n')
    except OSError:
        lines = []
    for line in lines:
        fields = line.split()
        if len(fields) == 4 and fields[0] == '128' and fields[1] == kind:
            keys.append((float(fields[2]), float(fields[3])))
    return keys
def taken(pressed, kind):
    """(after, before): when the program started ('on') or stopped ('off')
    the file player for the press made after `pressed`."""
    for after, before in sorted(preview_keys(kind)):
        if before >= pressed:
            print('preview', kind, 'taken %.1f ms after the press' % ((after - pressed) * 1000.0))
            # A loaded machine can hold the interface thread back for
            # seconds; a later line belongs to another press.
            if after - pressed > 10.0:
                failures.append('the program took the press %.2f s late' % (after - pressed))
            return max(after, pressed), before
    failures.append('the file player did not turn %s after the press at %f' % (kind, pressed))
    return None
sounding = numpy.abs(mono) > 1e-4
def first_sound(after):
    start = max(int(after), 0)
    found = numpy.nonzero(sounding[start:])[0]
    return start + int(found[0]) if len(found) else None
def onsets_between(begin, end):
    detector = aubio.onset('hfc', 1024, 64, rate)
    detector.set_minioi_s(0.05)
    detector.set_silence(-60.0)
    heard = []
    begin = max(int(begin), 0)
    for at in range(begin, min(int(end), len(mono)) - 64, 64):
        if detector(mono[at:at + 64]):
            heard.append(begin + detector.get_last())
    return numpy.array(heard)
def pitches_between(begin, end):
    """(frame at which each hop's window ends, MIDI pitch) over the span."""
    window, hop = 2048, 256
    detector = aubio.pitch('yin', window, hop, rate)
    detector.set_unit('midi')
    detector.set_tolerance(0.15)
    ends, pitches = [], []
    begin = max(int(begin), 0)
    for at in range(begin, min(int(end), len(mono)) - hop, hop):
        pitches.append(float(detector(mono[at:at + hop])[0]))
        ends.append(at + hop)
    return numpy.array(ends), numpy.array(pitches), window
def note_cents(ends, pitches, window, start, stop, midi):
    inside = (ends - window >= start) & (ends <= stop)
    if not inside.any():
        return None
    return (numpy.median(pitches[inside]) - midi) * 100.0
def check_phrase(path, pressed, passes):
    one = phrase_of(path)
    keys = taken(pressed, 'on')
    if not keys:
        return
    start = first_sound(frame_at(keys[0]) - buffer)
    if start is None:
        failures.append(path + ': silent after the press'); return
    late = (start - frame_at(keys[1])) / buffer
    print(path, 'sounds', round(late, 2), 'buffers after the start was queued')
    if late > 3:
        failures.append('%s starts %.1f buffers after the start was queued' % (path, late))
    length = one['frames'] / one['rate']
    expected = []
    for turn in range(passes):
        for note in one['notes']:
            expected.append((start + (turn * length + note['onset'] - one['notes'][0]['onset']) * rate, note))
    heard = onsets_between(start - 2048, start + passes * length * rate + 0.1 * rate)
    misses = []
    for at, note in expected:
        nearest = heard[numpy.argmin(numpy.abs(heard - at))] if len(heard) else None
        misses.append(None if nearest is None else (nearest - at))
    found = [miss for miss in misses if miss is not None and abs(miss) < 0.03 * rate]
    if len(found) != len(expected):
        failures.append('%s: %d of %d onsets heard near their places' % (path, len(found), len(expected)))
        return
    # The detector marks every onset alike a little off the sound's start:
    # each onset is judged against where the others put it.
    bias = numpy.median(found)
    worst = max(abs(miss - bias) for miss in found)
    print(path, 'onsets: detector offset %.1f frames, worst %.1f frames (a buffer is %d)' % (bias, worst, buffer))
    if worst > buffer:
        failures.append('%s: an onset lies %.0f frames from its place' % (path, worst))
    ends, pitches, window = pitches_between(start, start + passes * length * rate)
    cents = []
    for turn in range(passes):
        for note in one['notes']:
            on = start + (turn * length + note['onset'] - one['notes'][0]['onset'] + 0.04) * rate
            off = start + (turn * length + note['offset'] - one['notes'][0]['onset'] - 0.03) * rate
            heard_cents = note_cents(ends, pitches, window, on, off, note['midi'] + note['cents'] / 100.0)
            if heard_cents is None:
                failures.append('%s: no pitch heard in the note at %.2f s' % (path, note['onset'])); continue
            cents.append(abs(heard_cents))
    if cents:
        print(path, 'worst cents %.2f over %d notes' % (max(cents), len(cents)))
        if max(cents) > 5:
            failures.append('%s: a note is %.1f cents off' % (path, max(cents)))
    if passes > 1:
        tail = first_sound(start + passes * length * rate + 0.05 * rate)
        print(path, 'after', passes, 'passes:', 'silent' if tail is None else 'sounding at %.2f s' % ((tail - start) / rate))
def check_silence(pressed):
    keys = taken(pressed, 'off')
    if not keys:
        return
    stopped = int(frame_at(keys[1]))
    heard = numpy.nonzero(sounding[stopped:stopped + int(1.0 * rate)])[0]
    last = heard[-1] / rate if len(heard) else 0.0
    print('sound ends %.3f s after the stop was queued' % last)
    if last > 0.2:
        failures.append('sound %.3f s after the stop' % last)
def check_next(path, following, pressed):
    one, two = phrase_of(path), phrase_of(following)
    keys = taken(pressed, 'on')
    if not keys:
        return
    start = first_sound(frame_at(keys[0]) - buffer)
    if start is None:
        failures.append(path + ': silent after the press'); return
    length = one['frames'] / one['rate']
    begin = start + (length - one['notes'][0]['onset']) * rate
    note = two['notes'][0]
    ends, pitches, window = pitches_between(begin - 0.2 * rate, begin + note['offset'] * rate)
    heard_cents = note_cents(ends, pitches, window, begin + (note['onset'] + 0.05) * rate,
        begin + (note['offset'] - 0.05) * rate, note['midi'] + note['cents'] / 100.0)
    print(following, 'after', path, ':', heard_cents, 'cents')
    if heard_cents is None or abs(heard_cents) > 5:
        failures.append('%s does not follow %s at its end (%s cents)' % (following, path, heard_cents))
def check_song(pressed):
    heard_start = first_sound(frame_at(pressed))
    if heard_start is None:
        failures.append('the song is silent'); return
    span = mono[heard_start + int(0.05 * rate):heard_start + int(0.25 * rate)]
    spectrum = numpy.abs(numpy.fft.rfft(span * numpy.hanning(len(span))))
    hertz = numpy.fft.rfftfreq(len(span), 1.0 / rate)
    top = spectrum.max()
    for name, midi in (('the scale', 60), ('the arpeggio', 57)):
        f = 440.0 * 2 ** ((midi - 69) / 12.0)
        near = spectrum[(hertz > f * 0.985) & (hertz < f * 1.015)].max()
        level = 20 * numpy.log10(near / top)
        print('song:', name, '%.1f Hz at %.1f dB of the loudest' % (f, level))
        if level < -20:
            failures.append('the song does not sound ' + name)
arguments = sys.argv[3:]
while arguments:
    word = arguments.pop(0)
    if word == 'phrase':
        check_phrase(arguments[0], float(arguments[1]), int(arguments[2])); arguments = arguments[3:]
    elif word == 'silence':
        check_silence(float(arguments[0])); arguments = arguments[1:]
    elif word == 'next':
        check_next(arguments[0], arguments[1], float(arguments[2])); arguments = arguments[3:]
    elif word == 'song':
        check_song(float(arguments[0])); arguments = arguments[1:]
    else:
        failures.append('unknown check ' + word); break
for failure in failures:
    print('FAILED:', failure)
sys.exit(1 if failures else 0)
)";

// Waits (at most `seconds`) until the file exists and holds something.
bool waitForFile(const std::string& path, int seconds)
{
    for (int attempt = 0; attempt < seconds * 20; ++attempt) {
        std::error_code error;
        if (fs::file_size(path, error) > 0 && !error)
            return true;
        usleep(50000);
    }
    return false;
}

} // namespace

// The editor on its own virtual X server with the fake devices and the
// render clock, the library folder made and the Melody Manager's settings
// stored before it starts.
class SonavireMelodyManagerProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        render = started.folders.pathOf("out.wav");
        library = started.folders.pathOf("Library");
        bank = library + "/Demo Basics.tessel";
        std::string output;
        ASSERT_EQ(runTool({ GN_GNFA_PROGRAM, "extract", GN_DEMO_SOUNDBANK, library }, &output), 0) << output;
        ASSERT_TRUE(fs::exists(library + "/Melodic/C Major Scale.wav.svd")) << output;
        fs::copy_file(GN_DEMO_SOUNDBANK, bank);
        for (const char* voice : kDuetVoices) {
            const fs::path definition = fs::path(library) / kDuetFolder / (std::string(voice) + ".svd");
            ASSERT_TRUE(fs::remove(definition)) << definition;
        }
    }

    // Stores the settings: the library as the one user root and the root
    // shown, the overviews shown or not, the selected path (when given),
    // and the bank in the soundbank catalogue.
    void storeSettings(const std::string& selected, bool overviews)
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNString* root = GNString::createWithCString(library.c_str());
        started.storePreference("SVFileBrowserUserPaths", GNList::createWithObjects(root), "Sonavire");
        started.storePreference("SVFileBrowserRootPath", root, "Sonavire");
        started.storePreference("SVFileBrowserShowsOverview", GNNumber::createWithBool(overviews), "Sonavire");
        if (!selected.empty())
            started.storePreference("SVFileBrowserSelectedPath", GNString::createWithCString(selected.c_str()),
                "Sonavire");
        SVSoundbank* registered
            = SVSoundbank::addSoundbankArchive(GNFilePath::createWithPosixPath(GNString::createWithCString(bank.c_str())));
        ASSERT_NE(registered, nullptr) << bank;
        started.storePreference("SVSoundbankPreferences", SVSoundbank::createCatalogueData(), "Sonavire");
        SVSoundbank::removeSoundbank(registered);
    }

    // Starts the editor rendering into `render` and opens the Melody
    // Manager with its key from the frame.
    void startAndOpenManager()
    {
        rendering = std::make_unique<ScopedEnvironment>(
            std::initializer_list<std::pair<const char*, const char*>> { { "GN_AUDIO_RENDER", render.c_str() } });
        ASSERT_NO_FATAL_FAILURE(started.start(GN_SONAVIRE_PROGRAM));
        ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+shift+b" }), 0);
        manager = findWindow("^Melody Manager$");
        ASSERT_FALSE(manager.empty()) << started.program->getOutput();
    }

    // A click at (x, y) of the Melody Manager; the monotonic time just
    // before it.
    double clickManager(int x, int y)
    {
        const double before = monotonicNow();
        EXPECT_EQ(ShownProgram::xdotool({ "mousemove", "--window", manager, std::to_string(x), std::to_string(y),
                      "click", "1" }),
            0);
        return before;
    }

    // The play button of the row of the column at x; the time before the
    // press.
    double pressPlayButton(int columnX, int row)
    {
        return clickManager(columnX + kPlayButtonX, kFirstRowTop + row * kRowHeight + 9);
    }

    // The pop-up's item `steps` below its first, chosen with the keys.
    void chooseFromPopUp(const char* const popUp[2], int steps)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", manager, popUp[0], popUp[1], "click", "1" }), 0);
        ASSERT_FALSE(shownMenuWindow().empty()) << started.program->getOutput();
        for (int step = 0; step < steps; ++step)
            ASSERT_EQ(ShownProgram::xdotool({ "key", "Down" }), 0);
        ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
        ShownProgram::waitUntilNoMenuShows();
    }

    // Ends the program with SIGTERM, which completes the render, and runs
    // the checks over it.
    void quitAndMeasure(const std::vector<std::string>& checks)
    {
        ASSERT_TRUE(started.program->sendSignal(SIGTERM));
        EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
        std::vector<std::string> arguments { "/usr/bin/python3", "-c",
            std::string(kRenderClockScript) + kPreviewScript, render, GN_DEMO_TRUTH };
        arguments.insert(arguments.end(), checks.begin(), checks.end());
        std::string output;
        const int result = runTool(arguments, &output);
        testing::Test::RecordProperty("measured", trimmed(output));
        std::printf("%s", output.c_str());
        EXPECT_EQ(result, 0) << output << started.program->getOutput();
    }

    // What the editor stored under the key in its preferences file once it
    // ended; "-" when no text is stored there.
    std::string storedText(const char* key)
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        // The file holds the audio plug-in list and the detection sets too:
        // their classes must be known for the file to be read.
        GNAudioDevice::registerAudioClasses();
        SVDetectSoundfileParameters::classDescription();
        GNPreferences::allowStoredClassname("SVDetectSoundfileParameters");
        GNOwned<GNPreferences> stored = ShownProgram::readStoredPreferences("Sonavire");
        auto* value = dynamic_cast<GNString*>(stored->getObjectForKey(GNString::createWithCString(key)));
        return value ? value->getUTF8String() : "-";
    }

    std::string melodic(const char* name) const { return library + "/Melodic/" + name; }

    ScopedEnvironment environment { { "GN_AUDIO_DRIVER", "fake" }, { "GN_AUDIO_OUTPUT", "fake" },
        { "GN_MIDI", "loopback" }, { "GN_FFT_PLANNING_SECONDS", "0" }, { "VST_PATH", "/tmp" } };
    ShownProgram started;
    std::unique_ptr<ScopedEnvironment> rendering;
    std::string render;
    std::string library;
    std::string bank;
    std::string manager;
};

// The stored user root is shown after the system roots, the library's
// folders in the browser down to the selected scale; "Waveform" chosen in
// the Show pop-up grows the Melodic folder's rows by their overviews, which
// show the phrases' waveforms.
TEST_F(SonavireMelodyManagerProgramTest, ShowsTheRootsAndGrowsTheRowsByTheirOverviews)
{
    ASSERT_NO_FATAL_FAILURE(storeSettings(melodic("C Major Scale.wav"), false));
    ASSERT_NO_FATAL_FAILURE(startAndOpenManager());
    // The pictures are taken once the window had time to settle: the
    // first one taken is the golden when goldens are written anew.
    usleep(1000000);
    EXPECT_EQ(started.captureUntilShowing("MelodyManagerRoots", manager), "") << started.program->getOutput();
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(kShowPopUp, 1));
    // The rows grow in an animation, and the overviews' images load from
    // a timer.
    usleep(2000000);
    EXPECT_EQ(started.captureUntilShowing("MelodyManagerOverviews", manager), "") << started.program->getOutput();
    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}

// The play buttons of the scale (120 bpm) and of the arpeggio (100 bpm):
// each plays its phrase once, as its truth table holds it; a second press
// on the playing arpeggio silences it.
TEST_F(SonavireMelodyManagerProgramTest, APlayButtonPlaysThePhraseAndASecondPressSilencesIt)
{
    ASSERT_NO_FATAL_FAILURE(storeSettings(melodic("C Major Scale.wav"), false));
    ASSERT_NO_FATAL_FAILURE(startAndOpenManager());
    const double scale = pressPlayButton(kSecondColumnX, kScaleRow);
    usleep(5000000);
    const double arpeggio = pressPlayButton(kSecondColumnX, kArpeggioRow);
    usleep(4500000);
    // Once more, and a second press while it plays.
    pressPlayButton(kSecondColumnX, kArpeggioRow);
    usleep(1500000);
    const double stop = pressPlayButton(kSecondColumnX, kArpeggioRow);
    usleep(1000000);
    quitAndMeasure({ "phrase", "/Melodic/C Major Scale.wav", std::to_string(scale), "1", "phrase",
        "/Melodic/A Minor Arpeggio.wav", std::to_string(arpeggio), "1", "silence", std::to_string(stop) });
}

// "Loop" plays the arpeggio over and over: twice in its first 6.6 s.
TEST_F(SonavireMelodyManagerProgramTest, LoopPlaysThePhraseAgain)
{
    ASSERT_NO_FATAL_FAILURE(storeSettings(melodic("A Minor Arpeggio.wav"), false));
    ASSERT_NO_FATAL_FAILURE(startAndOpenManager());
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(kPlayPopUp, 1));
    const double pressed = pressPlayButton(kSecondColumnX, kArpeggioRow);
    usleep(7500000);
    const double stop = pressPlayButton(kSecondColumnX, kArpeggioRow);
    usleep(1000000);
    quitAndMeasure({ "phrase", "/Melodic/A Minor Arpeggio.wav", std::to_string(pressed), "2", "silence",
        std::to_string(stop) });
}

// "Folder" goes on from the scale to the next phrase of the folder, the
// glide, and then to the last, the voice, where it stops; the browser's
// selection follows them: the selected path stored at the quit is the
// voice's.
TEST_F(SonavireMelodyManagerProgramTest, FolderGoesOnToTheNextPhrasesAndTheSelectionFollows)
{
    ASSERT_NO_FATAL_FAILURE(storeSettings(melodic("C Major Scale.wav"), false));
    ASSERT_NO_FATAL_FAILURE(startAndOpenManager());
    ASSERT_NO_FATAL_FAILURE(chooseFromPopUp(kPlayPopUp, 2));
    const double pressed = pressPlayButton(kSecondColumnX, kScaleRow);
    // The scale (4 s), the glide and the voice (2.7 s each).
    usleep(11000000);
    quitAndMeasure({ "next", "/Melodic/C Major Scale.wav", "/Melodic/C4 G4 Glide.wav", std::to_string(pressed) });
    EXPECT_EQ(storedText("SVFileBrowserSelectedPath"), melodic("Voice 120 Hz.wav"));
}

// The bank opens as a folder: its Arrangements folder shows "Demo
// Song.sar", whose play button previews the song's two tracks together. A
// double click on the bank's row then shows "Sound Libraries" with the
// bank selected: the click before it no longer hands its press up to the
// column, which followed the mouse again and swallowed the second press.
TEST_F(SonavireMelodyManagerProgramTest, TheBankOpensAsAFolderAndItsSongPreviewsBothTracks)
{
    ASSERT_NO_FATAL_FAILURE(storeSettings(bank, false));
    ASSERT_NO_FATAL_FAILURE(startAndOpenManager());
    // "Arrangements", the bank's first folder.
    clickManager(kSecondColumnX + kTitleX, kFirstRowTop + 9);
    usleep(1000000);
    EXPECT_EQ(started.captureUntilShowing("MelodyManagerBankSong", manager), "") << started.program->getOutput();
    const double pressed = pressPlayButton(kThirdColumnX, 0);
    usleep(3000000);

    // The bank, the library's second row.
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", manager, std::to_string(kFirstColumnX + kTitleX),
                  std::to_string(kFirstRowTop + kRowHeight + 9), "click", "--repeat", "2", "1" }),
        0);
    const std::string libraries = findWindow("^Sound Libraries$");
    EXPECT_FALSE(libraries.empty()) << started.program->getOutput();
    if (!libraries.empty()) {
        usleep(1000000);
        // The bank's path lies in the test's own folder.
        EXPECT_EQ(started.captureMaskedUntilShowing("SoundLibrariesBankSelected", { kLibraryPathColumn }, libraries),
            "")
            << started.program->getOutput();
    }
    quitAndMeasure({ "song", std::to_string(pressed) });
}

// "Batch Detection" on the duet folder, for the selected directory only,
// writes the definitions of its two voices.
TEST_F(SonavireMelodyManagerProgramTest, BatchDetectionWritesTheTwoMissingDefinitions)
{
    ASSERT_NO_FATAL_FAILURE(storeSettings(library + "/" + kDuetFolder, false));
    ASSERT_NO_FATAL_FAILURE(startAndOpenManager());
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", manager, kActionMenu[0], kActionMenu[1], "click",
                  "1" }),
        0);
    const std::string menu = shownMenuWindow();
    ASSERT_FALSE(menu.empty()) << started.program->getOutput();
    ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", kBatchDetectionItemY, "click", "1" }), 0);
    const std::string question = findWindow("^Detect Sound Files$");
    ASSERT_FALSE(question.empty()) << started.program->getOutput();
    // The question's default button, "Selected Directory only".
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", question }), 0);
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Return" }), 0);
    for (const char* voice : kDuetVoices) {
        const std::string definition = library + "/" + kDuetFolder + "/" + voice + ".svd";
        EXPECT_TRUE(waitForFile(definition, 120)) << definition << started.program->getOutput();
    }
    ASSERT_TRUE(started.program->sendSignal(SIGTERM));
    EXPECT_EQ(started.waitForQuit(), 0) << started.program->getOutput();
}
