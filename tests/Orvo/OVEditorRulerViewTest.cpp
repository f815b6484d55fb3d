// The phrase editor's rulers beside a note editor that shows a key
// mapping's phrase, in a headless window in the green skin: the start
// marker and the play range dragged and snapped to the editor's grid, the
// pitch ruler's octave image placed by the scale's cents and named only on a
// 12-step scale, a click on it selecting a semitone's notes, and a skin
// change redrawing both.
#include "Orvo/OVEditorHorizRulerView.h"
#include "Orvo/OVEditorVertiRulerView.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVKeyMappingHost.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVEditorView.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformSurface.h"

#include "tests/Orvo/support/SkinFolderApplication.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/ToneTitleLocales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// The phrase editor as its rulers see it: a note editor that shows a key
// mapping, snaps to a grid of its own and may show a scale of the test's.
class MappingEditor : public SVEditorView, public OVKeyMappingHost {
public:
    OVKeyMapping* getKeyMapping() const override { return mapping; }
    int32_t getSnapQuanta() override { return grid; }
    RKToneScale* getEditorToneScale() override { return scale ? scale : SVEditorView::getEditorToneScale(); }

    OVKeyMapping* mapping = nullptr;
    int32_t grid = 1536;
    RKToneScale* scale = nullptr;  // the test keeps it
};

// One phrase note: its span in seconds and its pitch in cents.
struct PhraseNote {
    double start;
    double end;
    float cents;
};

// C, D, D + 49 cents, D# - 49 cents, E and G, half a second each.
const std::vector<PhraseNote> kPhrase { { 0.0, 0.5, 6000 }, { 0.5, 1.0, 6200 }, { 1.0, 1.5, 6249 },
    { 1.5, 2.0, 6251 }, { 2.0, 2.5, 6400 }, { 2.5, 3.0, 6700 } };

// A key mapping of a phrase at 120 bpm in 4/4 (a quarter is half a
// second) whose play range runs from quarter 2 to quarter 6, shown at 100
// pixels a second and 0.1 pixels a cent in an editor of 640 x 300 with both
// rulers, on an eighth-note grid, in the green skin.
class EditorRulers : public WindowTest {
protected:
    GNApplication* makeApplication() override { return SkinFolderApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        useTestPreferences();
        previousLocale = GNLocale::getCurrentLocale();
        GNLocale::setCurrentLocale(englishToneTitleLocale());
        ASSERT_TRUE(SkinFolderApplication::useSkin("com.fernquist.tessel.green"))
            << "the build draws the skins into " << GN_SKIN_FOLDER;
        // The instrument's colour scheme: flat skin lines for bars and beats.
        SVAppearance::registerStyle(GNString::createWithCString("OVAppearance"), GNString::createWithCString("Orvo"));
        SVAppearance::setCurrentStyle(GNString::createWithCString("Orvo"));
        for (int32_t number = 1; number <= 27; ++number)
            RKRepresentationTypes::getSharedInstance()->registerType(number);
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        melody = arrangement->addNewTrack()->getMelody();
        fillPhrase();
        mapping = GNRef<OVKeyMapping>::adopt(OVKeyMapping::allocAndInit().detach());
        mapping->setArrangement(arrangement);
        mapping->setLoopStart(1.0);
        mapping->setLoopEnd(3.0);

        window = makeTopLevelWindow(640, 300);
        GNClipView* clip = GNClipView::create();
        clip->setEnclosingFrame(rectOf(0, 0, 640, 300));
        window->getRootView()->addSubview(clip);
        editor = GNAllocAndInit<MappingEditor>().autorelease();
        editor->mapping = mapping;
        editor->setFrame(0, 0, 640, 300);
        clip->setDocumentView(editor);
        GNOwned<OVEditorHorizRulerView> timeRuler = GNAllocAndInit<OVEditorHorizRulerView>();
        GNOwned<OVEditorVertiRulerView> pitchRuler = GNAllocAndInit<OVEditorVertiRulerView>();
        horiz = timeRuler.get();
        verti = pitchRuler.get();
        clip->setHorizontalRulerView(horiz);
        clip->setVerticalRulerView(verti);
        horiz->setArrangement(arrangement);
        editor->setArrangement(arrangement);
        // Zoomed as a user zooms: the notes stay where the editor put them.
        editor->zoom(100 / editor->getPixelsPerSecond(), 0.1f / editor->getPixelsPerCent(), 0);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        if (editor) {
            editor->removeAllReps();
            editor->scale = nullptr;
        }
        shownScale.reset();
        if (horiz)
            horiz->setArrangement(nullptr);
        if (window) {
            window->orderOut();
            window->release();
        }
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        if (mapping)
            mapping->setArrangement(nullptr);
        mapping.reset();
        SVWaveSegment::updateWaitingSegments();
        // Letting go of the phrase dismantled it: its undo manager is gone.
        if (arrangement && arrangement->getUndoManager())
            arrangement->getUndoManager()->removeAllActions();
        arrangement.reset();
        SVAppearance::removeAllStyles();
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
        if (previousLocale)
            GNLocale::setCurrentLocale(previousLocale);
        WindowTest::TearDown();
    }

    // One segment of a steadily voiced wave holding the phrase's notes.
    void fillPhrase()
    {
        SVSourceWave* wave = sourceWaveWithFrames(3.0, 100.0);
        wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(std::vector<float>(302, 0.3f)));
        wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(302, 1.0f)));
        wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(std::vector<float>(302, 6000.0f)));
        std::vector<std::pair<double, double>> spans;
        for (const PhraseNote& note : kPhrase)
            spans.emplace_back(note.start, note.end);
        SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 3.0, spans);
        for (size_t i = 0; i < kPhrase.size(); ++i)
            noteAt(segment->getNotes(), static_cast<int32_t>(i))->_setOrigPitchCenter(kPhrase[i].cents);
        GNUndoManager* manager = arrangement->getUndoManager();
        manager->openNewUndoFrame();
        addNotesToMelody(melody, segment->getNotes());
        melody->_setAllWaveSegments(GNList::createWithObjects(segment));
        manager->closeCurrentFrame();
        manager->removeAllActions();
        segment->updatePlayData();
    }

    double secondsOfQuarters(double quarters) { return arrangement->getTimeTrack()->getTimeForQuarters(quarters); }
    double quartersOf(double seconds) { return arrangement->getTimeTrack()->getQuartersForTime(seconds); }
    float xOfQuarters(double quarters) { return horiz->getXForSeconds(secondsOfQuarters(quarters)); }

    // A press on the grip, a drag that moves it by `quarters`, a release.
    void dragGrip(GNRect grip, double quarters)
    {
        const float x = grip.origin.x + 2, y = grip.origin.y + 5;
        const float to = x + static_cast<float>(secondsOfQuarters(quarters) * editor->getPixelsPerSecond());
        horiz->mouseDown(x, y, 0, 1);
        horiz->mouseDragged(to, y, x, y, 0);
        horiz->mouseUp(to, y, 0);
    }

    double startQuarters() { return quartersOf(mapping->getStartTime()->getSongTime()); }

    // The pitch ruler's octave image as last rendered.
    PlatformSurface* octaveImage()
    {
        GNList* images = verti->getCachedImages();
        if (!images || images->getCount() != 1)
            return nullptr;
        return static_cast<GNImage*>(images->getObjectAtIndex(0))->getSurface();
    }

    // The rows of the image holding drawn pixels, in runs: (first, last).
    static std::vector<std::pair<int32_t, int32_t>> inkedRowRuns(PlatformSurface& image)
    {
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (int32_t y = 0; y < image.getHeight(); ++y) {
            bool inked = false;
            for (int32_t x = 0; x < image.getWidth() && !inked; ++x)
                inked = (image.getPixel(x, y) >> 24) > 0x40;
            if (!inked)
                continue;
            if (!runs.empty() && runs.back().second == y - 1)
                runs.back().second = y;
            else
                runs.emplace_back(y, y);
        }
        return runs;
    }

    // The colour (RGB) of the most opaque pixel of the image.
    static uint32_t inkColour(PlatformSurface& image)
    {
        uint32_t best = 0;
        for (int32_t y = 0; y < image.getHeight(); ++y)
            for (int32_t x = 0; x < image.getWidth(); ++x)
                if ((image.getPixel(x, y) >> 24) > (best >> 24))
                    best = image.getPixel(x, y);
        return best & 0xFFFFFF;
    }

    std::vector<float> selectedPitches()
    {
        std::vector<float> pitches;
        GNList* notes = editor->getSelectedNotes();
        for (int32_t i = 0; notes && i < notes->getCount(); ++i)
            pitches.push_back(noteAt(notes, i)->getDisplayPitch());
        return pitches;
    }

    GNLocale* previousLocale = nullptr;
    GNRef<RKToneScale> shownScale;
    GNRef<SVArrangement> arrangement;
    SVMelody* melody = nullptr;
    GNRef<OVKeyMapping> mapping;
    GNWindow* window = nullptr;
    MappingEditor* editor = nullptr;
    OVEditorHorizRulerView* horiz = nullptr;
    OVEditorVertiRulerView* verti = nullptr;
};

} // namespace

TEST_F(EditorRulers, AreRegisteredAndMeasureTheirGripsFromTheKeyMapping)
{
    for (const char* name : { "OVEditorHorizRulerView", "OVEditorVertiRulerView" }) {
        GNObject* made = createObjectWithClassName(name);
        EXPECT_NE(made, nullptr) << name;
        if (made)
            made->release();
    }
    EXPECT_EQ(horiz->getRulerThickness(), 24);
    EXPECT_EQ(verti->getRulerThickness(), 28);

    // The start marker at the start time (0 s), the range from quarter 2 to 6,
    // both in the ruler's lowest 10 pixels.
    const float start = horiz->getXForSeconds(0.0);
    const GNRect marker = horiz->getStartMarkerRect();
    EXPECT_FLOAT_EQ(marker.origin.x, start);
    EXPECT_FLOAT_EQ(marker.origin.y, 14);
    EXPECT_FLOAT_EQ(marker.size.width, 10);
    EXPECT_FLOAT_EQ(marker.size.height, 10);
    const GNRect range = horiz->getPlayRangeRect();
    EXPECT_FLOAT_EQ(range.origin.x, xOfQuarters(2));
    EXPECT_FLOAT_EQ(range.origin.y, 14);
    EXPECT_FLOAT_EQ(range.size.width, xOfQuarters(6) - xOfQuarters(2));
    EXPECT_FLOAT_EQ(range.size.height, 10);

    // Without a key mapping there is nothing to grip, and a press on the
    // former start marker leaves the start time alone.
    editor->mapping = nullptr;
    EXPECT_TRUE(GNIsEmptyRect(horiz->getStartMarkerRect()));
    EXPECT_TRUE(GNIsEmptyRect(horiz->getPlayRangeRect()));
    dragGrip(marker, 2.3);
    EXPECT_FALSE(horiz->isDraggingStartMarker());
    EXPECT_DOUBLE_EQ(mapping->getStartTime()->getSongTime(), 0.0);
}

TEST_F(EditorRulers, TheStartMarkerSnapsToTheGridAndStaysAQuarterBeforeTheRangeEnd)
{
    struct Case {
        const char* what;
        int32_t grid;
        double to;       // quarters the marker is dragged to
        double landsOn;  // quarters
    } const cases[] = {
        { "eighths: 2.3 goes up", 1536, 2.3, 2.5 },
        { "eighths: 2.76 goes up to the beat", 1536, 2.76, 3.0 },
        { "eighths: exactly halfway goes down", 1536, 2.25, 2.0 },
        { "quarters: 2.3 goes down", 3072, 2.3, 2.0 },
        { "triplets: 1.2 goes to 4/3", 1024, 1.2, 4.0 / 3 },
        { "a quarter before the end: allowed", 1536, 5.0, 5.0 },
        { "inside the last quarter: back to it", 1536, 5.5, 5.0 },
        { "at the end", 1536, 6.0, 5.0 },
        { "past the end by half a quarter", 1536, 6.5, 5.0 },
        { "sixteenths past the end", 768, 7.25, 5.0 },
        { "triplets past the end", 1024, 6.6, 5.0 },
        { "far past the end", 1536, 400.0, 5.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->grid = c.grid;
        mapping->setStartTime(0.0);
        dragGrip(horiz->getStartMarkerRect(), c.to);
        EXPECT_NEAR(startQuarters(), c.landsOn, 1e-6);
        EXPECT_FALSE(horiz->isDraggingStartMarker());
        // The range stays as it was.
        EXPECT_DOUBLE_EQ(arrangement->getPlayRangeStart(), 1.0);
        EXPECT_DOUBLE_EQ(arrangement->getPlayRangeEnd(), 3.0);
    }
}

TEST_F(EditorRulers, SettingTheStartTimePreparesTheMappingAndMovesTheEditorsPosition)
{
    horiz->setStartTime(secondsOfQuarters(3.3));
    const double start = secondsOfQuarters(3.5);
    EXPECT_DOUBLE_EQ(mapping->getStartTime()->getSongTime(), start);
    // The mapping's transport starts where the key now starts.
    GNAudioTimeStamp* played = mapping->getTimeManager()->getPlayRangeStart();
    ASSERT_NE(played, nullptr);
    EXPECT_DOUBLE_EQ(played->getSongTime(), start);
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), start);

    // A time that is not a number moves nothing, nor does any time without
    // a key mapping.
    horiz->setStartTime(std::nan(""));
    EXPECT_DOUBLE_EQ(mapping->getStartTime()->getSongTime(), start);
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), start);
    editor->mapping = nullptr;
    horiz->setStartTime(secondsOfQuarters(1.0));
    EXPECT_DOUBLE_EQ(mapping->getStartTime()->getSongTime(), start);
    EXPECT_DOUBLE_EQ(arrangement->getCurrentPosition(), start);
}

TEST_F(EditorRulers, ADraggedPlayRangeKeepsItsLength)
{
    struct Case {
        const char* what;
        double by;     // quarters
        double start;  // quarters where the range then starts
    } const cases[] = {
        { "later, onto the next eighth", 1.3, 3.5 },
        { "earlier", -0.7, 1.5 },
        { "before time 0 snaps to 0", -2.2, 0.0 },
        { "past its own end in one move", 9.0, 11.0 },
        { "far back again in one move", -8.8, 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapping->setLoopStart(secondsOfQuarters(2));
        mapping->setLoopEnd(secondsOfQuarters(6));
        if (c.by < -8) {
            mapping->setLoopEnd(secondsOfQuarters(15));
            mapping->setLoopStart(secondsOfQuarters(11));
        }
        dragGrip(horiz->getPlayRangeRect(), c.by);
        EXPECT_FALSE(horiz->isDraggingPlayRange());
        EXPECT_NEAR(quartersOf(arrangement->getPlayRangeStart()), c.start, 1e-6);
        EXPECT_NEAR(quartersOf(arrangement->getPlayRangeEnd()), c.start + 4, 1e-6);
        // The key's transport cycles over the new range.
        GNAudioTimeStamp* cycleStart = mapping->getTimeManager()->getCycleStart();
        ASSERT_NE(cycleStart, nullptr);
        EXPECT_DOUBLE_EQ(cycleStart->getSongTime(), arrangement->getPlayRangeStart());
        EXPECT_DOUBLE_EQ(mapping->getStartTime()->getSongTime(), 0.0);
    }
}

TEST_F(EditorRulers, RangeEndsSnapAndNeverCross)
{
    struct Case {
        const char* what;
        bool end;       // which end is set
        double to;      // quarters
        double start;   // the range after, in quarters
        double finish;
    } const cases[] = {
        { "start onto the grid", false, 2.8, 3.0, 6.0 },
        { "start at the end goes a quarter back", false, 6.0, 5.0, 6.0 },
        { "start past the end by half a quarter", false, 6.5, 5.5, 6.0 },
        { "end onto the grid", true, 7.2, 2.0, 7.0 },
        { "end at the start goes a quarter on", true, 2.0, 2.0, 3.0 },
        { "end before the start", true, 1.0, 2.0, 3.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mapping->setLoopStart(secondsOfQuarters(2));
        mapping->setLoopEnd(secondsOfQuarters(6));
        if (c.end)
            horiz->setPlayRangeEnd(secondsOfQuarters(c.to));
        else
            horiz->setPlayRangeStart(secondsOfQuarters(c.to));
        EXPECT_NEAR(quartersOf(arrangement->getPlayRangeStart()), c.start, 1e-6);
        EXPECT_NEAR(quartersOf(arrangement->getPlayRangeEnd()), c.finish, 1e-6);
    }
}

TEST_F(EditorRulers, ASevenStepScaleShowsNoNamesAndPlacesItsBandsByItsCents)
{
    // 1200 / 7 cents a step at 0.1 pixels a cent: the bands' edges rise from
    // the image's bottom by the scale's cents, and edges 1 to 12 move so that
    // the twelfth step (2057 cents) is the image's top.
    RKToneScale* seven = RKToneScale::create()->initWithStepCount(7);
    EXPECT_EQ(OVEditorVertiRulerView::getBandEdges(seven, 120, 0.1f),
        (std::vector<float> { 120, 189, 172, 155, 137, 120, 103, 86, 69, 52, 35, 17, 0 }));
    for (int32_t pitchClass = 0; pitchClass < 12; ++pitchClass)
        EXPECT_STREQ(OVEditorVertiRulerView::getLabelForPitchClass(seven, pitchClass)->getCString(),
            pitchClass == 0 ? "   " : "");

    shownScale = seven;
    editor->scale = seven;
    verti->setHasCachedImages(false);
    window->display();
    PlatformSurface* image = octaveImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getHeight(), 120);
    EXPECT_TRUE(inkedRowRuns(*image).empty()) << "a 7-step scale has no note names";
}

TEST_F(EditorRulers, NamesTwelveStepsInTheBandsOfTheirCents)
{
    // At 0.3 pixels a cent (360 pixels an octave) each name sits in its own
    // band; with F# raised to 650 cents, F's band grows and F#'s shrinks,
    // and their names follow (F's by 7.5 pixels).
    struct Case {
        const char* what;
        float sharpFourth;  // cents of step 6
    } const cases[] = {
        { "equal steps", 600 },
        { "F# raised by half a semitone", 650 },
    };
    editor->setPixelsPerCent(0.3f);
    editor->updateVerticalScale();
    ASSERT_EQ(editor->getOctaveHeight(), 360);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RKToneScale* scale = RKToneScale::create()->initWithStepCount(12);
        scale->_setScaleNoteCentAtIndex(c.sharpFourth, 6);
        shownScale = scale;
        editor->scale = scale;
        verti->setHasCachedImages(false);
        window->display();
        PlatformSurface* image = octaveImage();
        ASSERT_NE(image, nullptr);
        const std::vector<float> edges = OVEditorVertiRulerView::getBandEdges(scale, 360, 0.3f);
        ASSERT_EQ(edges.size(), 13u);
        EXPECT_FLOAT_EQ(edges[6], std::round(360 - 0.3f * c.sharpFourth));
        const auto runs = inkedRowRuns(*image);
        ASSERT_EQ(runs.size(), 12u) << "one name per band";
        // Runs come from the image's top: pitch class 11 first.
        for (int32_t i = 0; i < 12; ++i) {
            const auto& run = runs[11 - i];
            const float middle = (edges[i] + edges[i + 1]) / 2;
            SCOPED_TRACE("pitch class " + std::to_string(i));
            EXPECT_NEAR((run.first + run.second) / 2.0f, middle, 2.5f);
            EXPECT_GE(run.first, edges[i + 1]);
            EXPECT_LE(run.second, edges[i]);
        }
        // The names are in the skin's line colour, pure green.
        EXPECT_EQ(inkColour(*image), 0x00FF00u);
        EXPECT_FLOAT_EQ(verti->getKeyLabelRect().origin.y, edges[1]);
    }
}

TEST_F(EditorRulers, NamesAreNoTallerThanASemitone)
{
    GNFont* user = GNAppearance::getCurrentAppearance()->getUserFont();
    ASSERT_NE(user, nullptr);
    const float height = user->getHeight();
    ASSERT_GT(height, 8) << "the skin's user font is taller than a semitone at 0.08 pixels a cent";
    struct Case {
        float pixelsPerCent;
        float fontHeight;
    } const cases[] = {
        { 0.05f, 5 },      // a semitone of 5 pixels
        { 0.07f, 7 },      //
        { 0.074f, 7 },     // 7.4 rounds down
        { 0.076f, 8 },     // 7.6 rounds up
        { 1.5f, height },  // the font as it is
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(OVEditorVertiRulerView::getLabelFont(c.pixelsPerCent)->getHeight(), c.fontHeight)
            << c.pixelsPerCent;
}

TEST_F(EditorRulers, AClickSelectsTheNotesOfTheNearerSemitone)
{
    RKToneScale* scale = editor->getEditorToneScale();
    const float base = scale->getScaleNoteCentAtIndex(0) + scale->getTuningOffset();
    struct Case {
        const char* what;
        float cents;
        std::vector<float> selected;
    } const cases[] = {
        { "on D: D and D + 49", 6200, { 6200, 6249 } },
        { "between D and D#, nearer D", 6240, { 6200, 6249 } },
        { "between D and D#, nearer D#", 6262, { 6251 } },
        { "halfway between D# and E goes up", 6350, { 6400 } },
        { "a semitone without notes selects none", 6500, {} },
        { "an octave lower holds no notes", 5200, {} },
        { "G", 6690, { 6700 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->selectAllNotes();
        verti->mouseDown(10, editor->getYForPitch(c.cents + base), 0, 1);
        EXPECT_EQ(selectedPitches(), c.selected);
    }
}

TEST_F(EditorRulers, ASkinChangeRedrawsBothRulersInTheNewColours)
{
    window->display();
    ASSERT_TRUE(horiz->hasCachedImages());
    ASSERT_TRUE(verti->hasCachedImages());
    ASSERT_NE(octaveImage(), nullptr);
    EXPECT_EQ(inkColour(*octaveImage()), 0x00FF00u);

    ASSERT_TRUE(SkinFolderApplication::useSkin("com.fernquist.tessel.blue"));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_FALSE(horiz->hasCachedImages());
    EXPECT_FALSE(verti->hasCachedImages());
    window->display();
    ASSERT_NE(octaveImage(), nullptr);
    // The blue skin's line colour (.2, .3, 1).
    EXPECT_EQ(inkColour(*octaveImage()), 0x334DFFu);
}

TEST_F(EditorRulers, ShowStartMarkerPlayRangeAndNoteNamesOverAPhrase)
{
    // The key starts on the second beat of the first bar; the range runs
    // from quarter 2 to 6 on an eighth-note grid.
    horiz->setStartTime(secondsOfQuarters(1));
    horiz->setHasCachedImages(false);
    verti->setHasCachedImages(false);
    window->display();
    EXPECT_EQ(compareWithGolden(*pixelsOfWindow(window->getWindowHandle()), testDataFolder(__FILE__), "editor-rulers"),
        "");
}
