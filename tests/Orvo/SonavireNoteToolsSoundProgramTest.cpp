// The note editor's tools with the mouse in the editor program, each edit
// heard when Space plays the demo phrase "C Major Scale" (120 bpm, a note
// every half second) on the render clock (GN_AUDIO_RENDER). One program
// start takes the edits in turn, a pass played after each: the pitch tool
// (F2) with "Note" snap raises note 2 two semitones and Control-Z takes it
// back; the amplitude tool (F4) raises note 3; the time tool (F5) with the
// grid "1/16" moves note 4 later in whole snap steps; the separation tool
// (F6) splits note 1 with a double click and the pitch tool raises its
// second half a semitone; Delete silences note 3. aubio hears the pitches
// and onsets, python3-soundfile measures the levels.
#include "tests/Orvo/support/NoteEditorPicture.h"
#include "tests/Orvo/support/OpenedPhraseProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// After the render-clock script: the truth file, the phrase's path, the
// monotonic times just before each pass's Space press (comma-separated),
// then the checks. Each pass plays from the first note's start: the first
// sound after its press is that note's onset, and a note's times in a pass
// are its truth times from there. The checks, with times in seconds from
// the note's onset:
//   cents:pass:note:from:to:want   the median pitch aubio hears there is
//                                  `want` cents from the note's (± 5);
//   gain:pass:reference:note:from:to:want
//                                  the level there rose by `want` dB
//                                  against the reference pass (± 0.5);
//   onset:pass:reference:note:want the onset aubio hears nearest the
//                                  note's start came `want` seconds later
//                                  than in the reference pass (± 256
//                                  frames);
//   silent:pass:note:from:to:dB    the level there lies below dB.
// Prints each figure as a "name value" line; exits 1 when a check fails.
constexpr const char* kMeasureScript = R"(
import json, aubio
truth, path = sys.argv[2], sys.argv[3]
presses = [float(one) for one in sys.argv[4].split(',')]
checks = sys.argv[5:]
notes = next(one for one in json.load(open(truth))['phrases'] if one['path'] == path)['notes']
anchors = []
for index, press in enumerate(presses):
    after = int(frame_at(press))
    sounding = numpy.nonzero(numpy.abs(mono[after:]) > 1e-4)[0]
    if not len(sounding):
        print('silent after press', index + 1); sys.exit(1)
    anchors.append(after + int(sounding[0]))
def at(pass_, note, seconds):
    return anchors[pass_] + int((notes[note]['onset'] - notes[0]['onset'] + seconds) * rate)
def level(begin, end):
    return 20 * numpy.log10(numpy.sqrt(numpy.mean(mono[begin:end] ** 2)) + 1e-12)
def pitch_cents(pass_, note, start, end):
    # A window of 2048 frames, read only where it lies wholly inside.
    detector = aubio.pitch('yinfft', 2048, 256, rate); detector.set_unit('midi')
    begin, stop = at(pass_, note, start) - 2048 + 256, at(pass_, note, end)
    heard = []
    for frame in range(begin, stop - 256, 256):
        value = float(detector(numpy.ascontiguousarray(mono[frame:frame + 256]))[0])
        if frame + 256 >= at(pass_, note, start) + 2048:
            heard.append(value)
    if not heard:
        return None
    return (numpy.median(heard) - (notes[note]['midi'] + notes[note]['cents'] / 100.0)) * 100.0
def onset_near(pass_, note, later):
    expected = at(pass_, note, later)
    heard = onsets_between(expected - int(0.2 * rate), expected + int(0.2 * rate))
    return min(heard, key=lambda frame: abs(frame - expected)) if heard else None
failed = False
for check in checks:
    fields = check.split(':')
    kind = fields[0]
    if kind == 'cents':
        pass_, note, start, end, want = int(fields[1]), int(fields[2]), float(fields[3]), float(fields[4]), float(fields[5])
        cents = pitch_cents(pass_, note, start, end)
        print('pass%dNote%dCents_%s_%s' % (pass_ + 1, note + 1, fields[3], fields[4]), cents if cents is None else round(cents, 2))
        if cents is None or abs(cents - want) > 5:
            print(check, 'heard', cents); failed = True
    elif kind == 'gain':
        pass_, reference, note = int(fields[1]), int(fields[2]), int(fields[3])
        start, end, want = float(fields[4]), float(fields[5]), float(fields[6])
        gain = level(at(pass_, note, start), at(pass_, note, end)) - level(at(reference, note, start), at(reference, note, end))
        print('pass%dNote%dGainDb' % (pass_ + 1, note + 1), round(gain, 3), 'wanted', round(want, 3))
        if abs(gain - want) > 0.5:
            print(check, 'measured', gain); failed = True
    elif kind == 'onset':
        pass_, reference, note, want = int(fields[1]), int(fields[2]), int(fields[3]), float(fields[4])
        moved = onset_near(pass_, note, want)
        before = onset_near(reference, note, 0.0)
        if moved is None or before is None:
            print(check, 'no onset heard'); failed = True; continue
        later = (moved - anchors[pass_]) - (before - anchors[reference])
        print('pass%dNote%dOnsetLaterFrames' % (pass_ + 1, note + 1), int(later), 'wanted', int(want * rate))
        if abs(later - want * rate) > 256:
            print(check, 'came', later, 'frames later'); failed = True
    elif kind == 'silent':
        pass_, note, start, end, limit = int(fields[1]), int(fields[2]), float(fields[3]), float(fields[4]), float(fields[5])
        value = level(at(pass_, note, start), at(pass_, note, end))
        print('pass%dNote%dLevelDb' % (pass_ + 1, note + 1), round(value, 2))
        if value >= limit:
            print(check, 'measured', value); failed = True
sys.exit(1 if failed else 0)
)";

// The quantize pull-down in the rulers' right corner; its menu's items are
// 16 pixels high: "1/16" is the sixth.
constexpr const char* kQuantizePullDown[] = { "901", "103" };
constexpr int32_t kSixteenthItemY = 88;

// At 120 bpm a quarter note is 3072 quanta in half a second.
constexpr double kQuantaPerSecond = 6144.0;
// A snap step of the time tool is at least this wide on screen.
constexpr double kNarrowestStepPixels = 6.0;

class SonavireNoteToolsSoundProgramTest : public OpenedPhraseProgram {
protected:
    // The tool's key, then a press at (x, y) moved by (dx, dy) one pixel at
    // a time and released: the press selects the note it hits (a click
    // before it at the same point would make it a double click); back to the select tool (F1), whose picture
    // shows blobs alone (the pitch tool draws transitions between them).
    void dragWith(const char* key, int32_t x, int32_t y, int32_t dx, int32_t dy)
    {
        std::vector<std::string> drag { "key", key, "mousemove", "--window", started.frame, std::to_string(x),
            std::to_string(y), "mousedown", "1" };
        const int32_t steps = std::max(std::abs(dx), std::abs(dy));
        for (int32_t step = 1; step <= steps; ++step)
            drag.insert(drag.end(), { "sleep", "0.03", "mousemove", "--window", started.frame,
                                        std::to_string(x + dx * step / steps), std::to_string(y + dy * step / steps) });
        drag.insert(drag.end(), { "sleep", "0.2", "mouseup", "1", "key", "F1" });
        ASSERT_EQ(ShownProgram::xdotool(drag), 0);
    }

    // A click with the select tool on the blob's middle.
    void select(const ShownBlob& blob)
    {
        ASSERT_EQ(ShownProgram::xdotool({ "key", "F1", "mousemove", "--window", started.frame,
                      std::to_string((blob.left + blob.right) / 2), std::to_string(std::lround(blob.centreY)), "click",
                      "1" }),
            0);
    }

    // A click in the time ruler at the first note's left edge puts the play
    // cursor at the phrase's start; Space plays until the cursor has
    // passed the fifth note. The time of the press.
    double playPass()
    {
        EXPECT_TRUE(putCursorAt(blobs[0].left)) << started.program->getOutput();
        const double press = playPast(blobs[4].right + 2);
        presses.push_back(press);
        return press;
    }

    // "1/16" chosen from the quantize pull-down.
    void chooseSixteenthGrid()
    {
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", started.frame, kQuantizePullDown[0],
                      kQuantizePullDown[1], "mousedown", "1" }),
            0);
        const std::string menu = shownMenuWindow();
        ASSERT_FALSE(menu.empty()) << started.program->getOutput();
        ASSERT_EQ(ShownProgram::xdotool({ "mousemove", "--window", menu, "20", std::to_string(kSixteenthItemY),
                      "click", "1" }),
            0);
        ShownProgram::waitUntilNoMenuShows();
    }

    std::string pressList() const
    {
        std::string list;
        for (double press : presses)
            list += (list.empty() ? "" : ",") + std::to_string(press);
        return list;
    }

    std::vector<ShownBlob> blobs;
    std::vector<double> presses;
};

} // namespace

TEST_F(SonavireNoteToolsSoundProgramTest, EachToolsEditIsHeardInThePassPlayedAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(startWithPhraseOpened());
    std::shared_ptr<PlatformSurface> opened
        = shownWhen([](PlatformSurface& picture) { return blobsShown(picture).size() >= 5; });
    ASSERT_TRUE(opened) << started.program->getOutput();
    blobs = blobsShown(*opened);
    // The scale of the pitch ruler: an octave's height in pixels, and from
    // the notes' starts half a second apart the pixels of a second.
    const std::vector<int32_t> lines = bandLines(*opened);
    ASSERT_GT(lines.size(), 12u);
    const double octave = octaveHeight(lines);
    const double band = octave / 12.0;
    ASSERT_GT(band, 4.0);
    const double pixelsPerSecond = (blobs[4].left - blobs[0].left) / 2.0;
    ASSERT_GT(pixelsPerSecond, 50.0);
    ASSERT_EQ(ShownProgram::xdotool({ "windowfocus", "--sync", started.frame }), 0);
    const auto middleY = [](const ShownBlob& blob) { return static_cast<int32_t>(std::lround(blob.centreY)); };
    const auto middleX = [](const ShownBlob& blob) { return (blob.left + blob.right) / 2; };

    // Pass 1: note 2 dragged two bands up with the pitch tool and "Note"
    // snap, the default.
    const ShownBlob second = blobs[1];
    const auto twoBands = static_cast<int32_t>(std::lround(2 * band));
    ASSERT_NO_FATAL_FAILURE(dragWith("F2", middleX(second), middleY(second), 0, -twoBands));
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) {
        return showsBlobAt(picture, second.left, second.centreY - 2 * band);
    })) << started.program->getOutput();
    playPass();

    // Pass 2: Control-Z puts it back; this pass is the reference.
    ASSERT_EQ(ShownProgram::xdotool({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) { return showsBlobAt(picture, second.left, second.centreY); }))
        << started.program->getOutput();
    playPass();

    // Pass 3: note 3 dragged up with the amplitude tool by a quarter of
    // what a semitone band is: s = cents / 100 = pixels / band, and a
    // factor of 1 + s for a drag up. The program takes the events in turn:
    // the play cursor standing at the phrase's start after the ruler click
    // shows it took the drag.
    const ShownBlob third = blobs[2];
    const int32_t raise = static_cast<int32_t>(std::lround(band / 4));
    const double factor = 1.0 + raise / band;
    ASSERT_NO_FATAL_FAILURE(dragWith("F4", middleX(third), middleY(third), 0, -raise));
    playPass();

    // Pass 4: with "1/16" the time tool moves in steps of a sixty-fourth
    // note (1/16 quartered: 192 quanta), doubled until a step is 6 pixels
    // wide; note 4 dragged right one and a half steps moves one step.
    ASSERT_NO_FATAL_FAILURE(chooseSixteenthGrid());
    double stepSeconds = 192.0 / kQuantaPerSecond;
    while (stepSeconds * pixelsPerSecond < kNarrowestStepPixels)
        stepSeconds *= 2.0;
    const ShownBlob fourth = blobs[3];
    const auto drag = static_cast<int32_t>(std::lround(1.5 * stepSeconds * pixelsPerSecond));
    ASSERT_NO_FATAL_FAILURE(dragWith("F5", middleX(fourth), middleY(fourth), drag, 0));
    const auto movedLeft = static_cast<int32_t>(std::lround(fourth.left + stepSeconds * pixelsPerSecond));
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) { return showsBlobAt(picture, movedLeft, fourth.centreY); }))
        << "note 4 one step of " << stepSeconds << " s later" << started.program->getOutput();
    playPass();

    // Pass 5: the separation tool's double click splits note 1 in the
    // middle; its second half dragged a band up with the pitch tool.
    const ShownBlob first = blobs[0];
    ASSERT_EQ(ShownProgram::xdotool({ "key", "F6", "mousemove", "--window", started.frame,
                  std::to_string(middleX(first)), std::to_string(middleY(first)), "click", "--repeat", "2", "--delay",
                  "80", "1", "key", "F1" }),
        0);
    const int32_t secondHalfX = first.left + (first.right - first.left) * 4 / 5;
    const auto oneBand = static_cast<int32_t>(std::lround(band));
    ASSERT_NO_FATAL_FAILURE(dragWith("F2", secondHalfX, middleY(first), 0, -oneBand));
    // The second half shows a band higher once the split and the drag were
    // taken (split halves read as silence once showed at the next note's
    // pitch, and the drag left them there).
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) {
        for (const ShownBlob& blob : blobsShown(picture))
            if (blob.left > first.left + 4 && blob.left < secondHalfX && std::abs(blob.centreY - (first.centreY - band)) <= 1.5)
                return true;
        return false;
    })) << started.program->getOutput();
    playPass();

    // Pass 6: note 3 selected and deleted.
    ASSERT_NO_FATAL_FAILURE(select(third));
    ASSERT_EQ(ShownProgram::xdotool({ "key", "Delete" }), 0);
    ASSERT_TRUE(shownWhen([&](PlatformSurface& picture) { return showsNoBlobStartingAt(picture, third.left); }))
        << started.program->getOutput();
    playPass();

    ASSERT_NO_FATAL_FAILURE(quit(true));
    expectMeasured(kMeasureScript,
        { GN_DEMO_TRUTH, OpenedDemoPhrase::kPhrase, pressList(),
            // The pitch tool: note 2 two semitones up, the others as they were;
            // undone, all as they were.
            "cents:0:0:0.1:0.4:0", "cents:0:1:0.1:0.4:200", "cents:0:2:0.1:0.4:0", "cents:0:3:0.1:0.4:0",
            "cents:1:0:0.1:0.4:0", "cents:1:1:0.1:0.4:0", "cents:1:2:0.1:0.4:0", "cents:1:3:0.1:0.4:0",
            // The amplitude tool: note 3 louder by the drag's factor, note 2 not.
            "gain:2:1:2:0.05:0.4:" + std::to_string(20.0 * std::log10(factor)), "gain:2:1:1:0.05:0.4:0",
            // The time tool: note 4 one step later.
            "onset:3:1:3:" + std::to_string(stepSeconds),
            // The split: the first half as it was, the second a semitone up,
            // note 2 as it was.
            "cents:4:0:0.02:0.17:0", "cents:4:0:0.29:0.43:100", "cents:4:1:0.1:0.4:0",
            // Deleted: note 3 silent, note 2 sounding as before.
            "silent:5:2:0.05:0.4:-60", "gain:5:1:1:0.05:0.4:0" });
}
