#include "Orvo/OVStandAloneApplication.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVProcessorController.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNUserInterface/GNWindow.h"

#include "Common/Model/SVNumericRoutines.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplicationMain.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNSlider.h"
#include "Platform/PlatformDisplay.h"

#include <cstdlib>

GN_DEFINE_CLASS(OVStandAloneApplication, OVApplication)
{
    declaration.toOneRelationship("_instrument", &OVStandAloneApplication::_instrument, "OVInstrument")
        .toOneRelationship("_midiEventMapper", &OVStandAloneApplication::_midiEventMapper, "GNMidiAudioEventMapper");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

constexpr GNAudioChannelFormat kStereo = 2;
constexpr GNAudioChannelFormat kNoChannels = 0;

} // namespace

void OVStandAloneApplication::releaseObjects()
{
    takeDownAudio();
    _instrument.reset();
    _midiEventMapper.reset();
    OVApplication::releaseObjects();
}

void OVStandAloneApplication::applicationWillFinishLaunching()
{
    // Fine dragging with Control, reset to the default by a click with Shift.
    GNSlider::setFineTuningModifierFlags(2);
    GNSlider::setResetModifierFlags(4);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, str("GNAudioDevicePrefCtrlWillChangeDefaultDevice"), nullptr);
    center->addObserver(this, str("GNAudioDevicePrefCtrlDidChangeDefaultDevice"), nullptr);
    // The termination takes the audio down before anything is released.
    center->addObserver(this, str("GNApplicationWillTerminateNotification"), nullptr);
    OVApplication::applicationWillFinishLaunching();
    if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
        pool->reserveCapacity(65536);
    SVBuildWindowTables();
    createPreferences();
    connectTimeManager();
    checkHardware();
    registerShortcutGroups();
    runStepsFromMidiOn();
    showInitialOnlineHelp();
    // A report without a message ends the progress display.
    reportLaunching(nullptr, -1.0f);
    setUpAudioCache();
    setUpAppearance();
    // The main window: the instrument's processor panel, whose controller
    // applies the stored skin colour as it builds its view. Closing it ends
    // the program.
    if (_instrument) {
        GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(_instrument);
        if (GNWindow* window = panel->getWindow())
            GNNotificationCenter::getDefaultCenter()->addObserver(this,
                GNString::createStaticWithConstCString("GNWindowDidCloseNotification"), window);
    }
}

void OVStandAloneApplication::createMainMenu()
{
    GNMenuItem* fileItem = GNMenuItem::create();
    fileItem->setTitle(GNGetLocalizedString("File", "Application"));
    getMainMenu()->addItem(fileItem);
    GNMenu* file = GNMenu::create();
    fileItem->setSubmenu(file);
    file->addItemWithTitleAndKeyEquivalent(GNGetLocalizedString("Preferences ...", "Application"),
        str("GNOpenPreferencesPanel"), nullptr);
    file->addItemWithTitleAndKeyEquivalent(GNGetLocalizedString("Quit", "Application"), str("GNTerminateApplication"),
        str("Command-q"));
    // The engine's menu would set them from its preferences.
    setAlwaysShowsPitchCurve(false);
    setAlwaysShowsSeparations(false);
}

void OVStandAloneApplication::checkHardware()
{
    // Never a ReWire, bridge or plug-in pipe client: the default device
    // never asks whether to connect to a host application.
    GNAudioDevice::setDetectsReWireHost(false);
    GNAudioDevice::setDetectsBridgeHost(false);
    // The audio layer's timers, alerts and progress over the application's,
    // before the first sound file or device is made; the audio classes with
    // them.
    installAudioHooks();
    GNAudioDevice::registerAudioClasses();
}

void OVStandAloneApplication::setupAudioHardware()
{
    _instrument = OVInstrument::allocAndInit();
    _instrument->createVoices();
    _instrument->setOutputChannelFormat(kStereo);
    _instrument->setInputChannelFormat(kNoChannels);
    _midiEventMapper = GNMidiAudioEventMapper::allocAndInit();
    _midiEventMapper->setOutputChannelFormat(kStereo);
    _midiEventMapper->setInputChannelFormat(kStereo);
    GNAudioProcessorConnect(_instrument.get(), _midiEventMapper.get());
    _midiEventMapper->updatePorts();
    OVApplication::setupAudioHardware();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (!device)
        return;
    if (device->isRunning()) {
        _instrument->setBufferSize(device->getPreferredBufferSize());
        _instrument->setSampleRate(device->getSampleRate());
        _instrument->run();
    }
    // Linked whether the device runs or not: it plays once it does.
    GNAudioProcessorConnect(_midiEventMapper.get(), device);
}

void OVStandAloneApplication::showInfoPanel()
{
    // Before the main window opens (the engine's start-up asks too) there is
    // no panel to show it over.
    GNAudioProcessorPanel* panel = _instrument ? GNAudioProcessorPanel::getPanelForProcessor(_instrument) : nullptr;
    if (auto* controller = panel ? dynamic_cast<OVProcessorController*>(panel->getController()) : nullptr)
        controller->showInfoPanel();
}

void OVStandAloneApplication::performAction(GNAction* action)
{
    if (action && action->getName() && action->getName()->isEqualToCString("CloseInstrument")) {
        if (_instrument) {
            _instrument->disconnectFromNeighbours();
            _instrument->stop();
            _instrument.reset();
        }
        return;
    }
    OVApplication::performAction(action);
}

bool OVStandAloneApplication::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString("CloseInstrument"))
        return true;
    return OVApplication::validateAction(actionName);
}

void OVStandAloneApplication::handleNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    if (name->isEqualToCString("GNAudioDevicePrefCtrlWillChangeDefaultDevice")) {
        if (GNAudioDevice* device = GNAudioDevice::getDefaultDevice()) {
            device->stop();
            if (_midiEventMapper)
                GNAudioProcessorDisconnect(_midiEventMapper.get(), device);
        }
    } else if (name->isEqualToCString("GNAudioDevicePrefCtrlDidChangeDefaultDevice")) {
        if (GNAudioDevice* device = GNAudioDevice::getDefaultDevice()) {
            if (_midiEventMapper)
                GNAudioProcessorConnect(_midiEventMapper.get(), device);
            device->run();
        }
    } else if (name->isEqualToCString("GNWindowDidCloseNotification")) {
        // Observed for the main window only.
        terminate();
    } else if (name->isEqualToCString("GNApplicationWillTerminateNotification")) {
        takeDownAudio();
    }
    OVApplication::handleNotification(notification);
}

void OVStandAloneApplication::terminate()
{
    takeDownAudio();
    OVApplication::terminate();
}

void OVStandAloneApplication::takeDownAudio()
{
    // The device stops first, so that no buffer runs through the chain
    // while it comes apart.
    GNAudioDevice* device = GNAudioDevice::getCurrentDevice();
    if (device && device->isRunning())
        device->stop();
    if (_midiEventMapper) {
        if (GNAudioProcessor* output = _midiEventMapper->getOutputProcessor())
            GNAudioProcessorDisconnect(_midiEventMapper.get(), output);
    }
    if (_instrument) {
        _instrument->disconnectFromNeighbours();
        if (_instrument->isRunning())
            _instrument->stop();
    }
}

int OVStandAloneApplicationMain(int argc, char** argv, bool (*allocateSlot)(), void (*registerResources)())
{
    GNApplicationMainOptions options;
    options.programName = "TesselInstrument";
    options.makeApplication = []() -> GNApplication* { return OVStandAloneApplication::allocAndInit().detach(); };
    options.registerResources = registerResources;
    options.allocateSlot = allocateSlot;
    return GNApplicationMain(argc, argv, options);
}
