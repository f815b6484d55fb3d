#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNClipView;
class GNDictionary;
class GNScroller;

// The ready-made scrolling container: a clip view holding the document view,
// laid out with two scrollers, two ruler clip views, a horizontal client, a
// corner view between the rulers and four auxiliary views at the ends of the
// scrollers (the zoom buttons go there). The scroll view computes every
// rectangle itself (the clip view's own layout flags are cleared) and gives
// the clip view what remains as its enclosing frame; it runs that layout
// after every structural change and every change of its frame. It can draw
// a border of the current look and a badge over itself for its document.
// User-interface thread only.
class GNScrollView : public GNView {
    GN_DECLARE_CLASS(GNScrollView)
public:
    GNScrollView();
    ~GNScrollView() override;

    // Passed to the clip view.
    void setDocumentView(GNView* view);
    GNView* getDocumentView();
    GNClipView* getClipView();
    // Makes or removes a scroller of the scroll view's own.
    void setHasHorizontalScroller(bool flag);
    void setHasVerticalScroller(bool flag);
    bool hasHorizontalScroller();
    bool hasVerticalScroller();
    // Retained; null removes.
    void setHorizontalScroller(GNScroller* scroller);
    void setVerticalScroller(GNScroller* scroller);
    GNScroller* getHorizontalScroller();
    GNScroller* getVerticalScroller();
    // A ruler is shown in a clip view of its own that follows the document
    // along its axis.
    void setHorizontalRulerView(GNView* ruler);
    void setVerticalRulerView(GNView* ruler);
    GNView* getHorizontalRulerView();
    GNView* getVerticalRulerView();
    void setHorizontalClient(GNClipView* client);
    // The corner view between the rulers (retained).
    void setRulerAuxiliaryView(GNView* view);
    // Views at the ends of the scrollers (not retained; the scroll view
    // holds them as subviews). One that leaves its scroller less than 45
    // long is moved off screen.
    void setVerticalBottomAuxiliaryView(GNView* view);
    void setVerticalTopAuxiliaryView(GNView* view);
    void setHorizontalRightAuxiliaryView(GNView* view);
    void setHorizontalLeftAuxiliaryView(GNView* view);
    // The look's border type (0 none).
    void setBorderStyle(int32_t style);
    int32_t getBorderStyle() const { return _borderStyle; }
    // True gives a border of style 2 where there is none; false removes any.
    void setHasBorder(bool flag);
    // Leaves a square at the bottom right for the window's size grip.
    void setKeepsSpaceForWindowResizeButton(bool flag);
    bool keepsSpaceForWindowResizeButton() const { return _keepsSpaceForWindowResizeButton; }
    // A change of the flag redisplays the bounds grown by 4 and takes the
    // information (retained); the same flag changes nothing.
    void setBadge(bool flag, GNDictionary* information);
    bool hasBadge() const { return _hasBadge; }
    GNDictionary* getBadgeInformation() { return _badgeInformation; }
    // Zoom-in and zoom-out buttons (actions to the clip view, which passes
    // them to the document) as the auxiliary views of the scrollers there are.
    void createZoomButtons();
    // Lays every part out in the bounds.
    virtual void tileComponents();

    void tile() override;
    void drawRect(GNRect rect) override;
    // The subviews, then the badge over the visible rectangle.
    void drawSubviewsInRect(GNRect rect) override;
    bool acceptsFirstResponder() override;
    // "_editHasVerticalScroller", "_editHasHorizontalScroller",
    // "_editBorderStyle", "_editKeepsSpaceForWindowResizeButton",
    // "setHasHorizontalScroller", "setHasVerticalScroller",
    // "hasVerticalScroller" and "hasHorizontalScroller" by name.
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;
    // Binary archives: the view's part, then the clip view, the scrollers,
    // the ruler clip views, the clients, the corner view and the four
    // auxiliary views as references, the border style, the size-grip flag
    // and a reserved flag.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // A scroll view read from an interface file lays itself out.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Replaces an auxiliary view: the old one leaves, the new one joins with
    // the mask.
    void replaceAuxiliaryView(GNWeak<GNView>& slot, GNView* view, int32_t mask);
    void setRulerClipView(GNRef<GNClipView>& slot, GNView* ruler, int32_t mask, bool horizontal);
    bool isPartInView(GNView* part);
    void setHasScroller(bool horizontal, bool flag);
    void installScroller(bool horizontal, GNScroller* scroller);

    GNRef<GNClipView> _clipView;
    GNRef<GNScroller> _horizontalScroller;
    GNRef<GNScroller> _verticalScroller;
    GNRef<GNClipView> _horizontalRulerClipView;
    GNRef<GNClipView> _verticalRulerClipView;
    GNRef<GNClipView> _verticalClient;
    GNRef<GNClipView> _horizontalClient;
    GNRef<GNView> _rulerAuxiliaryView;
    GNWeak<GNView> _verticalBottomAuxiliaryView;
    GNWeak<GNView> _verticalTopAuxiliaryView;
    GNWeak<GNView> _horizontalRightAuxiliaryView;
    GNWeak<GNView> _horizontalLeftAuxiliaryView;
    int32_t _borderStyle = 0;
    bool _keepsSpaceForWindowResizeButton = false;
    bool _reserved = false;
    bool _hasBadge = false;
    GNRef<GNDictionary> _badgeInformation;
};
