#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// One tab stop of a paragraph format: a location and a type. Stops are
// stored and archived with their format; no layout places text at them (a
// tab is an ordinary whitespace character of its font's width).
class GNParagraphTab : public GNObject {
    GN_DECLARE_CLASS(GNParagraphTab)
public:
    GNParagraphTab();
    ~GNParagraphTab() override;

    virtual void setLocation(float location);
    virtual float getLocation();
    virtual void setTabType(int32_t type);
    virtual int32_t getTabType();

private:
    float _location = 0;
    int32_t _tabType = 0;
};
