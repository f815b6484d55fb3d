/*
 * Shows groups of preference rows one at a time in a single window, with a pop-up to choose the
 * group. Groups are registered first; showPanel then creates the window, and showGroupAtIndex
 * stacks the rows of the current group and fits the window to them. A switch hides the old rows
 * before it shows the new ones, with the current group's index as the shared state. Key events are
 * watched for a typed word that turns on expert mode and reveals a last group titled "Expert".
 */
#include "GNUserInterface/GNPreferencesPanel.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <string>

GN_DEFINE_CLASS(GNPreferencesPanel, GNWindowController)
{
    // The chooser made in createWindow uses this same name as its action, which is how a choice
    // gets to choosePreferenceGroup.
    declaration.method("GNChoosePreferenceGroupAction", &GNPreferencesPanel::choosePreferenceGroup);
}

namespace {

// Utility, closable, drawn through an off-screen cache.
constexpr int32_t kPanelStyleMask = 37;
constexpr float kMinimumContentWidth = 450;
constexpr float kMinimumContentHeight = 150;
constexpr float kColumnX = 24;
constexpr float kFirstRowY = 38;
constexpr float kRowSpacing = 6;
constexpr float kRowAvailableHeight = 300;
constexpr int32_t kBoxBorderStyle = 3;
constexpr int32_t kBoxAutoresizingMask = 18;
constexpr char kExpertWord[] = "expert";

GNString* expertTitle()
{
    return GNGetLocalizedString("Expert", "Preferences");
}

// The characters typed into the panel, for the expert word; kept for the
// process, never emptied, and never longer than the word once it has
// reached its length.
std::string& typedCharacters()
{
    static std::string typed;
    return typed;
}

} // namespace

GNPreferencesPanel::GNPreferencesPanel() = default;

GNPreferencesPanel::~GNPreferencesPanel() = default;

GNPreferencesPanel* GNPreferencesPanel::getSharedPreferencesPanel()
{
    static GNPreferencesPanel* shared = GNPreferencesPanel::allocAndInit().detach();  // kept for the process
    return shared;
}

void GNPreferencesPanel::initObject()
{
    GNWindowController::initObject();
    _controllers = GNDictionary::allocAndInit();
    _groups = GNList::allocAndInit();
    _heightSizableGroups = GNList::allocAndInit();
}

void GNPreferencesPanel::releaseObjects()
{
    _controllers.reset();
    _groups.reset();
    _heightSizableGroups.reset();
    _popUpButton.reset();
    _boxView.reset();
    GNWindowController::releaseObjects();
}

void GNPreferencesPanel::addControllerToGroup(GNString* groupTitle, GNPreferenceController* controller)
{
    GN_ASSERT_TEXT(_groups, "_groups");
    GN_ASSERT_TEXT(_controllers, "_controllers");
    GN_ASSERT_TEXT(groupTitle, "groupTitle");
    GN_ASSERT_TEXT(controller, "controller");
    // The title list and the dictionary grow together: a title seen for the first time enters
    // both, and a repeated one just adds its row to the existing list. The title list keeps the
    // order of registration, which gives the groups their indexes.
    auto* list = static_cast<GNList*>(_controllers->getObjectForKey(groupTitle));
    if (!list) {
        _groups->addObject(groupTitle);
        GNRef<GNList> made = GNList::allocAndInit();
        _controllers->setObjectForKey(made, groupTitle);
        list = made;
    }
    list->addObject(controller);
}

void GNPreferencesPanel::setGroupIsHeightSizable(GNString* groupTitle, bool flag)
{
    if (!groupTitle)
        return;
    // Adding if absent keeps a title in the list once, so a single removal is enough to clear the
    // flag.
    if (flag)
        _heightSizableGroups->addObjectIfAbsent(groupTitle);
    else
        _heightSizableGroups->removeObject(groupTitle);
}

bool GNPreferencesPanel::isGroupHeightSizable(GNString* groupTitle)
{
    return groupTitle && _heightSizableGroups->containsObject(groupTitle);
}

void GNPreferencesPanel::setLabelWidth(float width)
{
    _labelWidth = width;
}

void GNPreferencesPanel::setWidth(float width)
{
    _width = width;
}

GNRect GNPreferencesPanel::getControlFrame()
{
    // These numbers repeat the frame createWindow gives the chooser, so the answer is the same
    // before the window exists.
    GNRect chooser { { 24, 12 }, { 150, 20 } };
    if (_popUpButton)
        chooser = _popUpButton->getFrame();
    // The line starts 6 after the chooser and stops 24 short of the panel's width. With the
    // chooser at 24 and 150 wide and a panel width of 450, x is 180 and the width 246.
    float x = chooser.origin.x + chooser.size.width + 6;
    return GNRect { { x, chooser.origin.y }, { _width - x - 24, chooser.size.height } };
}

GNList* GNPreferencesPanel::getGroups()
{
    return _groups;
}

GNList* GNPreferencesPanel::getControllersOfGroup(GNString* groupTitle)
{
    return groupTitle ? static_cast<GNList*>(_controllers->getObjectForKey(groupTitle)) : nullptr;
}

GNPopUpButton* GNPreferencesPanel::getPopUpButton()
{
    return _popUpButton;
}

GNBoxView* GNPreferencesPanel::getBoxView()
{
    return _boxView;
}

void GNPreferencesPanel::showPanel()
{
    if (!getWindow())
        createWindow();
    GN_ASSERT_TEXT(getWindow(), "_window");
    getWindow()->makeKeyAndOrderFront();
}

// The chooser's titles: every group, but a last group titled "Expert" only
// once expert mode is on.
GNList* GNPreferencesPanel::createChooserTitles()
{
    // Works on a copy, so that the group list keeps the hidden title. Leaving out nothing but the
    // last title means that an index in the chooser is also the index of the same group in the
    // full list.
    GNList* titles = GNList::createWithList(_groups);
    if (!_expertMode && titles->getCount() > 0) {
        auto* last = static_cast<GNString*>(titles->getLastObject());
        if (last->isEqual(expertTitle()))
            titles->removeLastObject();
    }
    return titles;
}

void GNPreferencesPanel::createWindow()
{
    createWindowWithStyle(kPanelStyleMask);
    GNWindow* window = getWindow();
    window->setTitle(GNGetLocalizedString("Preferences", "Preferences"));
    window->setMinContentSize(GNSize { kMinimumContentWidth, kMinimumContentHeight });
    // The height of 100 is provisional; showGroupAtIndex sets the real one once the rows are
    // measured.
    window->setContentSize(GNSize { _width, 100 });
    window->setIsWidthSizable(true);
    window->setIsHeightSizable(false);
    GNRootView* root = window->getRootView();

    _boxView = GNBoxView::allocAndInit();
    _boxView->setBorderStyle(kBoxBorderStyle);
    _boxView->setAutoresizingMask(kBoxAutoresizingMask);
    _boxView->setFrame(6, 22, _width - 12, 300);
    root->addSubview(_boxView);

    // The titles are taken at this moment, so groups should be registered before the panel is
    // first shown.
    GNList* titles = createChooserTitles();
    _popUpButton = GNPopUpButton::allocAndInit();
    _popUpButton->setFrame(24, 12, 150, 20);
    _popUpButton->addItemsWithTitles(titles);
    _popUpButton->setActionName(GNString::createWithCString("GNChoosePreferenceGroupAction"));
    _popUpButton->setResponder(this);
    root->addSubview(_popUpButton);

    if (titles->getCount() > 0) {
        // The current group may already have been picked by selectGroup while there was no window,
        // so the chooser is set to it instead of to the first item.
        _popUpButton->setIntValue(_currentGroup);
        showGroupAtIndex(_currentGroup);
    }
}

// Lays out the rows from top to bottom, then sizes the box and the window around them. It does not
// take away rows that are already shown, so callers hide the previous group first.
void GNPreferencesPanel::showGroupAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(_controllers, "_controllers");
    GN_ASSERT_TEXT(_boxView, "_boxView");
    GN_ASSERT_TEXT(getWindow(), "_window");
    if (index < 0 || index >= _groups->getCount())
        return;
    auto* title = static_cast<GNString*>(_groups->getObjectAtIndex(index));
    GNList* controllers = getControllersOfGroup(title);
    float y = kFirstRowY;
    float columnWidth = _width - 2 * kColumnX;
    int32_t count = controllers ? controllers->getCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* controller = static_cast<GNPreferenceController*>(controllers->getObjectAtIndex(i));
        GNSize size = controller->getSize(columnWidth, kRowAvailableHeight);
        columnWidth = size.width;
        controller->createControls(this, GNRect { { kColumnX, y }, { columnWidth, size.height } });
        y += size.height;
        // The gap goes between rows, not after the last. Three rows 30 high start at 38, 74 and
        // 110, which leaves y at 140.
        if (i + 1 < count)
            y += kRowSpacing;
    }
    float contentHeight = y + 24;
    // A short or empty group is padded to the minimum height, and y moves along so that the box
    // fills the window. Two rows 20 high end at 84 and would need 108; the content becomes 150 and
    // y 126.
    if (contentHeight < kMinimumContentHeight) {
        contentHeight = kMinimumContentHeight;
        y = kMinimumContentHeight - 24;
    }
    // The box starts at 22 and so ends at y + 12, halfway between the last row and the end of the
    // content at y + 24. With y at 140 it is 130 high and ends at 152 of 164.
    _boxView->setFrame(12, 22, _width - 24, y - 10);

    GNWindow* window = getWindow();
    GNRootView* root = window->getRootView();
    window->setIsHeightSizable(true);
    // The rows and the box already have their frames for the new size, so autoresizing is off
    // during the resize; otherwise it could stretch or move them a second time.
    root->setAutoresizesSubviews(false);
    window->setContentSize(GNSize { _width, contentHeight });
    root->setAutoresizesSubviews(true);
    // Height resizing was on for the step above whatever the group; from here the group's own
    // setting decides whether the user may change it.
    window->setIsHeightSizable(isGroupHeightSizable(title));
}

void GNPreferencesPanel::hideGroupAtIndex(int32_t index)
{
    if (index < 0 || index >= _groups->getCount())
        return;
    GNList* controllers = getControllersOfGroup(static_cast<GNString*>(_groups->getObjectAtIndex(index)));
    int32_t count = controllers ? controllers->getCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        static_cast<GNPreferenceController*>(controllers->getObjectAtIndex(i))->removeControls();
}

void GNPreferencesPanel::switchToGroupAtIndex(int32_t index)
{
    // Choosing the current group again does nothing, which avoids a second set of controls on top
    // of the first.
    if (index == _currentGroup || index < 0 || index >= _groups->getCount())
        return;
    // Hidden rows drop their references to the panel, so it holds itself until the switch is done.
    GNRef<GNPreferencesPanel> keep(this);
    // Has to run before the index changes, because that index tells which rows have controls to
    // remove.
    if (getWindow())
        hideGroupAtIndex(_currentGroup);
    _currentGroup = index;
    // Without a window the index is just remembered, and createWindow shows that group later.
    if (!getWindow())
        return;
    // The chooser shows the new title before anything is drawn: a group of
    // another height resizes the window, which repaints it whole, and a
    // second repaint would only draw the same again.
    if (_popUpButton)
        _popUpButton->setIntValue(index);
    const GNSize before = getWindow()->getContentSize();
    showGroupAtIndex(index);
    const GNSize after = getWindow()->getContentSize();
    if (before.width == after.width && before.height == after.height)
        getWindow()->display();
}

void GNPreferencesPanel::choosePreferenceGroup(GNAction*)
{
    GN_ASSERT_TEXT(_popUpButton, "_popUpButton");
    GN_ASSERT_TEXT(getWindow(), "_window");
    // The chooser's index can be used as it is, since its titles run in the same order as the
    // groups.
    switchToGroupAtIndex(_popUpButton->getIntValue());
}

void GNPreferencesPanel::selectGroup(GNString* groupTitle)
{
    int32_t index = groupTitle ? _groups->getIndexOfObject(groupTitle) : -1;
    if (index < 0) {
        GNLog("Preferences Group %s not found.", groupTitle ? groupTitle->getCString() : "(null)");
        return;
    }
    switchToGroupAtIndex(index);
}

void GNPreferencesPanel::close()
{
    GNRef<GNPreferencesPanel> keep(this);
    // The rows take their controls out before the base class closes the window.
    if (getWindow())
        hideGroupAtIndex(_currentGroup);
    GNWindowController::close();
}

GNSize GNPreferencesPanel::windowWillResize(GNSize proposedSize)
{
    GNSize size = GNWindowController::windowWillResize(proposedSize);
    // Keeps the width the base class answered, not the proposed one. The next group shown and
    // getControlFrame measure from it.
    _width = size.width;
    return size;
}

bool GNPreferencesPanel::handleEvent(GNEvent* event)
{
    // Key presses and repeats are offered to the expert word first; those it does not take, and
    // other events, go on to the base class.
    if (event && (event->getType() == GNEventTypeKeyDown || event->getType() == GNEventTypeKeyRepeat)
        && keyDown(event))
        return true;
    return GNWindowController::handleEvent(event);
}

bool GNPreferencesPanel::keyDown(GNEvent* event)
{
    // Once expert mode is on, keys are no longer collected and take their normal way.
    if (_expertMode || !event)
        return false;
    GNString* characters = event->getKeySequence();
    if (!characters || characters->getLength() == 0)
        return false;
    std::string typed = characters->getCString();
    std::string& buffer = typedCharacters();
    buffer += typed;
    const std::string word = kExpertWord;
    // Until six characters are collected, a key counts as handled when its text occurs anywhere in
    // the word: "p" is taken even as the first key, while "z" is passed on. Both stay in the
    // buffer.
    if (buffer.size() < word.size())
        return word.find(typed) != std::string::npos;
    // A wrong start does no harm. Typing "z" and then "expert" gives "zexper" at six characters,
    // which does not match; the "t" makes it "zexpert", which contains the word.
    if (buffer.find(word) == std::string::npos) {
        // Only the last characters can still begin the word; keeping six
        // bounds the buffer and leaves it as long as the word from then on.
        buffer.erase(0, buffer.size() - word.size());
        return false;
    }
    _expertMode = true;
    if (_popUpButton) {
        // The chooser is refilled with the full group list before the group is selected, so that
        // the index selectGroup sets has an item to point to.
        _popUpButton->removeAllItems();
        _popUpButton->addItemsWithTitles(_groups);
    }
    // Without a group of that title this just logs, and the current group stays shown.
    selectGroup(expertTitle());
    return true;
}
