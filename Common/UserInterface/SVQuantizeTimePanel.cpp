/*
 * Drives the panel that quantizes note times, reading its controls at the moment of use.
 * openForView saves the view's snap size, selects the cell without a grid and refills the
 * reference track list before the base class opens the panel. apply passes the notes, strength and
 * subdivision to the melody and then sets the view's snap size. The saved snap size links opening,
 * applying and cancelling, so it has to be taken before apply changes the view.
 */
#include "Common/UserInterface/SVQuantizeTimePanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVDazuView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSlider.h"

#include <iterator>

GN_DEFINE_CLASS(SVQuantizeTimePanel, SVEditAssistantPanel)
{
    declaration.toOneRelationship("_factorSlider", &SVQuantizeTimePanel::_factorSlider, "GNSlider")
        .toOneRelationship("_factorLabel", &SVQuantizeTimePanel::_factorLabel, "GNControl")
        .toOneRelationship("_correctSelectedButton", &SVQuantizeTimePanel::_correctSelectedButton, "GNControl")
        .toOneRelationship("_signatureMatrix", &SVQuantizeTimePanel::_signatureMatrix, "GNControlMatrix")
        .toOneRelationship("_quantizeMasterPopUp", &SVQuantizeTimePanel::_quantizeMasterPopUp, "GNPopUpButton")
        .attribute("savedSnapQuanta", &SVQuantizeTimePanel::_savedSnapQuanta);
}

namespace {

// Divides without remainder by each non-zero subdivision below, for example 12288 / 6 = 2048 and
// 12288 / 48 = 256, so the integer division in apply loses nothing.
constexpr int32_t kQuantaPerWholeNote = 12288;
// The index is the tag of the matrix cell. The titles in createView follow the same order, and the
// closing 0 sits at kNoGridCell, so the three must change together.
constexpr int32_t kSubdivisions[] = { 4, 6, 8, 12, 16, 24, 32, 48, 0 };

// Tools that place notes on the score even while clock time is shown.
bool isScoreTool(int32_t tool)
{
    return tool == 12 || tool == 34 || tool == 35 || tool == 38 || tool == 39;
}

} // namespace

int32_t SVQuantizeTimePanel::getSubdivisionForCell(int32_t cell)
{
    // Cell 3 gives 12, an eighth triplet. A cell outside the table, such as -1 or 9, gives 0 and
    // so counts as no grid.
    return cell >= 0 && cell < static_cast<int32_t>(std::size(kSubdivisions)) ? kSubdivisions[cell] : 0;
}

SVQuantizeTimePanel* SVQuantizeTimePanel::getSharedInstance()
{
    // detach gives up the owner's reference without releasing it, which keeps the panel alive
    // after this statement.
    static SVQuantizeTimePanel* const shared = SVQuantizeTimePanel::allocAndInit().detach();
    return shared;
}

void SVQuantizeTimePanel::releaseObjects()
{
    _factorSlider.reset();
    _factorLabel.reset();
    _correctSelectedButton.reset();
    _signatureMatrix.reset();
    _quantizeMasterPopUp.reset();
    SVEditAssistantPanel::releaseObjects();
}

const char* SVQuantizeTimePanel::getDefinitionName()
{
    return "QuantizeTimePanel";
}

void SVQuantizeTimePanel::createView()
{
    SVEditAssistantPanel::createView();
    const char* titles[] = { "1/4", "1/4 T", "1/8", "1/8 T", "1/16", "1/16 T", "1/32", "1/32 T", "No Grid" };
    for (int32_t cell = 0; _signatureMatrix && cell < static_cast<int32_t>(std::size(titles)); ++cell)
        if (GNControl* control = _signatureMatrix->getControlWithTag(cell))
            control->setTitle(GNGetLocalizedString(titles[cell], "QuantizeTimePanel"));
    showFactor();
}

GNString* SVQuantizeTimePanel::getTitle()
{
    return GNGetLocalizedString("Quantize Time", "QuantizeTimePanel");
}

void SVQuantizeTimePanel::showFactor()
{
    showFraction(_factorLabel, _factorSlider);
}

int32_t SVQuantizeTimePanel::getSelectedSubdivision()
{
    return getSubdivisionForCell(_signatureMatrix ? _signatureMatrix->getIntValue() : kNoGridCell);
}

void SVQuantizeTimePanel::fillReferenceTracks(SVDazuView* view)
{
    if (!_quantizeMasterPopUp)
        return;
    _quantizeMasterPopUp->removeAllItems();
    _quantizeMasterPopUp->addItemWithTitle(GNGetLocalizedString("No Reference Track", "QuantizeTimePanel"));
    SVArrangement* arrangement = view ? view->getArrangement() : nullptr;
    GNList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        SVMelody* melody = static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getMelody();
        GNString* name = melody ? melody->getName() : nullptr;
        // A track without a name is listed by its position counted from one: i = 2 becomes "Track
        // 3".
        if (!name || name->getLength() == 0)
            name = GNString::createWithFormat(GNGetLocalizedString("Track %d", "Arrangement")->getCString(), i + 1);
        _quantizeMasterPopUp->addItemWithTitle(name);
    }
    // The arrangement's quantize master track is the one chosen.
    SVTrack* master = arrangement ? arrangement->getQuantizeMasterTrack() : nullptr;
    // Item 0 of the pop-up is "No Reference Track", so a master at list index 2 selects item 3,
    // and an index of -1 falls back to item 0.
    const int32_t index = master && tracks ? tracks->getIndexOfObjectIdenticalTo(master) : -1;
    _quantizeMasterPopUp->selectItemAtIndex(index >= 0 ? index + 1 : 0);
}

void SVQuantizeTimePanel::openForView(SVDazuView* view, bool asSheet)
{
    _savedSnapQuanta = 0;
    if (view) {
        const bool clockTime = view->getTimeDisplayMode() == 1 || view->getTimeDisplayMode() == 2;
        // Clock time has no musical snap size worth keeping unless the view forces the grid or a
        // score tool is active; otherwise the 0 set above stays.
        if (!clockTime || view->forcesMusicalGrid() || isScoreTool(view->getTool()))
            _savedSnapQuanta = view->getSnapQuanta();
    }
    // The matrix and the pop-up are filled right below, so the view has to be created before them.
    if (!wasLoaded())
        createView();
    if (_signatureMatrix)
        _signatureMatrix->setIntValue(kNoGridCell);
    fillReferenceTracks(view);
    SVEditAssistantPanel::openForView(view, asSheet);
}

void SVQuantizeTimePanel::correctNotes(GNList* notes)
{
    SVDazuView* view = getTargetView();
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    // Without a view the melody is null as well, so this one test also covers the use of the view
    // below.
    if (!melody)
        return;
    melody->quantizeNotesToGrid(notes, _factorSlider ? _factorSlider->getFloatValue() : 1.0f, getSelectedSubdivision());
    view->setNeedsDisplay();
}

void SVQuantizeTimePanel::apply()
{
    correctNotes(getNotesToProcess());
    if (SVDazuView* view = getTargetView()) {
        const int32_t subdivision = getSelectedSubdivision();
        // Subdivision 16 gives 12288 / 16 = 768 quanta. Without a grid the size saved at opening
        // returns, which undoes the one set by an earlier apply.
        view->setSnapQuanta(subdivision > 0 ? kQuantaPerWholeNote / subdivision : _savedSnapQuanta);
    }
}

void SVQuantizeTimePanel::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("SVTakeQuantizeParameterAction")) {
        showFactor();
        // The label follows the slider while it moves, but the notes wait for the end of the move,
        // and then change only if previewing is on.
        if (previewsChanges() && isEndOfControlMove())
            applyWithUndo();
        return;
    }
    if (name && name->isEqualToCString("SVChooseQuantizeMasterAction")) {
        applyWithUndo();
        return;
    }
    // There is no return in this branch: after the snap size is restored, the base class still has
    // to handle the cancel itself.
    if (name && name->isEqualToCString("performCancel")) {
        if (SVDazuView* view = getTargetView())
            view->setSnapQuanta(_savedSnapQuanta);
    }
    SVEditAssistantPanel::performAction(action);
}
