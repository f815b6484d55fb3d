#pragma once

#include "GNUserInterface/GNControl.h"

// Shows its float value, a fraction from 0 (empty) to 1 (full), as a filled
// bar through the current look. The value is handed to the look as it is:
// the bar clamps nothing. User-interface thread only.
class GNProgressBar : public GNControl {
    GN_DECLARE_CLASS(GNProgressBar)
public:
    // Kept and archived; the bar's own drawing does not read it.
    void setIndetermined(bool flag) { _isIndetermined = flag; }
    bool isIndetermined() const { return _isIndetermined; }

    void drawRect(GNRect rect) override;
    // As the look's bar is opaque.
    bool isOpaque() override;

    // Binary archives: the control's part, then the flag.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

private:
    bool _isIndetermined = false;
};
