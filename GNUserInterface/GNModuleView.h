#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNDictionary;
class GNEditingContext;
class GNList;
class GNObject;
class GNString;

// Embeds one interface definition inside another window: it loads the
// definition named by its interface name as a module, moves the content of
// the module's window into a new view that becomes its own subview, hands
// the module's display group the objects its owner gives it and joins the
// module's view controller to the host window's responder chain and
// keyboard loop. A module loads as soon as the view is in a window (and,
// when asked, once it has objects to show); a module that needs more room
// than the view may take stays loaded but invisible. In the interface
// designer it is not loaded but drawn as a labelled placeholder.
// User-interface thread only.
class GNModuleView : public GNView {
    GN_DECLARE_CLASS(GNModuleView)
public:
    GNModuleView();
    ~GNModuleView() override;

    // Posted with the view as sender around the designer's placeholder.
    static GNString* getWillDrawRectNotificationName();
    static GNString* getDidDrawRectNotificationName();

    // Reloads a loaded module under the new name.
    void setUIName(GNString* name);
    GNString* getUIName() { return _uiName; }
    void _editUiName(GNString* name);
    void setTrimsLoadedView(bool flag) { _trimsLoadedView = flag; }
    bool trimsLoadedView() const { return _trimsLoadedView; }
    void _editTrimsLoadedView(bool flag);
    void setTrimMargins(GNSize margins) { _trimMargins = margins; }
    GNSize getTrimMargins() const { return _trimMargins; }
    void _editTrimMargins(GNSize margins);
    void setRequiresObjectsForLoadingUI(bool flag) { _requiresObjectsForLoadingUI = flag; }
    bool requiresObjectsForLoadingUI() const { return _requiresObjectsForLoadingUI; }
    // The objects the module's display group shows; a null list empties them.
    GNList* getRequiredObjects() { return _requiredObjects; }
    // The module's "Files Owner" and its named objects; null while unloaded.
    GNObject* getModuleOwner() { return _moduleOwner; }
    GNDictionary* getNamedObjects() { return _namedObjects; }
    GNSize getModuleMinimumSize() const { return _moduleMinimumSize; }

    // The members take the list's objects; then the module's group shows
    // them, or the module loads when it was waiting for them.
    virtual void setRequiredObjects(GNList* objects);
    virtual void loadUIIfNeeded();
    // Raises "GNResourceException" ("%s not found.") for a missing
    // definition; the windows' native-window switch is restored in any case.
    virtual void loadUI(GNEditingContext* context);
    virtual void loadUIWithoutEditingContext();
    virtual void reloadModule();
    virtual bool isLoaded();
    // Autoreleased.
    virtual GNList* getLoadedObjectsOfClass(GNString* className);
    virtual void setEditingContextOfDisplayGroups(GNEditingContext* context);
    virtual void updateDisplayGroupObjects();
    virtual GNView* getModuleInitialFirstResponder();
    virtual GNView* getModuleFirstKeyboardNavigationTarget();
    virtual GNView* getModuleLastKeyboardNavigationTarget();
    virtual void linkModuleKeyboardNavigation();
    virtual void focusModuleFirstKeyboardNavigationTarget();

    // --- The view ------------------------------------------------------------------
    void awakeFromCoder(GNObject* coder) override;
    void disconnect() override;
    void viewDidMoveToWindow() override;
    bool acceptsFirstResponder() override;
    void focus() override;
    void drawRect(GNRect rect) override;
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool isBeingDesigned();
    GNView* makeModuleView();
    void attachModuleView(GNView* view);
    void unloadModule();
    void breakModuleConnections();

    GNRef<GNString> _uiName;
    bool _trimsLoadedView = false;
    GNSize _trimMargins { 0, 0 };
    bool _requiresObjectsForLoadingUI = false;
    GNRef<GNObject> _moduleOwner;
    GNRef<GNDictionary> _namedObjects;
    GNSize _moduleMinimumSize { 0, 0 };
    GNRef<GNList> _requiredObjects;
};
