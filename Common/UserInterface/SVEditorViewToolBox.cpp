// The note editor's tool box: its tools with their alternates, popped up
// at the pointer by the right mouse button, and the cursor of the tool and
// zone under the pointer.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/RKDisplayRep.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNToolBoxTool.h"

namespace {

// One tool as the box shows it: its number, the title to look up for display and the name of the
// action that selects it. A null action marks an empty slot, which createToolBox relies on.
struct ToolEntry {
    int32_t tool;
    const char* title;
    const char* action;
};

// Each tool of the box and its alternates, in order.
struct ToolBoxRow {
    ToolEntry tool;
    ToolEntry alternates[2];
};

// Rows with fewer than two alternates leave the rest value-initialised, so their action is null
// and they are skipped. "Move Notes", for instance, fills one slot and gets one subtool.
constexpr ToolBoxRow kToolBoxRows[] = {
    { { 0, "Select", "SVSetSelectToolAction" }, {} },
    { { 6, "Edit Pitch", "SVSetEditPitchToolAction" },
        { { 8, "Pitch Modulation", "SVSetPitchAlignToolAction" },
            { 9, "Pitch Drift", "SVSetPitchWideAlignToolAction" } } },
    { { 14, "Edit Formant", "SVSetEditFormantToolAction" }, {} },
    { { 16, "Edit Amplitude", "SVSetEditAmplitudeToolAction" }, {} },
    { { 10, "Move Notes", "SVSetEditTimeToolAction" }, { { 13, "Edit Time Handle", "SVSetEditTimeHandleToolAction" } } },
    { { 3, "Note Separation", "SVSetNoteSeparationToolAction" },
        { { 4, "Segment Separation", "SVSetSegmentSeparationToolAction" } } },
};

// The tool's cursor image, or a blank one where the program has no
// resources, so that the box still holds every tool.
GNImage* imageFor(const ToolEntry& entry)
{
    GNImage* image = SVDazuView::getToolCursorImage(entry.tool);
    return image ? image : GNImage::getImageWithSize(GNSize { 16, 16 });
}

// Files the action under the key "action" in the tool's info dictionary.
GNDictionary* infoFor(const ToolEntry& entry)
{
    GNDictionary* info = GNDictionary::create();
    info->setObjectForKey(GNAction::createWithName(GNString::createWithCString(entry.action)),
        GNString::createWithCString("action"));
    return info;
}

} // namespace

// Builds the box on first use and then hands out the same one until createToolBox replaces it.
GNToolBox* SVEditorView::getToolBox()
{
    if (!_toolBox)
        createToolBox();
    return _toolBox;
}

GNToolBoxTool* SVEditorView::addToolToBox(GNToolBox* box, int32_t tool, const char* title, const char* table,
    const char* action)
{
    const ToolEntry entry { tool, title, action };
    return box->addToolWithImage(imageFor(entry), GNGetLocalizedString(title, table), infoFor(entry));
}

// The field is set before the selection, so a getToolBox call made while the box is selecting
// finds this box instead of building a second one. With no current action name, the box keeps its
// own initial choice.
void SVEditorView::installToolBox(GNToolBox* box)
{
    _toolBox = box;
    if (GNString* action = getToolAction())
        _toolBox->selectToolWithActionName(action);
}

void SVEditorView::createToolBox()
{
    _toolBox.reset();
    GNToolBox* box = GNToolBox::create();
    box->setTargetView(this);
    for (const ToolBoxRow& row : kToolBoxRows) {
        GNToolBoxTool* tool = addToolToBox(box, row.tool.tool, row.tool.title, "EditorWindow", row.tool.action);
        // A subtool hangs on the tool just added, so a row whose tool could not be added loses its
        // alternates too.
        for (const ToolEntry& alternate : row.alternates)
            if (alternate.action && tool)
                tool->addSubtoolWithImage(imageFor(alternate),
                    GNGetLocalizedString(alternate.title, "EditorWindow"), infoFor(alternate));
    }
    installToolBox(box);
}

void SVEditorView::setTool(int32_t tool, GNString* actionName)
{
    // Read before the base class changes the tool, since getTool() would afterwards return the new
    // one. Going from 43 to 6 restores the hidden melodies; choosing 43 again does not.
    const bool leavesCorrection = getTool() == 43 && tool != 43;
    SVDazuView::setTool(tool, actionName);
    if (leavesCorrection)
        restoreHiddenMelodies();
    if (GNCursor* cursor = getToolCursor(tool))
        setCursor(cursor);
    // The flag stops the recursion: selecting in the box can call back into setTool, and that
    // nested call must not select again.
    if (_toolBox && actionName && !_selectingToolBoxTool) {
        // The box posts its choice, which names the tool again.
        _selectingToolBoxTool = true;
        _toolBox->selectToolWithActionName(actionName);
        _selectingToolBoxTool = false;
    }
}

void SVEditorView::updateCursorAtPoint(float x, float y, int32_t modifierFlags)
{
    if (!hitZoneFollowsPointer())
        return;
    int32_t index = getTool();
    // The extend-selection modifier overrides tool and zone: cursor 1, or 2 with the alternate
    // modifier as well, and no hit test is made.
    if (isExtendSelectionModifier(modifierFlags)) {
        index = isAlternateModifier(modifierFlags) ? 2 : 1;
    } else if (RKDisplayRep* current = getCurrentMelodyRep()) {
        RKDisplayRep* rep = current->findRepAtPoint(getHitRepTypes(), x, y);
        // With nothing hit, the tool's plain cursor stays, unless the musical grid is forced; then
        // the zone lookup runs with a null rep.
        if (rep || forcesMusicalGrid())
            index = getCursorIndexForTool(getTool(), rep, x, y, modifierFlags);
    }
    if (GNCursor* cursor = getToolCursor(index))
        setCursor(cursor);
    // Recorded even when no cursor exists for the index.
    _cursorIndex = index;
}

bool SVEditorView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 2) {
        // The right button pops the tool box up at the pointer; no tracking
        // follows.
        if (GNToolBox* box = getToolBox())
            box->popUp(nullptr, event);
        // Consumed even without a box, so the base class never sees a right press.
        return true;
    }
    if (event && event->getType() == GNEventTypeMouseMoved && !isTrackingMouse()) {
        // Under a root view the event's location is in screen coordinates and needs converting;
        // otherwise it is used as it is.
        const GNPoint location = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        updateCursorAtPoint(location.x, location.y, event->getKeyFlags());
    }
    // Mouse moves go on to the base class after the cursor update.
    return SVDazuView::handleEvent(event);
}
