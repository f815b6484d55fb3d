// A phrase of 200 notes redrawn as the editor redraws it: every note once per
// pass, four passes (the highlight behind the selected notes, the tube's
// bottom image, the amplitude outline, the tube's top image), in the green
// skin with the middle tubes. The peer, in turns with it in the same
// program: the same tube images composited over the same rectangles through
// the same image drawing, without the outlines and the passes. The outlines
// and the bookkeeping of the passes may at most double the time. As in the
// editor's redraws, an outline or a stretched tube image drawn before is
// composited from the image the appearance kept of it; the peer composites
// each note's tube images stretched to its size beforehand, so that neither
// side pays for stretching in the timed turns.
#include "Orvo/OVAppearance.h"

#include "Common/UserInterface/SVAppearance.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/FocusedSurface.h"
#include "bench/support/InTurns.h"
#include "bench/support/TubeAppearance.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kNotes = 200;
constexpr float kPixelsPerCent = 0.1f;

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// One note as the editor hands it over: tube and outline boxes, its
// amplitude values (one half thickness per column) and whether it is
// selected.
struct Note {
    GNRect tube;
    GNRect outline;
    std::vector<float> values;
    int32_t highlight;
};

// Notes of 20 to 140 pixels along a 1200 x 400 view, a semitone (10
// pixels) high, every fifth one selected; their outlines swell to a peak
// that varies from note to note.
std::vector<Note> phrase()
{
    std::vector<Note> notes;
    float x = 0;
    for (int i = 0; i < kNotes; ++i) {
        const float width = 20.0f + float((i * 37) % 121);
        const float y = 10.0f + float((i * 13) % 37) * 10.0f;
        const float halfThickness = 1.0f + float((i * 7) % 6);
        Note note { rect(x, y, width, 10), rect(x, y + 4 - halfThickness, width, 2 * halfThickness + 2), {},
            i % 5 == 0 ? OVAppearance::HighlightedNote : OVAppearance::PlainNote };
        note.values.resize(static_cast<size_t>(width));
        for (size_t j = 0; j < note.values.size(); ++j)
            note.values[j] = halfThickness * std::sin(3.14159265f * (float(j) + 0.5f) / width);
        notes.push_back(std::move(note));
        x = std::fmod(x + width * 0.5f + 3.0f, 1100.0f);
    }
    return notes;
}

void BM_TubeNotesInFourPassesAgainstTheirImages(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const TubeAppearance started = startTubeAppearance(state);
    OVAppearance* appearance = started.appearance;
    if (!appearance)
        return;
    appearance->setVerticalScale(kPixelsPerCent);
    const OVTubeStyle style = *static_cast<OVTubeStyle*>(appearance->getTubeStyles()->getElementAtIndex(1));
    if (!style.lightnessImage || !style.bottomImage || !style.topImage) {
        failBenchmark(state, "the middle tube style lacks an image");
        return;
    }

    FocusedSurface target(1200, 400, 0xFF101418u);

    const std::vector<Note> notes = phrase();
    const int32_t passes = appearance->getStyleVariant();
    auto ours = [&] {
        for (int32_t pass = 0; pass < passes; ++pass)
            for (const Note& note : notes)
                appearance->drawTubeNote(note.values.data(), static_cast<int32_t>(note.values.size()),
                    note.highlight, pass, note.tube, note.outline);
    };
    // The same images stretched over the same rectangles, made once, then
    // composited one note after the other.
    struct Stretched {
        GNPoint at;
        std::vector<GNRef<GNImage>> images;
    };
    std::vector<Stretched> stretched;
    for (const Note& note : notes) {
        const GNRect destination = rect(note.tube.origin.x, note.tube.origin.y - style.extensionLow,
            note.tube.size.width, note.tube.size.height + style.extensionLow + style.extensionHigh);
        Stretched made { destination.origin, {} };
        auto stretch = [&](GNImage* image, GNRect part) {
            GNOwned<GNImage> copy = GNImage::allocAndInit();
            copy->initWithSizeAndClear(destination.size, 32, true);
            copy->lockFocus();
            image->compositeFromRectToRect(part, rect(0, 0, destination.size.width, destination.size.height),
                GNCompositeCopy);
            copy->unlockFocus();
            made.images.emplace_back(copy.get());
        };
        if (note.highlight == OVAppearance::HighlightedNote)
            stretch(style.lightnessImage, style.lightnessRect);
        stretch(style.bottomImage, style.bottomRect);
        stretch(style.topImage, style.topRect);
        stretched.push_back(std::move(made));
    }
    auto peer = [&] {
        for (const Stretched& note : stretched)
            for (const GNRef<GNImage>& image : note.images)
                image->compositeToPoint(note.at, GNCompositeSourceOver);
    };
    // Turns of milliseconds: timed by the processor time each side uses, so
    // that a time slice another program takes does not decide a turn. The
    // kept rasters and the stretched images, megabytes each, do not stay in
    // the processor's own cache beside the other side's: a side timed right
    // after the other took up to a third longer than after itself, and with
    // the sides merely alternating, the turns' ratios fell into two groups
    // (about 1.5 and 2.1) whose median swung between them. Each turn times
    // both sides in both orders.
    compareCallsInTurns(state, ours, peer, 4, 2.0, TurnClock::Processor, TurnOrder::BothOrders);

    stopTubeAppearance();
}
BENCHMARK(BM_TubeNotesInFourPassesAgainstTheirImages)->Unit(benchmark::kMillisecond);

} // namespace
