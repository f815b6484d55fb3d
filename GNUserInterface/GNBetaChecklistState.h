#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNList;
class GNString;

// A tester's verdict on a checklist line: "ok", "cosmetic", "malfunction",
// "crash", or the untitled state of a line not looked at yet. The states are
// shared by every checklist of the process and looked up by their localized
// names. User-interface thread only.
class GNBetaChecklistState : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklistState)
public:
    GNBetaChecklistState();
    ~GNBetaChecklistState() override;

    virtual void setTitle(GNString* title) { _title = title; }
    virtual GNString* getTitle() { return _title; }
    virtual void setNeedsBugReport(bool needs) { _needsBugReport = needs; }
    bool getNeedsBugReport() const { return _needsBugReport; }

    // The shared state of the localized name (as getStateKeys answers
    // them), or null.
    static GNBetaChecklistState* stateForKey(GNString* key);
    // The localized names: "ok", "cosmetic", "malfunction", "crash" and
    // "not set", in that order.
    static GNList* getStateKeys();
    // The shared states in the same order.
    static GNList* getSharedStates();
    // The shared state whose title equals the given one ("" or null for the
    // untitled state), or null when no shared state has that title.
    static GNBetaChecklistState* sharedStateWithTitle(GNString* title);

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    bool _needsBugReport = false;
};
