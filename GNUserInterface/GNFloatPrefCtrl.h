#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"

class GNAction;
class GNLabel;
class GNNumberFormatter;
class GNSlider;
class GNTextField;

// A preference row that keeps a number with a slider, a text field or both
// beside a label; with both, each follows the other. A formatter gives the
// slider's range and the field's texts; without a text field it also
// formats the slider's tool tip. User-interface thread only.
class GNFloatPrefCtrl : public GNPreferenceController {
    GN_DECLARE_CLASS(GNFloatPrefCtrl)
public:
    GNFloatPrefCtrl();
    ~GNFloatPrefCtrl() override;

    void setFormatter(GNNumberFormatter* formatter);
    GNNumberFormatter* getFormatter();
    // Default true.
    void setHasSlider(bool flag) { _hasSlider = flag; }
    bool hasSlider() const { return _hasSlider; }
    // Default false.
    void setHasTextField(bool flag) { _hasTextField = flag; }
    bool hasTextField() const { return _hasTextField; }

    // The stored number in the controls; nothing without one.
    void updateControl() override;
    // 18 high.
    GNSize getSize(float width, float height) override;
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // "GNFloatPrefCtrlAction": stores the slider's value, or the number the
    // field's text reads as; a text that reads as no number stores nothing.
    void numberDidChange(GNAction* action);

    GNLabel* getLabel();
    GNSlider* getSlider();
    GNTextField* getTextField();

protected:
    void releaseObjects() override;

private:
    GNRef<GNNumberFormatter> _formatter;
    GNRef<GNLabel> _label;
    GNRef<GNSlider> _slider;
    GNRef<GNTextField> _textField;
    bool _hasSlider = true;
    bool _hasTextField = false;
};
