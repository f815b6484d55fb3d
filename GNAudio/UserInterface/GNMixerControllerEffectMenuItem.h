#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNMenuItem.h"

class GNAudioPlugInDescription;

// An item of the mixer window's plug-in menus: it carries the plug-in it
// offers (retained) and is titled by it; the empty first item of a menu
// carries none and empties the slot. User-interface thread only.
class GNMixerControllerEffectMenuItem : public GNMenuItem {
    GN_DECLARE_CLASS(GNMixerControllerEffectMenuItem)
public:
    void setPlugInDescription(GNAudioPlugInDescription* description);
    GNAudioPlugInDescription* getPlugInDescription() const { return _description; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNAudioPlugInDescription> _description;
};
