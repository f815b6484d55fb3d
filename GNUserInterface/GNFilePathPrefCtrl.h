#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"

class GNAction;
class GNButton;
class GNLabel;
class GNList;
class GNTextField;

// A preference row that keeps a file or folder path: a label above a field
// showing the stored path and a button that chooses one through the
// application's open or save panel ("Set") or, on a resettable row with a
// path stored, removes it ("Reset"). Without file types it chooses a folder.
// User-interface thread only.
class GNFilePathPrefCtrl : public GNPreferenceController {
    GN_DECLARE_CLASS(GNFilePathPrefCtrl)
public:
    GNFilePathPrefCtrl();
    ~GNFilePathPrefCtrl() override;

    // GNFileType objects offered by the panels, or null for a folder.
    void setFileTypes(GNList* fileTypes);
    GNList* getFileTypes();
    // Default true.
    void setResettable(bool flag) { _resettable = flag; }
    bool isResettable() const { return _resettable; }
    // Default false: the open panel chooses.
    void setUsesSavePanel(bool flag) { _usesSavePanel = flag; }
    bool usesSavePanel() const { return _usesSavePanel; }

    // The stored path in the field (and its tool tip), the button's title
    // and action.
    void updateControl() override;
    // 34 high.
    GNSize getSize(float width, float height) override;
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // "GNSetPathPrefCtrlAction": stores the one path a panel gives; a
    // cancelled panel, or several paths, store nothing.
    void setPath(GNAction* action);
    // "GNResetPathPrefCtrlAction": removes the key.
    void resetPath(GNAction* action);

    GNLabel* getLabel();
    GNButton* getButton();
    GNTextField* getTextField();

protected:
    void releaseObjects() override;

private:
    GNRef<GNLabel> _label;
    GNRef<GNButton> _button;
    GNRef<GNTextField> _textField;
    GNRef<GNList> _fileTypes;
    bool _resettable = true;
    bool _usesSavePanel = false;
};
