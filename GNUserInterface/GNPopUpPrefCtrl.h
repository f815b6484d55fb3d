#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"

#include <cstdint>

class GNAction;
class GNFormatter;
class GNLabel;
class GNList;
class GNPopUpButton;

// A preference row that chooses one of a fixed list of values with a pop-up
// button beside a label. The items read as the formatter's texts of the
// values, else as the titles, else as the values themselves (strings then).
// User-interface thread only.
class GNPopUpPrefCtrl : public GNPreferenceController {
    GN_DECLARE_CLASS(GNPopUpPrefCtrl)
public:
    GNPopUpPrefCtrl();
    ~GNPopUpPrefCtrl() override;

    // Retained. With the pop-up shown its items are made again and the
    // stored value selected, or nothing when no value equals it; nothing
    // is stored then. Asserts that the shared preferences exist.
    void setValues(GNList* values);
    GNList* getValues();
    void setTitles(GNList* titles);
    void setFormatter(GNFormatter* formatter);

    // 20 high.
    GNSize getSize(float width, float height) override;
    // Selects the value equal to the stored one; when none is, the first
    // value is selected and stored (without the panel's change notification).
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // "GNPopUpPrefCtrlAction": stores the selected value.
    void popUpDidChange(GNAction* action);
    GNPopUpButton* getPopUpButton();
    // The item title of the value at the index.
    GNString* getItemTitleAtIndex(int32_t index);

protected:
    void releaseObjects() override;

private:
    void addItems();
    // The last index whose value equals the stored one, or -1.
    int32_t getIndexOfStoredValue();

    GNRef<GNList> _values;
    GNRef<GNList> _titles;
    GNRef<GNFormatter> _formatter;
    GNRef<GNLabel> _label;
    GNRef<GNPopUpButton> _popUpButton;
};
