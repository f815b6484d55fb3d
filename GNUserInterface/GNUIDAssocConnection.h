#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNUIDObjectConnection.h"

class GNAssociation;

// The wire of an association in an interface definition: the object is the
// display group, the target the control the association drives. Loading
// establishes the association; breaking unbinds it from its groups.
// User-interface thread only.
class GNUIDAssocConnection : public GNUIDObjectConnection {
    GN_DECLARE_CLASS(GNUIDAssocConnection)
public:
    GNUIDAssocConnection();
    ~GNUIDAssocConnection() override;

    // Retains all three; both flags become true.
    void setAssociation(GNAssociation* association, GNObject* object, GNObject* target);
    GNAssociation* getAssociation();
    void establishConnection() override;
    void breakConnection() override;

    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNAssociation> _association;
};
