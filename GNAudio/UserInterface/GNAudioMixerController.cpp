/*
 * Runs the mixer window and keeps a row of track strips and a master section in step with one
 * mixer. setMixer attaches the model and observes it; handleNotification then rebuilds the menus a
 * change concerns and has reloadStrips match strips to visible tracks by index. A timer started by
 * showMixerWindow and stopped by windowDidHide polls the meters and equalizer flags. Menu actions
 * change the model, whose notifications bring the window up to date, while a chosen plug-in is
 * forwarded to the component whose pull-down opened the shared menu.
 */
#include "GNAudio/UserInterface/GNAudioMixerController.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphCtrl.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphView.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterAuxController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackAuxController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackEQController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackInsertController.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNAudio/UserInterface/GNAudioProcessorVSTController.h"
#include "GNAudio/UserInterface/GNVstPlugInView.h"
#include "GNAudio/UserInterface/GNGenericAudioProcessorCtrl.h"
#include "GNAudio/UserInterface/GNMixerControllerEffectMenuItem.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNApplication.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>

GN_DEFINE_CLASS(GNAudioMixerController, GNWindowController)
{
    // createWindow depends on the loaded definition filling the first two members and raises when
    // either stays empty. The pull-down may be absent, so its users check it.
    declaration.toOneRelationship("_scrollView", &GNAudioMixerController::_scrollView, "GNScrollView")
        .toOneRelationship("_masterView", &GNAudioMixerController::_masterView, "GNView")
        .toOneRelationship("_configurePullDown", &GNAudioMixerController::_configurePullDown, "GNPullDownButton");
}

namespace {

constexpr double kRefreshInterval = 0.05;
constexpr float kMinimumWindowWidth = 200.0f;
constexpr int32_t kGroupTrackType = 1;
constexpr int32_t kInstrumentTrackType = 2;

// Items of the configure menu that the toggles retitle.
constexpr int32_t kEqualizersItem = 0;
// These indexes follow the order in which createWindow adds the first three items. An item put
// before them would make toggleSection retitle the wrong one.
constexpr int32_t kInsertsItem = 1;
constexpr int32_t kAuxSendsItem = 2;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "AudioMixer");
}

// A null name matches nothing, so the long comparisons in performAction and handleNotification
// need no null check of their own.
bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

GNString* instrumentTracksNotificationName()
{
    return GNString::createStaticWithConstCString("GNAudioMixerInstrumentTracksDidChangedNotification");
}

GNAudioMixerController* sharedController = nullptr;

// Windows decoded while the strips are refilled make no native window:
// the components only take the views out of them. Native windows are on
// again afterwards, also when a definition fails to load.
class NoNativeWindowsWhileRefilling {
public:
    NoNativeWindowsWhileRefilling() { GNWindow::setCreatesNativeWindowsOnDecode(false); }
    // Switches native windows on whatever the setting was before, so two such scopes must not be
    // nested: the inner one would end the effect of the outer.
    ~NoNativeWindowsWhileRefilling() { GNWindow::setCreatesNativeWindowsOnDecode(true); }
    // A copy would bring a second destructor, which could switch native windows on while the first
    // scope is still running.
    NoNativeWindowsWhileRefilling(const NoNativeWindowsWhileRefilling&) = delete;
    NoNativeWindowsWhileRefilling& operator=(const NoNativeWindowsWhileRefilling&) = delete;
};

// The caller owns the returned menu; the rebuild methods take that reference over with adopt. A
// null list gives an empty menu.
GNMenu* newMenuOfTitles(GNList* titles, GNResponder* responder)
{
    GNMenu* menu = GNMenu::allocAndInit().detach();
    for (int32_t i = 0; titles && i < titles->getCount(); ++i)
        menu->addItemWithTitle(static_cast<GNString*>(titles->getObjectAtIndex(i)),
            GNAudioMixerControllerComponent::getComponentActionName(), nullptr, responder);
    return menu;
}

}  // namespace

GNAudioMixerController::GNAudioMixerController() = default;

GNAudioMixerController::~GNAudioMixerController() = default;

GNAudioMixerController* GNAudioMixerController::getSharedController()
{
    // Made at the first call. closeSharedController closes the object but leaves this pointer set,
    // so later calls return the same controller.
    if (!sharedController)
        sharedController = GNAudioMixerController::allocAndInit().detach();
    return sharedController;
}

void GNAudioMixerController::closeSharedController()
{
    if (sharedController)
        sharedController->close();
}

double GNAudioMixerController::getRefreshInterval()
{
    return kRefreshInterval;
}

GNDecibelFormatter* GNAudioMixerController::getDecibelFormatter()
{
    // The lambda runs once, at the first call, as C++ initializes a function's static variable a
    // single time. All callers share the result, so a setting changed by one of them changes it
    // for the others.
    static GNDecibelFormatter* formatter = [] {
        GNDecibelFormatter* made = GNDecibelFormatter::allocAndInit().detach();
        made->setPrecision(2);
        made->setUnit(str(""));
        made->setPositivePrefix(str("+"));
        made->setShouldRemoveTrailingZeros(true);
        made->setPrecisionRelatesToAllDigits(true);
        return made;
    }();
    return formatter;
}

// Serves two separate purposes. The class descriptions are requested for the window's classes and
// for the processor editors; the loop at the end names to the UID loader only the eight classes it
// is to allow. A class added to one group is not thereby in the other.
void GNAudioMixerController::registerAudioMixerClasses()
{
    // The window's classes, and the meter that definitions name.
    GNAudioMixerController::classDescription();
    GNAudioMixerControllerComponent::classDescription();
    GNAudioMixerTrackController::classDescription();
    GNAudioMixerTrackIOController::classDescription();
    GNAudioMixerMasterController::classDescription();
    GNAudioMixerMasterIOController::classDescription();
    GNAudioMeterView::classDescription();
    GNAudioEqualizerGraphCtrl::classDescription();
    GNAudioEqualizerGraphView::classDescription();
    GNAudioMixerTrackEQController::classDescription();
    GNAudioMixerTrackInsertController::classDescription();
    GNAudioMixerTrackAuxController::classDescription();
    GNAudioMixerMasterAuxController::classDescription();
    // The editors the processor panels make by name.
    GNGenericAudioProcessorCtrl::classDescription();
    GNAudioProcessorVSTController::classDescription();
    GNVstPlugInView::classDescription();
    // Plug-ins' editors are idled, resized and redisplayed through their panels.
    GNAudioProcessorVSTController::installEditorHost();
    // The graph follows the equalizer chosen in the strips from the start.
    GNAudioEqualizerGraphCtrl::getSharedController();
    for (const char* name : { "GNAudioMeterView", "GNAudioMixerController", "GNAudioMixerTrackIOController",
             "GNAudioMixerMasterIOController", "GNAudioMixerTrackEQController", "GNAudioMixerTrackInsertController",
             "GNAudioMixerTrackAuxController", "GNAudioMixerMasterAuxController" })
        GNUIDLoader::allowClassname(name);
}

void GNAudioMixerController::initObject()
{
    GNWindowController::initObject();
    // The three lists exist from here until releaseObjects. close empties them without dropping
    // them, so methods called after it still find a list.
    _trackControllers = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _masterControllers = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _editorPanels = GNRef<GNList>::adopt(GNList::allocAndInit().detach());
    _x0 = 6.0f;
    _y0 = 6.0f;
    getDecibelFormatter();
    // The plug-in menus follow the known plug-ins and their switches.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, str("GNPreferencesDidChangeNotification"), nullptr);
    center->addObserver(this, str("GNAudioPlugInEnabledNotification"), nullptr);
}

void GNAudioMixerController::close()
{
    // Holds the object to the end of the method, should closing drop the last other reference.
    GNRef<GNAudioMixerController> keep(this);
    // The mixer goes first, while strips and views still exist: this call runs reloadStrips, which
    // takes the track and the view from each strip.
    setMixer(nullptr);
    // setMixer returns early when no mixer was set, and the editors would then stay open without
    // this call.
    closeAllProcessorEditors();
    if (_refreshTimer) {
        _refreshTimer->invalidate();
        _refreshTimer.reset();
    }
    // The strips and master sections were given this controller through setMixerController, so
    // they are told to disconnect while the lists still hold them.
    for (int32_t i = 0; i < _trackControllers->getCount(); ++i)
        getTrackStripAtIndex(i)->disconnectStrip();
    for (int32_t i = 0; i < _masterControllers->getCount(); ++i)
        getMasterControllerAtIndex(i)->disconnectMasterSection();
    _trackControllers->removeAllObjects();
    _masterControllers->removeAllObjects();
    _inputMenu.reset();
    _outputMenu.reset();
    _mainOutMenu.reset();
    _formatMenu.reset();
    _equalizerTypeMenu.reset();
    _stereoInsertEffectMenu.reset();
    _monoInsertEffectMenu.reset();
    _auxEffectMenu.reset();
    _stereoInstrumentMenu.reset();
    _monoInstrumentMenu.reset();
    if (_configurePullDown)
        _configurePullDown->disconnect();
    _configurePullDown.reset();
    _scrollView.reset();
    _stripsView.reset();
    _masterView.reset();
    GNWindowController::close();
}

void GNAudioMixerController::releaseObjects()
{
    // The list is null when initObject never ran, and closeAllProcessorEditors reads it unchecked.
    if (_editorPanels)
        closeAllProcessorEditors();
    // Observers and timer both lead back to this object, so they are undone before the members go.
    // A tick after that would run updateMeters and checkEqualizerFlags on null lists.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_mixer)
        _mixer->removeChangeObserver(this);
    if (_refreshTimer) {
        _refreshTimer->invalidate();
        _refreshTimer.reset();
    }
    _editorPanels.reset();
    _scrollView.reset();
    _mixer.reset();
    _stripsView.reset();
    _trackControllers.reset();
    _masterControllers.reset();
    _masterView.reset();
    _configurePullDown.reset();
    _inputMenu.reset();
    _outputMenu.reset();
    _mainOutMenu.reset();
    _formatMenu.reset();
    _equalizerTypeMenu.reset();
    GNWindowController::releaseObjects();
}

// --- Window ----------------------------------------------------------------------------------------

void GNAudioMixerController::createWindow()
{
    rebuildEffectMenus();
    rebuildInstrumentMenus();
    loadWindow(GNString::createStaticWithConstCString("AudioMixer"));
    // Later methods use both views unchecked, getPinnedContentHeight the scroll view and
    // reloadStrips the master view. A definition that lacks one therefore fails here, with a
    // message, and not at some later call.
    if (!_scrollView)
        GNException::raiseWithFormat("GNResourceException", "%s", "AudioMixer: clipView not connected.");
    if (!_masterView)
        GNException::raiseWithFormat("GNResourceException", "%s", "AudioMixer: masterView not connected.");
    GNWindow* window = getWindow();
    window->setTitle(GNString::createStaticWithConstCString("Mixer"));
    _scrollView->setHasHorizontalScroller(true);
    _scrollView->setHasVerticalScroller(false);
    _stripsView = GNRef<GNView>::adopt(GNView::allocAndInit().detach());
    // Only a starting size; reloadStrips sets the real one from the number and size of the strips.
    _stripsView->setFrame(0, 0, 1000, 1000);
    _scrollView->setDocumentView(_stripsView);

    if (GNPullDownButton* pullDown = _configurePullDown) {
        GNOwned<GNMenu> menu = GNMenu::allocAndInit();
        menu->setAutoenablesItems(false);
        // Every item made through this helper has the controller as its responder, so its action
        // arrives in performAction. The action text here must match the text compared there,
        // letter for letter.
        auto add = [this](GNMenu* into, const char* title, const char* action) {
            into->addItemWithTitle(localized(title), str(action), nullptr, this);
        };
        add(menu.get(), "Hide EQs", "GNAudioMixerToggleEQs");
        add(menu.get(), "Hide Inserts", "GNAudioMixerToggleInserts");
        add(menu.get(), "Hide Aux Sends", "GNAudioMixerToggleAuxs");
        menu->addSeparatorItem();
        struct Sub {
            const char* title;
            const char* addTitle;
            const char* addAction;
            const char* deleteTitle;
            const char* deleteAction;
        };
        const Sub subs[] = {
            { "Group Tracks", "Add Group Track", "GNAudioMixerAddGroupTrackAction", "Delete Last Group Track",
                "GNAudioMixerDeleteGroupTrackAction" },
            { "Instrument Tracks", "Add Instrument Track", "GNAudioMixerAddInstrumentTrack",
                "Delete Last Instrument Track", "GNAudioMixerDeleteInstrumentTrack" },
        };
        for (const Sub& sub : subs) {
            GNOwned<GNMenu> submenu = GNMenu::allocAndInit();
            add(submenu.get(), sub.addTitle, sub.addAction);
            add(submenu.get(), sub.deleteTitle, sub.deleteAction);
            // The parent item has a title but no action, as it only opens its submenu.
            // addItemWithTitle puts it last, which is why the next line fetches the last item to
            // attach the submenu.
            menu->addItemWithTitle(localized(sub.title), nullptr, nullptr, this);
            menu->getItemAtIndex(menu->getNumberOfItems() - 1)->setSubmenu(submenu.get());
        }
        menu->addSeparatorItem();
        add(menu.get(), "Show EQ Graph", "GNAudioMixerShowEQGraphAction");
        pullDown->setMenu(menu.get());
    }
}

bool GNAudioMixerController::isWindowVisible()
{
    GNWindow* window = getWindow();
    return window && window->isVisible();
}

float GNAudioMixerController::getPinnedContentHeight()
{
    // Corrects the content height by what the scroll view lacks or has too much of, leaving the
    // space around it as it is. With a content height of 500, a scroll view of 440, strips of 420,
    // margins of 6 and a scroller of 16 the result is 500 + (16 + 12 + 420 - 440) = 508. Window
    // and scroll view must exist.
    GNWindow* window = getWindow();
    GNScroller* scroller = _scrollView->getHorizontalScroller();
    const float scrollerHeight = scroller ? scroller->getFrame().size.height : 0.0f;
    const GNSize strip = getTrackStripSize();
    return window->getContentSize().height
        + (scrollerHeight + 2.0f * _y0 + strip.height - _scrollView->getFrame().size.height);
}

GNSize GNAudioMixerController::windowWillResize(GNSize proposedSize)
{
    // With strips present the superclass is not asked and the height is pinned, so the user can
    // change only the width. Without strips the superclass decides, and just the minimum width is
    // applied to its answer.
    GNSize size = _trackControllers->getCount() > 0 || !getWindow() ? proposedSize
                                                                    : GNWindowController::windowWillResize(proposedSize);
    size.width = std::max(size.width, kMinimumWindowWidth);
    if (_trackControllers->getCount() > 0 && getWindow() && _scrollView)
        size.height = getPinnedContentHeight();
    return size;
}

void GNAudioMixerController::showMixerWindow()
{
    // With a mixer this call already makes the window when there is none, since the strips need a
    // view to go into. Without a mixer it makes none, which the check after it takes care of.
    reloadStrips();
    if (!getWindow())
        createWindow();
    if (GNWindow* window = getWindow())
        window->makeKeyAndOrderFront();
    // Showing a visible window again keeps the running timer. windowDidHide clears the reference,
    // so the next show starts a new one.
    if (!_refreshTimer)
        _refreshTimer = GNTimer::scheduledTimerWithFunction(&GNAudioMixerController::refreshTimerFired, this,
            kRefreshInterval, true);
}

void GNAudioMixerController::windowDidHide()
{
    GNWindowController::windowDidHide();
    if (_refreshTimer) {
        _refreshTimer->invalidate();
        _refreshTimer.reset();
    }
}

void GNAudioMixerController::refreshTimerFired(void* controller)
{
    // The timer passes back the untyped pointer showMixerWindow gave it, which is a controller, so
    // the cast holds. It does not keep the controller alive, hence the invalidate calls in close
    // and releaseObjects.
    auto* self = static_cast<GNAudioMixerController*>(controller);
    self->updateMeters();
    self->checkEqualizerFlags();
}

// --- Menus -----------------------------------------------------------------------------------------

void GNAudioMixerController::rebuildInputMenu()
{
    // Without a mixer the menu has the single title "1", so there is a menu either way. The menu
    // object is replaced, not edited: setMixer and handleNotification reload the strips
    // afterwards, so that they do not go on with the old one.
    GNList* titles = _mixer ? _mixer->getInputChannelStrings() : GNList::createWithObjects(str("1"));
    _inputMenu = GNRef<GNMenu>::adopt(newMenuOfTitles(titles, this));
}

void GNAudioMixerController::rebuildOutputMenus()
{
    GNList* outputs = _mixer ? _mixer->getOutputChannelStrings() : GNList::createWithObjects(str("1-2"));
    GNList* mainOuts = _mixer ? _mixer->getStereoOutputChannelStrings() : GNList::createWithObjects(str("1-2"));
    _outputMenu = GNRef<GNMenu>::adopt(newMenuOfTitles(outputs, this));
    _mainOutMenu = GNRef<GNMenu>::adopt(newMenuOfTitles(mainOuts, this));
}

void GNAudioMixerController::rebuildEqualizerTypeMenu()
{
    // All items of such a menu share one action and differ only in title and position. The order
    // is therefore part of what the components may rely on and should not change with the titles.
    GNList* titles = GNList::createWithObjects(str(" "), localized("High Shelf"), localized("Peak"),
        localized("Low Shelf"));
    _equalizerTypeMenu = GNRef<GNMenu>::adopt(newMenuOfTitles(titles, this));
}

void GNAudioMixerController::rebuildFormatMenu()
{
    GNList* titles = GNList::createWithObjects(localized("Mono"), localized("Stereo"));
    _formatMenu = GNRef<GNMenu>::adopt(newMenuOfTitles(titles, this));
}

// --- Plug-in menus ---------------------------------------------------------------------------------

namespace {

bool isEnabledSupporting(GNAudioPlugInDescription* description, int32_t input, int32_t output)
{
    return description->isEnabled() && description->supportsChannelFormat(input, output);
}

bool stereoInsertFilter(GNAudioPlugInDescription* description)
{
    return isEnabledSupporting(description, 2, 2);
}

bool monoInsertFilter(GNAudioPlugInDescription* description)
{
    return isEnabledSupporting(description, 1, 1);
}

bool auxEffectFilter(GNAudioPlugInDescription* description)
{
    // Both accepted formats end in two channels; the input may be mono or stereo.
    return isEnabledSupporting(description, 1, 2) || isEnabledSupporting(description, 2, 2);
}

bool stereoInstrumentFilter(GNAudioPlugInDescription* description)
{
    // An input count of 0 admits instruments that take no audio in, next to those that run two
    // channels through.
    return isEnabledSupporting(description, 2, 2) || isEnabledSupporting(description, 0, 2);
}

bool monoInstrumentFilter(GNAudioPlugInDescription* description)
{
    return isEnabledSupporting(description, 1, 1) || isEnabledSupporting(description, 0, 1);
}

// Empties the menu (made when missing) down to the item that empties a slot.
void resetPlugInMenu(GNRef<GNMenu>& menu, GNString* actionName, GNResponder* responder)
{
    // The menu object is made once and then only refilled, so whoever got it from a getter earlier
    // sees the new items. The channel menus above are replaced instead.
    if (!menu)
        menu = GNRef<GNMenu>::adopt(GNMenu::allocAndInit().detach());
    menu->setAutoenablesItems(false);
    menu->removeAllItems();
    GNOwned<GNMixerControllerEffectMenuItem> empty = GNMixerControllerEffectMenuItem::allocAndInit();
    empty->setTitle(GNString::getEmptyString());
    empty->setActionName(actionName);
    empty->setResponder(responder);
    menu->addItem(empty.get());
}

GNString* chooseInstrumentActionName()
{
    return GNString::createStaticWithConstCString("GNAudioMixerChooseInstrumentPlugIn");
}

GNString* choosePlugInActionName()
{
    return GNString::createStaticWithConstCString("GNAudioMixerChoosePlugIn");
}

// Set while a chosen plug-in item is forwarded to the component that opened
// the menu.
bool forwardingChosenPlugIn = false;

}  // namespace

GNString* GNAudioMixerController::getLastActivatedPlugInKey()
{
    return GNString::createStaticWithConstCString("GNAudioLastActivatedPlugInIdentifer");
}

GNMenu* GNAudioMixerController::getStereoInsertEffectMenu()
{
    // One rebuild fills all three effect menus, so the first getter to be called also serves the
    // other two.
    if (!_stereoInsertEffectMenu)
        rebuildEffectMenus();
    return _stereoInsertEffectMenu;
}

GNMenu* GNAudioMixerController::getMonoInsertEffectMenu()
{
    if (!_monoInsertEffectMenu)
        rebuildEffectMenus();
    return _monoInsertEffectMenu;
}

GNMenu* GNAudioMixerController::getAuxEffectMenu()
{
    if (!_auxEffectMenu)
        rebuildEffectMenus();
    return _auxEffectMenu;
}

void GNAudioMixerController::fillPlugInMenu(GNMenu* menu, GNDictionary* tree, PlugInFilter filter,
    GNString* actionName)
{
    // Walks the tree depth first. A dictionary becomes an item with a submenu, a description that
    // passes the filter becomes an item to choose, and other values are skipped. A null tree adds
    // nothing; a null filter lets every description through. A submenu is added even if the filter
    // left it empty, which is why the callers run removeEmptySubmenus next.
    GNList* keys = tree ? tree->getKeys() : nullptr;
    for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        GNObject* value = tree->getObjectForKey(key);
        if (auto* level = dynamic_cast<GNDictionary*>(value)) {
            GNOwned<GNMenu> submenu = GNMenu::allocAndInit();
            submenu->setAutoenablesItems(false);
            fillPlugInMenu(submenu.get(), level, filter, actionName);
            GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
            item->setTitle(key);
            item->setSubmenu(submenu.get());
            menu->addItem(item.get());
        } else if (auto* description = dynamic_cast<GNAudioPlugInDescription*>(value);
                   description && (!filter || filter(description))) {
            GNOwned<GNMixerControllerEffectMenuItem> item = GNMixerControllerEffectMenuItem::allocAndInit();
            item->setTitle(key);
            // The item carries the description itself, so the code that handles the choice need
            // not find the plug-in by its title.
            item->setPlugInDescription(description);
            item->setActionName(actionName);
            item->setResponder(this);
            menu->addItem(item.get());
        }
    }
}

void GNAudioMixerController::removeEmptySubmenus(GNMenu* menu)
{
    // The lower levels are cleared before this one is looked at, so a chain of submenus without
    // any plug-in disappears whole. If "A" holds only an empty "B", "B" goes first, and "A", now
    // empty as well, goes in the loop below.
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i)
        if (GNMenu* submenu = menu->getItemAtIndex(i)->getSubmenu())
            removeEmptySubmenus(submenu);
    // Runs backwards because removing an item moves the later ones down by one; a forward loop
    // would skip the neighbour of each removed item.
    for (int32_t i = menu->getNumberOfItems() - 1; i >= 0; --i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        if (item->hasSubmenu() && item->getSubmenu()->getNumberOfItems() == 0)
            menu->removeItem(item);
    }
}

void GNAudioMixerController::rebuildEffectMenus()
{
    // A plug-in that was being switched on when the program last ended is
    // disabled once; the key is cleared, so that the user can switch it on
    // again and it stays on.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // A value that is absent or not a string gives null, and the whole step is then skipped.
    auto* identifier
        = preferences ? dynamic_cast<GNString*>(preferences->getObjectForKey(getLastActivatedPlugInKey())) : nullptr;
    if (identifier) {
        GNAudioPlugInDescription* crashed = GNAudioPlugInDescription::findDescriptionWithIdentifier(identifier);
        // Cleared before setEnabled below. This controller observes
        // "GNAudioPlugInEnabledNotification" and rebuilds the menus on it; a rebuild begun from
        // there must not find the identifier again and repeat the alert.
        preferences->setObjectForKey(nullptr, getLastActivatedPlugInKey());
        if (crashed && crashed->isEnabled()) {
            crashed->setEnabled(false);
            GNApplication::runAlertPanel(nullptr,
                GNString::createWithFormatString(localized("PlugIn %@ was disabled due to crashing on last lauch."),
                    identifier),
                nullptr, nullptr, nullptr);
        }
    }
    // All three menus are emptied down to their first item before the shared tree is read once and
    // filtered for each. An enabled plug-in that supports both 1 in, 1 out and 2 in, 2 out ends up
    // in all three.
    for (GNRef<GNMenu>* menu : { &_stereoInsertEffectMenu, &_monoInsertEffectMenu, &_auxEffectMenu })
        resetPlugInMenu(*menu, choosePlugInActionName(), this);
    GNDictionary* tree = GNAudioPlugInDescription::getEffectMenuTree();
    const std::pair<GNMenu*, PlugInFilter> fills[] = { { _monoInsertEffectMenu, &monoInsertFilter },
        { _stereoInsertEffectMenu, &stereoInsertFilter }, { _auxEffectMenu, &auxEffectFilter } };
    for (const auto& [menu, filter] : fills) {
        fillPlugInMenu(menu, tree, filter, choosePlugInActionName());
        removeEmptySubmenus(menu);
    }
}

GNMenu* GNAudioMixerController::getStereoInstrumentMenu()
{
    if (!_stereoInstrumentMenu)
        rebuildInstrumentMenus();
    return _stereoInstrumentMenu;
}

GNMenu* GNAudioMixerController::getMonoInstrumentMenu()
{
    if (!_monoInstrumentMenu)
        rebuildInstrumentMenus();
    return _monoInstrumentMenu;
}

void GNAudioMixerController::rebuildInstrumentMenus()
{
    // Follows the steps of the effect menus with a tree and an action name of its own. The
    // different action name lets a component tell an instrument from an insert or aux effect.
    for (GNRef<GNMenu>* menu : { &_stereoInstrumentMenu, &_monoInstrumentMenu })
        resetPlugInMenu(*menu, chooseInstrumentActionName(), this);
    GNDictionary* tree = GNAudioPlugInDescription::getInstrumentMenuTree();
    fillPlugInMenu(_stereoInstrumentMenu, tree, &stereoInstrumentFilter, chooseInstrumentActionName());
    removeEmptySubmenus(_stereoInstrumentMenu);
    fillPlugInMenu(_monoInstrumentMenu, tree, &monoInstrumentFilter, chooseInstrumentActionName());
    removeEmptySubmenus(_monoInstrumentMenu);
}

// --- Mixer and strips ------------------------------------------------------------------------------

void GNAudioMixerController::setMixer(GNAudioMixer* mixer)
{
    // Setting the current mixer again changes nothing, which also keeps this object from
    // registering twice as its observer.
    if (_mixer.get() == mixer)
        return;
    if (_mixer)
        _mixer->removeChangeObserver(this);
    // The editors belong to processors of the old mixer, so they close while it is still held; the
    // assignment below may release it.
    closeAllProcessorEditors();
    _mixer = mixer;
    // Without a model the menus stay as they are, and reloadStrips only empties the strips.
    if (!mixer) {
        reloadStrips();
        return;
    }
    // Done before this object observes the mixer. Otherwise changes made to the slots could come
    // back as notifications and reload the strips before the menus below are built.
    if (_keepsSpareSlots)
        mixer->updateSpareSlots();
    mixer->addChangeObserver(this);
    rebuildInputMenu();
    rebuildOutputMenus();
    rebuildEqualizerTypeMenu();
    rebuildFormatMenu();
    rebuildInstrumentMenus();
    reloadStrips();
}

void GNAudioMixerController::setUndoActionName(GNString* title)
{
    // The title is dropped when there is no mixer or no undo manager. performAction calls this
    // after the change, so the title goes with the step just made.
    GNUndoManager* manager = _mixer ? _mixer->getUndoManager() : nullptr;
    if (manager)
        manager->setActionName(title);
}

void GNAudioMixerController::openProcessorEditor(GNAudioProcessor* processor)
{
    if (!processor)
        return;
    GNAudioProcessorPanel::openPanelForProcessor(processor);
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::getPanelForProcessor(processor);
    // The search by identity keeps a panel from being listed twice when the editor of the same
    // processor is opened again. A processor for which no panel came about adds nothing.
    if (panel && _editorPanels->getIndexOfObjectIdenticalTo(panel) < 0)
        _editorPanels->addObject(panel);
}

void GNAudioMixerController::closeProcessorEditor(GNAudioProcessor* processor)
{
    GNAudioProcessorPanel* panel = processor ? GNAudioProcessorPanel::getPanelForProcessor(processor) : nullptr;
    if (!panel)
        return;
    // Keeps the panel alive through close. Its index is looked up only afterwards, since closing
    // may change the list and make an earlier index wrong.
    GNRef<GNAudioProcessorPanel> keep(panel);
    panel->close();
    const int32_t index = _editorPanels->getIndexOfObjectIdenticalTo(panel);
    if (index >= 0)
        _editorPanels->removeObjectAtIndex(index);
}

void GNAudioMixerController::closeAllProcessorEditors()
{
    // Each pass closes the last panel and removes it if it is still listed, so the count falls and
    // the loop ends. Nothing is carried over between passes, so it does not matter if close
    // changes the list itself.
    while (_editorPanels->getCount() > 0) {
        GNRef<GNAudioProcessorPanel> panel
            = static_cast<GNAudioProcessorPanel*>(_editorPanels->getObjectAtIndex(_editorPanels->getCount() - 1));
        panel->close();
        const int32_t index = _editorPanels->getIndexOfObjectIdenticalTo(panel.get());
        if (index >= 0)
            _editorPanels->removeObjectAtIndex(index);
    }
}

GNSize GNAudioMixerController::getTrackStripSize()
{
    // No strip, no size: the strips view is then empty.
    if (_trackControllers->getCount() == 0)
        return GNSize { 0, 0 };
    // All strips are taken to have the size of the first one; the frames and the scrolled width
    // are computed from it.
    return getTrackStripAtIndex(0)->getStripSize();
}

GNRect GNAudioMixerController::getStripFrameAtIndex(int32_t index)
{
    const GNSize size = getTrackStripSize();
    // Strips stand side by side after the left margin: with a margin of 6 and a width of 80, the
    // strip at index 2 starts at 6 + 2 × 80 = 166.
    return GNRect { { _x0 + float(index) * size.width, _y0 }, size };
}

GNAudioMixerTrackController* GNAudioMixerController::getTrackStripAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(_trackControllers, "_trackControllers");
    return static_cast<GNAudioMixerTrackController*>(_trackControllers->getObjectAtIndex(index));
}

int32_t GNAudioMixerController::getNumberOfTrackStrips()
{
    // Counts the strips kept in the list, detached ones included, so the number can exceed that of
    // the visible tracks.
    return _trackControllers ? _trackControllers->getCount() : 0;
}

int32_t GNAudioMixerController::getIndexOfTrackStrip(GNAudioMixerTrackController* strip)
{
    return _trackControllers->getIndexOfObjectIdenticalTo(strip);
}

GNAudioMixerMasterController* GNAudioMixerController::getMasterControllerAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(_masterControllers, "_masterControllers");
    return static_cast<GNAudioMixerMasterController*>(_masterControllers->getObjectAtIndex(index));
}

int32_t GNAudioMixerController::getNumberOfMasterControllers()
{
    return _masterControllers ? _masterControllers->getCount() : 0;
}

GNAudioMixerTrackController* GNAudioMixerController::getStripForTrack(GNAudioMixerTrack* track)
{
    // A null track ends the loop at once. Without that test it would match the first strip that
    // has no track.
    for (int32_t i = 0; track && i < _trackControllers->getCount(); ++i)
        if (getTrackStripAtIndex(i)->getTrack() == track)
            return getTrackStripAtIndex(i);
    return nullptr;
}

void GNAudioMixerController::scrollToTrack(GNAudioMixerTrack* track)
{
    if (GNAudioMixerTrackController* strip = getStripForTrack(track))
        strip->scrollStripToVisible();
}

void GNAudioMixerController::reloadStrips()
{
    GN_ASSERT_TEXT(_trackControllers, "_trackControllers");
    // Without a mixer the strips stay in the list for later use but lose their track and view, and
    // the strips view shrinks to its margins. This can run before a window was made or after
    // close, hence the check of the view.
    if (!_mixer) {
        for (int32_t i = 0; i < _trackControllers->getCount(); ++i) {
            GNAudioMixerTrackController* strip = getTrackStripAtIndex(i);
            strip->setTrack(nullptr);
            strip->updateStrip();
            if (strip->isStripViewAttached())
                strip->detachStripView();
        }
        if (_stripsView)
            _stripsView->setFrameSize(2 * _x0 - 1, 2 * _y0 - 1);
        return;
    }
    if (!getWindow())
        createWindow();
    // Stands after createWindow on purpose: the mixer's own window has to become a native one,
    // while those decoded for the strips from here to the end of the method do not.
    NoNativeWindowsWhileRefilling noNativeWindows;
    const int32_t count = _mixer->getNumberOfVisibleTracks();
    // Strips are added here but not removed. After 8 tracks shrink to 5, three strips stay in the
    // list without a view and serve again when tracks return.
    while (_trackControllers->getCount() < count) {
        GNOwned<GNAudioMixerTrackController> strip = GNAudioMixerTrackController::allocAndInit();
        strip->setMixerController(this);
        _trackControllers->addObject(strip.get());
    }
    for (int32_t k = 0; k < count; ++k) {
        GNAudioMixerTrackController* strip = getTrackStripAtIndex(k);
        // The view comes before the track and the update, so that updateStrip has something to
        // fill.
        if (!strip->isStripViewAttached())
            strip->attachStripView(_stripsView);
        strip->setTrack(_mixer->getVisibleTrackAtIndex(k));
        strip->updateStrip();
    }
    const GNSize size = getTrackStripSize();
    // Margins on both sides plus the strips, less one: with a margin of 6, five strips of 80 × 420
    // give 12 + 400 - 1 = 411 by 12 + 420 - 1 = 431. Without strips the size is 0, which leaves 11
    // by 11.
    _stripsView->setFrameSize(2 * _x0 + float(count) * size.width - 1, 2 * _y0 + size.height - 1);
    for (int32_t k = count; k < _trackControllers->getCount(); ++k) {
        GNAudioMixerTrackController* strip = getTrackStripAtIndex(k);
        if (strip->isStripViewAttached())
            strip->detachStripView();
    }
    // The width stays as the user left it; windowWillResize later applies the same height to
    // resizing by hand.
    if (GNWindow* window = getWindow(); window && _trackControllers->getCount() > 0)
        window->setContentSizeFloat(window->getContentSize().width, getPinnedContentHeight());
    // An empty master view means that no master section was made for this window yet. Later
    // reloads find its subviews and only update the existing section, so it is not added twice.
    if (_masterView->getSubviews() == nullptr || _masterView->getSubviews()->getCount() == 0) {
        GNOwned<GNAudioMixerMasterController> master = GNAudioMixerMasterController::allocAndInit();
        master->setMixerController(this);
        _masterControllers->addObject(master.get());
        master->attachMasterView(_masterView);
    }
    for (int32_t i = 0; i < _masterControllers->getCount(); ++i)
        getMasterControllerAtIndex(i)->updateMasterSection();
}

void GNAudioMixerController::updateInputOutputSections()
{
    for (int32_t i = 0; i < _trackControllers->getCount(); ++i) {
        // A lighter path than reloadStrips for gain and panorama changes, which can follow each
        // other quickly while a control is dragged. Strips without an attached component are
        // passed over.
        GNAudioMixerTrackIOController* io = getTrackStripAtIndex(i)->getInputOutputComponent();
        if (io && io->isComponentViewAttached())
            io->updateLevelAndPan();
    }
}

void GNAudioMixerController::updateMeters()
{
    GNWindow* window = getWindow();
    if (!_mixer || !window || !window->isVisible())
        return;
    for (int32_t i = 0; i < _trackControllers->getCount(); ++i) {
        GNAudioMixerTrackController* strip = getTrackStripAtIndex(i);
        // Strips kept without a view are skipped, as they show no track at present.
        if (strip->isStripViewAttached())
            strip->getInputOutputComponent()->updateMeter();
    }
    for (int32_t i = 0; i < _masterControllers->getCount(); ++i)
        getMasterControllerAtIndex(i)->getInputOutputComponent()->updateMeters();
}

void GNAudioMixerController::checkEqualizerFlags()
{
    // Unlike updateMeters this goes through every strip in the list, attached or not, and does not
    // ask whether the window is visible.
    for (int32_t i = 0; i < _trackControllers->getCount(); ++i) {
        GNList* equalizers = getTrackStripAtIndex(i)->getEqualizerComponents();
        for (int32_t k = 0; k < equalizers->getCount(); ++k)
            static_cast<GNAudioMixerTrackEQController*>(equalizers->getObjectAtIndex(k))->checkParameterFlags();
    }
}

// --- Notifications and actions ---------------------------------------------------------------------

void GNAudioMixerController::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    GNDictionary* changed = notification ? notification->getUserInfo() : nullptr;
    // The preferences notification names the changed key in its user info, and only one key
    // matters here. An absent key or one that is not a string becomes null, which isNamed turns
    // down.
    const bool knownPlugInsChanged = isNamed(name, "GNPreferencesDidChangeNotification") && changed
        && isNamed(dynamic_cast<GNString*>(changed->getObjectForKey(str("key"))), "GNAudioKnownPlugIns2");
    if (knownPlugInsChanged || isNamed(name, "GNAudioPlugInEnabledNotification")) {
        // Menus not made yet stay unmade, since their getters build them from the current plug-ins
        // at first use. The stereo menu stands for its whole group, because one rebuild makes them
        // all.
        if (_stereoInsertEffectMenu)
            rebuildEffectMenus();
        if (_stereoInstrumentMenu)
            rebuildInstrumentMenus();
        GNWindowController::handleNotification(notification);
        return;
    }
    if (!name || !name->isEqual(GNModelObject::getDidChangeNotificationName())) {
        GNWindowController::handleNotification(notification);
        return;
    }
    GNDictionary* info = notification->getUserInfo();
    GN_ASSERT_TEXT(info, "noti->getUserInfo()");
    auto* kind = dynamic_cast<GNModelObjectChangeKind*>(info->getObjectForKey(GNModelObject::getChangeKindKey()));
    // Kinds are compared by pointer, so each getter has to return the same object at every call.
    // Values of another type become null through the cast.
    if (kind == GNAudioMixerTrack::getGainChangeKind() || kind == GNAudioMixerTrack::getPanoramaChangeKind()) {
        updateInputOutputSections();
    } else if (kind == GNAudioMixer::getAudioDeviceChangeKind()) {
        // A new device can bring other inputs and outputs, so all channel menus are rebuilt, and
        // before the strips, which then reload with the new menus in place.
        rebuildInputMenu();
        rebuildOutputMenus();
        reloadStrips();
    } else if (kind == GNAudioMixer::getInputChannelCountChangeKind()) {
        rebuildInputMenu();
        reloadStrips();
    } else if (kind == GNAudioMixer::getOutputChannelCountChangeKind() || kind == GNAudioMixer::getTracksChangeKind()
        || kind == GNAudioMixerTrack::getTitleChangeKind()) {
        rebuildOutputMenus();
        reloadStrips();
    } else if (kind == GNAudioMixer::getInsertsChangeKind() || kind == GNAudioMixer::getEqualizersChangeKind()
        || kind == GNAudioMixer::getGainChangeKind() || kind == GNAudioMixer::getMainOutChangeKind()
        || kind == GNAudioMixer::getAuxsChangeKind() || kind == GNAudioMixerTrack::getAuxBypassChangeKind()
        || kind == GNAudioMixerTrack::getAuxGainChangeKind() || kind == GNAudioMixerTrack::getSoloChangeKind()
        || kind == GNAudioMixerTrack::getMuteChangeKind() || kind == GNAudioMixerTrack::getRecordingChangeKind()
        || kind == GNAudioMixerTrack::getInChangeKind() || kind == GNAudioMixerTrack::getOutChangeKind()
        || kind == GNAudioMixerTrack::getChannelFormatChangeKind() || kind == GNAudioMixerAux::getProcessorChangeKind()
        || kind == GNAudioMixerInsert::getProcessorChangeKind() || kind == GNAudioMixerInsert::getBypassChangeKind()) {
        // These changes leave the channel titles alone, so the menus stay and only the strips are
        // refilled. A kind that is named in none of the branches is ignored.
        reloadStrips();
    }
}

void GNAudioMixerController::toggleSection(bool& flag, int32_t item, const char* showTitle, const char* hideTitle)
{
    // flag refers to one of the controller's own members, so flipping it here is what the reload
    // then sees. The title names the next step: once the section is shown, the item offers to hide
    // it. The flag changes even when there is no pull-down to retitle.
    flag = !flag;
    if (GNPullDownButton* pullDown = _configurePullDown; pullDown && pullDown->getMenu()
        && item < pullDown->getMenu()->getNumberOfItems())
        pullDown->getMenu()->getItemAtIndex(item)->setTitle(localized(flag ? hideTitle : showTitle));
    reloadStrips();
}

void GNAudioMixerController::addTrackOfType(int32_t type, const char* titleFormat, int32_t number)
{
    // Type, format and title are set before the track joins the mixer, so whoever is told of the
    // addition finds it complete. With two group tracks present the number is 3 and the title
    // "G3". The callers have checked that there is a mixer.
    GNOwned<GNAudioMixerTrack> track = GNAudioMixerTrack::allocAndInit();
    track->setType(type);
    track->setChannelFormat(GNAudioStereo);
    track->setTitle(GNString::createWithFormatString(localized(titleFormat), number));
    _mixer->addTrack(track.get());
    // Does nothing unless a strip already shows the track, which depends on the addition having
    // reloaded the strips.
    scrollToTrack(track.get());
}

void GNAudioMixerController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNRef<GNAudioMixerController> keep(this);
    if (isNamed(name, "GNAudioMixerChoosePlugIn") || isNamed(name, "GNAudioMixerChooseInstrumentPlugIn")) {
        // One menu serves every strip: the item goes to the component whose
        // pull-down opened it.
        GNPullDownButton* pullDown = GNPullDownButton::getCurrentPullDownButton();
        GNResponder* component = pullDown ? pullDown->getResponder() : nullptr;
        // Stops when no pull-down is open, when its responder is this controller or when an item
        // is being forwarded already. A component that hands the action on could otherwise bring
        // it back here, and the two would call each other without end.
        if (forwardingChosenPlugIn || !component || component == this)
            return;
        forwardingChosenPlugIn = true;
        // A chosen plug-in can lead to a reload of the strips, so the component is held until its
        // method has returned.
        GNRef<GNResponder> keepComponent(component);
        component->performAction(action);
        forwardingChosenPlugIn = false;
    } else if (isNamed(name, "GNAudioMixerAddGroupTrackAction")) {
        if (_mixer) {
            addTrackOfType(kGroupTrackType, "G%i", _mixer->getNumberOfGroupTracks() + 1);
            setUndoActionName(localized("Add Group Track"));
        }
    } else if (isNamed(name, "GNAudioMixerDeleteGroupTrackAction")) {
        // Repeats the condition of validateAction, as an action need not come from a validated
        // menu. With no group track the index below would be -1.
        if (_mixer && _mixer->getNumberOfGroupTracks() > 0) {
            GNList* groups = _mixer->getGroupTracks();
            _mixer->removeTrack(static_cast<GNAudioMixerTrack*>(groups->getObjectAtIndex(groups->getCount() - 1)));
            setUndoActionName(localized("Delete Last Group Track"));
        }
    } else if (isNamed(name, "GNAudioMixerAddInstrumentTrack")) {
        if (_mixer) {
            addTrackOfType(kInstrumentTrackType, "Inst %d", _mixer->getNumberOfInstrumentTracks() + 1);
            setUndoActionName(localized("Add Instrument Track"));
            GNNotificationCenter::getDefaultCenter()->postNotification(instrumentTracksNotificationName(), this,
                nullptr, GNPostWhenIdle, 0);
        }
    } else if (isNamed(name, "GNAudioMixerDeleteInstrumentTrack")) {
        if (_mixer && _mixer->getNumberOfInstrumentTracks() > 0) {
            GNList* instruments = _mixer->getInstrumentTracks();
            _mixer->removeTrack(
                static_cast<GNAudioMixerTrack*>(instruments->getObjectAtIndex(instruments->getCount() - 1)));
            setUndoActionName(localized("Delete Last Instrument Track"));
        }
        GNNotificationCenter::getDefaultCenter()->postNotification(instrumentTracksNotificationName(), this, nullptr,
            GNPostWhenIdle, 0);
    } else if (isNamed(name, "GNAudioMixerToggleEQs")) {
        toggleSection(_showsEqualizers, kEqualizersItem, "Show EQs", "Hide EQs");
    } else if (isNamed(name, "GNAudioMixerToggleInserts")) {
        toggleSection(_showsInserts, kInsertsItem, "Show Inserts", "Hide Inserts");
    } else if (isNamed(name, "GNAudioMixerToggleAuxs")) {
        toggleSection(_showsAuxSends, kAuxSendsItem, "Show Auxs", "Hide Auxs");
    } else if (isNamed(name, "GNAudioMixerShowEQGraphAction")) {
        GNAudioEqualizerGraphCtrl::getSharedController()->showGraphWindow();
    } else {
        GNWindowController::performAction(action);
    }
}

bool GNAudioMixerController::validateAction(GNString* actionName)
{
    // Adding needs no track beforehand, so these items are valid even without a mixer;
    // performAction then does nothing.
    if (isNamed(actionName, "GNAudioMixerAddGroupTrackAction") || isNamed(actionName, "GNAudioMixerAddInstrumentTrack"))
        return true;
    // Keep this condition and the next equal to those in performAction, or an enabled item would
    // have no effect.
    if (isNamed(actionName, "GNAudioMixerDeleteGroupTrackAction"))
        return _mixer && _mixer->getNumberOfGroupTracks() > 0;
    if (isNamed(actionName, "GNAudioMixerDeleteInstrumentTrack"))
        return _mixer && _mixer->getNumberOfInstrumentTracks() > 0;
    return GNWindowController::validateAction(actionName);
}
