/*
 * Adds two redetection switches to the selection inspector it derives from. Their states belong to
 * the editor view: performAction sends a changed state there, and a full refresh reads both back.
 * Selection display and the remaining controls are left to the base, whose createView must run
 * first so that there is a view to add to.
 */
#include "Common/UserInterface/SVInspectorDefRedetect.h"

#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"

#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(SVInspectorDefRedetect, SVInspectorEditSelect)
{
    declaration.toOneRelationship("_roughnessButton", &SVInspectorDefRedetect::_roughnessButton, "GNControl")
        .toOneRelationship("_forcePitchButton", &SVInspectorDefRedetect::_forcePitchButton, "GNControl");
}

namespace {

GNString* text(const char* key)
{
    return GNGetLocalizedString(key, "EditorWindow");
}

} // namespace

void SVInspectorDefRedetect::releaseObjects()
{
    _roughnessButton.reset();
    _forcePitchButton.reset();
    SVInspectorEditSelect::releaseObjects();
}

void SVInspectorDefRedetect::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    // The action names differ from the button names: the comb filter belongs to "Force Pitch", the
    // suboctave to "Roughness". createView and refresh must keep the same pairing.
    if (isActionNamed(action, "SVTakeShouldUseCombFilterOnRedetection"))
        takeValue(action, static_cast<float>(_forcePitchButton->getIntValue()) + 0.5f);
    else if (isActionNamed(action, "SVTakeShouldUseSuboctaveOnRedetection"))
        takeValue(action, static_cast<float>(_roughnessButton->getIntValue()) + 0.5f);
    else
        passActionToDazuView(action);
}

void SVInspectorDefRedetect::createView()
{
    if (hasView())
        return;
    SVInspectorEditSelect::createView();
    // The switches stand one above the other, 17 units apart and 18 high, so their frames share
    // one unit.
    _forcePitchButton = addSwitch(GNRect { { 130, -3 }, { 90, 18 } }, text("Force Pitch to dragged Note Position"),
        text("Force Pitch"), "SVTakeShouldUseCombFilterOnRedetection");
    _roughnessButton = addSwitch(GNRect { { 130, 14 }, { 90, 18 } }, text("Consider Sound Roughness on Redetecion"),
        text("Roughness"), "SVTakeShouldUseSuboctaveOnRedetection");
}

int32_t SVInspectorDefRedetect::getInspectorType()
{
    return 16;
}

void SVInspectorDefRedetect::refresh(bool full)
{
    if (!getDazuView() || !hasView())
        return;
    // A refresh of values only, without the flag, leaves both switches as they are.
    if (full) {
        auto* editor = dynamic_cast<SVEditorView*>(getDazuView());
        // A melody view that is not an SVEditorView has no such settings, and both switches then
        // show off.
        _forcePitchButton->setIntValue(editor && editor->usesCombFilterOnRedetection() ? 1 : 0);
        _roughnessButton->setIntValue(editor && editor->usesSuboctaveOnRedetection() ? 1 : 0);
    }
    // The base gets the same flag and runs in both cases, though not after the early return above.
    SVInspectorEditSelect::refresh(full);
}
