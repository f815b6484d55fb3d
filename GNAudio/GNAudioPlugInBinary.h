#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNString;

// One plug-in file: for a VST binary the path of its library, for a built-in
// processor the name of its class. What stands here is what the audio
// processors ask of it; the plug-in registry completes it.
class GNAudioPlugInBinary : public GNObject {
    GN_DECLARE_CLASS(GNAudioPlugInBinary)
public:
    // Autoreleased.
    static GNAudioPlugInBinary* createWithKind(int32_t kind, GNString* identifier, GNString* title,
        GNString* version);

    int32_t getKind() const { return _kind; }
    GNString* getIdentifier() { return _identifier; }
    GNString* getTitle() { return _title; }
    GNString* getVersion() { return _version; }

protected:
    void releaseObjects() override;

private:
    int32_t _kind = 0;
    GNRef<GNString> _identifier;
    GNRef<GNString> _title;
    GNRef<GNString> _version;
};
