#pragma once

#include "GNUserInterface/GNView.h"

// A view that counts its paints and the events that reach it, for tests of
// loops that must paint but take no input. (One test source per program
// includes this header: it defines the class.)
class CountingView : public GNView {
    GN_DECLARE_CLASS(CountingView)
public:
    void drawRect(GNRect) override { ++paints; }
    bool handleEvent(GNEvent*) override
    {
        ++events;
        return true;
    }
    int paints = 0;
    int events = 0;
};

GN_DEFINE_CLASS(CountingView, GNView) { }
