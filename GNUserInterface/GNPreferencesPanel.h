#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNAction;
class GNBoxView;
class GNDictionary;
class GNEvent;
class GNList;
class GNPopUpButton;
class GNPreferenceController;
class GNString;

// The application's one preferences window. Every part of the program with
// user settings registers its rows (preference controllers) under a group
// title, as a rule at start-up before the window exists; the window shows
// one group at a time, chosen with a pop-up button at the top, laid out as
// a column inside a box. A group titled "Expert" registered last is offered
// only once the user has typed "expert" while the window is key. Closing the
// window only hides it; registrations last for the process.
// User-interface thread only.
class GNPreferencesPanel : public GNWindowController {
    GN_DECLARE_CLASS(GNPreferencesPanel)
public:
    GNPreferencesPanel();
    ~GNPreferencesPanel() override;

    // Made on first use and kept for the process.
    static GNPreferencesPanel* getSharedPreferencesPanel();

    // Appends the controller to the group, appending a title met for the
    // first time to the groups. Asserts "_groups", "_controllers",
    // "groupTitle" and "controller".
    void addControllerToGroup(GNString* groupTitle, GNPreferenceController* controller);
    // Whether the group's page lets the window be resized vertically.
    void setGroupIsHeightSizable(GNString* groupTitle, bool flag);
    bool isGroupHeightSizable(GNString* groupTitle);
    // The width rows give their title labels (default 100).
    void setLabelWidth(float width);
    float getLabelWidth() const { return _labelWidth; }
    // The content width of the layout (default 300); follows the user's
    // resizing.
    void setWidth(float width);
    float getWidth() const { return _width; }
    // The place right of the group chooser on the top line, for a page's
    // control beside it.
    GNRect getControlFrame();

    // Makes the window when needed, then makes it key and front.
    void showPanel();
    // Shows the group with the title; an unknown title is logged
    // ("Preferences Group %s not found.") and changes nothing.
    void selectGroup(GNString* groupTitle);

    // The registered group titles, in registration order.
    GNList* getGroups();
    // The group's controllers in registration order, or null.
    GNList* getControllersOfGroup(GNString* groupTitle);
    // The index into the groups of the group shown.
    int32_t getCurrentGroup() const { return _currentGroup; }
    // Whether the "Expert" group is offered.
    bool isExpertMode() const { return _expertMode; }
    GNPopUpButton* getPopUpButton();
    GNBoxView* getBoxView();

    // "GNChoosePreferenceGroupAction", sent by the group chooser.
    void choosePreferenceGroup(GNAction* action);

    // Makes the window (style 37, title "Preferences", minimum content
    // 450 x 150) with its box and group chooser, and shows the current group.
    void createWindow() override;
    // The base's answer, whose width becomes the layout width.
    GNSize windowWillResize(GNSize proposedSize) override;
    // Collects typed characters for the word "expert"; true consumes the key.
    bool keyDown(GNEvent* event) override;
    // Key presses that reach the panel go to keyDown first.
    bool handleEvent(GNEvent* event) override;
    // Closing for good (the close box only hides the window) takes the
    // shown group's controls away first: while they exist their rows hold
    // the panel.
    void close() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void showGroupAtIndex(int32_t index);
    void hideGroupAtIndex(int32_t index);
    void switchToGroupAtIndex(int32_t index);
    GNList* createChooserTitles();

    GNRef<GNDictionary> _controllers;
    GNRef<GNList> _groups;
    GNRef<GNList> _heightSizableGroups;
    int32_t _currentGroup = 0;
    GNRef<GNPopUpButton> _popUpButton;
    GNRef<GNBoxView> _boxView;
    float _width = 300;
    float _labelWidth = 100;
    bool _expertMode = false;
};
