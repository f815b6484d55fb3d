#include "Orvo/OVInstrument.h"

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNFileType.h"

#include <chrono>
#include <thread>

GN_DEFINE_CLASS(OVInstrument, GNPolyMidiInstrument) { }

OVInstrument::OVInstrument()
{
    for (std::atomic<bool>& held : _heldKeys)
        held.store(false, std::memory_order_relaxed);
}

void OVInstrument::installInstrumentSettings()
{
    GNFileType::registerFileType(OVProgram::getProgramFileType());
    GNFileType::registerFileType(OVKeyMapping::getKeyMappingFileType());
    SVPlaySegStruct::setPlayMargin(128.0);
    SVReadPlaySwitchesFromPreferences();
}

void OVInstrument::initObject()
{
    GNPolyMidiInstrument::initObject();
    GNOwned<OVProgram> program = OVProgram::allocAndInit();
    setProgram(program.get());
}

void OVInstrument::releaseObjects()
{
    if (_program)
        _program->setInstrument(nullptr);
    _program.reset();
    GNPolyMidiInstrument::releaseObjects();
}

void OVInstrument::setProgram(OVProgram* program)
{
    if (program == _program.get())
        return;
    if (_program)
        _program->setInstrument(nullptr);
    _program = program;
    if (program)
        program->setInstrument(this);
}

bool OVInstrument::isKeyHeld(int32_t key) const noexcept
{
    return key >= 0 && key < kKeyCount && _heldKeys[static_cast<size_t>(key)].load(std::memory_order_relaxed);
}

void OVInstrument::setKeyHeld(int32_t key, bool held) noexcept
{
    if (key >= 0 && key < kKeyCount)
        _heldKeys[static_cast<size_t>(key)].store(held, std::memory_order_relaxed);
}

bool OVInstrument::isAnyKeyHeld() const noexcept
{
    for (const std::atomic<bool>& held : _heldKeys)
        if (held.load(std::memory_order_relaxed))
            return true;
    return false;
}

bool OVInstrument::waitUntilNotRendering(double seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (isRendering()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
