// A keystroke in a text view of 2,000 characters: the typed character is
// inserted, and the view lays its text out again and repaints it (its
// background, the text, the caret) onto a surface, as the paint pass after
// the key does. Held to one 60 Hz frame (16 ms). The peer does the same
// work with Pango and Cairo: the same one-character edit of the same text,
// then a Pango layout of it wrapped at the same width in the same font
// family and pixel size, painted with pango_cairo_show_layout onto a
// surface of the same size. Both sides are timed in turns; the ratio is
// reported beside the medians.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNTextView.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 640;
constexpr int kTurns = 200;
constexpr int32_t kCharacters = 2000;

// Prose of words of 2 to 9 letters from a fixed sequence, in sentences.
std::string makeText()
{
    std::string text;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int word = 0;
    while (static_cast<int32_t>(text.size()) < kCharacters) {
        int letters = 2 + static_cast<int>(next() % 8);
        for (int i = 0; i < letters; ++i)
            text += static_cast<char>('a' + next() % 26);
        text += ++word % 12 == 0 ? ". " : " ";
    }
    text.resize(kCharacters);
    return text;
}

void BM_TextViewKeystrokeAgainstPango(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNFont* systemFont = look ? look->getSystemFont() : nullptr;
    PlatformFont* font = systemFont ? systemFont->getPlatformFont() : nullptr;
    if (!font) {
        failBenchmark(state, "the look has no system font");
        return;
    }
    const std::string text = makeText();

    // Ours: the view keeps its size, as inside a scroll view's clip view.
    GNTextView* view = GNTextView::create();
    view->setFrame(0, 0, kWidth, kHeight);
    view->setHorizontallyResizable(false);
    view->setVerticallyResizable(false);
    view->setDrawsBackground(true);
    view->setFont(systemFont);
    view->setEditable(true);
    view->setString(GNString::createWithCString(text.c_str()));
    view->setSelectedRange(kCharacters / 2, 0);
    auto* record = new GNGraphicsContextPrivate;
    record->surface = PlatformSurface::create(kWidth, kHeight, false);
    record->surface->fill(0xFFFFFFFFu);
    GNGraphicsContext* context = GNGraphicsContext::createWithPrivate(record);
    GNString* typed = GNString::createWithCString("x");

    // The peer: the same text, font family, size and width.
    std::shared_ptr<PlatformSurface> peerSurface = PlatformSurface::create(kWidth, kHeight, false);
    peerSurface->fill(0xFFFFFFFFu);
    cairo_t* peer = cairo_create(static_cast<cairo_surface_t*>(peerSurface->getNativeSurface()));
    PangoLayout* layout = pango_cairo_create_layout(peer);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font->getFaceFamilyName().c_str());
    pango_font_description_set_absolute_size(description, font->getSize() * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_width(layout, (kWidth - 2) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    std::string peerText = text;
    size_t peerCaret = kCharacters / 2;

    auto typeOurs = [&] {
        view->insertText(typed, view->getSelectedRange());
        context->lockFocus();
        view->drawRect(view->getBounds());
        context->unlockFocus();
    };
    auto typePeer = [&] {
        peerText.insert(peerCaret++, 1, 'x');
        pango_layout_set_text(layout, peerText.c_str(), static_cast<int>(peerText.size()));
        cairo_set_source_rgb(peer, 1, 1, 1);
        cairo_paint(peer);
        cairo_set_source_rgb(peer, 0, 0, 0);
        cairo_move_to(peer, 1, 1);
        pango_cairo_show_layout(peer, layout);
        cairo_surface_flush(cairo_get_target(peer));
    };
    // One keystroke each before the turns: the font caches fill once.
    typePeer();
    typeOurs();

    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        Clock::time_point start = Clock::now();
        typeOurs();
        Clock::time_point between = Clock::now();
        typePeer();
        Clock::time_point end = Clock::now();
        ours.push_back(std::chrono::duration<double, std::milli>(between - start).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(end - between).count());
    }
    const bool sameText = view->getString()->getUTF8String() == peerText;
    g_object_unref(layout);
    pango_font_description_free(description);
    cairo_destroy(peer);
    if (!sameText) {
        failBenchmark(state, "the peer's text differs from the view's after the same keystrokes");
        return;
    }
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(theirs);
    state.counters["ours_ms"] = oursMedian;
    state.counters["pango_ms"] = peerMedian;
    state.counters["ratio"] = oursMedian / peerMedian;
    checkTimeLimit(state, oursMedian / 1000, 0.016);
}
BENCHMARK(BM_TextViewKeystrokeAgainstPango)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

} // namespace
