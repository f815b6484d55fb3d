// Completion while typing over 10,000 items: each typed character of a word
// goes through the text view's key handling to its completer, which finds
// the items the word begins (case-sensitive, else ignoring case), sorts
// them, inserts the first completion and shows the narrowed list in its
// panel; the panel's paint pass follows. Held to one 60 Hz frame (16 ms)
// per character. The peer does the same work on the same data with the
// standard library and Cairo: a case-insensitive prefix filter of a
// std::vector<std::string> of the same 10,000 completions (case-sensitive
// first, as ours), a sort of the matches, the same text edit, and the same
// list repaint: Cairo replays the drawings the list makes for its visible
// rows (recorded untimed after each of our keystrokes). Both sides are
// timed in turns; the medians and their ratio are reported.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextSingleWordAutoCompleter.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/CairoReplay.h"
#include "bench/support/Timing.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kItems = 10000;
constexpr int kTurns = 100;

// Words of 5 to 12 letters from a fixed sequence, some capitalised; all
// different.
std::vector<std::string> makeWords()
{
    std::vector<std::string> words;
    uint32_t seed = 4711;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const char* const syllables[] = { "ka", "lo", "mi", "ne", "ra", "su", "ti", "vo", "ber", "dan", "gel", "hor",
        "pin", "sel", "tor", "wen" };
    std::vector<std::string> seen;
    while (static_cast<int32_t>(words.size()) < kItems) {
        std::string word;
        int parts = 2 + static_cast<int>(next() % 4);
        for (int i = 0; i < parts; ++i)
            word += syllables[next() % 16];
        if (next() % 5 == 0)
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.push_back(word + std::to_string(words.size() % 97));
    }
    return words;
}

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool hasPrefix(const std::string& word, const std::string& prefix, bool ignoreCase)
{
    if (word.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (ignoreCase ? lowered(word[i]) != lowered(prefix[i]) : word[i] != prefix[i])
            return false;
    return true;
}

void BM_CompletionNarrowsAndRepaintsAgainstTheStandardLibrary(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    cairo_font_face_t* peerFace = nullptr;
    PlatformFont* font = userFontAndItsCairoFace(state, &peerFace);
    if (!font)
        return;
    const std::vector<std::string> words = makeWords();
    // Windows are shown and hidden for an application, as in the program.
    GNOwned<GNApplication> application = GNApplication::allocAndInit();

    // Ours: a text view in a window, completed from the words.
    GNList* completions = GNList::create();
    for (const std::string& word : words)
        completions->addObject(GNString::createWithCString(word.c_str()));
    GNTextSingleWordAutoCompleter* completer = GNTextSingleWordAutoCompleter::createWithCompletions(completions);
    GNOwned<GNWindow> window = GNWindow::allocAndInit();
    window->setContentSize(GNSize { 320, 120 });
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel);
    GNTextView* view = GNTextView::create();
    view->setFrame(10, 10, 240, 20);
    // One line of a field's width, as a field editor in its text field.
    view->setHorizontallyResizable(false);
    view->setVerticallyResizable(false);
    view->setEditable(true);
    view->setAutoCompleter(completer);
    window->getRootView()->addSubview(view);
    window->makeKeyAndOrderFront();
    window->getRootView()->makeFirstResponder(view);

    // The peer's words and text.
    std::vector<std::string> peerMatches;
    std::string peerText;
    size_t peerSelection = 0;
    std::shared_ptr<PlatformSurface> peerSurface = PlatformSurface::create(240, 120, false);
    cairo_t* peer = cairo_create(static_cast<cairo_surface_t*>(peerSurface->getNativeSurface()));

    // The words typed: five letters of every 100th word, the third letter
    // in the other case.
    std::vector<std::string> typedWords;
    for (int32_t i = 0; i < kItems; i += 100) {
        std::string typed = words[static_cast<size_t>(i)].substr(0, 5);
        typed[2] = typed[2] >= 'a' && typed[2] <= 'z' ? static_cast<char>(typed[2] - 'a' + 'A') : typed[2];
        typedWords.push_back(typed);
    }

    auto typeOurs = [&](char c) {
        char text[2] = { c, 0 };
        view->keyDown(GNString::createWithCString(text), 0);
        if (GNWindow* panel = completer->getCompletionPanel())
            if (panel->isVisible())
                panel->getRootView()->displayRect(panel->getRootView()->getBounds());
    };
    auto typePeer = [&](const std::string& word, char c, const std::vector<RecordingGraphicsContext::Drawing>& list) {
        std::string partial = peerText.substr(0, peerSelection) + c;
        peerMatches.clear();
        for (const std::string& candidate : words)
            if (hasPrefix(candidate, partial, false))
                peerMatches.push_back(candidate);
        if (peerMatches.empty())
            for (const std::string& candidate : words)
                if (hasPrefix(candidate, partial, true))
                    peerMatches.push_back(candidate);
        std::sort(peerMatches.begin(), peerMatches.end());
        (void)word;
        // The letters before the typed one stay; the completion writes the
        // typed one and the rest.
        if (!peerMatches.empty()) {
            peerText = peerText.substr(0, peerSelection) + peerMatches.front().substr(partial.size() - 1);
            peerSelection = partial.size();
        }
        if (peerMatches.size() > 1) {
            cairo_set_source_rgb(peer, 1, 1, 1);
            cairo_paint(peer);
            replayWithCairo(peer, list, peerFace, font->getSize(), font->getAscent());
            cairo_surface_flush(cairo_get_target(peer));
        }
    };
    auto recordList = [&] {
        std::vector<RecordingGraphicsContext::Drawing> drawings;
        GNWindow* panel = completer->getCompletionPanel();
        GNOutlineView* list = completer->getListView();
        if (!panel || !panel->isVisible() || !list)
            return drawings;
        RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
        recorder->lockFocus();
        list->drawRect(list->getVisibleRect());
        recorder->unlockFocus();
        return recorder->drawings;
    };

    std::vector<double> ours;
    std::vector<double> theirs;
    size_t differing = 0;
    size_t word = 0;
    for (auto _ : state) {
        GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
        const std::string& typed = typedWords[word++ % typedWords.size()];
        view->setString(GNString::create());
        view->setSelectedRange(0, 0);
        peerText.clear();
        peerSelection = 0;
        for (char c : typed) {
            Clock::time_point start = Clock::now();
            typeOurs(c);
            ours.push_back(millisecondsSince(start));
            std::vector<RecordingGraphicsContext::Drawing> list = recordList();
            start = Clock::now();
            typePeer(typed, c, list);
            theirs.push_back(millisecondsSince(start));
            if (view->getString()->getUTF8String() != peerText
                || static_cast<size_t>(completer->getMatchingItems()->getCount()) != peerMatches.size())
                ++differing;
        }
    }
    cairo_destroy(peer);
    cairo_font_face_destroy(peerFace);
    completer->hideCompletionPanel();
    if (differing != 0) {
        std::fprintf(stderr, "%zu keystrokes gave another text or list\n", differing);
        failBenchmark(state, "the peer does not complete as the completer does");
        return;
    }
    std::vector<double> worst = ours;
    std::sort(worst.begin(), worst.end());
    const double p95 = worst[worst.size() * 95 / 100];
    const double oursMedian = medianOf(ours);
    const double peerMedian = medianOf(theirs);
    state.counters["ours_ms"] = oursMedian;
    state.counters["ours_p95_ms"] = p95;
    state.counters["peer_ms"] = peerMedian;
    state.counters["ratio"] = oursMedian / peerMedian;
    std::fprintf(stderr,
        "Completion over %d items (median of %zu keystrokes): ours %.3f ms (95th percentile %.3f ms), "
        "vector + Cairo %.3f ms, ratio %.2f\n",
        kItems, ours.size(), oursMedian, p95, peerMedian, oursMedian / peerMedian);
    checkTimeLimit(state, p95 / 1000, 0.016);
}
BENCHMARK(BM_CompletionNarrowsAndRepaintsAgainstTheStandardLibrary)->Iterations(kTurns)->Unit(benchmark::kMillisecond);

} // namespace
