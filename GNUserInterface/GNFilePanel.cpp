/*
 * Runs the platform's file chooser as a modal panel, once for opening files or folders and once
 * for saving. Both panels follow the same path: they tell the application that a panel begins,
 * fill in a request, wait in runChooser while the application's panel loop turns, convert the
 * answered UTF-8 paths to file path objects, and tell the application that the panel has ended.
 * The open panel answers with one list shared by its calls, while the save panel answers with a
 * single path or null.
 */
#include "GNUserInterface/GNFilePanel.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "Platform/PlatformDisplay.h"

namespace {

std::string patternOf(GNObject* extension)
{
    return "*." + static_cast<GNString*>(extension)->getUTF8String();
}

// The list is created by the first open panel and then reused, so a result returned earlier
// changes when the next open panel runs. A caller that needs the paths longer must copy them.
GNRef<GNList>& sharedResults()
{
    static GNRef<GNList> results;
    return results;
}

} // namespace

// With "png" and "jpg" and combinedEntry set, the entries are "*.png;*.jpg", "*.png" and "*.jpg".
// A single extension gets no combined entry, since it would only repeat the entry below, and a
// null list gives no filters.
std::vector<PlatformFileFilter> GNFilePanel::createFilters(GNList* extensions, bool combinedEntry)
{
    std::vector<PlatformFileFilter> filters;
    int32_t count = extensions ? extensions->getCount() : 0;
    if (combinedEntry && count >= 2) {
        PlatformFileFilter all;
        for (int32_t i = 0; i < count; ++i) {
            std::string pattern = patternOf(extensions->getObjectAtIndex(i));
            all.name += (i ? ";" : "") + pattern;
            all.patterns.push_back(pattern);
        }
        filters.push_back(all);
    }
    for (int32_t i = 0; i < count; ++i) {
        std::string pattern = patternOf(extensions->getObjectAtIndex(i));
        filters.push_back(PlatformFileFilter { pattern, { pattern } });
    }
    return filters;
}

// Appends the first type's default extension unless the path already has an accepted one. The old
// ending is kept: if only "png" is accepted, "notes.txt" becomes "notes.txt.png".
GNFilePath* GNFilePanel::getPathWithSaveExtension(GNFilePath* path, GNList* fileTypes)
{
    if (!path || !fileTypes || fileTypes->getCount() == 0)
        return path;
    GNString* extension = path->getFileExtension();
    bool hasExtension = extension && extension->getLength() > 0;
    GNFileType* registered = hasExtension ? GNFileType::getFileTypeForExtension(extension) : nullptr;
    // The registry lookup comes first because it can also accept an extension that is not the
    // type's default one; the loop below compares default extensions only, ignoring case.
    if (registered && fileTypes->containsObject(registered))
        return path;
    for (int32_t i = 0; hasExtension && i < fileTypes->getCount(); ++i) {
        GNString* own = static_cast<GNFileType*>(fileTypes->getObjectAtIndex(i))->getDefaultExtension();
        if (own && own->isCaseInsensitiveEqualTo(extension))
            return path;
    }
    GNString* added = static_cast<GNFileType*>(fileTypes->getObjectAtIndex(0))->getDefaultExtension();
    if (!added || added->getLength() == 0)
        return path;
    return GNFilePath::createWithPosixPath(
        GNString::createWithFormat("%@.%@", path->getPosixPath(), added));
}

// Blocks until the chooser has an answer. A chooser that cannot be shown and a program that is
// ending both give a default-constructed answer, so callers test its chosen field before using the
// paths.
PlatformFileChooserAnswer GNFilePanel::runChooser(const PlatformFileChooserRequest& request)
{
    PlatformDialogs* dialogs = PlatformDialogs::get();
    uint64_t chooser = dialogs->showFileChooser(request);
    if (!chooser) {
        GNLog("Cannot show the file chooser.");
        return {};
    }
    PlatformFileChooserAnswer answer;
    if (!GNApplication::runPanelLoop([&] { return dialogs->takeAnswer(chooser, &answer); })) {
        // The program is ending.
        dialogs->cancelFileChooser(chooser);
        return {};
    }
    return answer;
}

GNList* GNFilePanel::runOpenPanel(GNFilePath* initialFolder, GNList* fileTypes, bool choosesFolder, bool allowsSeveral)
{
    GNApplication* application = GNApplication::getApplication();
    // Holds a reference across the nested loop, so that endPanel below still has a live object to
    // work on.
    GNRef<GNApplication> keep(application);
    if (application)
        application->beginPanel();
    GNRef<GNList>& results = sharedResults();
    if (!results)
        results = GNList::allocAndInit();
    // Emptying the list before the chooser runs means that a cancelled panel returns an empty
    // list, not null or the previous choice.
    results->removeAllObjects();
    PlatformFileChooserRequest request;
    request.mode = choosesFolder ? PlatformFileChooserMode::Folder : PlatformFileChooserMode::Open;
    if (choosesFolder)
        request.title = GNGetLocalizedString("Please select a folder ...")->getUTF8String();
    else
        request.filters = createFilters(
            GNFileType::getExtensionsOfFileTypes(GNFileType::getFileTypesForTypesOrExtensions(fileTypes)), true);
    request.allowsSeveral = allowsSeveral && !choosesFolder;
    if (initialFolder)
        request.folder = initialFolder->getPosixPath()->getUTF8String();
    PlatformFileChooserAnswer answer = runChooser(request);
    if (answer.chosen) {
        for (const std::string& path : answer.paths)
            results->addObject(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())));
    }
    if (application) {
        if (PlatformWindowHandle frame = application->getFrameWindow())
            PlatformDisplay::getDisplay()->setFocus(frame);
        application->endPanel();
    }
    return results;
}

GNFilePath* GNFilePanel::runSavePanel(GNFilePath* initialPath, GNList* fileTypes)
{
    // Null file types become an empty list, which yields no filters and makes
    // getPathWithSaveExtension return the chosen path unchanged.
    GNRef<GNList> types = fileTypes ? GNFileType::getFileTypesForTypesOrExtensions(fileTypes) : GNList::create();
    GNApplication* application = GNApplication::getApplication();
    GNRef<GNApplication> keep(application);
    if (application)
        application->beginPanel();
    PlatformFileChooserRequest request;
    request.mode = PlatformFileChooserMode::Save;
    request.confirmsOverwrite = true;
    GNRef<GNList> defaults = GNList::create();
    for (int32_t i = 0; i < types->getCount(); ++i) {
        GNString* extension = static_cast<GNFileType*>(types->getObjectAtIndex(i))->getDefaultExtension();
        // Types that share a default extension produce one filter entry between them.
        if (extension && extension->getLength() > 0)
            defaults->addObjectIfAbsent(extension);
    }
    request.filters = createFilters(defaults, false);
    if (initialPath) {
        // A directory only sets the starting folder. A file path is split, so "/a/b.png" starts in
        // "/a" with "b.png" as the suggested name.
        if (initialPath->isDirectory()) {
            request.folder = initialPath->getPosixPath()->getUTF8String();
        } else {
            if (GNFilePath* folder = initialPath->getDirectory())
                request.folder = folder->getPosixPath()->getUTF8String();
            request.name = initialPath->getLastPathComponent()->getUTF8String();
        }
    }
    PlatformFileChooserAnswer answer = runChooser(request);
    GNFilePath* chosen = nullptr;
    if (answer.chosen && !answer.paths.empty()) {
        chosen = GNFilePath::createWithPosixPath(GNString::createWithCString(answer.paths.front().c_str()));
        chosen = getPathWithSaveExtension(chosen, types);
    }
    if (application)
        application->endPanel();
    return chosen;
}
