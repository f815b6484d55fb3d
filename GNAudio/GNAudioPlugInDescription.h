#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAudioPlugInBinary;
class GNAudioProcessor;
class GNList;
class GNString;

// One plug-in the system knows: its binary, identifier, kind (0 VST,
// 3 built in) and validation state (0 invalid, 1 not installed, 2 not
// available, 3 OK). What stands here is what the audio processors ask of the
// plug-in registry: finding a description by identifier and creating its
// processor; scanning, menus and preferences complete it. User-interface
// thread.
class GNAudioPlugInDescription : public GNObject {
    GN_DECLARE_CLASS(GNAudioPlugInDescription)
public:
    enum : int32_t {
        KindVST = 0,
        KindInternal = 3,
        StateInvalid = 0,
        StateOK = 3,
    };

    // Every known description.
    // FIXME: loaded from the preference "GNAudioKnownPlugIns2" and brought up
    // to date by a scan of the plug-in folders once those exist; empty until then.
    static GNList* getKnownPlugIns();
    // Among the known descriptions with that identifier, the last one in
    // state 0 or 3, else the last one; null when none.
    static GNAudioPlugInDescription* findDescriptionWithIdentifier(GNString* identifier);

    GNAudioPlugInBinary* getBinary() { return _binary; }
    GNString* getIdentifier() { return _identifier; }
    GNString* getTitle() { return _title; }
    int32_t getKind() const { return _kind; }
    int32_t getType() const { return _type; }
    int32_t getValidationState() const { return _validationState; }
    bool isEnabled() const { return _isEnabled; }

    // Autoreleased, recording this description; null unless the state is 0
    // or 3, and for kinds other than a built-in processor whose class is
    // registered.
    GNAudioProcessor* createProcessor();

    // Equal identifiers make equal descriptions.
    bool isEqual(GNObject* other) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNAudioPlugInBinary> _binary;
    bool _isEnabled = false;
    GNRef<GNString> _title;
    GNRef<GNString> _identifier;
    GNRef<GNString> _manufacturer;
    int32_t _kind = 0;
    int32_t _type = 0;
    int32_t _validationState = StateInvalid;
};
