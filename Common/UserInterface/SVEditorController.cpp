#include "Common/UserInterface/SVEditorController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"
#include "Common/UserInterface/SVEditorVertiRulerView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVEditorController, SVDazuViewController)
{
    declaration.toOneRelationship("_timeRuler", &SVEditorController::_timeRuler, "SVEditorHorizRulerView");
}

namespace {

// Zoomable, closable, minimisable, drawn through an offscreen cache.
constexpr int32_t kEditorWindowStyle = GNWindowStyleZoomable | GNWindowStyleClosable | GNWindowStyleMinimizable
    | GNWindowStyleOffscreenCache;
constexpr const char* kTracksResortedNotification = "ArrangementDidResortTracksNotification";
// Width and height follow the window.
constexpr int32_t kFollowsWindowSize = 18;

SVArrangement* arrangementOf(GNDocument* document)
{
    auto* arrangementDocument = dynamic_cast<SVArrangementDocument*>(document);
    return arrangementDocument ? arrangementDocument->getArrangement() : nullptr;
}

} // namespace

void SVEditorController::releaseObjects()
{
    _timeRuler.reset();
    SVDazuViewController::releaseObjects();
}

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

    GNOwned<SVEditorHorizRulerView> timeRuler = SVEditorHorizRulerView::allocAndInit();
    GNOwned<SVEditorVertiRulerView> pitchRuler = SVEditorVertiRulerView::allocAndInit();
    _timeRuler = timeRuler.get();
    scrollView->setHorizontalRulerView(timeRuler.get());
    scrollView->setVerticalRulerView(pitchRuler.get());

    GNOwned<SVEditorView> editor = SVEditorView::allocAndInit();
    editor->setFrame(frame);
    setDazuView(editor.get());
    scrollView->setDocumentView(editor.get());
    window->addView(scrollView);

    _timeRuler->setArrangement(arrangementOf(getDocument()));
    SVDazuViewController::createWindow();
    // From any sender: the handler asks the document for its arrangement,
    // which a revert replaces.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, SVArrangement::getDidChangeNotificationName(), nullptr);
    center->addObserver(this, GNString::createWithCString(kTracksResortedNotification), nullptr);
    layoutViews();
}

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

void SVEditorController::showMelodies(GNList* melodies)
{
    if (!getWindow())
        createWindow();
    if (SVEditorView* editor = getEditorView())
        editor->showMelodiesOfArrangement(arrangementOf(getDocument()), melodies);
    if (GNDocument* document = getDocument())
        updateWindowTitle(document->getFilePath());
}

void SVEditorController::updateWindowTitle(GNFilePath* path)
{
    GNWindow* window = getWindow();
    if (!window)
        return;
    GNString* file = path ? path->getLastPathComponent() : nullptr;
    if (!file)
        file = GNGetLocalizedString("Untitled Arrangement", "EditorWindow");
    SVMelody* melody = getEditorView() ? getEditorView()->getCurrentMelody() : nullptr;
    GNString* name = melody ? melody->getName() : nullptr;
    if (name && name->getLength() > 0)
        window->setTitle(GNString::createWithFormat("%@ - %@", file, name));
    else
        window->setTitle(file);
}

void SVEditorController::close()
{
    GNRef<SVEditorController> keep = this;
    if (_timeRuler)
        _timeRuler->setArrangement(nullptr);
    _timeRuler.reset();
    SVDazuViewController::close();
}
