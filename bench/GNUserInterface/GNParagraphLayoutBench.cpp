// Laying out 100 KB of text, wrapped at 400 pixels in the pinned font at 13
// pixels: our paragraph layout with its advance cache emptied before every
// pass, next to Pango laying out the same text in the same face, size and
// width (a new layout each pass, its lines counted, which forces the
// layout). The ratio of the medians must stay at or below 2.
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNLayoutContainer.h"
#include "GNUserInterface/GNParagraphLayout.h"
#include "Platform/PlatformFont.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <string>

namespace {

constexpr float kWidth = 400;
constexpr float kPixelSize = 13;
constexpr size_t kTextBytes = 100 * 1024;

// Words of mixed lengths in paragraphs of about 80 words, plain ASCII so
// that bytes and characters agree.
std::string benchText()
{
    const char* words[] = { "phrase", "a", "tempo", "velocity", "Transpose", "loop", "AVATAR", "key", "bar",
        "quantize", "to", "of", "instrument", "recorded", "the", "Waveform", "in", "time", "pressed", "semitone" };
    std::string text;
    uint32_t seed = 12345;
    int32_t count = 0;
    while (text.size() < kTextBytes) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 20];
        ++count;
        text += count % 80 == 0 ? "\n" : (count % 9 == 0 ? ", " : " ");
    }
    text.resize(kTextBytes);
    return text;
}

struct PangoPeer {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* description = nullptr;
    std::string family;

    PangoPeer(const std::string& configurationFile, const std::string& faceFamily)
    {
        // Pango reads the same font configuration as the program.
        FcConfig* config = FcConfigCreate();
        FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(configurationFile.c_str()), FcTrue);
        FcConfigBuildFonts(config);
        fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        FcConfigDestroy(config);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72);
        context = pango_font_map_create_context(fontMap);
        // Unhinted metrics, as our fonts measure.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        description = pango_font_description_new();
        pango_font_description_set_family(description, faceFamily.c_str());
        pango_font_description_set_absolute_size(description, kPixelSize * PANGO_SCALE);
        PangoFont* font = pango_font_map_load_font(fontMap, context, description);
        PangoFontDescription* loaded = pango_font_describe(font);
        family = pango_font_description_get_family(loaded);
        pango_font_description_free(loaded);
        g_object_unref(font);
    }

    ~PangoPeer()
    {
        pango_font_description_free(description);
        g_object_unref(context);
        g_object_unref(fontMap);
    }

    int layOut(const std::string& text)
    {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_width(layout, static_cast<int>(kWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        int lines = pango_layout_get_line_count(layout);
        g_object_unref(layout);
        return lines;
    }
};

void BM_ParagraphLayoutOf100KBNextToPango(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFont* font = GNFont::getFontWithName(GNString::createWithCString("GN Test Sans"), 0, kPixelSize);
    const std::string text = benchText();
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFont(GNString::createWithCString(text.c_str()), font);
    layout->getSingleContainer()->setWidth(kWidth);
    PangoPeer peer(PlatformFont::getConfigurationFile(), font->getPlatformFont()->getFaceFamilyName());

    // The same work: the same face, and about as many lines from the same
    // text and width (the two break a few lines differently).
    if (peer.family != font->getPlatformFont()->getFaceFamilyName()) {
        failBenchmark(state, "Pango did not load the face our font draws with");
        return;
    }
    int ourLines = layout->getNumberOfLines();
    int pangoLines = peer.layOut(text);
    if (std::abs(ourLines - pangoLines) > pangoLines / 50) {
        failBenchmark(state, "Pango and our layout break the text into very different numbers of lines");
        return;
    }
    state.counters["lines"] = ourLines;
    state.counters["pango_lines"] = pangoLines;

    int sink = 0;
    compareCallsInTurns(
        state,
        [&] {
            GNFont::emptyAdvanceCaches();
            layout->invalidateLayoutForRange(0, 0);
            layout->ensureLayout();
            sink += layout->getNumberOfLines();
        },
        [&] { sink += peer.layOut(text); }, 1, 2.0);
    benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_ParagraphLayoutOf100KBNextToPango)->Unit(benchmark::kMillisecond)->Iterations(15);

// One character typed into the middle of the text (and taken out again the
// next time), then the whole text laid out again as the layout does after
// every edit, next to Pango laying out the edited text. At least 95 % of
// the advances of each relayout come from the cache.
void BM_RelayoutAfterOneTypedCharacterNextToPango(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFont* font = GNFont::getFontWithName(GNString::createWithCString("GN Test Sans"), 0, kPixelSize);
    std::string text = benchText();
    GNOwned<GNParagraphLayout> layout = GNParagraphLayout::allocAndInit();
    layout->setStringWithFont(GNString::createWithCString(text.c_str()), font);
    layout->getSingleContainer()->setWidth(kWidth);
    PangoPeer peer(PlatformFont::getConfigurationFile(), font->getPlatformFont()->getFaceFamilyName());
    layout->ensureLayout();

    const int32_t place = static_cast<int32_t>(kTextBytes / 2);
    GNString* typed = GNString::createWithCString("q");
    bool inserted = false;
    uint64_t hits = 0;
    uint64_t misses = 0;
    int sink = 0;
    compareCallsInTurns(
        state,
        [&] {
            if (inserted)
                layout->replaceCharactersInRange(place, 1, GNString::getEmptyString());
            else
                layout->replaceCharactersInRange(place, 0, typed);
            inserted = !inserted;
            uint64_t hitsBefore = GNFont::getAdvanceCacheHits();
            uint64_t missesBefore = GNFont::getAdvanceCacheMisses();
            layout->ensureLayout();
            hits += GNFont::getAdvanceCacheHits() - hitsBefore;
            misses += GNFont::getAdvanceCacheMisses() - missesBefore;
            sink += layout->getNumberOfLines();
        },
        [&] {
            if (text[static_cast<size_t>(place)] == 'q')
                text.erase(static_cast<size_t>(place), 1);
            else
                text.insert(static_cast<size_t>(place), 1, 'q');
            sink += peer.layOut(text);
        },
        1, 2.0);
    benchmark::DoNotOptimize(sink);
    double share = static_cast<double>(hits) / static_cast<double>(hits + misses);
    state.counters["from_cache"] = share;
    if (share < 0.95)
        failBenchmark(state, "fewer than 95 % of the relayout's advances came from the cache");
}

BENCHMARK(BM_RelayoutAfterOneTypedCharacterNextToPango)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
