#pragma once

#include "GNFoundation/GNFormatter.h"

// The Q tool tip of a strip's equalizer: the control holds log2 of Q; the
// text is Q with two decimals below 10, one from 10 on.
class GNEQQFormatter : public GNFormatter {
    GN_DECLARE_CLASS(GNEQQFormatter)
public:
    GNString* getStringForFloatValue(float value) override;
};
