// The editor's help beside the program: the pages of "Tour" and
// "Tutorials", the slide show of "Slides" with its keys, the manuals of
// "Documentation" in the "?" menu, and the list of actions help links may
// perform.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/UserInterface/SVOnlineHelp.h"
#include "Common/UserInterface/SVPictureViewer.h"
#include "Common/UserInterface/SVReWireDevicesController.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWorkspace.h"
#include "Platform/PlatformShell.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The callers hand in string literals only, whose storage lasts as long as the process, so the
// result does not depend on whether the text is copied.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The length is passed along, so the text is not cut at a zero byte; the cast limits it to what an
// int32_t can count.
GNString* fromUTF8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

// A null name matches nothing, so callers may pass on the name of a missing action without a test
// of their own.
bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqual(str(text));
}

constexpr int32_t kKeyDown = 2;
constexpr char16_t kTab = 9;

// The folder's "<language>.lproj" when the locale has a language.
GNFilePath* languageFolder(GNFilePath* folder, GNLocale* locale)
{
    // Without a locale or a language there is no such folder; getHelpFile then leaves this
    // candidate out. A language named "German" gives "German.lproj".
    GNString* language = locale ? locale->getLanguageName() : nullptr;
    if (!language)
        return nullptr;
    return folder->getPathToFileWithName(GNString::createWithFormat("%@.lproj", language));
}

// Whether `path` lies inside `folder` once both are written out plainly:
// no ".." step, and the folder's path with a "/" as its prefix.
bool liesInside(const std::string& path, const std::string& folder)
{
    // At least one character must follow the folder's "/": for "/a" the path "/a/" is refused and
    // "/a/b" goes on. The length test also keeps the index path[folder.size()] below within the
    // text.
    if (folder.empty() || path.size() <= folder.size() + 1)
        return false;
    // The "/" right after the prefix keeps a sibling out: "/apps/Son2/x.pdf" starts with
    // "/apps/Son" but is not inside it.
    if (path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
        return false;
    // The comparison is one of text, so a step such as "/a/../b" would pass the prefix test and
    // yet lead out of "/a". The subtraction cannot wrap: a folder of one character or more leaves
    // a path of at least three here.
    return path.find("/../") == std::string::npos && path.find("/./") == std::string::npos
        && path.compare(path.size() - 3, 3, "/..") != 0;
}

// The viewer's window over the whole screen the shell gives windows, from
// its top-left corner.
void createViewerWindow(SVPictureViewer* viewer)
{
    viewer->createWindow();
    if (GNWindow* window = viewer->getWindow()) {
        const GNRect area = window->getScreenFrame();
        window->setContentFrame(area.origin.x, area.origin.y, area.size.width, area.size.height);
    }
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The sizes are compared first, since the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Tests the half-open range from `from` up to but not including `to`. An empty range is no number,
// so the empty part between two dots never starts or continues a version.
bool isNumber(const std::string& text, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A manual's name as the menu shows it: "_" as blanks, and each dot as a
// blank but those between the numbers of a version, which stay together
// ("Quick_Start.Version_2.0.1" is "Quick Start Version 2.0.1"): a number
// after a part's last blank begins a version that the next parts, numbers
// only, go on. Written in one pass over the UTF-8 text, whose multi-byte
// characters are never blanks, dots or digits.
std::string displayNameOf(const std::string& name)
{
    // Another trace: "Guide_2.Notes.4" gives the words "Guide" and "2", then "Notes", which ends
    // the version, so that "4" becomes a word of its own: "Guide 2 Notes 4". "Guide.3.1" gives
    // "Guide 3.1", as the 1 follows a number.
    std::string shown;
    // Each character read gives one written, separators included, so the result is exactly as long
    // as the name.
    shown.reserve(name.size());
    bool first = true;
    const auto addWord = [&](size_t from, size_t to) {
        if (!first)
            shown.push_back(' ');
        // Cleared even by an empty part, so every dot still gives its blank: "A..B" is shown with
        // two blanks between the letters.
        first = false;
        for (size_t i = from; i < to; ++i)
            shown.push_back(name[i] == '_' ? ' ' : name[i]);
    };
    // Whether the last word is a version that a number part goes on.
    bool versionGoesOn = false;
    for (size_t start = 0;;) {
        // `start` may equal the name's size after a dot at the end; find then reports nothing and
        // the part is empty.
        const size_t found = name.find('.', start);
        const size_t dot = found == std::string::npos ? name.size() : found;
        // A part of digits only either joins the running version with its dot or, after ordinary
        // text, stands as a new word. In both cases the next number continues it.
        if (isNumber(name, start, dot)) {
            if (versionGoesOn) {
                shown.push_back('.');
                shown.append(name, start, dot - start);
            } else {
                addWord(start, dot);
            }
            versionGoesOn = true;
        } else {
            // Walks back from the part's end to just behind its last blank or underscore. If there
            // is none, `blank` stops at `start` and the part is written whole.
            size_t blank = dot;
            while (blank > start && name[blank - 1] != ' ' && name[blank - 1] != '_')
                --blank;
            versionGoesOn = blank > start && isNumber(name, blank, dot);
            if (versionGoesOn) {
                // The separator at blank - 1 is left out, as the second addWord writes a blank of
                // its own. For "Version_2" the words are "Version" and "2". blank is greater than
                // start here, so the range cannot run backwards.
                addWord(start, blank - 1);
                addWord(blank, dot);
            } else {
                addWord(start, dot);
            }
        }
        // The part after the last dot, empty after a dot at the end, is the last.
        if (found == std::string::npos)
            break;
        start = dot + 1;
    }
    return shown;
}

} // namespace

// --- Help folders ---------------------------------------------------------------------

GNFilePath* SVSonavireApplication::getProgramFolder()
{
    // Every help folder in this part of the application is looked up from here, so without a
    // program path the tour, tutorials, slides and manuals are all simply absent.
    GNFilePath* program = getApplicationFilePath();
    return program ? program->getDirectory() : nullptr;
}

// Finds the folder's "index.html" by trying the current language's folder, then the default
// locale's, then the folder itself. The order is the preference: the first page that exists as a
// file wins, and null means there is none.
GNFilePath* SVSonavireApplication::getHelpFile(GNFilePath* folder)
{
    if (!folder)
        return nullptr;
    std::vector<GNFilePath*> candidates;
    if (folder->isDirectory()) {
        if (GNFilePath* current = languageFolder(folder, GNLocale::getCurrentLocale()))
            candidates.push_back(current);
        if (GNFilePath* fallback = languageFolder(folder, GNLocale::getDefaultLocale()))
            candidates.push_back(fallback);
    }
    candidates.push_back(folder);
    // A language folder without its page leaves the next one to try.
    for (GNFilePath* candidate : candidates) {
        GNFilePath* page = candidate->getPathToFileWithName(str("index.html"));
        if (page && page->isFile())
            return page;
    }
    return nullptr;
}

GNFilePath* SVSonavireApplication::getHelpStartPage()
{
    // The result is null or a page that was a file at the time of the call; it is looked up anew
    // on each call rather than kept.
    GNFilePath* folder = getProgramFolder();
    return folder ? getHelpFile(folder->getPathToFileWithName(str("Tour"))) : nullptr;
}

bool SVSonavireApplication::hasOnlineHelp()
{
    GNFilePath* page = getHelpStartPage();
    return page && page->isFile();
}

GNList* SVSonavireApplication::getTutorials()
{
    // The list is built on the first call and then kept, even when it is empty, so a tutorial
    // folder added while the program runs is not noticed.
    if (_tutorials)
        return _tutorials;
    // Set before the folder is checked, so that a missing "Tutorials" folder gives an empty list
    // and not null; getTutorialNamed counts its entries without a null test.
    _tutorials = GNList::create();
    GNFilePath* program = getProgramFolder();
    GNFilePath* folder = program ? program->getPathToFileWithName(str("Tutorials")) : nullptr;
    if (!folder || !folder->isDirectory())
        return _tutorials;
    GNList* content = folder->getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(content->getObjectAtIndex(i));
        // Only folders for which getHelpFile finds a page are listed. Plain files and folders
        // without a page never reach a caller.
        if (entry && entry->isDirectory() && getHelpFile(entry))
            _tutorials->addObject(entry);
    }
    return _tutorials;
}

GNFilePath* SVSonavireApplication::getTutorialNamed(GNString* name)
{
    // The name is compared with the folder's last path component, so it must be the folder's name
    // as it is on disk. The cast below relies on getTutorials adding nothing but file paths.
    GNList* tutorials = getTutorials();
    for (int32_t i = 0; name && i < tutorials->getCount(); ++i) {
        auto* folder = static_cast<GNFilePath*>(tutorials->getObjectAtIndex(i));
        GNString* last = folder->getLastPathComponent();
        if (last && last->isEqual(name))
            return folder;
    }
    return nullptr;
}

// --- Help windows -------------------------------------------------------------------------

void SVSonavireApplication::installHelpFolders()
{
    // The pages the help windows may open: the tour's and the tutorials'.
    GNList* folders = GNList::create();
    // Without a program folder the loop adds nothing, and the empty list is still handed to the
    // view. A folder that does not exist is left out rather than listed.
    GNFilePath* program = getProgramFolder();
    for (const char* name : { "Tour", "Tutorials" }) {
        GNFilePath* folder = program ? program->getPathToFileWithName(str(name)) : nullptr;
        if (folder && folder->isDirectory())
            folders->addObject(folder);
    }
    GNHtmlView::setHelpFolders(folders);
}

void SVSonavireApplication::showOnlineHelp()
{
    openHelpPage(GNRect { { 0, 0 }, { 300, _helpWindowHeight } });
}

void SVSonavireApplication::openHelpPage(GNRect frame)
{
    // The tour uses the one shared help window, so opening it again sets the page and frame of
    // that window; tutorials and single documents get windows of their own.
    SVOnlineHelp* help = SVOnlineHelp::getSharedInstance();
    help->setHelpFile(getHelpStartPage());
    help->showWindowWithFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}

void SVSonavireApplication::showInitialOnlineHelp()
{
    // The folders are installed before any page is opened, because the view shows pages only from
    // them. This happens even if the preference keeps the tour closed, as tutorials opened later
    // need it too.
    installHelpFolders();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (hasOnlineHelp() && preferences && preferences->getBoolForKey(str("SVShowInitialOnlineHelp")))
        showOnlineHelp();
}

void SVSonavireApplication::openTutorial(GNFilePath* folder)
{
    GNFilePath* page = folder ? getHelpFile(folder) : nullptr;
    if (!page)
        return;
    if (!_helpWindows)
        _helpWindows = GNList::create();
    // A tutorial already opened is recognised by its page, not by its folder, and its window is
    // shown again without a new frame, so the 300-wide start frame applies to new windows only.
    for (int32_t i = 0; i < _helpWindows->getCount(); ++i) {
        auto* help = static_cast<SVOnlineHelp*>(_helpWindows->getObjectAtIndex(i));
        if (help->getHelpFile() && help->getHelpFile()->isEqual(page)) {
            help->showWindow();
            return;
        }
    }
    GNOwned<SVOnlineHelp> help = SVOnlineHelp::allocAndInit();
    help->setHelpFile(page);
    help->showWindowWithFrame(0, 0, 300, _helpWindowHeight);
    // `help` is a local owner that ends with this method; the list is where the next call looks
    // for the window.
    _helpWindows->addObject(help.get());
}

void SVSonavireApplication::openHelpDocument(GNFilePath* path)
{
    // A page of its own, in a window of its own; the view shows it only
    // from the help folders.
    GNOwned<SVOnlineHelp> help = SVOnlineHelp::allocAndInit();
    // Unlike openTutorial this does not search for an open window, so each call makes another one,
    // even for the same path. Its entry in _helpWindows can be found by a later openTutorial for
    // the same page.
    help->setHelpFile(path);
    help->showWindowWithFrame(0, 0, 300, _helpWindowHeight);
    if (!_helpWindows)
        _helpWindows = GNList::create();
    _helpWindows->addObject(help.get());
}

// --- Slide show -------------------------------------------------------------------------

GNFilePath* SVSonavireApplication::getSlidesFolder()
{
    GNFilePath* program = getProgramFolder();
    GNFilePath* folder = program ? program->getPathToFileWithName(str("Slides")) : nullptr;
    return folder && folder->isDirectory() ? folder : nullptr;
}

SVPictureViewer* SVSonavireApplication::getPictureViewer()
{
    // The viewer is made once, on first need, and keeps its place in the show between calls.
    // Without a slides folder nothing is stored, so a later call tries again.
    if (_pictureViewer)
        return _pictureViewer;
    GNFilePath* slides = getSlidesFolder();
    if (!slides)
        return nullptr;
    _pictureViewer = SVPictureViewer::allocAndInit().get();
    createViewerWindow(_pictureViewer);
    _pictureViewer->setPath(slides);
    return _pictureViewer;
}

bool SVSonavireApplication::hasSlideChapters()
{
    // Asking may create the viewer and its window, as getPictureViewer makes them on first use;
    // handleEvent therefore asks this only after its cheaper tests.
    SVPictureViewer* viewer = getPictureViewer();
    return viewer && viewer->getChapters() != nullptr;
}

void SVSonavireApplication::showSlideShow()
{
    // -1 leaves the chapter as it is and false does not step on, so a show seen before resumes at
    // its current picture.
    showSlideShowAtChapter(-1, false);
}

void SVSonavireApplication::showSlideShowAtChapter(int32_t chapter, bool advance)
{
    // Picks the picture first and brings up the window last: an optional jump to a chapter, an
    // optional step forward, then the drawing and the modal run. Chapters count from 0, and
    // without slides the call does nothing.
    SVPictureViewer* viewer = getPictureViewer();
    if (!viewer)
        return;
    // A window closed from its menu is made again.
    if (!viewer->getWindow())
        createViewerWindow(viewer);
    if (chapter != -1)
        viewer->showChapter(chapter);
    // A show that showed nothing yet opens at its first picture rather than
    // on an empty window.
    if (advance || viewer->getCurrentIndex() == -1)
        viewer->showNextImage();
    viewer->showCurrentImage();
    if (GNWindow* window = viewer->getWindow()) {
        // The window is brought to the front before the modal run, since the code after that call
        // goes on only once the run has ended.
        window->makeKeyAndOrderFront();
        runSlideShowWindow(window);
    }
}

void SVSonavireApplication::runSlideShowWindow(GNWindow* window)
{
    runModalForWindow(window);
}

bool SVSonavireApplication::keyWindowTakesText()
{
    // Looks at the first responder of the key window, the object that would receive the typed
    // character. With no key window or no responder nothing takes text, and the keys are free.
    GNWindow* key = getKeyWindow();
    GNResponder* responder = key ? key->getFirstResponder() : nullptr;
    if (!responder)
        return false;
    // While a text field is edited, its field editor is the responder and not the field itself, so
    // this is asked before the types are tested.
    if (responder->isFieldEditor())
        return true;
    // A field or view that is only read does not count, so the slide keys still work while it has
    // the focus.
    if (auto* field = dynamic_cast<GNTextField*>(responder))
        return field->isEditable();
    if (auto* view = dynamic_cast<GNTextView*>(responder))
        return view->isEditable();
    return false;
}

bool SVSonavireApplication::handleEvent(GNEvent* event)
{
    if (event && event->getType() == kKeyDown) {
        // '0' is not among the digits, as the chapters are reached by 1 to 9.
        const char16_t title = event->getKeyTitleCharacter();
        const bool digit = title >= u'1' && title <= u'9';
        // A key typed into text, or one the user bound to an action, keeps
        // its meaning: only free keys drive the show.
        if ((digit || title == kTab) && !keyWindowTakesText()) {
            GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler();
            // Without a handler no key counts as bound.
            const bool bound = handler && handler->getActionNameForEvent(event);
            if (!bound && digit && hasSlideChapters()) {
                // The key '1' opens chapter 0 and '9' chapter 8.
                showSlideShowAtChapter(title - u'1', false);
                return true;
            }
            // Tab needs only the slides folder, not chapters, and moves one picture on. An event
            // used here returns at once and does not reach the base class.
            if (!bound && title == kTab && getSlidesFolder()) {
                showSlideShowAtChapter(-1, true);
                return true;
            }
        }
    }
    // Everything not used above takes the usual way, including digits without chapters and Tab
    // without slides.
    return GNApplication::handleEvent(event);
}

// --- Help links ---------------------------------------------------------------------------

GNString* SVSonavireApplication::getHelpLinkParametersMarker()
{
    return str("SVHelpLinkParametersEnabled");
}

// The argument is ignored: every caller gets the same list, which starts with the parameters
// marker followed by action names.
GNList* SVSonavireApplication::getHelpActionSets(GNString*)
{
    // Made once and kept for the life of the process.
    static GNList* sets = [] {
        GNList* list = GNList::createWithObjects(getHelpLinkParametersMarker(), str("GNOpenPreferencesPanel"),
            str("SVShowTransportBarAction"), str("SVShowGlobalOffsetsPanelAction"), str("SVShowFileBrowserAction"),
            str("SVShowFileBrowserAndSelectTourFolderAction"));
        // This extra reference is never given back, which keeps the list alive for the static
        // pointer.
        list->retain();
        return list;
    }();
    return sets;
}

// --- Manuals ------------------------------------------------------------------------------

GNString* SVSonavireApplication::makeDisplayName(GNString* name)
{
    // A null name gives null, which openManual takes as a reason to leave the entry out.
    return name ? fromUTF8(displayNameOf(name->getUTF8String())) : nullptr;
}

void SVSonavireApplication::openDocumentation(GNMenu* menu)
{
    GNFilePath* program = getProgramFolder();
    openManual(menu, program ? program->getPathToFileWithName(str("Documentation")) : nullptr);
}

// Adds one menu item for each manual in the folder, in the current language where there is one and
// otherwise in English. It works in two steps: collect the paths under their names without
// language and ending, then turn the names into titles.
void SVSonavireApplication::openManual(GNMenu* menu, GNFilePath* folder)
{
    if (!menu || !folder || !folder->isDirectory())
        return;
    GNLocale* locale = GNLocale::getCurrentLocale();
    GNString* language = locale ? locale->getLanguageName() : nullptr;
    const std::string english = ".English.pdf";
    // Without a language this equals the English ending. The English test comes first in the loop,
    // so no file is then collected as a local one.
    const std::string local = "." + (language ? language->getUTF8String() : std::string("English")) + ".pdf";
    // Keys in the order first stored; a manual of the current language
    // replaces the English one of the same name.
    std::vector<std::pair<std::string, GNString*>> manuals;
    // A replaced path keeps its old place in the list, so a translated manual stands in the menu
    // where the English one would have stood.
    auto store = [&manuals](const std::string& key, GNString* path, bool replaces) {
        for (auto& manual : manuals)
            if (manual.first == key) {
                if (replaces)
                    manual.second = path;
                return;
            }
        manuals.emplace_back(key, path);
    };
    // Local manuals are held back until the whole folder is read, so that they win whatever order
    // the files come in. In German, "Guide.German.pdf" replaces "Guide.English.pdf" even if it was
    // listed first.
    std::vector<std::pair<std::string, GNString*>> localManuals;
    GNList* content = folder->getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(content->getObjectAtIndex(i));
        GNString* path = entry ? entry->getPosixPath() : nullptr;
        GNString* last = entry ? entry->getLastPathComponent() : nullptr;
        if (!path || !last)
            continue;
        // "Guide.English.pdf" gives the key "Guide". Names with neither ending, such as
        // "Guide.pdf" or a third language's manual, are left out of the menu.
        const std::string name = last->getUTF8String();
        if (endsWith(name, english))
            store(name.substr(0, name.size() - english.size()), path, true);
        else if (endsWith(name, local))
            localManuals.emplace_back(name.substr(0, name.size() - local.size()), path);
    }
    for (const auto& [key, path] : localManuals)
        store(key, path, true);
    for (const auto& [key, path] : manuals) {
        // A file named just ".English.pdf" leaves an empty key and would have no title.
        if (key.empty())
            continue;
        GNString* title = makeDisplayName(fromUTF8(key));
        if (!title)
            continue;
        menu->addItemWithTitleAndAction(title, str("openDocumentation"));
        // Must directly follow the adding, because the item is reached as the menu's last one.
        // openMenuItemFile reads the path back under this same key, so the two must agree.
        menu->getLastItem()->getArguments()->setObjectForKey(path, str("posixPath"));
    }
}

// Both the menu's manuals and the "Manual.pdf" action come through here. True means the workspace
// accepted the address; a refused path, or a missing program folder, gives false.
bool SVSonavireApplication::openManualAtPath(GNString* posixPath)
{
    GNFilePath* program = getProgramFolder();
    GNString* folder = program ? program->getPosixPath() : nullptr;
    if (!posixPath || !folder)
        return false;
    const std::string path = posixPath->getUTF8String();
    // Only a manual beside the program: a menu item or a link naming
    // another file opens nothing.
    if (!liesInside(path, folder->getUTF8String()) || !endsWith(path, ".pdf")) {
        GNLog("Manual not opened: %s is no PDF file beside the program", GNWorkspace::getPrintableAddress(path).c_str());
        return false;
    }
    // The workspace opens addresses, not paths, so the path is first turned into a file address.
    GNString* address = fromUTF8(PlatformShell::makeFileAddress(path));
    GNURL* url = GNURL::createWithString(address);
    return url && GNWorkspace::getSharedWorkspace()->openURL(url);
}

void SVSonavireApplication::openMenuItemFile(GNAction* action)
{
    GNMenuItem* item = action ? action->getMenuItem() : nullptr;
    // The argument comes as a general object; a missing item, a missing entry or one that is no
    // string ends in a null cast, and nothing is opened.
    GNObject* path = item ? item->getArguments()->getObjectForKey(str("posixPath")) : nullptr;
    if (auto* posixPath = dynamic_cast<GNString*>(path))
        openManualAtPath(posixPath);
}

// The result tells whether the name belongs to help, not whether something opened: a tutorial or
// manual that is not found still gives true. False leaves the action to the caller.
bool SVSonavireApplication::performHelpAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, "SVShowExperienceTourAction")) {
        showOnlineHelp();
        return true;
    }
    if (nameIs(name, "SVShowReWireDevicesAction")) {
        SVReWireDevicesController::getSharedInstance()->showWindow();
        return true;
    }
    if (nameIs(name, "SVShowSlideShowAction")) {
        showSlideShow();
        return true;
    }
    if (nameIs(name, "SVOpenTutorialAction")) {
        // `action` cannot be null here, since a null action has a null name and that matches
        // nothing. The item's title serves as the tutorial's folder name, so a title altered for
        // display would no longer find it.
        GNMenuItem* item = action->getMenuItem();
        openTutorial(item ? getTutorialNamed(item->getTitle()) : nullptr);
        return true;
    }
    if (nameIs(name, "openDocumentation")) {
        openMenuItemFile(action);
        return true;
    }
    if (nameIs(name, "SVShowManualAction")) {
        GNFilePath* program = getProgramFolder();
        GNFilePath* folder = program ? program->getPathToFileWithName(str("Manual")) : nullptr;
        GNFilePath* manual = folder && folder->isDirectory() ? folder->getPathToFileWithName(str("Manual.pdf"))
                                                              : nullptr;
        // The file is checked here because openManualAtPath judges the path by its text and does
        // not ask whether the file exists.
        if (manual && manual->isFile())
            openManualAtPath(manual->getPosixPath());
        return true;
    }
    return false;
}

// These are the same six names that performHelpAction handles; a name added to one must be added
// to the other.
bool SVSonavireApplication::isHelpAction(GNString* actionName)
{
    for (const char* name : { "SVShowExperienceTourAction", "SVShowSlideShowAction", "SVOpenTutorialAction",
             "openDocumentation", "SVShowManualAction", "SVShowReWireDevicesAction" })
        if (nameIs(actionName, name))
            return true;
    return false;
}

bool SVSonavireApplication::askOpenNewerDefinition(GNFilePath* path)
{
    GNString* name = path ? path->getLastPathComponent() : nullptr;
    // Without a path the question is still asked; the format then gets a string object in place of
    // the null name.
    GNString* message = GNString::createWithFormatString(
        GNGetLocalizedString("The SVD File %@ was written by a newer version of Sonavire.", "Application"),
        name ? name : str(""));
    // Only the answer 0 counts as consent to open the file; any other result is taken as a
    // refusal.
    return showAlert(GNGetLocalizedString("Open", "Application"), message,
               GNGetLocalizedString("Try to Open SVD", "Application"), GNGetLocalizedString("Cancel", "Application"),
               nullptr)
        == 0;
}
