/*
 * Turns the general editor window into one for a single sound file's definition. It supplies a
 * definition view in place of the usual editor view, adjusts the window after the base class has
 * built it, and refuses the edit assistants both in validation and in performing. Closing has two
 * steps: the view may first veto it, and once closed, the application is told so that it can go on
 * to the next definition.
 */
#include "Common/UserInterface/SVDefEditorController.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/UserInterface/SVDefEditorView.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"
#include "Common/UserInterface/SVScoreNoteView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVDefEditorController, SVEditorController) { }

// Null while there is no editor view, or if it is of another type, so callers test the result.
SVDefEditorView* SVDefEditorController::getDefEditorView() const
{
    return dynamic_cast<SVDefEditorView*>(getDazuView());
}

GNOwned<SVEditorView> SVDefEditorController::makeEditorView()
{
    return SVDefEditorView::allocAndInit();
}

void SVDefEditorController::createWindow()
{
    // The base class has to run first: the window and scroll view adjusted below come from it.
    SVEditorController::createWindow();
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { kContentWidth, kDefinitionContentHeight });
    window->setContentOrigin(100, 100);
    // A first title only; openDefinitionEditor replaces it with the name of the definition file.
    window->setTitle(GNGetLocalizedString("Define Original Melody", "DefinitionWindow"));
    // The score strip always shows under the detected notes.
    if (GNScrollView* scrollView = getScrollView())
        scrollView->setRulerAuxiliaryView(nullptr);
    if (!getScoreView())
        createScoreView();
    // Comes last, so that the layout takes in the removed ruler view and the added score view.
    layoutViews();
}

bool SVDefEditorController::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString("SVToggleShowMidiIOAction"))
        return false;
    // The edit assistants correct arrangements, never a definition.
    if (getEditAssistantForAction(actionName))
        return false;
    return SVEditorController::validateAction(actionName);
}

void SVDefEditorController::performAction(GNAction* action)
{
    if (action && getEditAssistantForAction(action->getName()))
        return;
    SVEditorController::performAction(action);
}

void SVDefEditorController::close()
{
    // The base close may release the last other reference to this controller, which is still
    // passed to the application afterwards.
    GNRef<SVDefEditorController> keep = this;
    SVEditorController::close();
    if (auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication()))
        application->askCheckNextDefinition(this);
}

bool SVDefEditorController::shouldCloseWindow()
{
    SVDefEditorView* view = getDefEditorView();
    // A false answer from the view keeps the window open, and the base class is then not asked.
    if (view && !view->closeDefinition())
        return false;
    return SVEditorController::shouldCloseWindow();
}
