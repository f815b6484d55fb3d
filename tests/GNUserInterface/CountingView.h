#pragma once

#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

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

// A shown top-level window of 200 x 100 that a counting view fills.
struct CountingWindow {
    CountingWindow()
        : window(GNWindow::allocAndInit())
        , view(CountingView::allocAndInit())
    {
        window->setContentSize(GNSize { 200, 100 });
        window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        view->setFrame(0, 0, 200, 100);
        window->addView(view);
        window->makeKeyAndOrderFront();
    }
    GNOwned<GNWindow> window;
    GNRef<CountingView> view;
};
