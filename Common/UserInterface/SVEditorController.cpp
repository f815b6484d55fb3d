/*
 * Builds and runs the note editor's window: a scroll view holding the melody view, its two rulers,
 * miniatures in the scrollers, two pull-downs and a button that toggles a strip of score notes.
 * createWindow puts these together, registers for the arrangement's notifications and opens the
 * strip when the stored preference asks for it. The reference _scoreView doubles as the shown
 * state: the toggle action, the stored choice and the menu item's check mark all go by it.
 * showMelodies makes the window on demand, and close takes this class's parts down before the base
 * class does the rest.
 */
#include "Common/UserInterface/SVEditorController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDazuViewControllerLogic.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"
#include "Common/UserInterface/SVEditorVertiRulerView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVHorizScrollerOverview.h"
#include "Common/UserInterface/SVVertiScrollerOverview.h"
#include "Common/UserInterface/SVScoreNoteView.h"
#include "Common/UserInterface/SVScoreVertiRulerView.h"
#include "Common/UserInterface/SVDefEditorController.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>

GN_DEFINE_CLASS(SVEditorController, SVDazuViewController)
{
    declaration.toOneRelationship("_timeRuler", &SVEditorController::_timeRuler, "SVEditorHorizRulerView")
        .toOneRelationship("_scoreView", &SVEditorController::_scoreView, "SVScoreNoteView")
        .toOneRelationship("_scoreNotesButton", &SVEditorController::_scoreNotesButton, "GNButton");
}

namespace {

// Zoomable, closable, minimisable, drawn through an offscreen cache.
constexpr int32_t kEditorWindowStyle = GNWindowStyleZoomable | GNWindowStyleClosable | GNWindowStyleMinimizable
    | GNWindowStyleOffscreenCache;
constexpr const char* kTracksResortedNotification = "ArrangementDidResortTracksNotification";
// Width and height follow the window.
constexpr int32_t kFollowsWindowSize = 18;

// Read when the window is built and written by the toggle action.
constexpr const char* kShowsScoreNotesKey = "SVDazuViewShowsScoreNotes";
constexpr const char* kToggleScoreNotesAction = "SVToggleShowScoreNotesAction";
// The picture of the score-notes button.
constexpr int32_t kScoreNotesImage = 2028;
// Width follows the window.
constexpr int32_t kFollowsWindowWidth = 2;

// False without a preferences object, so a new window then starts without the strip.
bool showsScoreNotesByPreference()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences && preferences->getBoolForKey(GNString::createWithCString(kShowsScoreNotesKey));
}

// The cast gives null for a null document as well as for one of another kind, so callers have a
// single case to test.
SVArrangement* arrangementOf(GNDocument* document)
{
    auto* arrangementDocument = dynamic_cast<SVArrangementDocument*>(document);
    return arrangementDocument ? arrangementDocument->getArrangement() : nullptr;
}

} // namespace

void SVEditorController::releaseObjects()
{
    _timeRuler.reset();
    _scoreView.reset();
    _scoreNotesButton.reset();
    SVDazuViewController::releaseObjects();
}

// Null when the base has no view or one of another class, so callers check the result before use.
SVEditorView* SVEditorController::getEditorView() const
{
    return dynamic_cast<SVEditorView*>(getDazuView());
}

void SVEditorController::createWindow()
{
    createWindowWithStyle(kEditorWindowStyle);
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { kContentWidth, kContentHeight });
    window->setContentOrigin(10, 10);
    window->setMinContentSize(GNSize { kContentWidth, 350 });
    window->setTitle(GNGetLocalizedString("Edit Melody", "EditorWindow"));
    // The size is read back from the window rather than taken from the one asked for. With a
    // content of 900 by 529.41 the scroll view starts at 45 and is 484.41 high.
    const GNSize content = window->getContentSize();
    const GNRect frame { { 0, kScrollViewTop }, { content.width, content.height - kScrollViewTop } };

    GNScrollView* scrollView = GNScrollView::create();
    scrollView->setFrame(frame);
    scrollView->setAutoresizingMask(kFollowsWindowSize);
    scrollView->setKeepsSpaceForWindowResizeButton(true);
    scrollView->setHasHorizontalScroller(true);
    scrollView->setHasVerticalScroller(true);
    scrollView->createZoomButtons();
    scrollView->setBorderStyle(2);

    // The local owners end with this function. The time ruler is also held in _timeRuler, because
    // its arrangement is set further down and cleared again in close.
    GNOwned<SVEditorHorizRulerView> timeRuler = SVEditorHorizRulerView::allocAndInit();
    GNOwned<SVEditorVertiRulerView> pitchRuler = SVEditorVertiRulerView::allocAndInit();
    _timeRuler = timeRuler.get();
    scrollView->setHorizontalRulerView(timeRuler.get());
    scrollView->setVerticalRulerView(pitchRuler.get());
    // Miniatures of the melody behind the scrollers' knobs.
    GNOwned<SVHorizScrollerOverview> loudness = SVHorizScrollerOverview::allocAndInit();
    GNOwned<SVVertiScrollerOverview> pitches = SVVertiScrollerOverview::allocAndInit();
    if (GNScroller* scroller = scrollView->getHorizontalScroller()) {
        scroller->addSubview(loudness.get());
        loudness->fitToScroller();
    }
    if (GNScroller* scroller = scrollView->getVerticalScroller()) {
        scroller->addSubview(pitches.get());
        pitches->fitToScroller();
    }

    GNOwned<SVEditorView> editor = makeEditorView();
    editor->setFrame(frame);
    // Set before the score strip can be made: getEditorView reads the view from here, and
    // createScoreView gives up without it.
    setDazuView(editor.get());
    scrollView->setDocumentView(editor.get());
    window->addView(scrollView);

    // The pitch-snap and quantize pull-downs in the scroll view's corners,
    // then the tool bar.
    getLogic()->installPitchSnapPullDown(scrollView, this);
    getLogic()->installQuantizePullDown(scrollView, createQuantizeMenu());
    createToolBar();
    setShowsToolBar(true);

    // The button in the rulers' corner shows and hides the score strip.
    GNOwned<GNButton> button = GNButton::allocAndInit();
    button->setImage(GNImage::getImageWithResourceId(kScoreNotesImage));
    button->setActionName(GNString::createWithCString(kToggleScoreNotesAction));
    button->setToolTip(GNGetLocalizedString("Show Score Notes", "EditorWindow"));
    button->setResponder(this);
    button->setBorderStyle(4);
    // The button fills the corner between the rulers, so its size comes from their thicknesses and
    // both must exist by now.
    button->setFrame(GNRect { { 0, kScrollViewTop }, { pitchRuler->getRulerThickness(), timeRuler->getRulerThickness() } });
    _scoreNotesButton = button.get();
    scrollView->setRulerAuxiliaryView(button.get());

    _timeRuler->setArrangement(arrangementOf(getDocument()));
    SVDazuViewController::createWindow();
    // From any sender: the handler asks the document for its arrangement,
    // which a revert replaces.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, SVArrangement::getDidChangeNotificationName(), nullptr);
    center->addObserver(this, GNString::createWithCString(kTracksResortedNotification), nullptr);
    // Left until here because createScoreView needs the editor view and the scroll view's clip in
    // place and does nothing without them.
    if (showsScoreNotesByPreference() && !_scoreView)
        createScoreView();
    layoutViews();
}

GNMenu* SVEditorController::createQuantizeMenu()
{
    static constexpr struct {
        const char* title;
        const char* table;  // null: the title is not translated
    } kGrids[] = {
        { "Bar", "ArrangementWindow" }, { "1/4", nullptr }, { "1/4 T", nullptr }, { "1/8", nullptr },
        { "1/8 T", nullptr }, { "1/16", nullptr }, { "1/16 T", nullptr }, { "1/32", nullptr }, { "1/32 T", nullptr },
        { "Seconds", "ArrangementWindow" }, { "SMPTE", nullptr },
    };
    GNMenu* menu = GNMenu::create();
    auto add = [menu](GNString* title, const char* action, GNResponder* responder) {
        GNMenuItem* item = GNMenuItem::create();
        item->setTitle(title);
        item->setActionName(GNString::createWithCString(action));
        item->setResponder(responder);
        menu->addItem(item);
        // The count right after adding is the item's place starting from one: "Bar" gets 1, "1/4"
        // gets 2 and "SMPTE" 11. The separator below is numbered 12 in the same way, which leaves
        // 13 for "Autostretch".
        item->setTag(menu->getNumberOfItems());
    };
    // The grids go through this controller, whose tool-bar logic sets the
    // editor's snap and time display and refreshes the face.
    for (const auto& grid : kGrids)
        add(grid.table ? GNGetLocalizedString(grid.title, grid.table) : GNString::createWithCString(grid.title),
            "SVTakeQuantizeSizeAction", this);
    menu->addSeparatorItem();
    menu->getLastItem()->setTag(menu->getNumberOfItems());
    add(GNGetLocalizedString("Autostretch", "EditorWindow"), "SVToggleIsNoteAdaptionToTempoActiveAction", this);
    return menu;
}

// Virtual so that a subclass can put its own melody view into the same window; createWindow makes
// what this returns the scroll view's document view.
GNOwned<SVEditorView> SVEditorController::makeEditorView()
{
    return SVEditorView::allocAndInit();
}

// Being registered without a sender, this also hears of other documents' arrangements; the
// comparison with the document's present arrangement drops those. Without an arrangement it
// returns at once, so a notification with a null sender cannot match a null arrangement.
void SVEditorController::handleNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    SVArrangement* arrangement = arrangementOf(getDocument());
    if (!name || !arrangement || notification->getSender() != arrangement)
        return;
    if (name->isEqual(SVArrangement::getDidChangeNotificationName()) || name->isEqualToCString(kTracksResortedNotification))
        if (SVEditorView* editor = getEditorView())
            editor->refreshInspectors(1);
}

// Wraps the strip in a clip view of its own, which the scroll view takes as its horizontal client.
// A second call while a strip is shown changes nothing, and neither does a call before the editor
// has its clip view.
void SVEditorController::createScoreView()
{
    SVEditorView* editor = getEditorView();
    GNScrollView* scrollView = getScrollView();
    GNClipView* editorClip = scrollView ? scrollView->getClipView() : nullptr;
    if (_scoreView || !editor || !editorClip)
        return;
    // Taken before the layout changes: the strip alters the height left to the editor, and
    // restoreVisibleBottom needs the old extent to work out the lower edge.
    const GNRect visible = editor->getVisibleRect();
    GNRect frame = editorClip->getFrame();
    frame.size.height = SVScoreNoteView::kHeight;
    GNOwned<SVScoreNoteView> strip = SVScoreNoteView::allocAndInit();
    strip->setFrame(frame);
    GNClipView* stripClip = GNClipView::create();
    stripClip->setAutoresizingMask(kFollowsWindowWidth);
    stripClip->setDocumentView(strip.get());
    GNOwned<SVScoreVertiRulerView> ruler = SVScoreVertiRulerView::allocAndInit();
    stripClip->setVerticalRulerView(ruler.get());
    // The scroll view places the strip and its ruler: the clip keeps no
    // geometry of its own beyond its height.
    stripClip->setMaintainsVerticalScrollerGeometry(false);
    stripClip->setMaintainsHorizontalScrollerGeometry(false);
    stripClip->setMaintainsVerticalRulerGeometry(false);
    stripClip->setMaintainsHorizontalRulerGeometry(false);
    stripClip->setEnclosingFrame(frame);
    stripClip->setFrame(frame);
    editor->setScoreNoteView(strip.get());
    scrollView->setHorizontalClient(stripClip);
    // Must be set before updateApplicationPanels, which derives the check mark from it.
    _scoreView = strip.get();
    restoreVisibleBottom(visible);
    updateApplicationPanels();
}

// The separate tests for editor and scroll view let this finish with either of them gone, still
// clearing the reference. The scroll view gives up the strip first, then the strip its melody and
// the editor the strip, all while _scoreView still keeps the strip alive.
void SVEditorController::removeScoreView()
{
    SVEditorView* editor = getEditorView();
    GNScrollView* scrollView = getScrollView();
    if (!_scoreView)
        return;
    const GNRect visible = editor ? editor->getVisibleRect() : GNRect {};
    if (scrollView)
        scrollView->setHorizontalClient(nullptr);
    _scoreView->setMelody(nullptr);
    if (editor)
        editor->setScoreNoteView(nullptr);
    _scoreView.reset();
    if (editor)
        restoreVisibleBottom(visible);
    updateApplicationPanels();
}

void SVEditorController::restoreVisibleBottom(GNRect before)
{
    SVEditorView* editor = getEditorView();
    GNScrollView* scrollView = getScrollView();
    GNClipView* clip = scrollView ? scrollView->getClipView() : nullptr;
    if (!editor || !clip)
        return;
    // The horizontal position is taken as it is now; the old rectangle serves for the vertical one
    // alone.
    const GNRect now = editor->getVisibleRect();
    // If 400 units were visible from 100, the lower edge is at 500; when 335 remain visible, the
    // new top is 500 - 335 = 165. In the other direction, 335 visible from 0 growing to 400 would
    // give -65, which the scroll below holds at 0.
    const float top = before.origin.y + before.size.height - now.size.height;
    clip->scrollToPoint(now.origin.x, std::max(0.0f, top));
}

void SVEditorController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqual(GNString::createWithCString(kToggleScoreNotesAction))) {
        if (_scoreView)
            removeScoreView();
        else
            createScoreView();
        // Stores the state reached, not the one asked for: when createScoreView could not make a
        // strip, false is kept.
        if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
            preferences->setObjectForKey(
                GNNumber::createWithBool(_scoreView != nullptr), GNString::createWithCString(kShowsScoreNotesKey));
        // Showing and hiding already update the menu item when they go through; this call also
        // covers an early return from createScoreView.
        updateApplicationPanels();
        return;
    }
    SVDazuViewController::performAction(action);
}

bool SVEditorController::validateAction(GNString* actionName)
{
    // Valid in both states, since the same action shows and hides; it just needs an editor.
    if (actionName && actionName->isEqual(GNString::createWithCString(kToggleScoreNotesAction)))
        return getEditorView() != nullptr;
    // The assistants correct notes, so their actions are enabled while the current melody has at
    // least one.
    if (getEditAssistantForAction(actionName)) {
        SVEditorView* editor = getEditorView();
        SVMelody* melody = editor ? editor->getCurrentMelody() : nullptr;
        return melody && melody->getNotes()->getCount() > 0;
    }
    return SVDazuViewController::validateAction(actionName);
}

// Sets the mark from _scoreView, so callers change the member first. Nothing is marked when the
// application is of another class or has no such item.
void SVEditorController::updateApplicationPanels()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    if (GNMenuItem* item = application ? application->getShowScoreNotesItem() : nullptr)
        item->setIsChecked(_scoreView != nullptr);
}

// The window comes first because the editor view is made with it. The title comes last: it
// includes the current melody's name, which showing the melodies may have changed.
void SVEditorController::showMelodies(GNList* melodies)
{
    if (!getWindow())
        createWindow();
    if (SVEditorView* editor = getEditorView())
        editor->showMelodiesOfArrangement(arrangementOf(getDocument()), melodies);
    updateInspectors(true);
    if (GNDocument* document = getDocument())
        updateWindowTitle(document->getFilePath());
}

void SVEditorController::updateWindowTitle(GNFilePath* path)
{
    GNWindow* window = getWindow();
    if (!window)
        return;
    // A path without a last component is treated like a missing path and gets the localized title.
    GNString* file = path ? path->getLastPathComponent() : nullptr;
    if (!file)
        file = GNGetLocalizedString("Untitled Arrangement", "EditorWindow");
    SVMelody* melody = getEditorView() ? getEditorView()->getCurrentMelody() : nullptr;
    GNString* name = melody ? melody->getName() : nullptr;
    // An empty name counts as none, so the title does not end in a bare dash.
    if (name && name->getLength() > 0)
        window->setTitle(GNString::createWithFormat("%@ - %@", file, name));
    else
        window->setTitle(file);
}

void SVEditorController::close()
{
    // Holds the controller to the end of the method: closing can drop the last other reference,
    // and this is still used after the base's close.
    GNRef<SVEditorController> keep = this;
    // The strip goes while the editor and the scroll view are still there to let go of it.
    removeScoreView();
    // The button points back at this controller. The link is cut before the reference is dropped,
    // in case a view holds the button for longer.
    if (_scoreNotesButton)
        _scoreNotesButton->setResponder(nullptr);
    _scoreNotesButton.reset();
    if (_timeRuler)
        _timeRuler->setArrangement(nullptr);
    _timeRuler.reset();
    SVDazuViewController::close();
    // The editing pass of a scripted processing job ends with its window.
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    // The window of an SVDefEditorController closes without moving the job on to the next sound
    // file.
    if (application && application->isProcessingForUserEditing() && !dynamic_cast<SVDefEditorController*>(this))
        application->askProcessNextSoundFile(this);
}
