/*
 * Tests the sound file overview: the pictures it renders, its image and file-facts caches, its
 * selection and play cursor, its archive form, its mouse tracking and its queued image loads. Most
 * cases write a small WAVE file into a temporary folder, point a view at it and compare sizes,
 * pixels or golden images. ScriptedOverView replaces the note source and the tracking loop's
 * events, so notes and mouse gestures come from tables. The caches and the load queue are shared
 * by the views through static functions, so the fixtures empty them before and after a test.
 */
#include "Common/UserInterface/SVSoundFileOverView.h"

#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNote.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformSurface.h"
#include "tests/Common/UserInterface/MidiReaderFixtures.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The tables count on this rate: 22050 samples are half a second, and 4410 pixels per second leave
// 10 samples to a pixel.
constexpr double kRate = 44100.0;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNFilePath* filePathOf(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// A mono float WAVE file of the samples.
void writeWave(const std::filesystem::path& path, const std::vector<float>& samples, double rate = kRate)
{
    GNRef<GNSoundFile> file = GNSoundFile::createForWritingAtPath(filePathOf(path), GNSoundFileFormatWAVE, GNAudioMono,
        rate, GNAudioSampleFormatFloat32);
    // A fatal assertion leaves just this helper, not the test that called it, so a file that could
    // not be made also shows up as later failures in the test.
    ASSERT_TRUE(file);
    const float* channels[] = { samples.data() };
    file->appendSamples(channels, static_cast<int32_t>(samples.size()));
    // The file is closed before the function returns, so that a view opening the path afterwards
    // finds it finished.
    file->close();
}

std::vector<float> constantSamples(double seconds, float value)
{
    // Rounding keeps a product that lands just under a whole number from losing a sample; 0.01 s
    // gives 441 samples.
    return std::vector<float>(static_cast<size_t>(std::llround(seconds * kRate)), value);
}

// A note of the fixture: its beat, its key, and where it sounds (seconds).
struct FixtureNote {
    double beat;
    double beats;
    int32_t key;
    double start;
    double length;
};

// 120 beats per minute: a beat is half a second.
GNDictionary* notesInfo(const std::vector<FixtureNote>& notes, double timeOffset = 0)
{
    GNList* list = GNList::create();
    for (const FixtureNote& n : notes) {
        // The written time comes from the beat (beat 1 is 0.5 s), while the second and third times
        // come from start and length. A note can therefore sound elsewhere than it is written: the
        // snapping test writes one at beat 0 that sounds from 1 s to 2 s.
        SVRawNote* note = SVRawNote::createWithTimes(n.beat, n.beat * 0.5, n.key, 0);
        note->setLengthQuarters(n.beats);
        note->setLengthSeconds(n.beats * 0.5);
        note->setSecondSeconds(n.start, n.length);
        note->setThirdSeconds(n.start, n.length);
        list->addObject(note);
    }
    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(GNNumber::createWithBool(true), str("hasNotes"));
    // The offset is stored beside the notes and their times are not shifted by it, so leaving it
    // out of a width or a cursor position is up to the view.
    info->setObjectForKey(GNNumber::createWithDouble(timeOffset), str("timeOffset"));
    info->setObjectForKey(GNNumber::createWithInt(0), str("keySignature"));
    info->setObjectForKey(list, str("notes"));
    info->setObjectForKey(GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0, 120)), str("tempoChanges"));
    info->setObjectForKey(GNList::createWithObjects(RKPosValue2::createWithPositionAndValues(0, 4.1, 4.1)),
        str("timeSignatures"));
    return info;
}

// An overview whose file's notes come from the test, whose tracking loop
// takes scripted events and that records the drags it starts.
class ScriptedOverView : public SVSoundFileOverView {
public:
    // Stays null unless the test gives notes, and the view then counts as a file without notes. It
    // has to be set before the view looks the notes up.
    GNRef<GNDictionary> info;
    std::vector<GNRef<GNEvent>> script;
    // Index of the event to hand out next, which also tells a test how many events the tracking
    // loop took. It must go back to 0 before a script is used again.
    size_t next = 0;
    int drags = 0;

    // An exhausted script yields null instead of blocking for input. The script keeps its
    // references, so the returned pointer stays valid while the script is unchanged.
    GNEvent* nextTrackingEvent() override { return next < script.size() ? script[next++].get() : nullptr; }
    void startDrag(GNEvent*) override { ++drags; }

protected:
    // Without a path there are no notes even when info is set, as after setFilePath(nullptr).
    GNDictionary* getMidiInfoForPath(GNFilePath* path) override { return path ? info.get() : nullptr; }
};

GNEvent* mouse(int32_t type, float x, float y = 10, int32_t clicks = 1, int32_t flags = 0)
{
    return GNEvent::createMouseEvent(type, x, y, clicks, 0, flags);
}

// Records the notifications of one name.
class NotificationLog : public GNObject {
public:
    // The references keep the notifications alive after delivery, so a test can still ask for
    // their senders and user info.
    std::vector<GNRef<GNNotification>> received;
    void handleNotification(GNNotification* notification) override { received.emplace_back(notification); }
};

class OverViewTest : public DrawingTestWith<PoolTest> {
protected:
    void SetUp() override
    {
        DrawingTestWith<PoolTest>::SetUp();
        // Queued loads are cancelled before the caches are cleared, so that none is left to put an
        // image back. Without the clearing, the exact counts the tests expect would depend on
        // which tests ran before.
        SVSoundFileOverView::cancelQueuedImageLoads();
        SVSoundFileOverView::clearImageCache();
        SVSoundFileOverView::clearFileInfoCaches();
    }

    void TearDown() override
    {
        SVSoundFileOverView::cancelQueuedImageLoads();
        SVSoundFileOverView::clearImageCache();
        SVSoundFileOverView::clearFileInfoCaches();
        DrawingTestWith<PoolTest>::TearDown();
    }

    // A view of a file written now; notes when given.
    ScriptedOverView* overviewOf(const std::string& name, const std::vector<float>& samples,
        const std::vector<FixtureNote>& notes = {}, double timeOffset = 0)
    {
        // The file is written and the notes are set before the path is given to the view, so
        // whatever the view reads on taking the path is already in place.
        writeWave(folder / name, samples);
        GNOwned<ScriptedOverView> view = GNAllocAndInit<ScriptedOverView>();
        if (!notes.empty())
            view->info = notesInfo(notes, timeOffset);
        view->setFilePath(filePathOf(folder / name));
        // With synchronous loading getImage renders during the call and a test can look at the
        // result at once; OverViewQueueTest covers the queued way.
        view->setLoadsImagesAsynchronously(false);
        // The autorelease pool takes over the one reference and detach gives up GNOwned's claim to
        // it without a second release. Callers must not release the view, and it lives until the
        // pool is drained.
        view->autorelease();
        return view.detach();
    }

    TemporaryFolder folder;
};

// Pixels of an image that are not fully transparent.
int32_t paintedPixels(GNImage* image)
{
    PlatformSurface* surface = image->getSurface();
    int32_t count = 0;
    // The top byte of a pixel is its alpha, so anything drawn counts, however faint or dark.
    for (int32_t y = 0; y < surface->getHeight(); ++y)
        for (int32_t x = 0; x < surface->getWidth(); ++x)
            count += (surface->getPixel(x, y) >> 24) != 0 ? 1 : 0;
    return count;
}

// Pixels of one exact colour.
int32_t pixelsOfColour(GNImage* image, uint32_t argb)
{
    PlatformSurface* surface = image->getSurface();
    int32_t count = 0;
    // The match is on the whole value including alpha, so a blended edge pixel does not count.
    // Tests that count this way choose opaque colours that do not occur elsewhere in the picture.
    for (int32_t y = 0; y < surface->getHeight(); ++y)
        for (int32_t x = 0; x < surface->getWidth(); ++x)
            count += surface->getPixel(x, y) == argb ? 1 : 0;
    return count;
}

// --- Pictures --------------------------------------------------------------------------

// Four notes a beat each (C, E, G, C above) over a tone whose loudness
// swells and falls within each note; the third is quieter.
std::vector<float> fixtureTone()
{
    std::vector<float> samples(static_cast<size_t>(2.0 * kRate));
    const double keys[] = { 60, 64, 67, 72 };
    const double levels[] = { 0.9, 0.7, 0.35, 0.8 };
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The quotient stays just below 4 at the last sample (88199 / 44100 / 0.5 = 3.99995), and
        // the minimum keeps the index inside the four-entry tables whatever the rounding.
        const auto note = std::min<size_t>(3, static_cast<size_t>(t / 0.5));
        // Runs from 0 to 1 within a note, so sin(pi * within) is 0 at both ends and 1 in the
        // middle. The tone thus starts and ends each note silently, without a jump between two
        // pitches.
        const double within = (t - 0.5 * static_cast<double>(note)) / 0.5;
        // Equal temperament from key 69 at 440 Hz: key 60 is nine semitones lower and gives about
        // 261.6 Hz.
        const double frequency = 440.0 * std::pow(2.0, (keys[note] - 69) / 12.0);
        samples[i] = static_cast<float>(levels[note] * std::sin(M_PI * within) * std::sin(2 * M_PI * frequency * t));
    }
    return samples;
}

// Note n starts at n * 0.5 s, as in fixtureTone, so written beats, sounding times and the swells
// of the tone line up.
const std::vector<FixtureNote> kFixtureNotes = {
    { 0, 1, 60, 0.0, 0.5 },
    { 1, 1, 64, 0.5, 0.5 },
    { 2, 1, 67, 1.0, 0.5 },
    { 3, 1, 72, 1.5, 0.5 },
};

TEST_F(OverViewTest, DrawsTheFixtureInEachMode)
{
    struct Case {
        int32_t mode;
        const char* golden;
        float width;  // 2 s at 50 pixels per second, 20 more with notes
    };
    const Case cases[] = {
        { 0, "overview-mode0", 100 },  // grey waveform around the middle line
        { 1, "overview-mode1", 120 },  // black waveform under staff and bar lines
        { 2, "overview-mode2", 120 },  // light grey waveform under staff and bar lines
        { 3, "overview-mode3", 120 },  // staff first, the waveform following the notes
    };
    // One view serves the four modes in turn, so a picture must follow the mode just set and not
    // the one cached for the mode before. The mode 0 case also shows that a file with notes gets
    // no extra width while they are not displayed.
    ScriptedOverView* view = overviewOf("fixture.wav", fixtureTone(), kFixtureNotes);
    view->setPixelsPerThird(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        view->setDisplayMode(c.mode);
        GNImage* image = view->getImage(48, 50);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getSize().width, c.width);
        EXPECT_EQ(image->getSize().height, 48);
        EXPECT_EQ(compareWithGolden(*image->getSurface(), testDataFolder(__FILE__), c.golden), "");
    }
}

TEST_F(OverViewTest, DrawsTheFixtureNotesAsGlyphsOnTheDefaultStaff)
{
    // Three pixels between staff lines, the small glyph set's own staff; a
    // dotted half and a half across the bar line (tied), then a triplet
    // quarter, at 100 pixels per second.
    struct Case {
        int32_t mode;
        const char* golden;
    };
    const Case cases[] = {
        { 1, "overview-glyphs-mode1" },
        { 2, "overview-glyphs-mode2" },
    };
    ScriptedOverView* view = overviewOf("glyphs-fixture.wav", fixtureTone(),
        { { 0, 3, 60, 0.0, 1.5 }, { 3, 2, 64, 1.5, 1.0 }, { 5, 2.0 / 3.0, 67, 2.5, 0.3 } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        view->setDisplayMode(c.mode);
        GNImage* image = view->getImage(48, 100);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(compareWithGolden(*image->getSurface(), testDataFolder(__FILE__), c.golden), "");
    }
}

// --- Image sizes -----------------------------------------------------------------------

TEST_F(OverViewTest, ImageWidthFollowsDurationScaleAndNotes)
{
    struct Case {
        const char* what;
        double seconds;
        bool notes;
        double timeOffset;
        float maximumWidth;
        float width;
    };
    // Width is (duration - offset) * scale, at least 1 and at most the maximum, with 20 more for
    // notes: 0.2 s gives 10 or 30, 0.01 s gives 0.5 and so 1 or 21, and an offset of 0.1 s gives 5
    // + 20 = 25. Thirty seconds would be 1500 pixels and are cut.
    const Case cases[] = {
        { "0.2 s at 50 pixels per second", 0.2, false, 0, 1024, 10 },
        { "the same with notes: room for the last glyphs", 0.2, true, 0, 1024, 30 },
        { "shorter than a pixel", 0.01, false, 0, 1024, 1 },
        { "shorter than a pixel, with notes", 0.01, true, 0, 1024, 21 },
        { "the notes' time offset is left out", 0.2, true, 0.1, 1024, 25 },
        { "cut at the widest image", 30, false, 0, 1024, 1024 },
        { "cut at a narrower maximum", 30, false, 0, 200, 200 },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FixtureNote> notes;
        if (c.notes)
            notes = { { 0, 1, 60, 0.0, 0.005 } };
        // Every case gets its own file name. File facts are cached by path, and a reused name
        // could answer with the duration of the case before.
        ScriptedOverView* view
            = overviewOf("size" + std::to_string(index++) + ".wav", constantSamples(c.seconds, 0.5f), notes, c.timeOffset);
        view->setMaximumImageWidth(c.maximumWidth);
        // The 20 extra pixels belong to a picture that shows notes, so the cases with notes need a
        // mode other than 0.
        view->setDisplayMode(c.notes ? 3 : 0);
        GNImage* image = view->getImage(20, 50);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getSize().width, c.width);
    }
}

TEST_F(OverViewTest, SizeToFitTakesTheWholeDuration)
{
    // The whole 0.5 s at 50 pixels per second gives 25; with the 0.2 s offset taken off it would
    // be 15.
    ScriptedOverView* view = overviewOf("fit.wav", constantSamples(0.5, 0.5f), { { 0, 1, 60, 0.2, 0.2 } }, 0.2);
    view->setFrame(0, 0, 7, 33);
    view->sizeToFit();
    // The time offset is not subtracted.
    EXPECT_EQ(view->getFrame().size.width, 25);
    EXPECT_EQ(view->getFrame().size.height, 33);
    // Without a path the size stays.
    view->setFilePath(nullptr);
    // The width goes back to 7 first, so an unchanged size can be told from the 25 of the earlier
    // call.
    view->setFrame(0, 0, 7, 33);
    view->sizeToFit();
    EXPECT_EQ(view->getFrame().size.width, 7);
}

// --- What the waveform draws ---------------------------------------------------------------

TEST_F(OverViewTest, DrawsAWaveformOnlyWithTenSamplesPerPixelAndAPositivePeak)
{
    struct Case {
        const char* what;
        float level;
        float pixelsPerSecond;
        bool painted;
    };
    // Samples per pixel are 44100 divided by the scale: 4410 gives exactly 10, 4900 gives 9 and
    // 10000 about 4.4. The two cases at or below zero use a scale with plenty of samples, so there
    // the level alone decides that nothing is painted.
    const Case cases[] = {
        { "positive half at 10 samples per pixel", 0.5f, 4410, true },
        { "9 samples per pixel draw nothing", 0.5f, 4900, false },
        { "4 samples per pixel draw nothing", 0.5f, 10000, false },
        { "negative only: no line", -0.8f, 50, false },
        { "silence: no line", 0.0f, 50, false },
        { "positive at 50 pixels per second", 0.8f, 50, true },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The files differ in level but not in length, and separate names keep a picture cached
        // for one level from answering for the next.
        ScriptedOverView* view = overviewOf("level" + std::to_string(index++) + ".wav", constantSamples(0.5, c.level));
        view->setDisplayMode(0);
        GNImage* image = view->getImage(20, c.pixelsPerSecond);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(paintedPixels(image) > 0, c.painted) << paintedPixels(image);
    }
}

TEST_F(OverViewTest, StaffAndBarLinesStayWhereNoWaveformIsDrawn)
{
    // 4 samples per pixel: no waveform, but the five staff lines in their
    // colour and the bar line at 0.
    ScriptedOverView* view = overviewOf("staff.wav", constantSamples(0.05, 0.9f), { { 0, 1, 60, 0.0, 0.05 } });
    view->setDisplayMode(3);
    // Pure red and pure blue can be counted exactly and are unlike the black waveform, whose
    // absence the last check asserts.
    view->setStaffColor(GNColor::getColorWithRGB(1, 0, 0));
    view->setBarlineColor(GNColor::getColorWithRGB(0, 0, 1));
    GNImage* image = view->getImage(30, 10000);
    ASSERT_NE(image, nullptr);
    const int32_t width = static_cast<int32_t>(image->getSize().width);
    // The picture is 0.05 * 10000 + 20 = 520 pixels wide, so five lines hold 2600 pixels, less the
    // 5 where the bar line is drawn over them: 2595.
    EXPECT_EQ(pixelsOfColour(image, 0xFFFF0000u), 5 * width - 5);  // the bar line crosses each once
    // The bar line runs from the first staff line to the fifth: four gaps of 3 pixels and the last
    // line itself, 13 pixels.
    EXPECT_EQ(pixelsOfColour(image, 0xFF0000FFu), 3 * 4 + 1);
    EXPECT_EQ(pixelsOfColour(image, 0xFF000000u), 0);
}

TEST_F(OverViewTest, ModesOneAndTwoDrawTheNotesAsGlyphsEvenWithoutWaveform)
{
    // 4 samples per pixel: no waveform (nothing light grey), but each note's
    // glyph in black from its start + 5 pixels: two quarter notes 5000
    // pixels apart at 120 beats per minute.
    ScriptedOverView* view = overviewOf("glyphs.wav", constantSamples(0.6, 0.9f),
        { { 0, 1, 60, 0.0, 0.5 }, { 1, 1, 67, 0.5, 0.1 } });
    // Red and blue each have a channel at 0xFF, so staff and bar lines fail the darkness test
    // below and the glyphs are counted alone.
    view->setStaffColor(GNColor::getColorWithRGB(1, 0, 0));
    view->setBarlineColor(GNColor::getColorWithRGB(0, 0, 1));
    // The picture needs 0.6 * 10000 + 20 = 6020 pixels. A maximum of 1024 would cut it long before
    // the second note at 5005.
    view->setMaximumImageWidth(8000);
    for (int32_t mode : { 1, 2 }) {
        SCOPED_TRACE(mode);
        view->setDisplayMode(mode);
        GNImage* image = view->getImage(40, 10000);
        ASSERT_NE(image, nullptr);
        PlatformSurface* surface = image->getSurface();
        // Counts nearly black pixels in the columns from the first bound up to but not including
        // the second, over the whole height. The second bound is held to the picture's width so
        // that getPixel is not asked beyond it.
        auto darkIn = [surface](int32_t from, int32_t to) {
            int32_t count = 0;
            for (int32_t y = 0; y < surface->getHeight(); ++y)
                for (int32_t x = from; x < std::min(to, surface->getWidth()); ++x) {
                    const uint32_t pixel = surface->getPixel(x, y);
                    // Thresholds instead of an exact colour let the smoothed edges of a glyph
                    // count, as long as they are more than half opaque and dark in all three
                    // channels.
                    const bool dark = (pixel >> 24) > 0x80 && (pixel & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60
                        && ((pixel >> 16) & 0xFF) < 0x60;
                    count += dark ? 1 : 0;
                }
            return count;
        };
        EXPECT_GT(darkIn(0, 20), 10) << "the first note's glyph round x 5";
        EXPECT_GT(darkIn(4995, 5020), 10) << "the second note's glyph round x 5005";
        // The range leaves a margin of several pixels round both glyphs, so their width does not
        // matter here.
        EXPECT_EQ(darkIn(30, 4980), 0) << "nothing between the glyphs";
        EXPECT_EQ(pixelsOfColour(image, 0xFFBFBFBFu), 0) << "no light grey waveform";
    }
}

TEST_F(OverViewTest, AFileWithoutNotesShowsModeZeroUnderModeZerosKey)
{
    ScriptedOverView* plain = overviewOf("plain.wav", constantSamples(0.4, 0.5f));
    plain->setDisplayMode(2);
    EXPECT_FALSE(plain->showsNotes());
    // The mode that was set stays a wish; the effective mode falls back to 0 because there are no
    // notes to show.
    EXPECT_EQ(plain->getEffectiveDisplayMode(), 0);
    GNImage* image = plain->getImage(20, 50);
    plain->setDisplayMode(0);
    // Equal pointers mean the second call found the first picture in the cache. Had the requested
    // mode 2 gone into the key, there would be two entries and two pictures.
    EXPECT_EQ(plain->getImage(20, 50), image);
    EXPECT_EQ(SVSoundFileOverView::getCachedImageCount(), 1);
}

// --- Caches ------------------------------------------------------------------------------

TEST_F(OverViewTest, OnlyTheWaveformColourIsPartOfTheImageKey)
{
    ScriptedOverView* view = overviewOf("colours.wav", constantSamples(0.4, 0.5f), { { 0, 1, 60, 0.0, 0.4 } });
    view->setDisplayMode(3);
    GNImage* first = view->getImage(20, 50);
    ASSERT_NE(first, nullptr);
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool rendersAnew;
    };
    // The changes add up on one view and are compared with the first picture, so the one that
    // alters the key has to come last; after it, every later case would differ from first too. For
    // the earlier entries the cached picture comes back although a setting has changed.
    const Change changes[] = {
        { "staff colour", [&] { view->setStaffColor(GNColor::getColorWithRGB(1, 0, 0)); }, false },
        { "bar-line colour", [&] { view->setBarlineColor(GNColor::getColorWithRGB(0, 1, 0)); }, false },
        { "split colours", [&] { view->setWaveformSplitFrontColor(GNColor::getColorWithRGB(0, 0, 1)); }, false },
        { "line spacing", [&] { view->setPixelsPerThird(5); }, false },
        { "overview colour", [&] { view->setWaveformOverViewColor(GNColor::getColorWithRGB(0.1f, 0.2f, 0.9f)); },
            true },
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // The count is taken anew for each change, so the expectation is about this step alone:
        // one more entry when a new key is made, none otherwise.
        const int32_t before = SVSoundFileOverView::getCachedImageCount();
        c.apply();
        GNImage* image = view->getImage(20, 50);
        EXPECT_EQ(image != first, c.rendersAnew);
        EXPECT_EQ(SVSoundFileOverView::getCachedImageCount(), before + (c.rendersAnew ? 1 : 0));
    }
    // The colour enters the key as red, green and blue with six decimals, each after a hyphen.
    // Colours that agree to six decimals would thus share this part of the key.
    EXPECT_NE(view->getImageCacheKey(view->getFilePath(), 20, 50, 3)->getUTF8String().find("-0.100000-0.200000-0.900000"),
        std::string::npos);
}

TEST_F(OverViewTest, TheImageCacheKeepsTheHundredUsedLast)
{
    ScriptedOverView* view = overviewOf("many.wav", constantSamples(0.2, 0.5f));
    view->setDisplayMode(0);
    // Heights 1 to 100 fill the cache; using height 1 again makes height 2
    // the oldest, which the 101st image pushes out.
    for (int32_t height = 1; height <= 100; ++height)
        ASSERT_NE(view->getImage(static_cast<float>(height), 50), nullptr);
    EXPECT_EQ(SVSoundFileOverView::getCachedImageCount(), 100);
    ASSERT_TRUE(view->hasCachedImage(1, 50));
    view->getImage(1, 50);
    view->getImage(101, 50);
    EXPECT_EQ(SVSoundFileOverView::getCachedImageCount(), 100);
    // Height 1 was put in first, so its survival tells removal by last use from removal by age:
    // the latter would have dropped 1 and kept 2.
    EXPECT_TRUE(view->hasCachedImage(1, 50));
    EXPECT_FALSE(view->hasCachedImage(2, 50));
    EXPECT_TRUE(view->hasCachedImage(3, 50));
    EXPECT_TRUE(view->hasCachedImage(101, 50));
}

TEST_F(OverViewTest, TheFileFactsCacheKeepsTheHundredUsedLast)
{
    // Durations of 1 to 101 hundredths of a second. A cached duration
    // outlives its file; one that left the cache reads as 0 once the file
    // is gone.
    std::vector<ScriptedOverView*> views;
    for (int i = 1; i <= 101; ++i)
        views.push_back(overviewOf("fact" + std::to_string(i) + ".wav", constantSamples(i / 100.0, 0.1f)));
    // Making a view does not count as using its file here; the loop asks 100 of the 101 durations,
    // which fills the cache exactly and leaves the last file for the step that pushes one out.
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR(views[static_cast<size_t>(i)]->getDuration(), (i + 1) / 100.0, 1e-9);
    EXPECT_EQ(SVSoundFileOverView::getCachedFileInfoCount(), 100);
    views[0]->getSampleRate();  // the first file is used again: the second is now the oldest
    views[100]->getDuration();
    EXPECT_EQ(SVSoundFileOverView::getCachedFileInfoCount(), 100);
    // With the files gone, a right answer can come from the cache alone.
    for (int i = 1; i <= 101; ++i)
        std::filesystem::remove(folder / ("fact" + std::to_string(i) + ".wav"));
    for (ScriptedOverView* view : views)
        view->setFilePath(view->getFilePath());  // drops the opened file
    EXPECT_NEAR(views[0]->getDuration(), 0.01, 1e-9);
    // The second file's facts were pushed out by the 101st, and reading the missing file again
    // gives the fallbacks: duration 0 and a rate of 44100. The failed reads add no entry, so they
    // do not push out the ones checked next.
    EXPECT_EQ(views[1]->getDuration(), 0.0);
    EXPECT_EQ(views[1]->getSampleRate(), 44100.0);
    EXPECT_NEAR(views[2]->getDuration(), 0.03, 1e-9);
    EXPECT_NEAR(views[100]->getDuration(), 1.01, 1e-9);
}

TEST_F(OverViewTest, ALargerMaximumWidthDropsOnlyNarrowerClippedImages)
{
    // 4 s and 6 s at 50 pixels per second are 200 and 300 pixels wide.
    ScriptedOverView* narrow = overviewOf("cut100.wav", constantSamples(4, 0.5f));
    ScriptedOverView* wide = overviewOf("cut200.wav", constantSamples(6, 0.5f));
    ScriptedOverView* whole = overviewOf("whole50.wav", constantSamples(1, 0.5f));
    for (ScriptedOverView* view : { narrow, wide, whole })
        view->setDisplayMode(0);
    // The maximum belongs to each view, but the pictures lie in one shared cache. Both limits are
    // set before a picture exists, so setting them has nothing to drop.
    narrow->setMaximumImageWidth(100);
    wide->setMaximumImageWidth(200);
    ASSERT_EQ(narrow->getImage(20, 50)->getSize().width, 100);
    ASSERT_EQ(wide->getImage(20, 50)->getSize().width, 200);
    ASSERT_EQ(whole->getImage(20, 50)->getSize().width, 50);
    EXPECT_EQ(SVSoundFileOverView::getClippedImageCount(), 2);
    // Raising the limit on one view reaches the other views' pictures. A picture clipped at 100
    // could now be 150 wide and is dropped; the one clipped at 200 already exceeds 150, and the
    // whole one of 50 pixels has nothing to gain.
    whole->setMaximumImageWidth(150);
    EXPECT_FALSE(narrow->hasCachedImage(20, 50));  // clipped at 100
    EXPECT_TRUE(wide->hasCachedImage(20, 50));     // clipped, but at 200
    EXPECT_TRUE(whole->hasCachedImage(20, 50));    // narrower, but whole
    EXPECT_EQ(SVSoundFileOverView::getClippedImageCount(), 1);
    EXPECT_EQ(whole->getMaximumImageWidth(), 150);
}

TEST_F(OverViewTest, AnUnreadableFileGivesNoImageAndIsLogged)
{
    GNOwned<ScriptedOverView> view = GNAllocAndInit<ScriptedOverView>();
    view->setFilePath(filePathOf(folder / "missing.wav"));
    LogCapture log;
    // A failed read returns null here, so a caller must be ready for no picture at all.
    EXPECT_EQ(view->getImage(20, 50), nullptr);
    EXPECT_EQ(view->getDuration(), 0.0);
    EXPECT_EQ(view->getSampleRate(), 44100.0);
    // The texts are matched letter for letter, so a change to the logged wording has to be made
    // here as well.
    EXPECT_TRUE(log.contains("Canot read soundfile to render waveform image"));
    EXPECT_TRUE(log.contains("Cannot read soundfile"));
    // Failures are not cached, neither as a picture nor as file facts, so a file that appears
    // later at the path is not hidden by an old failure.
    EXPECT_EQ(SVSoundFileOverView::getCachedImageCount(), 0);
    EXPECT_EQ(SVSoundFileOverView::getCachedFileInfoCount(), 0);
}

TEST_F(OverViewTest, RenderingAskedForWhatTheFileCannotShowStaysSafe)
{
    ScriptedOverView* view = overviewOf("nonotes.wav", constantSamples(0.4, 0.9f));
    // Mode 3 asked for a file without notes: the staff, no waveform to
    // follow.
    GNImage* image = view->renderImage(view->getFilePath(), 20, 50, 3);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getSize().width, 40);
    EXPECT_GT(pixelsOfColour(image, GNColorToARGB(view->getStaffColor())), 0);
    EXPECT_EQ(pixelsOfColour(image, 0xFF000000u), 0);
    // No scale, no height: no image.
    EXPECT_EQ(view->renderImage(view->getFilePath(), 20, 0, 0), nullptr);
    // Half a pixel of height counts as none, so a height has to come to a whole pixel before
    // anything is drawn.
    EXPECT_EQ(view->renderImage(view->getFilePath(), 0.5f, 50, 0), nullptr);
}

TEST_F(OverViewTest, TheNotesOfARealDefinitionFileAreShownAndSnappedTo)
{
    const std::filesystem::path sound = folder / "defined.wav";
    writeWave(sound, constantSamples(1.5, 0.6f));
    ASSERT_TRUE(writeDefinitionWithMidi(sound, dataOfBytes(definitionMidi())));
    // The plain class is used here, not ScriptedOverView, so the notes come through the view's own
    // lookup of the definition written beside the sound.
    SVSoundFileOverView* view = SVSoundFileOverView::create();
    view->setFilePath(filePathOf(sound));
    view->setDisplayMode(3);
    ASSERT_TRUE(view->showsNotes());
    EXPECT_EQ(view->getEffectiveDisplayMode(), 3);
    GNImage* image = view->getImage(30, 50);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getSize().width, 1.5f * 50 + 20);
    EXPECT_GT(pixelsOfColour(image, 0xFF000000u), 0);
    // A selection ending in the first half of the first note as it sounds
    // (0.125 s to 0.625 s) takes the whole note as the third track times it.
    view->setSelectionFromPixels(true, true, 0, 0.4f * 50);
    EXPECT_NEAR(view->getSelectedTimeLocation(), 0.125, 1e-4);
    EXPECT_NEAR(view->getSelectedTimeLength(), 0.5, 1e-4);
    SVRemoveMidiInfoForPath(gnText(sound.string()));
}

// --- Selection ---------------------------------------------------------------------------

TEST_F(OverViewTest, SnappingSelectsTheNotesTheFourRulesName)
{
    // One note sounding from 1 s to 2 s, at 100 pixels per second.
    struct Case {
        const char* rule;
        float from;
        float to;
        float timeLocation;
        float timeLength;
    };
    // The note lasts 1 s, so half of it is 0.5 s. From 1.2 to 1.8 covers 0.6 s and selects it, 1.3
    // to 1.6 covers 0.3 s and does not. A start at 1.3 leaves 0.7 s of the note, one at 1.8 leaves
    // 0.2 s; an end at 1.7 has 0.7 s before it, one at 1.2 has 0.2 s.
    const Case cases[] = {
        { "the note lies inside the selection", 0.9f, 2.1f, 1.0f, 1.0f },
        { "the selection lies inside the note and covers more than half", 1.2f, 1.8f, 1.0f, 1.0f },
        { "the selection lies inside the note and covers less than half", 1.3f, 1.6f, 1.3f, 0 },
        { "it starts inside the note, more of the note after its start", 1.3f, 2.5f, 1.0f, 1.0f },
        { "it starts inside the note, less of the note after its start", 1.8f, 2.5f, 1.8f, 0 },
        { "it ends inside the note, more of the note before its end", 0.5f, 1.7f, 1.0f, 1.0f },
        { "it ends inside the note, less of the note before its end", 0.5f, 1.2f, 0.5f, 0 },
        { "it misses the note", 2.2f, 2.6f, 2.2f, 0 },
    };
    ScriptedOverView* view = overviewOf("snap.wav", constantSamples(3, 0.5f), { { 0, 2, 60, 1.0, 1.0 } });
    view->setDisplayMode(3);
    // At this scale a pixel is a hundredth of a second, so the table's seconds times 100 are both
    // the input and the expected pixels.
    view->setPixelsPerSecond(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        view->setSelectionFromPixels(true, true, c.from * 100, (c.to - c.from) * 100);
        EXPECT_NEAR(view->getSelectedTimeLocation(), c.timeLocation, 1e-4);
        EXPECT_NEAR(view->getSelectedTimeLength(), c.timeLength, 1e-4);
        // The pixels follow: the whole note, or an insertion point where
        // the selection began.
        EXPECT_NEAR(view->getSelectedPixelLocation(), c.timeLocation * 100, 1e-2);
        EXPECT_NEAR(view->getSelectedPixelLength(), c.timeLength * 100, 1e-2);
    }
}

TEST_F(OverViewTest, SelectionStaysInsideTheFile)
{
    struct Case {
        const char* what;
        float x, width;
        float timeLocation, timeLength;
    };
    // The 1 s file is 50 pixels wide. Both ends are clamped, not the start with the width kept:
    // -10 to 20 becomes 0 to 20 (0.4 s), and 40 to 70 becomes 40 to 50 (0.2 s). A selection wholly
    // after the file falls back to an empty one at 0.
    const Case cases[] = {
        { "inside", 10, 20, 0.2f, 0.4f },
        { "starts before the file", -10, 30, 0, 0.4f },
        { "ends after the file", 40, 30, 0.8f, 0.2f },
        { "starts after the file", 60, 10, 0, 0 },
    };
    ScriptedOverView* view = overviewOf("clamp.wav", constantSamples(1, 0.5f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setSelectionFromPixels(false, true, c.x, c.width);
        EXPECT_NEAR(view->getSelectedTimeLocation(), c.timeLocation, 1e-5);
        EXPECT_NEAR(view->getSelectedTimeLength(), c.timeLength, 1e-5);
        EXPECT_NEAR(view->getSelectedPixelLocation(), c.timeLocation * 50, 1e-3);
        EXPECT_NEAR(view->getSelectedPixelLength(), c.timeLength * 50, 1e-3);
    }
}

TEST_F(OverViewTest, ThePlayCursorHidesSelectionAndInsertionMark)
{
    struct Case {
        const char* what;
        float cursor;
        float selection, length;
        int32_t selectionPixels;  // in the selection colour
        int32_t cursorColumns;    // columns in the cursor colour
    };
    // The view is 20 by 10, so a selection 4 pixels wide fills 40 pixels and a line takes one
    // column of 10. A cursor of -1 stands for no cursor. An insertion point is drawn in the cursor
    // colour, so the last case tells the two apart by expecting one column instead of two.
    const Case cases[] = {
        { "a selection is filled", -1, 5, 4, 4 * 10, 0 },
        { "an insertion point is a line", -1, 7, 0, 0, 1 },
        { "an insertion point outside draws nothing", -1, 25, 0, 0, 0 },
        { "the cursor hides the selection", 12, 5, 4, 0, 1 },
        { "the cursor hides the insertion point", 12, 7, 0, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The view has no file, so no waveform mixes with the two colours being counted.
        GNOwned<ScriptedOverView> view = GNAllocAndInit<ScriptedOverView>();
        view->setFrame(0, 0, 20, 10);
        // The first two arguments are times and the last two pixels. Drawing goes by the pixels,
        // so the times can stay 0.
        view->setSelection(0, 0, c.selection, c.length);
        view->setPlayCursorLocation(c.cursor);
        // The drawing context has to be in place before drawRect is called directly, and
        // finishDrawing then hands back the surface to read.
        contextOn(20, 10);
        view->drawRect(view->getBounds());
        const uint32_t selectionColour = GNColorToARGB(view->getSelectionBackgroundColor());
        const uint32_t cursorColour = GNColorToARGB(view->getCursorColor());
        PlatformSurface& surface = finishDrawing();
        int32_t selected = 0;
        int32_t cursorPixels = 0;
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                selected += surface.getPixel(x, y) == selectionColour ? 1 : 0;
                cursorPixels += surface.getPixel(x, y) == cursorColour ? 1 : 0;
            }
        EXPECT_EQ(selected, c.selectionPixels);
        EXPECT_EQ(cursorPixels, c.cursorColumns * 10);
    }
}

TEST_F(OverViewTest, ThePlayCursorFollowsTheSampleInMusicalTime)
{
    struct Case {
        const char* what;
        bool path;
        int32_t mode;
        int64_t sample;
        float cursor;
    };
    // Sample 22050 is 0.5 s and so pixel 25. With notes shown the 0.2 s offset takes off 10
    // pixels, which leaves 15; in mode 0 the same notes and offset change nothing.
    const Case cases[] = {
        { "half a second at 50 pixels per second", true, 0, 22050, 25 },
        { "notes shown: the time offset is taken off", true, 3, 22050, 15 },
        { "no path: no cursor", false, 0, 22050, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedOverView* view = overviewOf("cursor.wav", constantSamples(1, 0.5f), { { 0, 1, 60, 0.2, 0.5 } }, 0.2);
        if (!c.path)
            view->setFilePath(nullptr);
        view->setDisplayMode(c.mode);
        // A cursor at 3 beforehand makes the case without a path meaningful: it must be moved to
        // -1, not just left alone.
        view->setPlayCursorLocation(3);
        view->setPlayCursorToSample(c.sample);
        EXPECT_FLOAT_EQ(view->getPlayCursorLocation(), c.cursor);
    }
}

// --- Archives ---------------------------------------------------------------------------

TEST_F(OverViewTest, AnArchivedViewKeepsItsSettingsAndRendersSynchronously)
{
    SVSoundFileOverView* view = SVSoundFileOverView::create();
    view->setDisplayMode(3);
    view->setPixelsPerSecond(80);
    // Times and pixels agree at 80 pixels per second: 0.5 s is pixel 40 and 0.25 s is 20 pixels.
    view->setSelection(0.5f, 0.25f, 40, 20);
    view->setPlayCursorLocation(12);
    view->setStaffColor(GNColor::getColorWithRGB(0.1f, 0.2f, 0.3f));
    view->setBarlineColor(GNColor::getColorWithRGB(0.9f, 0.8f, 0.7f));
    view->setCursorColor(GNColor::getColorWithRGB(0.2f, 0.4f, 0.6f));
    view->setPixelsPerThird(5);
    view->setDrawsBackground(true);
    view->setDrawsForeground(false);
    // Checked before archiving, so that the false read back at the end is known to come from
    // unarchiving and not from how the view was made.
    ASSERT_TRUE(view->loadsImagesAsynchronously());
    auto* read = binaryRoundTrip<SVSoundFileOverView>(view, { "SVSoundFileOverView", "GNView", "GNColor", "GNList" });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getDisplayMode(), 3);
    EXPECT_EQ(read->getPixelsPerSecond(), 80);
    EXPECT_EQ(read->getSelectedTimeLocation(), 0.5f);
    EXPECT_EQ(read->getSelectedTimeLength(), 0.25f);
    EXPECT_EQ(read->getSelectedPixelLocation(), 40);
    EXPECT_EQ(read->getSelectedPixelLength(), 20);
    EXPECT_EQ(read->getPlayCursorLocation(), 12);
    EXPECT_TRUE(read->getStaffColor()->isEqual(view->getStaffColor()));
    EXPECT_TRUE(read->getBarlineColor()->isEqual(view->getBarlineColor()));
    EXPECT_TRUE(read->getCursorColor()->isEqual(view->getCursorColor()));
    // This colour was not set above, so the check covers a default value going through the
    // archive.
    EXPECT_TRUE(read->getWaveformOverViewColor()->isEqual(view->getWaveformOverViewColor()));
    EXPECT_EQ(read->getPixelsPerThird(), 5);
    EXPECT_TRUE(read->drawsBackground());
    EXPECT_FALSE(read->drawsForeground());
    EXPECT_FALSE(read->loadsImagesAsynchronously());
}

// --- Mouse -------------------------------------------------------------------------------

class OverViewMouseTest : public OverViewTest {
protected:
    void SetUp() override
    {
        OverViewTest::SetUp();
        // What earlier cases left queued goes out before the log listens.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        // detach leaves the fixture holding the one reference by hand; TearDown gives it back with
        // release.
        log = GNAllocAndInit<NotificationLog>().detach();
        for (const char* name : { "GNSoundFileBrowserRequestsPlayNotification", "SVSoundFileOverViewDidSelectNotification",
                 "GNSoundFileOverviewDidClickNotification", "SVSoundFileOverViewIsSelectingNotification" })
            GNNotificationCenter::getDefaultCenter()->addObserver(log, str(name), nullptr);
    }

    void TearDown() override
    {
        // The log is taken off the center before it is released, so a later notification does not
        // reach an object that is gone.
        GNNotificationCenter::getDefaultCenter()->removeObserver(log, nullptr, nullptr);
        log->release();
        OverViewTest::TearDown();
    }

    // A 2-second file 100 pixels wide (50 pixels per second).
    ScriptedOverView* mouseView(const std::vector<FixtureNote>& notes = {})
    {
        ScriptedOverView* view = overviewOf("mouse.wav", constantSamples(2, 0.5f), notes);
        // The frame is as wide as the 2 s picture, so the mouse's x is also the picture's pixel,
        // and x / 50 the time in seconds.
        view->setFrame(0, 0, 100, 20);
        return view;
    }

    std::vector<std::string> names()
    {
        // These notifications are queued rather than delivered at once, so the queue is emptied
        // before the log is read. The log is not cleared here; a test that asks twice has to do
        // that itself.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        std::vector<std::string> result;
        for (const auto& n : log->received)
            result.push_back(n->getName()->getUTF8String());
        return result;
    }

    NotificationLog* log = nullptr;
};

TEST_F(OverViewMouseTest, ShiftExtendsTheSelectionFromItsFarEnd)
{
    struct Case {
        const char* what;
        float press;
        float location, length;  // pixels, after the release
    };
    // The old selection spans 20 to 60 with its middle at 40. The end farther from the press stays
    // fixed and the press becomes the other end: 30 keeps 60 and gives 30 to 60, 55 keeps 20 and
    // gives 20 to 55. A press at 150 is held to the view's width of 100, which gives 80 pixels.
    const Case cases[] = {
        { "right of the selection: from its start", 80, 20, 60 },
        { "left of the selection: from its end", 10, 10, 50 },
        { "inside, nearer the start: from the end", 30, 30, 30 },
        { "inside, nearer the end: from the start", 55, 20, 35 },
        { "beyond the view: up to its edge", 150, 20, 80 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedOverView* view = mouseView();
        view->setSelection(0.4f, 0.8f, 20, 40);
        // The script has to be filled before the press is sent, because handleEvent runs the whole
        // tracking loop before it returns.
        view->script = { mouse(GNEventTypeMouseUp, c.press) };
        view->handleEvent(mouse(GNEventTypeMouseDown, c.press, 10, 1, GNKeyFlagShift));
        EXPECT_FLOAT_EQ(view->getSelectedPixelLocation(), c.location);
        EXPECT_FLOAT_EQ(view->getSelectedPixelLength(), c.length);
        EXPECT_NEAR(view->getSelectedTimeLocation(), c.location / 50, 1e-5);
        EXPECT_EQ(view->drags, 0);
    }
}

TEST_F(OverViewMouseTest, ADragInsideTheSelectionBeyondFourPixelsStartsADrag)
{
    struct Case {
        const char* what;
        float pressX;
        float moveX, moveY;
        int drags;
        float location, length;  // the selection afterwards
    };
    // The press is at y 10. The limit holds for each axis by itself and must be exceeded: a move
    // of 4 both ways is no drag although it covers about 5.7 pixels diagonally. Outside the
    // selection the press first sets an insertion point at 70; 20 pixels sideways then selects,
    // while 10 pixels down with 1 sideways drags the point.
    const Case cases[] = {
        { "five pixels sideways", 40, 45, 10, 1, 20, 40 },
        { "five pixels down", 40, 40, 15, 1, 20, 40 },
        { "four pixels: a click that keeps the selection", 40, 44, 14, 0, 20, 40 },
        { "outside the selection: a new selection", 70, 90, 11, 0, 70, 20 },
        { "outside, a vertical move from an insertion point: a drag of the point", 70, 71, 20, 1, 70, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedOverView* view = mouseView();
        view->setSelection(0.4f, 0.8f, 20, 40);
        view->script = { mouse(GNEventTypeMouseMoved, c.moveX, c.moveY), mouse(GNEventTypeMouseUp, c.moveX, c.moveY) };
        view->handleEvent(mouse(GNEventTypeMouseDown, c.pressX));
        EXPECT_EQ(view->drags, c.drags);
        EXPECT_FLOAT_EQ(view->getSelectedPixelLocation(), c.location);
        EXPECT_FLOAT_EQ(view->getSelectedPixelLength(), c.length);
    }
}

TEST_F(OverViewMouseTest, ADoubleClickAsksToPlayThePath)
{
    ScriptedOverView* view = mouseView();
    view->script = { mouse(GNEventTypeMouseUp, 30) };
    view->handleEvent(mouse(GNEventTypeMouseDown, 30, 10, 2));
    EXPECT_EQ(names(),
        (std::vector<std::string> { "GNSoundFileOverviewDidClickNotification", "GNSoundFileBrowserRequestsPlayNotification" }));
    // The play request comes after the click notification, so it is the last entry; names() has
    // already delivered both.
    GNNotification* play = log->received.back();
    EXPECT_EQ(play->getSender(), view);
    ASSERT_NE(play->getUserInfo(), nullptr);
    EXPECT_TRUE(play->getUserInfo()->getObjectForKey(str("path"))->isEqual(view->getFilePath()));
    // The tracking loop ended at once: the release was not taken.
    EXPECT_EQ(view->next, 0u);

    // A single click tracks the mouse and ends with the selection's
    // notification instead.
    log->received.clear();
    // The script is used a second time, so its index goes back to the start; the single click then
    // has its release to take.
    view->next = 0;
    view->handleEvent(mouse(GNEventTypeMouseDown, 30));
    EXPECT_EQ(names(),
        (std::vector<std::string> { "GNSoundFileOverviewDidClickNotification", "SVSoundFileOverViewIsSelectingNotification",
            "SVSoundFileOverViewDidSelectNotification" }));
}

TEST_F(OverViewMouseTest, ADragThatSelectsNoNoteCollapsesToItsStart)
{
    // A note sounding from 0.5 s to 1.5 s (pixels 25 to 75).
    struct Case {
        const char* what;
        float from, to;
        float timeLocation, timeLength;
        float pixelLocation, pixelLength;
    };
    // The first drag covers 0.7 s to 0.9 s, 0.2 s of a 1 s note and so less than half, and
    // collapses to pixel 35. The second does not touch the note and collapses to 85. The third
    // encloses the note, and the pixels shrink from 20 to 80 to the note's own 25 to 75.
    const Case cases[] = {
        { "a short drag inside the note", 35, 45, 0.7f, 0, 35, 0 },
        { "a drag after the note", 85, 95, 1.7f, 0, 85, 0 },
        { "a drag over the note selects it", 20, 80, 0.5f, 1.0f, 25, 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedOverView* view = mouseView({ { 1, 2, 60, 0.5, 1.0 } });
        // Snapping to notes depends on their being shown, so mode 0 would leave the drags as they
        // were made.
        view->setDisplayMode(3);
        view->script = { mouse(GNEventTypeMouseMoved, c.to), mouse(GNEventTypeMouseUp, c.to) };
        view->handleEvent(mouse(GNEventTypeMouseDown, c.from));
        EXPECT_NEAR(view->getSelectedTimeLocation(), c.timeLocation, 1e-4);
        EXPECT_NEAR(view->getSelectedTimeLength(), c.timeLength, 1e-4);
        EXPECT_NEAR(view->getSelectedPixelLocation(), c.pixelLocation, 1e-2);
        EXPECT_NEAR(view->getSelectedPixelLength(), c.pixelLength, 1e-2);
    }
}

// --- Queued images -----------------------------------------------------------------------

class OverViewQueueTest : public DrawingTestWith<WindowTest> {
protected:
    void SetUp() override
    {
        // WindowTest as the base brings the application and the message queue through which the
        // load timer's ticks arrive.
        DrawingTestWith<WindowTest>::SetUp();
        SVSoundFileOverView::cancelQueuedImageLoads();
        SVSoundFileOverView::clearImageCache();
        log = GNAllocAndInit<NotificationLog>().detach();
        GNNotificationCenter::getDefaultCenter()->addObserver(log, str("SVSoundFileOverViewDidLoadImageNotification"),
            nullptr);
    }

    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(log, nullptr, nullptr);
        log->release();
        SVSoundFileOverView::cancelQueuedImageLoads();
        SVSoundFileOverView::clearImageCache();
        DrawingTestWith<WindowTest>::TearDown();
    }

    SVSoundFileOverView* asyncView(const std::string& name)
    {
        writeWave(folder / name, constantSamples(0.4, 0.5f));
        // Unlike overviewOf, this leaves loading asynchronous, which is the state create gives a
        // view.
        SVSoundFileOverView* view = SVSoundFileOverView::create();
        view->setFilePath(filePathOf(folder / name));
        view->setDisplayMode(0);
        // The frame's height of 16 is the height a draw asks for, and the 0.4 s file is 20 pixels
        // wide at 50 pixels per second, as wide as the frame.
        view->setFrame(0, 0, 20, 16);
        return view;
    }

    bool runOneMessage()
    {
        PlatformMessage message;
        // Returns false at once when no message is due, so a test can assert that nothing happens
        // without waiting for it. At most one message is dispatched per call, which lets the test
        // look at the state between two ticks.
        if (!queue->peek(&message, true))
            return false;
        GNApplication::dispatchMessage(message);
        return true;
    }

    TemporaryFolder folder;
    NotificationLog* log = nullptr;
};

TEST_F(OverViewQueueTest, ViewsMadeInCodeRenderTheirImagesOneByOneFromATimer)
{
    // Time moves just when the test advances this clock, so ticks fall exactly where expected and
    // no real time is spent.
    ManualQueueClock clock;
    SVSoundFileOverView* first = asyncView("first.wav");
    SVSoundFileOverView* second = asyncView("second.wav");
    EXPECT_TRUE(first->loadsImagesAsynchronously());
    contextOn(20, 16);
    // Drawing without a cached picture queues a load and does not render, as the check for a
    // cached picture below confirms.
    first->drawRect(first->getBounds());
    // A second request for the same path is ignored, whatever its height.
    first->queueImageLoad(30, 50);
    second->drawRect(second->getBounds());
    // The list is the live queue and not a copy: the later counts of 1 and 0 are read through this
    // same pointer.
    GNList* requests = SVSoundFileOverView::getQueuedImageRequests();
    ASSERT_EQ(requests->getCount(), 2);
    auto* request = static_cast<GNDictionary*>(requests->getObjectAtIndex(0));
    EXPECT_TRUE(request->getObjectForKey(str("path"))->isEqual(first->getFilePath()));
    // A height of 16 and not 30 shows that the first request was kept and the second neither
    // replaced nor changed it.
    EXPECT_EQ(static_cast<GNNumber*>(request->getObjectForKey(str("height")))->getFloatValue(), 16);
    EXPECT_EQ(static_cast<GNNumber*>(request->getObjectForKey(str("displayMode")))->getIntValue(), 0);
    EXPECT_FALSE(first->hasCachedImage(16, 50));

    // Nothing before the 0.01-second tick; then one image per tick.
    EXPECT_FALSE(runOneMessage());
    clock.advance(0.01);
    ASSERT_TRUE(runOneMessage());
    EXPECT_TRUE(first->hasCachedImage(16, 50));
    EXPECT_FALSE(second->hasCachedImage(16, 50));
    EXPECT_EQ(requests->getCount(), 1);
    clock.advance(0.01);
    ASSERT_TRUE(runOneMessage());
    EXPECT_TRUE(second->hasCachedImage(16, 50));
    EXPECT_EQ(requests->getCount(), 0);
    // After the last picture a further tick's time brings no message, so the timer does not run on
    // with an empty queue.
    clock.advance(0.01);
    EXPECT_FALSE(runOneMessage());

    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    ASSERT_EQ(log->received.size(), 2u);
    // The notifications come in the order the loads were queued, and each names the view that
    // asked, so an observer can tell which one to redraw.
    EXPECT_EQ(log->received[0]->getSender(), first);
    EXPECT_TRUE(log->received[0]->getUserInfo()->getObjectForKey(str("path"))->isEqual(first->getFilePath()));
    EXPECT_EQ(log->received[1]->getSender(), second);
}

TEST_F(OverViewQueueTest, ANewDisplayModeCancelsTheQueuedLoads)
{
    ManualQueueClock clock;
    SVSoundFileOverView* view = asyncView("cancelled.wav");
    view->queueImageLoad(16, 50);
    ASSERT_EQ(SVSoundFileOverView::getQueuedImageRequests()->getCount(), 1);
    // The waiting request carries the old mode, so its picture would no longer be the one to show.
    view->setDisplayMode(3);
    EXPECT_EQ(SVSoundFileOverView::getQueuedImageRequests()->getCount(), 0);
    // Twice the timer's interval passes without a message, so the tick is gone along with the
    // request.
    clock.advance(0.02);
    EXPECT_FALSE(runOneMessage());
    EXPECT_EQ(SVSoundFileOverView::getCachedImageCount(), 0);
}

} // namespace
