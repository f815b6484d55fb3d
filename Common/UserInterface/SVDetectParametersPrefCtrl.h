#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>

class GNAction;
class GNPullDownButton;
class GNRadioButton;
class GNScrollView;
class GNTableColumn;
class SVDetectParameterSets;

// The "Detection" page of the preferences: the user's detection parameter
// sets in a table with a choice mark each, "Autodetect" to let the
// detection choose, and an "Options" menu to add, remove, edit, import and
// export sets. Every change is stored in the preferences at once.
// User-interface thread only.
class SVDetectParametersPrefCtrl : public GNPreferenceController, public GNTableViewDataSource {
    GN_DECLARE_CLASS(SVDetectParametersPrefCtrl)
public:
    GNSize getSize(float width, float height) override;
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;
    // The table and the choice marks show the stored sets and choice.
    void updateControl() override;
    // "GNAdd", "GNRemove", "GNEditAction", "GNImportAction", "GNExportAction"
    // and "SVChooseDetectParameterAction" (the autodetect button or a row).
    void performAction(GNAction* action) override;

    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;

    SVDetectParameterSets* getParameterSets() const { return _sets; }
    GNTableView* getTableView() const { return _tableView; }
    GNRadioButton* getAutodetectButton() const { return _autodetectButton; }

protected:
    void releaseObjects() override;

private:
    GNRef<SVDetectParameterSets> _sets;
    GNRef<GNScrollView> _scrollView;
    GNRef<GNTableView> _tableView;
    GNRef<GNTableColumn> _choiceColumn;
    GNRef<GNTableColumn> _titleColumn;
    GNRef<GNPullDownButton> _optionsButton;
    GNRef<GNRadioButton> _autodetectButton;
};
