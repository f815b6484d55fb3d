#pragma once

#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/ActionRecorder.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <cstdint>

// A window test with a shown top-level window of the content size and a
// target that records the actions sent to "recordAction"; the test puts its
// controls into the window's root view. Included once by a test program (it
// brings the recorder's class).
class ShownWindowTest : public WindowTest {
protected:
    ShownWindowTest(float width, float height)
        : _width(width)
        , _height(height)
    {
    }

    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(_width, _height);
        recorder = ActionRecorder::create();
    }

    void TearDown() override
    {
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    // Adds the control to the root view at the frame, sending
    // "recordAction" to the recorder.
    template <typename Control>
    Control* addControl(Control* control, float x, float y, float width, float height)
    {
        control->setFrame(x, y, width, height);
        control->setActionName(str("recordAction"));
        control->setResponder(recorder);
        window->getRootView()->addSubview(control);
        return control;
    }

    // Shows the window and runs what showing it posted.
    void show()
    {
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    // A press of the left button at the view's point, with the modifiers,
    // and its release; the messages wait in the queue.
    void click(GNView* view, float x, float y, uint32_t modifiers = 0)
    {
        pointAt(view, x, y);
        display->setModifierState(modifiers);
        display->pressButton(1);
        display->releaseButton(1);
        display->setModifierState(0);
    }

    GNWindow* window = nullptr;
    ActionRecorder* recorder = nullptr;

private:
    float _width;
    float _height;
};
