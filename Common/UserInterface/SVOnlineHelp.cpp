/*
 * Runs a help window around an HTML view and lets its pages drive the editor through links. An
 * address beginning with "action" is caught before the view opens it, turned into an action with a
 * name and query arguments, and obeyed only while the page shown comes from an allowed help
 * location. The arguments are applied first, in a fixed order from opening documents through edits
 * to playback, and the named action is performed last, if the application lists it. One shared
 * instance is made on demand and kept until it is explicitly released.
 */
#include "Common/UserInterface/SVOnlineHelp.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementController.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformShell.h"

#include <cmath>
#include <locale>
#include <sstream>

GN_DEFINE_CLASS(SVOnlineHelp, GNWindowController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* fromUTF8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqual(str(text));
}

// Holds the one reference that detach() hands over in getSharedInstance; releaseSharedInstance
// gives it back.
SVOnlineHelp* gSharedHelp = nullptr;

constexpr float kButtonWidth = 80;
constexpr float kButtonHeight = 20;
constexpr float kButtonTop = 12;
constexpr float kPageTop = 45;
constexpr int32_t kFollowsWindowSize = 18;
constexpr int32_t kWindowStyle = GNWindowStyleZoomable | GNWindowStyleClosable | GNWindowStyleTopLevel
    | GNWindowStyleMinimizable | GNWindowStyleOffscreenCache;

bool readNumber(GNDictionary* arguments, const char* key, double* value)
{
    return SVOnlineHelp::readLinkNumber(arguments, key, value);
}

// Track and marker numbers count from 1.
bool readIndex(GNDictionary* arguments, const char* key, int32_t* index)
{
    double number = 0;
    // The upper bound keeps the cast within int32_t. Fractions are cut after the test, so 2.9
    // gives index 1, while 0.5 is refused. On failure the index is left as it was.
    if (!readNumber(arguments, key, &number) || number < 1 || number > 1e9)
        return false;
    *index = static_cast<int32_t>(number) - 1;
    return true;
}

// Called after a change has been applied, so that listeners notified at once already find the new
// values.
void postRemoteChange(SVOnlineHelp* sender)
{
    GNNotificationCenter::getDefaultCenter()->postNotification(
        str("SVChangesMadeByRemoteControlNotification"), sender, nullptr, GNPostNow, 0);
}

// The first controller of the arrangement kind, as a document's list may hold others. Null without
// a document or when none is found.
SVArrangementController* arrangementControllerOf(GNDocument* document)
{
    GNList* controllers = document ? document->getWindowControllers() : nullptr;
    for (int32_t i = 0; controllers && i < controllers->getCount(); ++i)
        if (auto* controller = dynamic_cast<SVArrangementController*>(controllers->getObjectAtIndex(i)))
            return controller;
    return nullptr;
}

// Null when the running application is of another class, which is why the callers test the result
// before doing anything.
SVSonavireApplication* editor()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

} // namespace

SVOnlineHelp* SVOnlineHelp::getSharedInstance()
{
    if (!gSharedHelp)
        gSharedHelp = SVOnlineHelp::allocAndInit().detach();
    return gSharedHelp;
}

SVOnlineHelp* SVOnlineHelp::getSharedInstanceIfAny()
{
    return gSharedHelp;
}

void SVOnlineHelp::releaseSharedInstance()
{
    SVOnlineHelp* help = gSharedHelp;
    // Cleared before closing, so that code reached from close() finds no shared help instead of
    // one that is going away.
    gSharedHelp = nullptr;
    if (!help)
        return;
    help->close();
    help->release();
}

void SVOnlineHelp::releaseObjects()
{
    // Cut before the reference is dropped, so that a view still held elsewhere, for instance by
    // its window, no longer calls back into this object.
    if (_htmlView)
        _htmlView->setDelegate(nullptr);
    _htmlView.reset();
    _backButton.reset();
    _forwardButton.reset();
    _homeButton.reset();
    _helpFile.reset();
    GNWindowController::releaseObjects();
}

void SVOnlineHelp::setHelpFile(GNFilePath* path)
{
    // The same path, by identity or by value, changes nothing, so a page being read is not
    // replaced by the start page.
    if (path == _helpFile.get() || (path && _helpFile && path->isEqual(_helpFile.get())))
        return;
    _helpFile = path;
    if (_htmlView)
        _htmlView->setURL(getHelpFileURL());
}

GNURL* SVOnlineHelp::getHelpFileURL()
{
    GNString* path = _helpFile ? _helpFile->getPosixPath() : nullptr;
    // Escaped: a "#" or "?" in a folder name is part of the path, not a
    // fragment or a query.
    return path ? GNURL::createWithString(fromUTF8(PlatformShell::makeFileAddress(path->getUTF8String()))) : nullptr;
}

// Pages may lie in a language folder below the help folder: for Help/de.lproj/index.html the
// answer is Help, just as for Help/index.html. Arrangements named by links are looked up there, so
// the languages can share them.
GNFilePath* SVOnlineHelp::getHelpFolder()
{
    GNFilePath* folder = _helpFile ? _helpFile->getDirectory() : nullptr;
    GNString* extension = folder ? folder->getFileExtension() : nullptr;
    if (extension && extension->isEqual(str("lproj")))
        return folder->getDirectory();
    return folder;
}

void SVOnlineHelp::createWindow()
{
    // A window of its own rather than one inside the main frame: the help
    // stays beside the editor's windows, and shows before any of them.
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    if (!window)
        return;
    window->setContentFrame(0, 0, 300, 1000);
    window->setTitle(str(""));
    window->setMinContentSize(GNSize { 200, 200 });
    // Each button sends its action name to this controller, where performAction maps it to the
    // view. The positions passed below leave gaps of 16: 16 + 80 + 16 = 112, and 112 + 80 + 16 =
    // 208.
    auto addButton = [this, window](const char* title, const char* action, float x) {
        GNButton* button = GNButton::create();
        button->setFrame(x, kButtonTop, kButtonWidth, kButtonHeight);
        button->setTitle(GNGetLocalizedString(title));
        button->setResponder(this);
        button->setActionName(str(action));
        window->addView(button);
        return button;
    };
    _homeButton = addButton("Home", "GNActionGoHome", 16);
    _backButton = addButton("Back", "GNActionGoBack", 112);
    _forwardButton = addButton("Forward", "GNActionGoForward", 208);
    const GNSize content = window->getContentSize();
    _htmlView = GNHtmlView::allocAndInit();
    _htmlView->setFrame(0, kPageTop, content.width, content.height - kPageTop);
    _htmlView->setAutoresizingMask(kFollowsWindowSize);
    // Set before the first address is loaded below, so that links are put to htmlViewShouldOpenURL
    // from the first page on.
    _htmlView->setDelegate(this);
    window->addView(_htmlView);
    _htmlView->setURL(getHelpFileURL());
}

// Makes the application's frame own the help window once both have a native handle. Repeated at
// each showing, because the help can be created before there is a frame; without one the window
// simply stays unowned.
void SVOnlineHelp::belongToFrame()
{
    GNApplication* application = GNApplication::getApplication();
    const PlatformWindowHandle frame = application ? application->getFrameWindow() : 0;
    GNWindow* window = getWindow();
    if (frame && window && window->getWindowHandle())
        PlatformDisplay::getDisplay()->setWindowOwner(window->getWindowHandle(), frame);
}

void SVOnlineHelp::showWindow()
{
    if (!getWindow())
        createWindow();
    belongToFrame();
    if (GNWindow* window = getWindow())
        window->makeKeyAndOrderFront();
}

void SVOnlineHelp::showWindowWithFrame(float x, float y, float width, float height)
{
    if (!getWindow())
        createWindow();
    GNWindow* window = getWindow();
    if (!window)
        return;
    // Only a hidden window takes the given frame; one already on the screen keeps the place and
    // size the user gave it.
    if (!window->isVisible())
        window->setContentFrame(x, y, width, height);
    belongToFrame();
    window->makeKeyAndOrderFront();
}

// Drops the view before the window closes. Until createWindow makes another view, the navigation
// actions do nothing and showsHelpPage answers false, since both test _htmlView.
void SVOnlineHelp::close()
{
    if (_htmlView)
        _htmlView->setDelegate(nullptr);
    _htmlView.reset();
    GNWindowController::close();
}

void SVOnlineHelp::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // The three navigation names end here even without a view; every other name goes on to the
    // base class.
    if (nameIs(name, "GNActionGoHome") || nameIs(name, "GNActionGoBack") || nameIs(name, "GNActionGoForward")) {
        if (!_htmlView)
            return;
        if (nameIs(name, "GNActionGoHome"))
            _htmlView->goHome();
        else if (nameIs(name, "GNActionGoBack"))
            _htmlView->goBack();
        else
            _htmlView->goForward();
        return;
    }
    GNWindowController::performAction(action);
}

// --- Links ----------------------------------------------------------------------------

// No NaN or infinity reaches the transport.
bool SVOnlineHelp::readLinkNumber(GNDictionary* arguments, const char* key, double* value)
{
    // Each failure leaves *value untouched, so a caller can preset a default and ignore the
    // answer, as handleActionLink does for "displayPosition".
    auto* text = dynamic_cast<GNString*>(arguments ? arguments->getObjectForKey(str(key)) : nullptr);
    if (!text)
        return false;
    std::istringstream in(text->getUTF8String());
    // The classic locale keeps the point as decimal separator whatever the global locale is;
    // otherwise "1.5" could stop being a number under a locale that uses a comma.
    in.imbue(std::locale::classic());
    double number = 0;
    in >> number;
    if (in.fail() || !std::isfinite(number))
        return false;
    in >> std::ws;
    // The whole text must be the number: "12 " passes once the trailing space is skipped, "12px"
    // is refused.
    if (!in.eof())
        return false;
    *value = number;
    return true;
}

// Cuts the address down to the bare name. If "page//Play/?cycle=1" follows the scheme, the part up
// to the double slash goes first, then the query, then the slashes at both ends, which leaves
// "Play". False only when there is no "://".
bool SVOnlineHelp::getActionNameOfLink(const std::string& address, std::string* name)
{
    const size_t scheme = address.find("://");
    if (scheme == std::string::npos)
        return false;
    std::string rest = address.substr(scheme + 3);
    // What follows a "//" is the name: a page may write the link with a
    // host part before it.
    const size_t doubleSlash = rest.find("//");
    if (doubleSlash != std::string::npos)
        rest = rest.substr(doubleSlash + 2);
    const size_t query = rest.find('?');
    if (query != std::string::npos)
        rest.resize(query);
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    size_t start = 0;
    while (start < rest.size() && rest[start] == '/')
        ++start;
    *name = rest.substr(start);
    // True even when nothing is left of the name; createActionForLink turns an empty one down.
    return true;
}

GNAction* SVOnlineHelp::createActionForLink(const std::string& address)
{
    std::string name;
    if (!getActionNameOfLink(address, &name) || name.empty())
        return nullptr;
    // A name that is no UTF-8 text reads as none: no action.
    GNString* actionName = fromUTF8(name);
    if (!actionName || actionName->getLength() == 0)
        return nullptr;
    GNAction* action = GNAction::createWithName(actionName);
    // The query's entries become the action's arguments. They are applied by handleActionLink and
    // do not reach the action that is finally performed.
    if (address.find('?') != std::string::npos)
        if (GNURL* url = GNURL::createWithQueryString(address.c_str()))
            if (GNDictionary* query = url->getQuery())
                action->getArguments()->addEntriesFromDictionary(query);
    return action;
}

// Judges the page now shown, not the link, because a link says nothing about the page that carries
// it. An address without an allowed file, or no view at all, counts as outside the help.
bool SVOnlineHelp::showsHelpPage()
{
    return _htmlView && !GNHtmlView::getAllowedFileOfAddress(_htmlView->getShownAddress()).empty();
}

bool SVOnlineHelp::htmlViewShouldOpenURL(GNHtmlView*, GNURL* url)
{
    GNString* text = url ? url->getString() : nullptr;
    const std::string address = text ? text->getUTF8String() : std::string();
    // Compares the first six characters only, so an address shorter than that, or an empty one, is
    // left to the view. Everything beginning with "action" answers false below, whether or not it
    // is carried out, since the view could not load it as a page.
    if (address.compare(0, 6, "action") != 0)
        return true;
    if (address.find("://") == std::string::npos) {
        GNLog("SVOnlineHelp::htmlViewWillHandleLink() cannot get path");
        return false;
    }
    // A page from anywhere else never drives the editor.
    if (!showsHelpPage()) {
        GNLog("SVOnlineHelp: action link on a page outside the help folders ignored");
        return false;
    }
    if (GNAction* action = createActionForLink(address))
        handleActionLink(action);
    return false;
}

GNObject* SVOnlineHelp::openArrangementNamed(GNObject* value)
{
    SVSonavireApplication* application = editor();
    auto* name = dynamic_cast<GNString*>(value);
    GNFilePath* folder = getHelpFolder();
    if (!application || !name || !folder || !folder->isDirectory())
        return nullptr;
    // A name, not a path: nothing outside the help folder is opened.
    const std::string plain = name->getUTF8String();
    // Both kinds of slash are refused because Windows takes either as a folder separator. The test
    // for ".." is wider than a path needs: a name such as "a..b" is refused too.
    if (plain.empty() || plain.find('/') != std::string::npos || plain.find('\\') != std::string::npos
        || plain == "." || plain == ".." || plain.find("..") != std::string::npos) {
        GNLog("SVOnlineHelp: arrangement name %s refused", plain.c_str());
        return nullptr;
    }
    GNFilePath* file = folder->getPathToFileWithName(name);
    if (!file || !file->isFile())
        return nullptr;
    // A file that is already open is brought to the front rather than opened a second time, and
    // the current document needs no switching.
    GNDocument* document = application->getDocumentForFilePath(file);
    if (document) {
        if (document != application->getCurrentDocument())
            if (SVArrangementController* controller = arrangementControllerOf(document)) {
                controller->showWindow();
                application->setCurrentController(controller);
            }
        return document;
    }
    application->openDocumentAtPath(file);
    // Asked of the application again, since the result of opening is not looked at here. Null
    // tells handleActionLink to drop the link.
    return application->getDocumentForFilePath(file);
}

void SVOnlineHelp::handleActionLink(GNAction* action)
{
    SVSonavireApplication* application = editor();
    if (!action || !application)
        return;
    GNDictionary* arguments = action->getArguments();
    GNList* allowed = application->getHelpActionSets(nullptr);
    // The marker in the application's list unlocks the arguments that select a track, open its
    // editor, change pitch, formant or tempo, or scroll to a marker. Opening and closing
    // documents, the locators, the loop, the position and playback work without it.
    const bool editsAllowed = allowed && allowed->containsObject(SVSonavireApplication::getHelpLinkParametersMarker());
    GNDocument* document = nullptr;
    // Comes first because the later arguments act on whatever is current. If the arrangement
    // cannot be opened, the whole link is dropped, including its named action, so that nothing is
    // applied to the wrong document.
    if (GNObject* name = arguments->getObjectForKey(str("arrangementName"))) {
        document = dynamic_cast<GNDocument*>(openArrangementNamed(name));
        if (!document)
            return;
    }
    // The presence of the key counts, not its value.
    if (arguments->getObjectForKey(str("closeDocuments"))) {
        // A copy, because closing windows can take documents out of the application's own list
        // while the loop runs.
        GNList* documents = GNList::createWithList(application->getDocuments());
        for (int32_t i = 0; i < documents->getCount(); ++i) {
            auto* other = dynamic_cast<SVArrangementDocument*>(documents->getObjectAtIndex(i));
            // The arrangement named by the same link stays open. Without a name, document is null
            // and every arrangement document is closed.
            if (other && other != document)
                other->closeAllWindows();
        }
    }
    // Fetched only after documents were opened and closed, so that it belongs to what is current
    // now. It can be null, which each use below tests.
    SVArrangement* arrangement = application->getCurrentArrangement();
    int32_t index = 0;
    double value = 0;
    if (editsAllowed && readIndex(arguments, "selectTrack", &index))
        if (SVArrangementController* controller = arrangementControllerOf(application->getCurrentDocument()))
            if (SVArrangementView* view = controller->getArrangementView())
                view->selectRowAtIndex(index);
    if (editsAllowed && arrangement && readIndex(arguments, "openEditorForTrack", &index)) {
        // readIndex knows nothing of the number of tracks, so the upper end is checked here: with
        // 4 tracks, "4" gives index 3 and "5" gives no track.
        SVTrack* track = index < arrangement->getTracks()->getCount() ? arrangement->getTrackAtIndex(index) : nullptr;
        SVArrangementController* controller = arrangementControllerOf(application->getCurrentDocument());
        SVArrangementView* view = controller ? controller->getArrangementView() : nullptr;
        if (track && track->getMelody() && view) {
            // The playback position is the default; readNumber replaces it only when the link
            // gives a readable number.
            double position = arrangement->getCurrentPosition();
            readNumber(arguments, "displayPosition", &position);
            // The first note from the position on is the one shown.
            SVMelodyNote* shown = nullptr;
            GNList* notes = track->getMelody()->getNotes();
            for (int32_t i = 0; notes && i < notes->getCount() && !shown; ++i) {
                auto* note = dynamic_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
                // Compares starts, so a note already sounding is passed over: at position 4, a
                // note from 3.5 to 5 is skipped for the next one starting at 4 or later.
                if (note && note->getStartTime() >= position)
                    shown = note;
            }
            // shown is null here when every note starts before the position or the melody has
            // none.
            view->openEditorForMelody(track->getMelody(), shown);
        }
    }
    if (editsAllowed && arrangement && readNumber(arguments, "globalPitchCent", &value)) {
        // Cents become a factor: 1200 gives 2, an octave up, -1200 gives 0.5, and 0 gives 1, no
        // change.
        arrangement->_setArrPitch(static_cast<float>(std::exp2(value / 1200.0)));
        // Follows the setter, so that the melodies are brought up to date with the new pitch and
        // not the old one.
        arrangement->updateMelodiesForGlobalOffsets();
        postRemoteChange(this);
    }
    if (editsAllowed && arrangement && readNumber(arguments, "globalFormantCent", &value)) {
        // The same scale as for the pitch: 100 cents, one semitone, give a factor of about 1.059.
        arrangement->_setArrFormant(static_cast<float>(std::exp2(value / 1200.0)));
        postRemoteChange(this);
    }
    if (editsAllowed && arrangement && readNumber(arguments, "globalTempoBpm", &value) && value > 0) {
        SVBarTimeDefinition* first = arrangement->getTimeTrack()->getFirstBarTimeDefinition();
        // The link gives beats per minute, but the arrangement takes a ratio to the tempo of its
        // first bar definition: 90 over 120 gives 0.75. A first tempo of 0 would make the division
        // meaningless, so it is left out, and no change is posted then.
        if (first && first->getTempo() > 0) {
            arrangement->setPlayTempoAndAdaptMelodies(value / first->getTempo());
            arrangement->updateTempoAdaptionOfMelodies();
            postRemoteChange(this);
        }
    }
    if (editsAllowed && arrangement && readIndex(arguments, "markerNumber", &index)) {
        GNList* markers = arrangement->getTimeTrack()->getTimeMarkers();
        SVDazuView* view = application->getCurrentDazuView();
        // Marker numbers beyond the list are ignored, as is the argument when no such view is
        // current.
        if (view && markers && index < markers->getCount())
            view->scrollToTime(static_cast<SVTimeMarker*>(markers->getObjectAtIndex(index))->getStartTime());
    }
    // Each locator is applied by itself, so a link can move one end of the play range and leave
    // the other.
    if (arrangement && readNumber(arguments, "leftLocator", &value)) {
        arrangement->setPlayRangeStart(value);
        application->playRangeDidChange();
    }
    if (arrangement && readNumber(arguments, "rightLocator", &value)) {
        arrangement->setPlayRangeEnd(value);
        application->playRangeDidChange();
    }
    if (readNumber(arguments, "cycle", &value))
        application->setLoopState(static_cast<int32_t>(value) != 0);
    if (readNumber(arguments, "playPosition", &value))
        application->moveCurrentPositionBy(value);
    // Comes after the locators, the loop state and the position, so that these are in place when
    // playback is asked for.
    if (readNumber(arguments, "play", &value))
        application->startPlayback(static_cast<int32_t>(value) == 1);
    // Last, so that the named action meets the document, selection and range the arguments asked
    // for.
    performHelpAction(action);
}

void SVOnlineHelp::performHelpAction(GNAction* action)
{
    SVSonavireApplication* application = editor();
    GNString* name = action->getName();
    // The name for a link that is there for its arguments alone; those have been applied by now.
    if (!application || nameIs(name, "SVNullAction"))
        return;
    GNList* allowed = application->getHelpActionSets(nullptr);
    // Only names in the application's list are performed. The marker stands in that same list to
    // unlock arguments, so it has to be excluded, or a link could send it as an action.
    if (!allowed || !allowed->containsObject(name) || name->isEqual(SVSonavireApplication::getHelpLinkParametersMarker()))
        return;
    // Without the link's arguments: they were parameters, not the action's.
    GNAction* performed = GNAction::createWithName(name);
    // The current window's controller gets the action first hand; the application takes it only
    // when no controller is current.
    if (GNWindowController* controller = application->getCurrentController())
        controller->performAction(performed);
    else
        application->performAction(performed);
}
