#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class GNString;
class GNTabView;
class GNView;

// One page of a GNTabView: the page's view, the tab's title (with an
// optional additional title shown in parentheses after it), an identifier
// for its owner, the view that takes the keyboard focus when the page is
// selected, and where keyboard navigation enters and leaves the page.
// User-interface thread only.
class GNTabViewItem : public GNObject {
    GN_DECLARE_CLASS(GNTabViewItem)
public:
    GNTabViewItem();
    ~GNTabViewItem() override;

    // Autoreleased.
    static GNTabViewItem* createWithView(GNView* view, GNString* title);

    // All retained.
    void setView(GNView* view);
    GNView* getView() const { return _view; }
    void setTitle(GNString* title);
    GNString* getTitle() const { return _title; }
    void setAdditionalTitle(GNString* title);
    GNString* getAdditionalTitle() const { return _additionalTitle; }
    void setIdentifier(GNObject* identifier);
    GNObject* getIdentifier() const { return _identifier; }
    void setInitialFirstResponder(GNView* view);
    GNView* getInitialFirstResponder() const { return _initialFirstResponder; }
    // The tab's text: the title, followed by "(additional title)" when there
    // is one.
    GNString* getTabText();

    // Set by the tab view on insertion, cleared on removal; not retained.
    void setTabView(GNTabView* tabView) { _tabView = tabView; }
    GNTabView* getTabView() const { return _tabView.get(); }

    virtual GNView* getFirstKeyboardNavigationTarget();
    virtual void setFirstKeyboardNavigationTarget(GNView* view);
    virtual GNView* getLastKeyboardNavigationTarget();
    virtual void setLastKeyboardNavigationTarget(GNView* view);
    // The first target when it accepts first responder, else the first
    // valid key view after it; null without a first target.
    virtual GNView* getFirstValidKeyboardNavigationTarget();
    // The last target when it accepts first responder, else the first valid
    // key view before it; null without a last target.
    virtual GNView* getLastValidKeyboardNavigationTarget();

    // Binary archives: the view, the titles, the identifier, the initial
    // first responder and both navigation targets.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNView> _view;
    GNRef<GNString> _title;
    GNRef<GNString> _additionalTitle;
    GNRef<GNObject> _identifier;
    GNWeak<GNTabView> _tabView;
    GNRef<GNView> _initialFirstResponder;
    GNRef<GNView> _firstKeyboardNavigationTarget;
    GNRef<GNView> _lastKeyboardNavigationTarget;
};
