#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "Platform/PlatformMessageQueue.h"

#include <cstdint>

class GNDictionary;
class GNEvent;
class GNImage;
class GNList;
class GNString;
class GNToolBoxTool;
class GNToolBoxWorkerView;
class GNView;
class GNWindow;

// The palette of editing tools of an editor view: a row of square tool
// cells, each tool optionally with a column of sub-tools, one tool (and
// sub-tool) chosen at a time. Choosing posts
// "GNToolBoxDidChooseToolNotification" and performs the chosen tool's
// action on the target view. The palette is drawn in a docked tool-box view
// or in a floating palette that pops up at the pointer and closes when the
// button is released; the floating palette and its sub-tool column are
// panels that never take the keyboard focus. User-interface thread only.
class GNToolBox : public GNObject {
    GN_DECLARE_CLASS(GNToolBox)
public:
    // Appends; the first tool added becomes the selected one.
    void addTool(GNToolBoxTool* tool);
    // Requires an image; the new tool, autoreleased.
    GNToolBoxTool* addToolWithImage(GNImage* image, GNString* toolTip, GNDictionary* info);
    // Retained; receives the tools' actions.
    void setTargetView(GNView* view);
    GNView* getTargetView() { return _targetView; }
    // Whether opening and closing the floating palette perform
    // "GNToolBoxWillOpen" and "GNToolBoxDidClose" on the target view.
    void setAnnouncesOpening(bool flag) { _announcesOpening = flag; }
    // Whether the selected tool's cell is drawn pressed.
    void setShowsSelection(bool flag) { _showsSelection = flag; }
    bool isPaletteOpen() const { return _isPaletteOpen; }

    int32_t getSelectedToolIndex() const { return _selectedToolIndex; }
    int32_t getSelectedSubToolIndex() const { return _selectedSubToolIndex; }
    GNToolBoxTool* getSelectedTool();
    GNToolBoxTool* getSelectedSubTool();
    // Raises outside 0 .. count - 1.
    GNToolBoxTool* getToolAtIndex(int32_t index);
    GNList* getTools();
    // Raises outside 0 .. count - 1; re-places an open sub-tool column.
    void selectToolAtIndex(int32_t index);
    // Raises below -1.
    void setSelectedSubToolIndex(int32_t index);
    // Selects the first tool or sub-tool whose action has the name and
    // posts the choice; nothing when none has.
    void selectToolWithActionName(GNString* name);
    // Posts the choice, then the target performs the chosen enabled tool's
    // (or sub-tool's) action.
    void chooseSelectedTool();

    // Opens the floating palette at the event's screen location (with the
    // selected tool under the pointer), or over the view when one is given,
    // tracks the mouse until the button is released, closes the palette
    // and chooses the selected tool.
    void popUp(GNView* view, GNEvent* event);
    // The docked view's press held or dragged: the pressed tool's sub-tools
    // open in a column under it (the palette row over the view); nothing
    // for a tool without sub-tools.
    void trackSubtools(GNView* view, GNEvent* event);
    // Shows the selected tool's sub-tool column right under it while the
    // palette is open; hides it for a tool without sub-tools.
    void placeSubToolWindow();

    // Draw into the current graphics context.
    void drawTools();
    void drawSubTools(int32_t toolIndex);

    GNSize getToolSize() const { return _toolSize; }
    GNSize getPaletteSize();
    GNSize getSubToolAreaSize(int32_t toolIndex);
    GNRect getToolRectAtIndex(int32_t index);
    GNRect getSubToolRectAtIndex(int32_t toolIndex, int32_t subToolIndex);
    // -1 outside the palette row.
    int32_t getToolIndexAtPoint(GNPoint point);
    // -1 without a selected tool or outside its column.
    int32_t getSubToolIndexAtPoint(GNPoint point);

    // The views that show the floating palette and its column while open.
    GNToolBoxWorkerView* getPaletteView() { return _paletteView; }
    GNToolBoxWorkerView* getSubToolView() { return _subToolView; }
    GNWindow* getPaletteWindow() { return _paletteWindow; }
    GNWindow* getSubToolWindow() { return _subToolWindow; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void postChoice();
    // Hides and frees the palette's panels; `focused` gets the focus back.
    void closePalette(PlatformWindowHandle focused);
    void announce(const char* actionName);
    void drawCell(GNToolBoxTool* tool, GNRect cell, bool selected);

    int32_t _selectedToolIndex = -1;
    int32_t _selectedSubToolIndex = -1;
    GNRef<GNList> _tools;
    GNRef<GNView> _targetView;
    GNSize _toolSize { 20, 20 };
    bool _announcesOpening = true;
    bool _isPaletteOpen = false;
    bool _showsSelection = true;
    // Only while the floating palette is open.
    GNRef<GNWindow> _paletteWindow;
    GNRef<GNToolBoxWorkerView> _paletteView;
    GNRef<GNWindow> _subToolWindow;
    GNRef<GNToolBoxWorkerView> _subToolView;
};
