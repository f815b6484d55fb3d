/*
 * Shows the signature and tempo that hold at the arrangement's current position and passes edits
 * of them on. The limits of what can be typed sit in the formatters that createView attaches to
 * the fields. performAction reads no field itself but forwards the action as it is, and refresh
 * looks up the bar time definition again each time, so the fields follow the position only when
 * refresh is called.
 */
#include "Common/UserInterface/SVInspectorDefTimeTrack.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVSignatureDenomFormatter.h"
#include "Common/UserInterface/SVSignatureNumFormatter.h"

#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNTextField.h"

GN_DEFINE_CLASS(SVInspectorDefTimeTrack, SVInspector)
{
    declaration.toOneRelationship("_signatureNumField", &SVInspectorDefTimeTrack::_signatureNumField, "GNControl")
        .toOneRelationship("_signatureDenomField", &SVInspectorDefTimeTrack::_signatureDenomField, "GNControl")
        .toOneRelationship("_tempoField", &SVInspectorDefTimeTrack::_tempoField, "GNControl")
        .toOneRelationship("_signatureSlashLabel", &SVInspectorDefTimeTrack::_signatureSlashLabel, "GNControl");
}

namespace {

GNString* text(const char* key)
{
    return GNGetLocalizedString(key, "DefinitionWindow");
}

// Tempo is typed within the limits the transport bar and the model keep.
constexpr float kMinimumTempo = 15;
constexpr float kMaximumTempo = 960;

} // namespace

void SVInspectorDefTimeTrack::releaseObjects()
{
    _signatureNumField.reset();
    _signatureDenomField.reset();
    _tempoField.reset();
    _signatureSlashLabel.reset();
    SVInspector::releaseObjects();
}

// No value is taken out of a field here, unlike in the inspectors that use takeValue; whoever
// handles the action has to read the field that sent it.
void SVInspectorDefTimeTrack::performAction(GNAction* action)
{
    passActionToDazuView(action);
}

void SVInspectorDefTimeTrack::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    // The formatters are handed to their fields and not kept as members, because their limits are
    // set once and refresh has no need to change them.
    SVSignatureNumFormatter* numFormatter = SVSignatureNumFormatter::create();
    numFormatter->setMinValue(1);
    numFormatter->setMaxValue(99);
    SVSignatureDenomFormatter* denomFormatter = SVSignatureDenomFormatter::create();
    denomFormatter->setMinValue(1);
    denomFormatter->setMaxValue(64);
    GNNumberFormatter* tempoFormatter = GNNumberFormatter::create();
    tempoFormatter->setPrecision(1);
    tempoFormatter->setMinValue(kMinimumTempo);
    tempoFormatter->setMaxValue(kMaximumTempo);

    _signatureNumField = addTextField(GNRect { { 0, 0 }, { 35, 18 } }, "Signature", "SVTakeSignatureNumAction",
        numFormatter, 4, false);
    _signatureNumField->setToolTip(text("Signature"));
    _signatureSlashLabel = addLabel(GNRect { { 41, 0 }, { 8, 14 } }, text("/"), 2);
    _signatureDenomField = addTextField(GNRect { { 55, 0 }, { 35, 18 } }, "Signature", "SVTakeSignatureDenomAction",
        denomFormatter, 4, false);
    _signatureDenomField->setToolTip(text("Signature"));
    _tempoField = addTextField(GNRect { { 114, 0 }, { 60, 18 } }, "Tempo", "SVTakeTempoAction", tempoFormatter, 60,
        true);
    _tempoField->setToolTip(text("Tempo"));
}

int32_t SVInspectorDefTimeTrack::getInspectorType()
{
    return 18;
}

void SVInspectorDefTimeTrack::refresh(bool)
{
    // Each of these can be absent, and the fields are left untouched then. hasView also guards the
    // field pointers, which are null until createView has run.
    SVArrangement* arrangement = getArrangement();
    if (!getDazuView() || !arrangement || !hasView() || !arrangement->getTimeTrack())
        return;
    // The definition in force at the position counts: inside a 3/4 stretch at tempo 90 the fields
    // show 3, 4 and 90.
    SVBarTimeDefinition* definition =
        arrangement->getTimeTrack()->getBarTimeDefinitionAtTime(arrangement->getCurrentPosition());
    if (!definition)
        return;
    _signatureNumField->setIntValue(definition->getSignatureNum());
    _signatureDenomField->setIntValue(definition->getSignatureDenom());
    _tempoField->setFloatValue(static_cast<float>(definition->getTempo()));
}
