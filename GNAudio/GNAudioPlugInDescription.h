#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAudioPlugInBinary;
class GNAudioPlugInScanProgress;
class GNAudioProcessor;
class GNDictionary;
class GNList;
class GNString;

// One plug-in the system knows: its binary, identifier, kind, type, the
// channel formats it supports, whether the user has it switched on and how
// its validation went. The class keeps the registry: the known list (the
// preference "GNAudioKnownPlugIns2", brought up to date by a scan of the
// plug-in folders on first use), the effect and instrument lists and their
// menu trees. User-interface thread.
class GNAudioPlugInDescription : public GNObject {
    GN_DECLARE_CLASS(GNAudioPlugInDescription)
public:
    enum : int32_t {
        KindVST = 0,
        KindAudioUnit = 1,
        KindDirectX = 2,
        KindInternal = 3,
        KindRTAS = 4,
        TypeEffect = 0,
        TypeInstrument = 1,
        StateInvalid = 0,
        StateNotInstalled = 1,
        StateNotAvailable = 2,
        StateOK = 3,
    };

    // --- The registry ------------------------------------------------------------
    // The known list, sorted by title; loaded and scanned on first use.
    static GNList* getKnownPlugIns();
    // Type 0 and type 1 descriptions of the known list, cached; the end of
    // a scan forgets them and the menu trees, whatever was asked meanwhile.
    static GNList* getEffectPlugIns();
    static GNList* getInstrumentPlugIns();
    // Kind display name → manufacturer → title → description, for the kinds
    // VST, Audio Unit and Internal; switched-on descriptions only. Cached.
    static GNDictionary* getEffectMenuTree();
    static GNDictionary* getInstrumentMenuTree();
    // Among the known descriptions with that identifier, the last one in
    // state 0 or 3, else the last one; null when none.
    static GNAudioPlugInDescription* findDescriptionWithIdentifier(GNString* identifier);
    // Known descriptions of a binary of equal identifier and kind; null for none.
    static GNList* findDescriptionsForBinary(GNAudioPlugInBinary* binary);
    static GNString* getKindName(int32_t kind);
    // Kinds 0 to 3; null for the others.
    static GNString* getEnabledPreferenceKey(int32_t kind);
    // The stored preference; without one only the Internal kind is on.
    static bool isKindEnabled(int32_t kind);
    // Stores the preference; switching VST or Audio Unit off removes their
    // known descriptions.
    static void setKindEnabled(int32_t kind, bool enabled);
    // Binaries the application supplies beside the scanned folders.
    static void setAdditionalBinaries(GNList* binaries);
    // Forgets every list and loads and scans again.
    static void rebuildKnownPlugIns();
    // Tests the binaries again (the first of equal identifiers once) and
    // replaces their descriptions; a cancel keeps the old ones.
    static void rescanBinaries(GNList* binaries);
    // Messages and the progress of scans go here; the application installs it.
    static void setScanProgress(GNAudioPlugInScanProgress* progress);
    static GNAudioPlugInScanProgress* getScanProgress();
    // The store key "GNAudioKnownPlugIns2".
    static GNString* getKnownPlugInsKey();
    // Writes the known list under that key (a copy of it).
    static void storeKnownPlugIns();

    // Autoreleased: the binary's title and kind, manufacturer "Unkown",
    // state 2 (not available), switched off, no identifier.
    static GNAudioPlugInDescription* createWithBinary(GNAudioPlugInBinary* binary);

    GNAudioPlugInBinary* getBinary() { return _binary; }
    void setBinary(GNAudioPlugInBinary* binary);
    GNString* getIdentifier() { return _identifier; }
    void setIdentifier(GNString* identifier);
    GNString* getTitle() { return _title; }
    void setTitle(GNString* title);
    GNString* getManufacturer() { return _manufacturer; }
    void setManufacturer(GNString* manufacturer);
    GNString* getLog() { return _log; }
    void setLog(GNString* log);
    GNDictionary* getUserDictionary() { return _userDictionary; }
    GNList* getSupportedChannelFormats() { return _supportedChannelFormats; }
    int32_t getKind() const { return _kind; }
    void setKind(int32_t kind) { _kind = kind; }
    int32_t getType() const { return _type; }
    void setType(int32_t type) { _type = type; }
    int32_t getValidationState() const { return _validationState; }
    void setValidationState(int32_t state) { _validationState = state; }
    bool isEnabled() const { return _isEnabled; }
    // Drops the menu trees and posts "GNAudioPlugInEnabledNotification" when
    // idle; nothing when unchanged.
    void setEnabled(bool enabled);
    // Without notification or cache changes: for descriptions not yet listed.
    void setEnabledQuietly(bool enabled) { _isEnabled = enabled; }
    bool isFound() const { return _isFound; }
    void setFound(bool found) { _isFound = found; }

    void addSupportedChannelFormat(int32_t input, int32_t output);
    bool supportsChannelFormat(int32_t input, int32_t output);

    // Autoreleased, recording this description; null unless the state is 0
    // or 3, for an internal class that is not registered, for the kinds
    // without processors here and for a VST library that does not load.
    GNAudioProcessor* createProcessor();

    // Equal identifiers make equal descriptions.
    bool isEqual(GNObject* other) override;
    // "<kind> <type>: <title> (<manufacturer>)".
    GNString* getObjectDescription() override;

    // Class version 2; the binary must be set ("_binary").
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNAudioPlugInBinary> _binary;
    GNRef<GNString> _log;
    bool _isEnabled = false;
    bool _isFound = false;
    GNRef<GNList> _supportedChannelFormats;
    GNRef<GNString> _title;
    GNRef<GNString> _identifier;
    GNRef<GNString> _manufacturer;
    GNRef<GNDictionary> _userDictionary;
    int32_t _kind = 0;
    int32_t _type = 0;
    int32_t _validationState = StateInvalid;
};
