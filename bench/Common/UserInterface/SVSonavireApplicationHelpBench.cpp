// The "?" menu's "Documentation" submenu made from a folder of 500 entries
// under German, as the menu does each time it opens: the folder is listed,
// the English and German manuals are picked by their names (a German one
// replacing the English one of the same name; French ones, other files and
// ".PDF" left out), each gets its display name and an item that carries its
// path.
//
// The peer lists the same folder with std::filesystem and does the same
// picking with std::string: the same names replaced, each display name made
// by the same rule, a title and a path kept per manual, in the order of
// the names as the folder's content is listed. Both sides take
// turns, timed by the processor clock; the median of the turns' ratios is
// held to 2.
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "Platform/PlatformDisplay.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"
#include "bench/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 500;
// Menus made per timed call, so that a turn lasts milliseconds.
constexpr int kMenusPerTurn = 10;
constexpr double kRatioLimit = 2.0;
// Of each 10 entries: 4 English manuals, 2 German ones (of names that also
// have an English one), a French one, a ".PDF", a text file and a folder.
constexpr int kManuals = kEntries / 10 * 4;

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// The editor's application that answers for the program beside the folder.
class DocumentationApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(DocumentationApplication)
public:
    std::string programPath;
    GNFilePath* getApplicationFilePath() override { return GNFilePath::createWithPosixPath(text(programPath.c_str())); }
};

GN_DEFINE_CLASS(DocumentationApplication, SVSonavireApplication) { }

void writeFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    char name[128];
    for (int i = 0; i < kEntries; ++i) {
        const int group = i / 10;
        const int kind = i % 10;
        if (kind < 4)
            std::snprintf(name, sizeof name, "Manual_%03d_%d.Version_2.0.%d.English.pdf", group, kind, kind);
        else if (kind < 6)
            std::snprintf(name, sizeof name, "Manual_%03d_%d.Version_2.0.%d.German.pdf", group, kind - 4, kind - 4);
        else if (kind == 6)
            std::snprintf(name, sizeof name, "Manual_%03d_0.Version_2.0.0.French.pdf", group);
        else if (kind == 7)
            std::snprintf(name, sizeof name, "Guide_%03d.English.PDF", group);
        else if (kind == 8)
            std::snprintf(name, sizeof name, "Notes_%03d.txt", group);
        else
            std::snprintf(name, sizeof name, "Chapter_%03d", group);
        if (kind == 9)
            fs::create_directory(folder / name);
        else
            std::ofstream(folder / name, std::ios::binary) << "%PDF-1.4\n";
    }
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool allDigits(const std::string& part)
{
    if (part.empty())
        return false;
    for (char c : part)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The display name: "_" as blanks, the dots between words as blanks, the
// dots of a version number kept ("Version 2" . "0" . "1" stays
// "Version 2.0.1").
std::string displayName(std::string name)
{
    for (char& c : name)
        if (c == '_')
            c = ' ';
    std::vector<std::string> words;
    std::string pending;
    const auto flush = [&] {
        if (!pending.empty())
            words.push_back(std::move(pending));
        pending.clear();
    };
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        std::string part = name.substr(start, dot - start);
        start = dot + 1;
        if (allDigits(part)) {
            pending += pending.empty() ? part : "." + part;
            continue;
        }
        flush();
        const size_t blank = part.rfind(' ');
        if (blank != std::string::npos && allDigits(part.substr(blank + 1))) {
            words.push_back(part.substr(0, blank));
            pending = part.substr(blank + 1);
            continue;
        }
        words.push_back(std::move(part));
    }
    flush();
    std::string joined;
    for (const std::string& word : words)
        joined += joined.empty() ? word : " " + word;
    return joined;
}

// The peer's menu: a title and a path per manual, in the order first listed.
size_t peerMenu(const fs::path& folder, std::vector<std::pair<std::string, std::string>>& items)
{
    const std::string english = ".English.pdf";
    const std::string local = ".German.pdf";
    std::vector<std::pair<std::string, std::string>> manuals;
    std::vector<std::pair<std::string, std::string>> localManuals;
    const auto store = [&manuals](const std::string& key, const std::string& path) {
        for (auto& manual : manuals)
            if (manual.first == key) {
                manual.second = path;
                return;
            }
        manuals.emplace_back(key, path);
    };
    // In the order of the names, as the folder's content is listed.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        if (endsWith(name, english))
            store(name.substr(0, name.size() - english.size()), entry.string());
        else if (endsWith(name, local))
            localManuals.emplace_back(name.substr(0, name.size() - local.size()), entry.string());
    }
    for (const auto& [key, path] : localManuals)
        store(key, path);
    items.clear();
    for (const auto& [key, path] : manuals)
        items.emplace_back(displayName(key), path);
    benchmark::DoNotOptimize(items.data());
    return items.size();
}

void BM_DocumentationMenu_vs_Filesystem(benchmark::State& state)
{
    GNThread::getCurrentThread()->setMainThread(true);
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "no headless display");
        return;
    }
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    TemporaryFolder root("sv-documentation-bench");
    const fs::path folder = root.path() / "Documentation";
    writeFolder(folder);
    GNRef<DocumentationApplication> application = DocumentationApplication::allocAndInit();
    application->programPath = (root.path() / "sonavire").string();
    GNLocale* previous = GNLocale::getCurrentLocale();
    GNRef<GNLocale> german = GNLocale::allocAndInit();
    german->initWithLanguageAndDictionary(text("German"), GNLocale::createDefaultLocaleDictionary());
    GNLocale::setCurrentLocale(german.get());

    // Both sides list the same manuals under the same titles.
    GNMenu* menu = GNMenu::create();
    application->openDocumentation(menu);
    std::vector<std::pair<std::string, std::string>> items;
    const size_t peerCount = peerMenu(folder, items);
    bool same = menu->getNumberOfItems() == kManuals && peerCount == static_cast<size_t>(kManuals);
    std::string mismatch;
    for (int32_t i = 0; same && i < menu->getNumberOfItems(); ++i) {
        const std::string title = menu->getItemAtIndex(i)->getTitle()->getUTF8String();
        same = title == items[static_cast<size_t>(i)].first;
        if (!same)
            mismatch = "\"" + title + "\" against \"" + items[static_cast<size_t>(i)].first + "\"";
    }
    if (!same) {
        std::fprintf(stderr, "ours %d items, peer %zu %s\n", menu->getNumberOfItems(), peerCount, mismatch.c_str());
        failBenchmark(state, "the menu and its peer list other manuals");
    } else {
        const auto ours = [&] {
            GNOwned<GNAutoreleasePool> turn = GNAutoreleasePool::allocAndInit();
            GNMenu* made = GNMenu::create();
            application->openDocumentation(made);
            benchmark::DoNotOptimize(made);
        };
        const auto peer = [&] { peerMenu(folder, items); };
        state.SetLabel("500 entries, 200 manuals under German");
        compareCallsInTurns(state, ours, peer, kMenusPerTurn, kRatioLimit, TurnClock::Processor);
    }
    GNLocale::setCurrentLocale(previous);
}
BENCHMARK(BM_DocumentationMenu_vs_Filesystem)->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace
