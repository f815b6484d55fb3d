#pragma once

#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNWindowController.h"

class GNClassDescription;

// The small window the allocation monitor opens for one class: an outline
// of its instances with the columns "Address" and "Retains". Object
// statistics keep no instance lists, so the outline stays empty. The
// controller stays alive while its window is open and goes with it.
// User-interface thread only.
class GNAllocationClassCtrl : public GNWindowController, public GNOutlineViewDataSource {
    GN_DECLARE_CLASS(GNAllocationClassCtrl)
public:
    GNAllocationClassCtrl();
    ~GNAllocationClassCtrl() override;

    // A new controller for the class with its window made and shown.
    static GNAllocationClassCtrl* openForClass(GNClassDescription* description);

    void setShownClass(GNClassDescription* description) { _shownClass = description; }
    GNClassDescription* getShownClass() { return _shownClass; }
    GNOutlineView* getOutlineView() { return _outlineView; }

    // Titled with the class name, 400 x 200, closing this controller when
    // closed.
    void createWindow() override;
    // Lets go of the outline and of the hold the open window kept.
    void close() override;

protected:
    void releaseObjects() override;

private:
    GNClassDescription* _shownClass = nullptr;  // registered for the life of the program
    GNRef<GNOutlineView> _outlineView;
    bool _heldWhileOpen = false;
};
