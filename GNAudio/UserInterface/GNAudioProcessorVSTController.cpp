/*
 * Builds the editor of a hosted plug-in: a program row at the top and, below it, the plug-in's own
 * view or the inherited parameter rows, as showsPlugInEditor decides. Events of the row's controls
 * arrive in performAction, which changes the plug-in's program or its name, or goes through
 * runFilePanel to the load and save methods; the controls are then filled again from the plug-in.
 * Requests in the other direction, for a new size, a redisplay or idle time, come to
 * PanelEditorHost, which finds the window or controller through the processor's panel.
 */
#include "GNAudio/UserInterface/GNAudioProcessorVSTController.h"

#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNAudio/UserInterface/GNVstPlugInView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>

GN_DEFINE_CLASS(GNAudioProcessorVSTController, GNGenericAudioProcessorCtrl)
{
}

namespace {

// The margin above, the row and the margin below make 12 + 20 + 12 = 44, which is
// kProgramRowHeight in the header; a change here has to be matched there.
constexpr float kMargin = 12;
constexpr float kSpacing = 6;
constexpr float kRowHeight = 20;
constexpr float kPopUpWidth = 18;
constexpr float kFileWidth = 50;

// These four serve both as keys for the localized menu titles and, untranslated, as the action
// names performAction compares.
constexpr const char* kLoadBank = "Load bank";
constexpr const char* kSaveBank = "Save bank";
constexpr const char* kLoadEffect = "Load effect";
constexpr const char* kSaveEffect = "Save effect";
constexpr const char* kProgramChosen = "GNVstProgramSelectionChanged";
constexpr const char* kProgramRenamed = "GNVstProgramNameChanged";

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The format is localized first and the path filled in afterwards, so a translation has to keep
// its %@. A missing path leaves an empty name.
void alert(const char* format, GNFilePath* path)
{
    GNString* name = path && path->getPosixPath() ? path->getPosixPath() : str("");
    GNApplication::runAlertPanel(nullptr, GNString::createWithFormatString(GNGetLocalizedString(format, "AudioMixer"), name),
        nullptr, nullptr, nullptr);
}

// Null as well when the panel shows another kind of editor, such as the generic one it falls back
// to.
GNAudioProcessorVSTController* editorControllerOf(GNAudioVSTPlugIn* plugIn)
{
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::getPanelForProcessor(plugIn);
    return panel && panel->getWindow() ? dynamic_cast<GNAudioProcessorVSTController*>(panel->getController())
                                       : nullptr;
}

// The plug-ins' editors shown in their processor panels, idled by a timer
// while any plug-in lives.
class PanelEditorHost : public GNAudioVSTPlugIn::EditorHost {
public:
    bool hasEditorWindow(GNAudioVSTPlugIn* plugIn) override
    {
        // Asks only for a panel with a window, so the answer is also true while that panel shows
        // parameter rows.
        GNAudioProcessorPanel* panel = GNAudioProcessorPanel::getPanelForProcessor(plugIn);
        return panel && panel->getWindow();
    }
    bool resizeEditor(GNAudioVSTPlugIn* plugIn, int32_t width, int32_t height) override
    {
        GNAudioProcessorVSTController* controller = editorControllerOf(plugIn);
        return controller && controller->resizePlugInView(width, height);
    }
    void redisplayEditor(GNAudioVSTPlugIn* plugIn) override
    {
        GNAudioProcessorPanel* panel = GNAudioProcessorPanel::getPanelForProcessor(plugIn);
        if (panel && panel->getWindow())
            panel->getWindow()->setNeedsDisplay();
    }
    // Timers belong to the user-interface thread: a plug-in made or freed on
    // another thread leaves the timer as it is, and the first editor opened
    // (on the user-interface thread) starts it.
    void startIdling() override
    {
        // A running timer is kept, so repeated calls do not add a second one.
        if (_timer || !GNThread::getCurrentThread()->isMainThread())
            return;
        _timer = GNTimer::scheduledTimerWithFunction(idle, nullptr, GNAudioVSTPlugIn::kEditorIdleInterval, true);
    }
    void stopIdling() override
    {
        if (!_timer || !GNThread::getCurrentThread()->isMainThread())
            return;
        _timer->invalidate();
        _timer.reset();
    }

private:
    static void idle(void*) { GNAudioVSTPlugIn::idleEditors(); }

    GNRef<GNTimer> _timer;
};

}  // namespace

void GNAudioProcessorVSTController::installEditorHost()
{
    // Lives as long as the process: plug-ins may be released at its end.
    static PanelEditorHost* host = new PanelEditorHost;
    // Repeated calls find the same host in place and change nothing.
    if (GNAudioVSTPlugIn::getEditorHost() != host)
        GNAudioVSTPlugIn::setEditorHost(host);
}

// When this is true the processor is a plug-in with an effect, so callers use getPlugIn() after it
// without a null test.
bool GNAudioProcessorVSTController::showsPlugInEditor()
{
    GNAudioVSTPlugIn* plugIn = getPlugIn();
    return plugIn && plugIn->getEffect() && plugIn->hasEditor() && GNVstPlugInView::canShowEditors();
}

// Null when the processor is of another class or has been cleared, as the panel does on taking the
// editor down; the other methods therefore test the result.
GNAudioVSTPlugIn* GNAudioProcessorVSTController::getPlugIn()
{
    return dynamic_cast<GNAudioVSTPlugIn*>(getProcessor());
}

// The controls have this controller as their responder and may live on in the view, so they are
// disconnected before the references to them are dropped.
void GNAudioProcessorVSTController::releaseObjects()
{
    for (GNControl* control :
        { static_cast<GNControl*>(_programNameField.get()), static_cast<GNControl*>(_programPopUp.get()),
            static_cast<GNControl*>(_filePullDown.get()) })
        if (control)
            control->disconnect();
    _programNameField.reset();
    _programPopUp.reset();
    _filePullDown.reset();
    _plugInView.reset();
    GNGenericAudioProcessorCtrl::releaseObjects();
}

void GNAudioProcessorVSTController::createView()
{
    if (showsPlugInEditor()) {
        // The plain view, as large as the plug-in's editor below the program row.
        registerParameterControlClasses();
        // Calls the base class past the generic one, whose parameter rows are not wanted beside
        // the plug-in's own editor.
        GNAudioProcessorController::createView();
        float width = 0;
        float height = 0;
        getPlugIn()->getEditorRect(nullptr, nullptr, &width, &height);
        // An editor of 400 by 300 gives a view of 400 by 344. insertViewIntoView takes the 44 off
        // again and so gives the plug-in view its 300.
        getView()->setFrameSize(width, height + kProgramRowHeight);
        buildProgramRow(width);
        updateAllParameters();
        return;
    }
    GNGenericAudioProcessorCtrl::createView();
    GNView* view = getView();
    const GNSize size = view->getFrame().size;
    // The parameter rows move below the program row.
    GNList* rows = GNList::createWithList(view->getSubviews());
    // This has to come before buildProgramRow, or the new controls would be moved down along with
    // the parameter rows.
    for (int32_t i = 0; i < rows->getCount(); ++i)
        static_cast<GNView*>(rows->getObjectAtIndex(i))->moveBy(0, kProgramRowHeight);
    view->setFrameSize(size.width, size.height + kProgramRowHeight);
    buildProgramRow(size.width);
    updateAllParameters();
}

void GNAudioProcessorVSTController::insertViewIntoView(GNView* superview, float x, float y, float width, float height)
{
    if (!getView())
        createView();
    // The test for an existing plug-in view keeps a repeated insertion from adding a second one.
    if (showsPlugInEditor() && !_plugInView) {
        const GNSize size = getView()->getFrame().size;
        _plugInView = GNVstPlugInView::createWithPlugIn(getPlugIn(), 0, kProgramRowHeight, size.width,
            size.height - kProgramRowHeight);
        // The plug-in view takes up all growth of the view around it, while the program row keeps
        // its height. resizePlugInView counts on this.
        _plugInView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
        getView()->setAutoresizesSubviews(true);
        getView()->addSubview(_plugInView);
    }
    GNGenericAudioProcessorCtrl::insertViewIntoView(superview, x, y, width, height);
}

void GNAudioProcessorVSTController::detachView()
{
    if (_plugInView) {
        // Moved to a local, the view stays alive through its removal while the member no longer
        // names it, so a later insertion makes a new one.
        GNRef<GNVstPlugInView> view = std::move(_plugInView);
        view->removeFromSuperview();
    }
    GNGenericAudioProcessorCtrl::detachView();
}

void GNAudioProcessorVSTController::windowDidHide()
{
    GNAudioVSTPlugIn* plugIn = getPlugIn();
    if (plugIn && plugIn->getEffect() && plugIn->hasEditor())
        plugIn->closeEditor();
    GNGenericAudioProcessorCtrl::windowDidHide();
}

// Works by difference, so that whatever surrounds the plug-in view keeps its size. With a plug-in
// view of 400 by 300 in a content of 400 by 344, a request for 500 by 350 grows both by 100 and
// 50: the content becomes 500 by 394 and autoresizing brings the plug-in view to 500 by 350. A
// request for the present size counts as met.
bool GNAudioProcessorVSTController::resizePlugInView(int32_t width, int32_t height)
{
    GNWindow* window = getView() ? getView()->findWindow() : nullptr;
    if (!window || !_plugInView)
        return false;
    const GNSize viewSize = _plugInView->getFrame().size;
    const float grownWidth = float(width) - viewSize.width;
    const float grownHeight = float(height) - viewSize.height;
    if (grownWidth == 0 && grownHeight == 0)
        return true;
    const GNSize content = window->getContentSize();
    const GNSize resized { content.width + grownWidth, content.height + grownHeight };
    window->setContentSize(resized);
    // Sets the full size rather than adding the growth, so the result is the same if the window
    // has already resized the view.
    getView()->setFrame(0, 0, resized.width, resized.height);
    return true;
}

void GNAudioProcessorVSTController::buildProgramRow(float width)
{
    GNView* view = getView();
    // The 104 is everything in the row but the field: margins of 12 at both ends, the pop-up's 18,
    // the button's 50 and a gap of 6 on either side of the pop-up. A width of 200 leaves 96 for
    // the field; from 254 on it stays at 150, and below 124 at 20.
    const float fieldWidth = std::clamp(width - 104, 20.0f, 150.0f);
    _programNameField = GNRef<GNTextField>::adopt(GNTextField::allocAndInit().detach());
    _programNameField->setFrame(kMargin, kMargin, fieldWidth, kRowHeight);
    // The row stays at the top (the y axis grows downward) as the view grows.
    _programNameField->setAutoresizingMask(GNViewMaxXMargin | GNViewMaxYMargin);
    _programNameField->setResponder(this);
    _programNameField->setActionName(str(kProgramRenamed));
    view->addSubview(_programNameField);

    _programPopUp = GNRef<GNPopUpButton>::adopt(GNPopUpButton::allocAndInit().detach());
    _programPopUp->setFrame(kMargin + fieldWidth + kSpacing, kMargin, kPopUpWidth, kRowHeight);
    _programPopUp->setAutoresizingMask(GNViewMaxXMargin | GNViewMaxYMargin);
    _programPopUp->setResponder(this);
    _programPopUp->setActionName(str(kProgramChosen));
    view->addSubview(_programPopUp);

    _filePullDown = GNRef<GNPullDownButton>::adopt(GNPullDownButton::allocAndInit().detach());
    _filePullDown->setFrame(width - kMargin - kFileWidth, kMargin, kFileWidth, kRowHeight);
    // Keeps its distance from the right edge as the view widens, while the field and the pop-up
    // stay at the left.
    _filePullDown->setAutoresizingMask(GNViewMinXMargin | GNViewMaxYMargin);
    _filePullDown->setTitle(GNGetLocalizedString("File", "AudioMixer"));
    GNOwned<GNMenu> menu = GNMenu::allocAndInit();
    menu->setAutoenablesItems(false);
    // The title is localized but the action name is not, so performAction recognises the item in
    // any language.
    for (const char* item : { kLoadBank, kSaveBank, kLoadEffect, kSaveEffect })
        menu->addItemWithTitle(GNGetLocalizedString(item, "AudioMixer"), str(item), nullptr, this);
    _filePullDown->setMenu(menu.get());
    view->addSubview(_filePullDown);
    rebuildProgramPopUp();
}

// The plug-in tells only the name of its current program, so each program is made current in turn
// and the first one restored afterwards: with three programs and number 1 current, the calls are
// 0, 1, 2 and then 1.
void GNAudioProcessorVSTController::rebuildProgramPopUp()
{
    GNAudioVSTPlugIn* plugIn = getPlugIn();
    if (!plugIn || !_programPopUp)
        return;
    const int32_t current = plugIn->getProgram();
    const int32_t count = plugIn->getProgramCount();
    _programPopUp->removeAllItems();
    for (int32_t program = 0; program < count; ++program) {
        plugIn->setProgram(program);
        GNString* name = plugIn->getProgramName();
        // A program without a name still gets an item, because an item's position in the pop-up
        // has to equal its program number.
        _programPopUp->addItemWithTitle(name ? name : str(""));
    }
    if (current >= 0 && current < count) {
        plugIn->setProgram(current);
        _programPopUp->setIntValue(current);
    }
    if (_programNameField)
        _programNameField->setStringValue(plugIn->getProgramName() ? plugIn->getProgramName() : str(""));
}

// False without an alert when there is no plug-in or no path; the alert is kept for a file that
// was tried and failed.
bool GNAudioProcessorVSTController::loadFromFilePath(GNFilePath* path, bool bank)
{
    GNAudioVSTPlugIn* plugIn = getPlugIn();
    if (!plugIn || !path)
        return false;
    const bool loaded = bank ? plugIn->loadBankFromFilePath(path) : plugIn->loadPresetFromFilePath(path);
    // The pop-up shows the plug-in's programs as they are now, whatever happened.
    rebuildProgramPopUp();
    updateAllParameters();
    if (!loaded)
        alert(bank ? "The bank %@ could not be loaded: it cannot be read or is meant for another plug-in."
                   : "The preset %@ could not be loaded: it cannot be read or is meant for another plug-in.",
            path);
    return loaded;
}

bool GNAudioProcessorVSTController::saveToFilePath(GNFilePath* path, bool bank)
{
    GNAudioVSTPlugIn* plugIn = getPlugIn();
    if (!plugIn || !path)
        return false;
    const bool saved = bank ? plugIn->saveBankToFilePath(path) : plugIn->savePresetToFilePath(path);
    if (!saved)
        alert(bank ? "The bank %@ could not be saved." : "The preset %@ could not be saved.", path);
    return saved;
}

// Saving proposes a whole path, loading only the directory to start in. Both then go on to the
// methods that do the file work and raise the alerts.
void GNAudioProcessorVSTController::runFilePanel(bool load, bool bank)
{
    GNAudioVSTPlugIn* plugIn = getPlugIn();
    if (!plugIn)
        return;
    GNFileType* type = bank ? GNAudioVSTPlugIn::getBankFileType() : GNAudioVSTPlugIn::getPresetFileType();
    GNFilePath* proposed = plugIn->getProposedFilePath(type);
    GNList* types = GNList::createWithObjects(type);
    if (!load) {
        // A cancelled panel says nothing.
        if (GNFilePath* chosen = GNApplication::runSavePanel(proposed, types))
            saveToFilePath(chosen, bank);
        return;
    }
    GNList* chosen = GNApplication::runOpenPanel(proposed ? proposed->getDirectory() : nullptr, types, false, false);
    // Anything but exactly one chosen object is ignored, and an object that is not a path becomes
    // null, which loadFromFilePath turns down quietly.
    if (chosen && chosen->getCount() == 1)
        loadFromFilePath(dynamic_cast<GNFilePath*>(chosen->getObjectAtIndex(0)), bank);
}

void GNAudioProcessorVSTController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNAudioVSTPlugIn* plugIn = getPlugIn();
    if (!name || !plugIn) {
        GNGenericAudioProcessorCtrl::performAction(action);
        return;
    }
    // The panel drops its controller when its window hides. This reference keeps the controller
    // alive for the steps that follow a file panel or a call into the plug-in.
    GNRef<GNAudioProcessorVSTController> keep(this);
    if (name->isEqualToCString(kLoadBank) || name->isEqualToCString(kSaveBank) || name->isEqualToCString(kLoadEffect)
        || name->isEqualToCString(kSaveEffect)) {
        // The first flag says load, the second bank: "Save bank" gives false and true, "Load
        // effect" true and false.
        runFilePanel(name->isEqualToCString(kLoadBank) || name->isEqualToCString(kLoadEffect),
            name->isEqualToCString(kLoadBank) || name->isEqualToCString(kSaveBank));
    } else if (name->isEqualToCString(kProgramChosen) && _programPopUp) {
        // The value is the chosen item's position, which rebuildProgramPopUp keeps equal to the
        // program number.
        plugIn->setProgram(_programPopUp->getIntValue());
        if (_programNameField)
            _programNameField->setStringValue(plugIn->getProgramName() ? plugIn->getProgramName() : str(""));
        updateAllParameters();
    } else if (name->isEqualToCString(kProgramRenamed) && _programNameField) {
        const int32_t program = plugIn->getProgram();
        plugIn->setProgramName(_programNameField->getStringValue());
        // The name is read back because the plug-in may keep something other than what was typed,
        // a shortened name for instance. The field, the cached name and the pop-up then all show
        // what it kept.
        GNString* stored = plugIn->getProgramName();
        if (program >= 0 && program < plugIn->getProgramCount() && stored) {
            _programNameField->setStringValue(stored);
            plugIn->setCachedProgramName(stored, program);
            rebuildProgramPopUp();
        }
    } else {
        GNGenericAudioProcessorCtrl::performAction(action);
    }
}
