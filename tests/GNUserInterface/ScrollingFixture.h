#pragma once

#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// "(x, y, width, height)", for comparing rectangles in tables.
inline std::string text(GNRect r)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", static_cast<double>(r.origin.x),
        static_cast<double>(r.origin.y), static_cast<double>(r.size.width), static_cast<double>(r.size.height));
    return buffer;
}

// A document whose every pixel tells where it is: 8 x 8 cells coloured by
// their column and row, with a dark line along each cell's top and left
// edge, so that a pixel drawn at the wrong place shows. It writes down what
// it is asked to draw.
class PatternDocumentView : public GNView {
    GN_DECLARE_CLASS(PatternDocumentView)
public:
    void drawRect(GNRect rect) override
    {
        drawn.push_back(rect);
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        int32_t left = static_cast<int32_t>(std::floor(rect.origin.x / 8));
        int32_t top = static_cast<int32_t>(std::floor(rect.origin.y / 8));
        int32_t right = static_cast<int32_t>(std::ceil((rect.origin.x + rect.size.width) / 8));
        int32_t bottom = static_cast<int32_t>(std::ceil((rect.origin.y + rect.size.height) / 8));
        for (int32_t row = top; row < bottom; ++row) {
            for (int32_t column = left; column < right; ++column) {
                context->setColor(GNColor::getColorWithRGB(
                    static_cast<float>(column % 16) / 15, static_cast<float>(row % 32) / 31, 0.5f));
                context->fillRect(static_cast<float>(column * 8), static_cast<float>(row * 8), 8, 8);
                context->setColor(GNColor::getColorWithRGB(0.1f, 0.1f, 0.2f));
                context->fillRect(static_cast<float>(column * 8), static_cast<float>(row * 8), 8, 1);
                context->fillRect(static_cast<float>(column * 8), static_cast<float>(row * 8), 1, 8);
            }
        }
    }
    bool isOpaque() override { return true; }

    // The area of everything asked for since the last call.
    float takeDrawnArea()
    {
        float area = 0;
        for (const GNRect& rect : drawn)
            area += rect.size.width * rect.size.height;
        drawn.clear();
        return area;
    }

    std::vector<GNRect> drawn;
};

GN_DEFINE_CLASS(PatternDocumentView, GNView) { }

// A shown window with a scroll view (both scrollers, t = 16 in the native
// look) whose document is a pattern of the given size; or a window of its
// own for a test to fill.
class ScrollingTest : public WindowTest {
protected:
    void openScrollView(float windowWidth, float windowHeight, GNRect frame, GNSize documentSize, int32_t style = 0)
    {
        window = makeTopLevelWindow(windowWidth, windowHeight, style);
        root = window->getRootView();
        scrollView = GNScrollView::create();
        scrollView->setFrame(frame);
        scrollView->setHasVerticalScroller(true);
        scrollView->setHasHorizontalScroller(true);
        document = PatternDocumentView::create();
        document->setFrame(0, 0, documentSize.width, documentSize.height);
        scrollView->setDocumentView(document);
        root->addSubview(scrollView);
        clip = scrollView->getClipView();
        window->makeKeyAndOrderFront();
        dispatchPending();
        root->displayRect(root->getBounds());
        document->drawn.clear();
    }

    void TearDown() override
    {
        if (window) {
            window->orderOut();
            window->release();
        }
        WindowTest::TearDown();
    }

    // The window's pixels as they are now.
    std::shared_ptr<PlatformSurface> windowPixels() { return pixelsOfWindow(root->getWindowHandle()); }

    GNWindow* window = nullptr;
    GNRootView* root = nullptr;
    GNScrollView* scrollView = nullptr;
    GNClipView* clip = nullptr;
    PatternDocumentView* document = nullptr;
};
