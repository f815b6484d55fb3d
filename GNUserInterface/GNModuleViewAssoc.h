#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNAssociation.h"

class GNModuleView;

// Decides which interface definition a module view loads and which objects
// the loaded module shows. Aspects: "objects" (a key of the selected object,
// or the selection itself), "displayGroup" (a group whose selection is
// shown) and "uiName" (the interface name). The objects go to the module
// view's required objects, or to the module's display group named by
// displayGroupName. The association never unloads the module: it stays
// loaded when the connection breaks. User-interface thread only.
class GNModuleViewAssoc : public GNAssociation {
    GN_DECLARE_CLASS(GNModuleViewAssoc)
public:
    GNModuleViewAssoc();
    ~GNModuleViewAssoc() override;

    // "ModuleView".
    GNString* getAssociationName() override;
    bool canAssociateWithObject(GNObject* object) override;
    bool isContainerAssociation() override;
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    void subjectChanged() override;

    // Not retained; kept only when it implements GNModuleViewAssocDelegate.
    void setDelegate(GNObject* delegate);
    GNObject* getDelegate();
    void setDisplayGroupName(GNString* name);
    GNString* getDisplayGroupName() { return _displayGroupName; }

protected:
    void releaseObjects() override;

private:
    GNWeak<GNObject> _delegate;
    GNRef<GNString> _displayGroupName;
};
