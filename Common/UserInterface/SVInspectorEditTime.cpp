/*
 * Lets the user pick the quantize master track while editing note times. Outside a note editor the
 * pull-down does not exist, and both refresh and performAction allow for that. A choice goes to
 * the melody view as an index.
 */
#include "Common/UserInterface/SVInspectorEditTime.h"

#include "Common/UserInterface/SVDazuView.h"

#include "GNUserInterface/GNPopUpButton.h"

#include <algorithm>

GN_DEFINE_CLASS(SVInspectorEditTime, SVInspector)
{
    declaration.toOneRelationship("_quantizeMasterPopUp", &SVInspectorEditTime::_quantizeMasterPopUp, "GNControl");
}

namespace {

// The widest the pull-down grows to fit its names.
constexpr float kWidestPopUp = 200;

} // namespace

void SVInspectorEditTime::releaseObjects()
{
    _quantizeMasterPopUp.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditTime::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVTakeQuantizeSourceAction")) {
        if (_quantizeMasterPopUp)
            takeValue(action, static_cast<float>(_quantizeMasterPopUp->getIntValue()) + 0.5f);
        // Ends here even without a pull-down, so this action is not passed on unhandled.
        return;
    }
    passActionToDazuView(action);
}

void SVInspectorEditTime::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    if (getDazuView() && getDazuView()->isNoteEditor())
        _quantizeMasterPopUp = addQuantizeMasterPopUp("Select Quantize Master Track");
}

int32_t SVInspectorEditTime::getInspectorType()
{
    return 7;
}

void SVInspectorEditTime::refresh(bool)
{
    if (!getDazuView() || !hasView() || !_quantizeMasterPopUp || !getArrangement())
        return;
    // Filled before measuring, because the fitting width depends on the names in the list.
    fillQuantizeMasterPopUp(_quantizeMasterPopUp);
    // Grows to the left: the right edge stays.
    const float wanted = std::min(kWidestPopUp, _quantizeMasterPopUp->getFittingSize().width);
    GNRect frame = _quantizeMasterPopUp->getFrame();
    // Widens but does not shrink. At x 100 and 80 wide with 150 wanted, x becomes 30 and the right
    // edge stays at 180.
    if (frame.size.width < wanted) {
        frame.origin.x -= wanted - frame.size.width;
        frame.size.width = wanted;
        _quantizeMasterPopUp->setFrame(frame);
    }
}
