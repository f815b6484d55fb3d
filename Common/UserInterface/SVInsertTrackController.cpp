/*
 * Lets the user choose a number of tracks and a place in a modal window, then inserts them into an
 * arrangement. runInsertTracksPanel waits in the modal loop until performOK or performCancel stops
 * it with 0 or 1, and goes on to insertTracks for 0 alone. The choice is stored nowhere but in the
 * two controls, which insertTracks reads directly.
 */
#include "Common/UserInterface/SVInsertTrackController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVTrack.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVInsertTrackController, GNWindowController)
{
    declaration.toOneRelationship("_numberField", &SVInsertTrackController::_numberField, "GNControl")
        .toOneRelationship("_positionMatrix", &SVInsertTrackController::_positionMatrix, "GNControl");
    // Nothing here calls these two methods directly; they are found by the names registered here.
    declaration.method("performOK", &SVInsertTrackController::performOK);
    declaration.method("performCancel", &SVInsertTrackController::performCancel);
}

namespace {

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "Application");
}

// The arrangement's way of placing new tracks for each place of the matrix.
int32_t insertPositionOf(int32_t place)
{
    // PlaceTop has no case of its own and takes the default 0, as does a value outside the four
    // places.
    switch (place) {
    case SVInsertTrackController::PlaceBeforeTrack: return SVArrangement::InsertBeforeReference;
    case SVInsertTrackController::PlaceAfterTrack: return SVArrangement::InsertAfterReference;
    case SVInsertTrackController::PlaceEnd: return SVArrangement::InsertAtEnd;
    default: return 0;
    }
}

} // namespace

// detach() takes the object out of its owning reference, which would otherwise release it at the
// end of the initialisation.
SVInsertTrackController* SVInsertTrackController::getSharedInstance()
{
    // Kept for the life of the program: never released.
    static SVInsertTrackController* shared = SVInsertTrackController::allocAndInit().detach();
    return shared;
}

void SVInsertTrackController::releaseObjects()
{
    _numberField.reset();
    _positionMatrix.reset();
    GNWindowController::releaseObjects();
}

void SVInsertTrackController::createWindow()
{
    loadWindow(GNString::createStaticWithConstCString("SVInsertTrackPanel"));
    GN_ASSERT_TEXT(getWindow(), "_window");
    getWindow()->setTitle(localized("Insert Tracks"));
    getWindow()->center();
    // The starting values are set here and not on each run: the window is created once, so later
    // runs keep what the user last entered.
    if (_numberField)
        _numberField->setIntValue(1);
    if (_positionMatrix)
        _positionMatrix->setIntValue(PlaceEnd);
    titlePlaces();
}

void SVInsertTrackController::titlePlaces()
{
    auto* matrix = dynamic_cast<GNControlMatrix*>(_positionMatrix.get());
    if (!matrix)
        return;
    // Ordered by the Place values, which are also the cells' tags: place 2 gives "After Current
    // Track". A place without a cell is skipped.
    const char* titles[] = { "At the Top", "Before Current Track", "After Current Track", "At the End" };
    for (int32_t place = PlaceTop; place <= PlaceEnd; ++place)
        if (GNControl* cell = matrix->getControlWithTag(place))
            cell->setTitle(localized(titles[place]));
}

bool SVInsertTrackController::runInsertTracksPanel(SVArrangement* arrangement, SVTrack* reference)
{
    if (!arrangement)
        return false;
    // The modal loop handles other events, which could release the arrangement or the track. These
    // references hold both until after insertTracks; a null reference track is allowed.
    GNRef<SVArrangement> keptArrangement(arrangement);
    GNRef<SVTrack> keptReference(reference);
    if (!getWindow())
        createWindow();
    GNWindow* window = getWindow();
    window->center();
    window->makeKeyAndOrderFront();
    const int32_t answer = GNApplication::getApplication()->runModalForWindow(window);
    if (GNWindow* shown = getWindow())
        shown->orderOut();
    if (answer != 0)
        return false;
    insertTracks(arrangement, reference);
    return true;
}

void SVInsertTrackController::insertTracks(SVArrangement* arrangement, SVTrack* reference)
{
    if (!arrangement)
        return;
    // Without a number field the count is 0, and without a matrix the place is the end.
    const int32_t count = _numberField ? _numberField->getIntValue() : 0;
    const int32_t place = _positionMatrix ? _positionMatrix->getIntValue() : PlaceEnd;
    // Comparing the counts shows whether anything was inserted. With 5 tracks and a count of 3
    // there are 8 afterwards and the undo step gets its title; with a count of 0 there are still
    // 5, and returning early avoids naming a step this call did not make.
    const int32_t before = arrangement->getTracks()->getCount();
    arrangement->insertTracks(insertPositionOf(place), reference, count);
    if (arrangement->getTracks()->getCount() == before)
        return;
    if (GNUndoManager* manager = arrangement->getUndoManager())
        manager->setActionName(localized("Insert Tracks"));
}

// Stops the loop only while this panel's own window runs modally, so a stray action cannot end
// another window's loop. The checks run left to right, so the window is not asked before it is
// known to exist.
void SVInsertTrackController::performOK(GNAction*)
{
    if (GNApplication* application = GNApplication::getApplication(); application && getWindow()
        && getWindow()->isRunningModally())
        application->stopModal(0);
}

// The answer 1 makes runInsertTracksPanel return false before the controls are read; what was
// typed stays in them.
void SVInsertTrackController::performCancel(GNAction*)
{
    if (GNApplication* application = GNApplication::getApplication(); application && getWindow()
        && getWindow()->isRunningModally())
        application->stopModal(1);
}
