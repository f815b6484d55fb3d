#include "Common/UserInterface/SVArrangementController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVArrangeHorizRulerView.h"
#include "Common/UserInterface/SVArrangeVertiRulerView.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "Common/UserInterface/SVDazuViewControllerLogic.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVArrangementController, SVDazuViewController)
{
    declaration.toOneRelationship("_timeRuler", &SVArrangementController::_timeRuler, "SVArrangeHorizRulerView")
        .toOneRelationship("_trackHeaders", &SVArrangementController::_trackHeaders, "SVArrangeVertiRulerView");
}

namespace {

// Closable, zoomable, minimisable and resizable, drawn through an offscreen cache.
constexpr int32_t kArrangementWindowStyle = GNWindowStyleZoomable | GNWindowStyleClosable
    | GNWindowStyleMinimizable | GNWindowStyleOffscreenCache;
constexpr float kContentWidth = 720;
constexpr float kContentHeight = 450;
constexpr float kLeastContentHeight = 350;
// Width and height follow the window.
constexpr int32_t kFollowsWindowSize = 18;
constexpr const char* kShowsScoreNotesKey = "SVArrangementViewShowsScoreNotes";
constexpr const char* kToggleScoreNotesAction = "SVToggleShowScoreNotesAction";
// The picture of the score-notes switch.
constexpr int32_t kScoreNotesImage = 2028;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

} // namespace

void SVArrangementController::releaseObjects()
{
    _timeRuler.reset();
    _trackHeaders.reset();
    _scoreNotesButton.reset();
    _quantizeButton.reset();
    SVDazuViewController::releaseObjects();
}

SVArrangementView* SVArrangementController::getArrangementView() const
{
    return dynamic_cast<SVArrangementView*>(getDazuView());
}

GNMenu* SVArrangementController::createQuantizeMenu()
{
    struct Size {
        const char* title;
        bool localized;
    };
    const Size sizes[] = { { "Bar", true }, { "1/4", false }, { "1/4 T", false }, { "1/8", false },
        { "1/8 T", false }, { "1/16", false }, { "1/16 T", false }, { "1/32", false }, { "1/32 T", false },
        { "Seconds", true }, { "SMPTE", false } };
    GNMenu* menu = GNMenu::create();
    int32_t tag = 0;
    for (const Size& size : sizes) {
        GNString* title = size.localized ? GNGetLocalizedString(size.title, "ArrangementWindow") : str(size.title);
        menu->addItemWithTitle(title, str("SVTakeQuantizeSizeAction"), nullptr, getDazuView());
        menu->getLastItem()->setTag(++tag);
    }
    menu->addSeparatorItem();
    menu->getLastItem()->setTag(++tag);
    menu->addItemWithTitle(GNGetLocalizedString("Autostretch", "ArrangementWindow"),
        str("SVToggleIsNoteAdaptionToTempoActiveAction"), nullptr, this);
    menu->getLastItem()->setTag(++tag);
    return menu;
}

void SVArrangementController::createWindow()
{
    createWindowWithStyle(kArrangementWindowStyle);
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { kContentWidth, kContentHeight });
    window->setContentOrigin(10, 10);
    window->setMinContentSize(GNSize { kContentWidth, kLeastContentHeight });
    window->setTitle(GNGetLocalizedString("Untitled Arrangement", "ArrangementWindow"));
    const GNSize content = window->getContentSize();
    const GNRect frame { { 0, 0 }, { content.width, content.height } };

    GNScrollView* scrollView = GNScrollView::create();
    scrollView->setFrame(frame);
    scrollView->setKeepsSpaceForWindowResizeButton(true);
    scrollView->setAutoresizingMask(kFollowsWindowSize);
    scrollView->setHasHorizontalScroller(true);
    scrollView->setHasVerticalScroller(true);
    scrollView->createZoomButtons();
    _timeRuler = SVArrangeHorizRulerView::allocAndInit();
    _trackHeaders = SVArrangeVertiRulerView::allocAndInit();
    scrollView->setHorizontalRulerView(_timeRuler);
    scrollView->setVerticalRulerView(_trackHeaders);
    scrollView->setHasBorder(true);
    scrollView->setBorderStyle(2);

    GNOwned<SVArrangementView> view = SVArrangementView::allocAndInit();
    view->setFrame(0, 0, 5000, 1000);
    setDazuView(view.get());
    scrollView->setDocumentView(view.get());
    window->addView(scrollView);

    // The quantize pull-down of the melody windows' tool-bar logic, around
    // the arrangement's sizes (a button made here had no size and showed
    // nowhere).
    getLogic()->installQuantizePullDown(scrollView, createQuantizeMenu());
    GNPullDownButton* quantize = getLogic()->getQuantizePullDown();
    quantize->setToolTip(GNGetLocalizedString("Quantize", "ArrangementWindow"));
    _quantizeButton = quantize;

    // The switch in the rulers' corner shows and hides the score notes.
    GNOwned<GNButton> button = GNButton::allocAndInit();
    button->setImage(GNImage::getImageWithResourceId(kScoreNotesImage));
    button->setActionName(str(kToggleScoreNotesAction));
    button->setToolTip(GNGetLocalizedString("Show Score Notes", "ArrangementWindow"));
    button->setResponder(this);
    button->setBorderStyle(4);
    button->setFrame(GNRect { { 0, 0 }, { _trackHeaders->getRulerThickness(), _timeRuler->getRulerThickness() } });
    _scoreNotesButton = button.get();
    scrollView->setRulerAuxiliaryView(button.get());

    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    SVArrangement* arrangement = document ? document->getArrangement() : nullptr;
    if (document && document->getFilePath())
        window->setTitleWithFilePath(document->getFilePath());
    view->setArrangement(arrangement);
    _timeRuler->setArrangement(arrangement);
    _trackHeaders->setArrangement(arrangement);
    // Observes the arrangement's tone and time scales.
    SVDazuViewController::createWindow();
    // The MIDI-send and play-algorithm inspectors show again when the user
    // left them shown in the last arrangement window.
    restoreShownInspectors(GNList::createWithObjects(str("SVInspectorMidiSend"), str("SVInspectorPlayAlgo")));
    if (preferences() && preferences()->getBoolForKey(str(kShowsScoreNotesKey)) && !view->showsScoreNotes())
        view->toggleShowsScoreNotes();
    updateApplicationPanels();
    // The clip view has its size only now, with the rulers, scrollers and
    // inspectors laid out: the view fits it (a view of few rows higher than
    // the clip scrolled by the difference at the first click). Its time
    // origin lies bars of lead-in from its left edge: the window opens on
    // the current position instead, a little in from the left.
    view->updateFrame();
    if (arrangement)
        view->scrollToTimeWithMode(1, arrangement->getCurrentPosition());
}

void SVArrangementController::layoutViews()
{
    SVDazuViewController::layoutViews();
    // A view as high as the clip was before keeps rows above the visible
    // area once the clip is lower, and keeping its lower edge in place
    // scrolls them out of sight.
    if (SVArrangementView* view = getArrangementView())
        view->updateFrame();
}

void SVArrangementController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString(kToggleScoreNotesAction)) {
        SVArrangementView* view = getArrangementView();
        if (!view)
            return;
        view->toggleShowsScoreNotes();
        if (preferences())
            preferences()->setObjectForKey(GNNumber::createWithBool(view->showsScoreNotes()), str(kShowsScoreNotesKey));
        updateApplicationPanels();
        return;
    }
    SVDazuViewController::performAction(action);
}

bool SVArrangementController::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString(kToggleScoreNotesAction))
        return getArrangementView() != nullptr;
    return SVDazuViewController::validateAction(actionName);
}

void SVArrangementController::updateApplicationPanels()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    GNMenuItem* item = application ? application->getShowScoreNotesItem() : nullptr;
    if (item && getArrangementView())
        item->setIsChecked(getArrangementView()->showsScoreNotes());
}

void SVArrangementController::close()
{
    GNRef<SVArrangementController> keep = this;
    if (_scoreNotesButton)
        _scoreNotesButton->setResponder(nullptr);
    if (_quantizeButton)
        _quantizeButton->setResponder(nullptr);
    if (_timeRuler)
        _timeRuler->setArrangement(nullptr);
    if (_trackHeaders)
        _trackHeaders->setArrangement(nullptr);
    _timeRuler.reset();
    _trackHeaders.reset();
    SVDazuViewController::close();
}
