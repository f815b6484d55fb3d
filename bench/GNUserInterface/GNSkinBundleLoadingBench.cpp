// Loading the instrument's four colour skins (property list, fonts, colours
// and every image the controls and the window name, decoded) against
// Cairo's PNG reader decoding the same image files alone: at most 2x, timed
// in turns by the processor time each side uses (a turn takes milliseconds,
// less than a time slice another program takes on a busy machine).
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kSkins[] = { "Green", "Blue", "Red", "Yellow" };

// The images the skins' property lists name: the controls' and the window's.
constexpr const char* kNamedImages[] = { "switch_button_sellected", "scrool_vertical", "scrool_horizantal",
    "seperation_thin", "checkbox", "checkbox_check", "fader", "fader_disabled", "fader_line", "textbox", "arrow_down",
    "arrow_updown", "button_standart", "button_standart_selected", "button_standart_pressed", "bg" };

std::string bundleOf(const char* skin)
{
    return std::string(GN_BENCH_SKINS) + "/" + skin + ".appearance";
}

void BM_LoadingTheFourSkinsAgainstDecodingTheirImages(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    std::vector<GNRef<GNFilePath>> infoPaths;
    std::vector<std::string> imageFiles;
    for (const char* skin : kSkins) {
        infoPaths.emplace_back(GNFilePath::createWithPosixPath(GNString::createWithCString((bundleOf(skin) + "/Info.plist").c_str())));
        for (const char* image : kNamedImages)
            imageFiles.push_back(bundleOf(skin) + "/" + image + ".png");
    }
    compareCallsInTurns(
        state,
        [&] {
            GNOwned<GNAutoreleasePool> inner = GNAutoreleasePool::allocAndInit();
            for (GNRef<GNFilePath>& path : infoPaths) {
                GNOwned<GNBitmapAppearance> skin = GNBitmapAppearance::allocAndInit();
                skin->loadFromBundle(path);
            }
        },
        [&] {
            for (const std::string& file : imageFiles) {
                cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
                benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
                cairo_surface_destroy(surface);
            }
        },
        4, 2.0, TurnClock::Processor);
}
BENCHMARK(BM_LoadingTheFourSkinsAgainstDecodingTheirImages)->Iterations(40);

} // namespace
