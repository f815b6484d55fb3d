/*
 * Maps action names to developer windows and opens the matching one through its controller's
 * shared instance. Both query and opening go through windowOfAction, so they agree on which names
 * count. A further window needs an enum value, a name in windowOfAction and a case in the switch.
 * Class registration is a separate step that covers the views as well as the controllers.
 */
#include "Common/UserInterface/SVDeveloperWindows.h"

#include "Common/UserInterface/SVBezierHorizRulerView.h"
#include "Common/UserInterface/SVBezierVertiRulerView.h"
#include "Common/UserInterface/SVBezierView.h"
#include "Common/UserInterface/SVBezierViewController.h"
#include "Common/UserInterface/SVFormantMappingController.h"
#include "Common/UserInterface/SVFormantMappingView.h"
#include "Common/UserInterface/SVTestParamController.h"
#include "Common/UserInterface/SVTestWaveView.h"
#include "Common/UserInterface/SVTestWaveViewController.h"
#include "GNFoundation/GNString.h"

namespace {

// None stands for both a null name and an unknown one.
enum class DeveloperWindow { None, Bezier, TestParameters, FormantMapping, WaveView };

// Names must match in full. "SVShowWaveViewAction" gives WaveView, for which
// showDeveloperWindowForAction calls showWaveWindow and returns true.
DeveloperWindow windowOfAction(GNString* name)
{
    if (!name)
        return DeveloperWindow::None;
    if (name->isEqualToCString("SVShowBezierViewAction"))
        return DeveloperWindow::Bezier;
    if (name->isEqualToCString("SVShowTestParamPanelAction"))
        return DeveloperWindow::TestParameters;
    if (name->isEqualToCString("SVShowFormantMappingAction"))
        return DeveloperWindow::FormantMapping;
    if (name->isEqualToCString("SVShowWaveViewAction"))
        return DeveloperWindow::WaveView;
    return DeveloperWindow::None;
}

} // namespace

bool isDeveloperWindowAction(GNString* actionName)
{
    return windowOfAction(actionName) != DeveloperWindow::None;
}

bool showDeveloperWindowForAction(GNString* actionName)
{
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a window added without one.
    switch (windowOfAction(actionName)) {
    case DeveloperWindow::Bezier: SVBezierViewController::getSharedInstance()->showBezierWindow(); return true;
    case DeveloperWindow::TestParameters: SVTestParamController::getSharedInstance()->showPanel(); return true;
    case DeveloperWindow::FormantMapping: SVFormantMappingController::getSharedInstance()->showFormantWindow(); return true;
    case DeveloperWindow::WaveView: SVTestWaveViewController::getSharedInstance()->showWaveWindow(); return true;
    case DeveloperWindow::None: break;
    }
    return false;
}

void registerDeveloperWindowClasses()
{
    // The returned descriptions are dropped; the calls are made for their effect alone, and a new
    // window's classes have to be added to this list.
    SVBezierViewController::classDescription();
    SVBezierView::classDescription();
    SVBezierHorizRulerView::classDescription();
    SVBezierVertiRulerView::classDescription();
    SVTestParamController::classDescription();
    SVFormantMappingController::classDescription();
    SVFormantMappingView::classDescription();
    SVTestWaveViewController::classDescription();
    SVTestWaveView::classDescription();
}
