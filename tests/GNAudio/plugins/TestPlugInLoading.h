#pragma once

#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/plugins/TestPlugInProbe.h"

#include <dlfcn.h>

#include <string>

// The test plug-ins built into GN_TEST_PLUGIN_FOLDER, loaded through a
// registry description as the mixer loads them (autoreleased, null when
// the library gives no plug-in), and the probe of one the host has loaded.
inline GNAudioVSTPlugIn* loadTestPlugIn(const std::string& name, const std::string& identifier)
{
    auto text = [](const std::string& value) { return GNString::createWithCString(value.c_str()); };
    const std::string path = std::string(GN_TEST_PLUGIN_FOLDER) + "/" + name + ".so";
    GNAudioPlugInBinary* binary
        = GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindVST, text(path), text(name), nullptr);
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::createWithBinary(binary);
    description->setIdentifier(text(identifier));
    description->setTitle(text(name));
    description->setValidationState(GNAudioPlugInDescription::StateOK);
    return dynamic_cast<GNAudioVSTPlugIn*>(description->createProcessor());
}

inline TestPlugInProbe* loadedTestPlugInProbe(const std::string& name)
{
    void* handle = dlopen((std::string(GN_TEST_PLUGIN_FOLDER) + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto function = reinterpret_cast<TestPlugInProbeFunction>(dlsym(handle, "testPlugInProbe"));
    dlclose(handle);
    return function ? function() : nullptr;
}
