/*
 * Gives the same bytes to two test plug-ins, each through its bank, preset and parameter-state
 * loaders in turn. The plug-ins are loaded on the first call and shared by later ones, so they
 * aren't fresh for each input. Only bank and preset results reach the answer.
 */
#include "tests/fuzz/GNAudioVSTBankFuzzEntry.h"

#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"

#include <string>

namespace {

// Loaded once and kept: reloading per input would measure the loader.
GNAudioVSTPlugIn* plugIn(const char* name)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::string path = std::string(GN_TEST_PLUGIN_FOLDER) + "/" + name + ".so";
    GNAudioPlugInBinary* binary = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST,
        GNString::createWithCString(path.c_str()), GNString::createWithCString(name), nullptr);
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::createWithBinary(binary);
    description->setValidationState(GNAudioPlugInDescription::StateOK);
    GNAudioVSTPlugIn* loaded = GNAudioVSTPlugIn::loadPlugIn(description);
    // The local pool ends with this function, while the caller keeps the pointer in a static
    // array.
    if (loaded)
        loaded->retain();  // kept for the life of the process
    return loaded;
}

}  // namespace

bool GNAudioVSTBankFuzzEntry(const uint8_t* data, size_t size)
{
    // Initialised once; a plug-in that failed to load stays null and is skipped for every input.
    static GNAudioVSTPlugIn* const plugIns[] = { plugIn("TestGain"), plugIn("TestChunk") };
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // An exactly sized copy: a read past its end is a sanitizer report.
    GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(size));
    bool loaded = false;
    for (GNAudioVSTPlugIn* target : plugIns) {
        if (!target)
            continue;
        // The call stands left of the ||, so it runs even when loaded is already true.
        loaded = target->loadBankData(bytes) || loaded;
        loaded = target->loadPresetData(bytes) || loaded;
        target->setParameterState(bytes);
    }
    return loaded;
}
