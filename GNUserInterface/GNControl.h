#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNDictionary;
class GNFont;
class GNFormatter;
class GNLocale;
class GNString;

// The integer a float value becomes: truncated toward zero, clamped to the
// 32-bit range; NaN gives 0.
int32_t GNTruncatedIntValue(float value);

// The base of every control: a view with a value (kept as an integer and as
// a float together, with an integer range), a title that is also its string
// value, a target responder and an action name that it sends as a GNAction,
// enabled, highlighted and continuous states, autoenabling through the
// validation of its action, a font, text alignment and cropping, a tag, a
// tool-tip formatter and an error badge. It draws through the current look
// by its control type; the base itself draws nothing. The update hooks
// (rangeDidChange, valueDidChange, ...) run after every change of value,
// range and state so that subclasses can react. User-interface thread only.
class GNControl : public GNView {
    GN_DECLARE_CLASS(GNControl)
public:
    GNControl();
    ~GNControl() override;

    // Process-wide: the automatic tool tips of all controls (updateToolTip).
    // On at start.
    static void setToolTipsEnabled(bool flag);
    static bool areToolTipsEnabled();

    // --- Values ----------------------------------------------------------------
    virtual int32_t getControlType();
    void setControlType(int32_t type) { _controlType = type; }
    // Each changes nothing, and redisplays nothing, when the value is the one
    // held; otherwise the other form follows (a float becomes its integer
    // through GNTruncatedIntValue), then setNeedsDisplay and valueDidChange.
    // Nothing is clamped to the range.
    virtual void setIntValue(int32_t value);
    virtual int32_t getIntValue();
    virtual void setFloatValue(float value);
    virtual float getFloatValue();
    virtual void setMinValue(int32_t value);
    virtual int32_t getMinValue();
    virtual void setMaxValue(int32_t value);
    virtual int32_t getMaxValue();
    // Retained; nothing happens for an equal title.
    virtual void setTitle(GNString* title);
    virtual GNString* getTitle();
    virtual void setStringValue(GNString* value);
    virtual GNString* getStringValue();
    // Null sets the empty string; a GNNumber the integer value; a GNString
    // the title; a GNValue its comma-separated numbers; anything else its
    // description. Only these exact classes: subclasses of them take the
    // last branch.
    virtual void setObjectValue(GNObject* value);
    // The string value, else an autoreleased GNNumber of the integer value.
    virtual GNObject* getObjectValue();
    // Retained: the value a reset returns to (sliders). Only a value is such
    // a value: a number, string, data, date or typed value, or a list or
    // dictionary of such (a property-list object). Anything else, a view,
    // window or other responder, or a list holding one, could hold the
    // control, or be held by it, outside every window: it is refused with a
    // log line and the default value is left empty.
    virtual void setDefaultObjectValue(GNObject* value);
    virtual GNObject* getDefaultObjectValue();

    // --- States ----------------------------------------------------------------
    virtual void setEnabled(bool flag);
    virtual bool isEnabled();
    // On: the control validates itself at stage 0 of every end-of-event
    // pass (a run-loop observer it owns while it is on).
    virtual void setIsAutoenabling(bool flag);
    virtual bool isAutoenabling();
    // Enabled exactly when there is an action name and an effective
    // responder that validates the action.
    virtual void validate();
    virtual void setContinuous(bool flag);
    virtual bool isContinuous();
    virtual void setHighlighted(bool flag);
    virtual bool isHighlighted();
    virtual void setSmall(bool flag);
    bool isSmall() const { return _isSmall; }
    virtual void setToggleValueOnSendingAction(bool flag);
    virtual bool getToggleValueOnSendingAction();

    // --- Action ------------------------------------------------------------------
    // Retained.
    virtual void setActionName(GNString* actionName);
    virtual GNString* getActionName();
    // Retained; the previous one is autoreleased.
    virtual void setResponder(GNResponder* responder);
    virtual GNResponder* getResponder();
    // The responder, else the control itself.
    virtual GNResponder* getEffectiveResponder();
    virtual void setTag(int32_t tag);
    virtual int32_t getTag();
    // Sends a new GNAction (the control as sender, the flags in its
    // modifier flags, named by the control's action name) to the effective
    // responder's performAction; nothing without an action name.
    virtual void sendActionWithFlags(int32_t flags);
    virtual void sendAction();

    // --- Text ----------------------------------------------------------------------
    virtual void setTextAlignment(int32_t alignment);
    virtual int32_t getTextAlignment();
    // Retained; null stands for the look's system font.
    virtual void setFont(GNFont* font);
    virtual GNFont* getFont();
    virtual GNFont* getEffectiveFont();
    // 0 none, 1 at the start, 2 in the middle, 3 at the end.
    virtual void setTextCropping(int32_t cropping);
    virtual int32_t getTextCropping();
    // The string shortened with "..." until it fits the width in the
    // context's font; a string of 5 characters or fewer is never shortened.
    // The string itself when nothing was cut (mode 0 always).
    virtual GNString* getCroppedString(GNString* string, GNGraphicsContext* context, float width);
    // A translation of the title in the locale that differs from it becomes
    // the title (while the control localises its title); then the subviews
    // localise theirs.
    void localize(GNLocale* locale) override;
    void setLocalizesTitle(bool flag) { _localizesTitle = flag; }

    // --- Tool tips and badge ------------------------------------------------------
    // Retained: formats the float value as the tool tip.
    virtual void setToolTipFormatter(GNFormatter* formatter);
    virtual GNFormatter* getToolTipFormatter();
    // Shows the formatted value at once over the bounds (while a value is
    // dragged); nothing while tool tips are off or without a formatter.
    virtual void updateToolTip();
    // A false flag drops the information; "description" holds the badge's
    // tool tip.
    virtual void setErrorBadge(bool flag, GNDictionary* information);
    bool hasErrorBadge() const { return _hasBadge; }
    GNDictionary* getErrorBadgeInformation() { return _badgeInformation; }
    GNString* getToolTip() override;
    GNString* getToolTipForPoint(GNPoint point) override;
    GNRect getToolTipRectForPoint(GNPoint point) override;

    // --- Update hooks ----------------------------------------------------------------
    virtual void willUpdate();
    virtual void resetUpdateState();
    virtual bool rangeDidChange();
    virtual void didUpdate();
    virtual bool valueDidChange();
    virtual bool needsUpdate();
    // The key equivalent, or null when there is none (-1).
    virtual const int32_t* getKeyEquivalentRecord();
    virtual bool hasPendingUpdate();

    // --- The view's operations ------------------------------------------------------
    GNString* getObjectDescription() override;
    bool respondsToSelector(const char* selector) override;
    // "getTag", "setTag", "_editTag" (undoable), "setIsAutoenabling" and
    // "setToolTipFormatter" by name; the rest goes to the view.
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;
    void _editTag(int32_t tag);
    // "GNPerformClickAction" sends the action; other actions go to the view.
    void performAction(GNAction* action) override;
    // Space on a control that accepts first responder sends the action.
    bool handleEvent(GNEvent* event) override;
    bool acceptsFirstResponder() override;
    void disconnect() override;
    void setFrame(float x, float y, float width, float height) override;
    using GNView::setFrame;
    // The look's focus ring around the frame (and around the first
    // responder's bounds).
    GNRect getLayoutFrame() override;
    GNRect getContentBounds() override;
    bool isOpaque() override;
    void viewWillMoveFromWindow() override;
    void viewDidMoveToWindow() override;

    // Binary archives: the view's part, then the tag, action name, integer
    // value, range, title, responder, enabled and continuous flags, float
    // value, alignment and small flag.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromUnarchiver(GNObject* unarchiver) override;
    // Keyed archives, definitions and key-value coding set the default
    // object value here: what is not a value is refused as by
    // setDefaultObjectValue.
    void _setValueForKeyDirectly(GNObject* value, GNString* key, bool updateInverse) override;
    // Readers fill a list's members after the control took the list, so the
    // default object value is checked again once the whole graph is read.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void releaseObjects() override;

    // The stored values, without the setters' notifications.
    int32_t _tag = 0;
    GNRef<GNString> _actionName;
    int32_t _intValue = 0;
    int32_t _minValue = -32000;
    int32_t _maxValue = 32000;
    GNRef<GNString> _title;
    GNResponderReference _responder { this };
    bool _isEnabled = true;
    bool _isAutoenabling = false;
    bool _hasPendingUpdate = false;
    bool _isContinuous = false;
    bool _toggleValueOnSendingAction = false;
    bool _isSmall = false;
    bool _localizesTitle = true;
    float _floatValue = 0;
    int32_t _textAlignment = 255;
    int32_t _textCropping = 0;
    GNRef<GNFont> _font;
    bool _isHighlighted = false;
    int32_t _controlType = 0;
    GNRef<GNObject> _defaultObjectValue;
    GNRef<GNFormatter> _toolTipFormatter;
    bool _hasBadge = false;
    GNRef<GNDictionary> _badgeInformation;
    int32_t _keyEquivalent = -1;
    int32_t _updateMark = 0;

private:
    // Hears the observer's stage and validates the control. A plain object,
    // so that the observer does not retain the control that owns it.
    struct ValidationDelegate : GNRunLoopObserverDelegate {
        GNControl* control = nullptr;
        void runLoopObserverFired(GNRunLoopObserver* observer, int32_t activity) override;
    };

    void installValidationObserver();
    void removeValidationObserver();

    GNRef<GNRunLoopObserver> _validationObserver;
    ValidationDelegate _validationDelegate;
};
