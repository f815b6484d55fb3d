#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVPreferences.h"
#include "Common/UserInterface/SVAppearance.h"
#include "Common/UserInterface/SVAppearanceBlue.h"
#include "Common/UserInterface/SVAppearanceX.h"
#include "Common/UserInterface/SVDazuHorizRulerView.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVEditorHorizRulerView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVEditorVertiRulerView.h"
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <cstdlib>

GN_DEFINE_CLASS(SVSonavireApplication, GNApplication) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// What the engine's notification handler answers, from any sender.
constexpr const char* kObservedNames[] = { "GNApplicationFinishedLaunchingNotification",
    "ArrangementClickStateDidChangeNotification", "GNAudioTimeManagerDidStopPlayingNotification",
    "CurrentMelodySelectionDidChangeNotification", "SVChangesMadeByRemoteControlNotification",
    "ArrangementPlayTempoDidChangeNotification", "ArrangementTimeScaleDidTempChangeNotification",
    "ArrangementTimeScaleDidChangeNotification", "GNApplicationWillTerminateNotification",
    "GNAudioDeviceBufferUnderrunNotification", "SVTimeMakerDidChangeNotification",
    "GNMidiPortDefaultConfigurationChangedNotification" };

constexpr const char* kDeviceNotificationNames[] = { "GNAudioDeviceProcessingExceptionNotification",
    "GNDefaultAudioDeviceDidChangeNotification", "GNBridgeAudioDeviceVersionConflictNotification",
    "GNReWire2AudioDeviceVersionConflictNotification", "GNBridgeAudioDeviceNeedTrackNamesNotification" };

// The version this program is; a newer one used last is announced.
constexpr const char* kVersion = "1.5";

} // namespace

GNFileType* SVSonavireApplication::getArrangementFileType()
{
    static GNFileType* type
        = GNFileType::createPermanentType("Sonavire Arrangement", "com.quintara.sonavire.arrangement", { "sar" }, { "SNAR" });
    return type;
}

GNDictionary* SVSonavireApplication::getDefaultLocale()
{
    // The tone-scale code names notes from the current locale's list; a
    // language without one would show no note names at all.
    GNDictionary* locale = GNApplication::getDefaultLocale();
    locale->setObjectForKey(SVCreateDefaultToneTitles(), GNString::createStaticWithConstCString("ToneTitles"));
    return locale;
}

void SVSonavireApplication::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_observesTimeManager) {
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        if (manager && manager->getDelegate() == static_cast<GNAudioTimeManagerDelegate*>(this))
            manager->setDelegate(nullptr);
        _observesTimeManager = false;
    }
    if (_midiQueue)
        _midiQueue->removeAllConnections();
    _midiQueue.reset();
    GNApplication::releaseObjects();
}

void SVSonavireApplication::reportLaunching(GNString* message, float progress)
{
    GNDictionary* info = GNDictionary::create();
    if (message)
        info->setObjectForKey(message, str("message"));
    if (message && progress >= 0.0f)
        info->setObjectForKey(GNNumber::createWithFloat(progress), str("progress"));
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"), this, info,
        GNPostNow, 0);
}

void SVSonavireApplication::createPreferences()
{
    SVPreferences::setSharedPreferencesIfNone(SVPreferences::create());
    SVPreferences::getSharedPreferences()->registerDefaults();
}

void SVSonavireApplication::connectTimeManager()
{
    if (GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager()) {
        manager->setDelegate(this);
        _observesTimeManager = true;
    }
}

void SVSonavireApplication::checkHardware()
{
    GNAudioDevice::setDetectsReWireHost(true);
    GNAudioDevice::setDetectsBridgeHost(true);
    reportLaunching(GNGetLocalizedString("Checking Hardware", "Application"), 0.1f);
    GNAudioDevice::registerAudioClasses();
}

void SVSonavireApplication::registerShortcutGroups()
{
    SVPreferences::getSharedPreferences()->registerShortcutGroups();
}

void SVSonavireApplication::setupMidi()
{
    reportLaunching(str("Setting up MIDI"), 0.7f);
    GN_DURING
        GNMidiPort::getSourcePorts();
        GNMidiPort::getDestinationPorts();
    GN_HANDLER
        GNString* reason = localException->getReason();
        GNLog("%s", GNString::createWithFormatString(GNGetLocalizedString("Midi disabled: %@", "Application"),
                        reason ? reason : str(""))
                        ->getUTF8String()
                        .c_str());
    GN_ENDHANDLER
}

void SVSonavireApplication::setupAudioHardware()
{
    reportLaunching(str("Setting up Audio Hardware"), 0.85f);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kDeviceNotificationNames)
        center->addObserver(this, str(name), nullptr);
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager())
        manager->setDevice(device);
    if (!device)
        return;
    if (!device->isDriverLoaded())
        device->loadDriver();
    if (!device->isRunning())
        device->run();
    // FIXME: the recording folder of bridge and plug-in pipe clients
    // (SVPreferences::askForDefaultRecordingDirectory) and the sync settings
    // (SVSonavireApplication::applySyncSettings) join with the transport.
}

void SVSonavireApplication::registerAppearances()
{
    // The styles find their classes by name: each class is declared first.
    SVAppearance::classDescription();
    SVAppearanceBlue::classDescription();
    SVAppearanceX::classDescription();
    SVAppearance::registerStyle(str("SVAppearance"), str("Gray"));
    SVAppearance::registerStyle(str("SVAppearanceBlue"), str("Blue"));
    SVAppearance::registerStyle(str("SVAppearanceX"), str("Custom"));
}

void SVSonavireApplication::registerClasses()
{
    GNApplication::registerClasses();
    SVSoundFileOverView::classDescription();
    SVDazuView::classDescription();
    SVEditorView::classDescription();
    SVDazuRulerView::classDescription();
    SVDazuHorizRulerView::classDescription();
    SVEditorHorizRulerView::classDescription();
    SVEditorVertiRulerView::classDescription();
}

void SVSonavireApplication::registerPreferencePanes()
{
    SVPreferences::getSharedPreferences()->buildPreferencePanel();
}

void SVSonavireApplication::registerRepresentationTypes()
{
    RKRepresentationTypes* types = RKRepresentationTypes::getSharedInstance();
    for (int32_t number = 1; number <= 23; ++number)
        types->registerType(number);
    for (int32_t number : { 25, 24, 26, 27 })
        types->registerType(number);
}

void SVSonavireApplication::addObservers()
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kObservedNames)
        center->addObserver(this, str(name), nullptr);
}

void SVSonavireApplication::createMidiQueue()
{
    if (_midiQueue)
        _midiQueue->removeAllConnections();
    _midiQueue = GNMidiQueue::allocAndInit();
    _midiQueue->setPostsNotifications(true);
    GNList* inputs = GNMidiPort::getDefaultSourcePorts();
    for (int32_t i = 0; inputs && i < inputs->getCount(); ++i)
        GNMidiConnect(static_cast<GNMidiComponent*>(inputs->getObjectAtIndex(i)), _midiQueue.get());
}

void SVSonavireApplication::checkLastVersion()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    GNString* key = str("SVApplicationVersion");
    auto* last = dynamic_cast<GNString*>(preferences->getObjectForKey(key));
    if (last && std::strtod(last->getUTF8String().c_str(), nullptr) > std::strtod(kVersion, nullptr)) {
        GNString* title = GNString::createWithFormat("%@ %s", getTitle(), kVersion);
        GNString* message = GNString::createWithFormatString(
            GNGetLocalizedString(
                "Last time you have used %@ %@. It is recommended to quit this application and to use the newer version.",
                "Application"),
            getTitle(), last);
        const int32_t answer = runAlertPanel(title, message, GNGetLocalizedString("Quit", "Application"),
            GNGetLocalizedString("Continue anyway", "Application"), nullptr);
        if (answer == 0) {
            preferences->setObjectForKey(GNNumber::createWithBool(false), str("applicationCrashed"));
            preferences->writeToStore();
            terminate();
            return;
        }
    }
    preferences->setObjectForKeyIfChanged(str(kVersion), key);
}

void SVSonavireApplication::showInitialOnlineHelp()
{
    // FIXME: the initial help page opens in an SVOnlineHelp window once the
    // online help exists.
}

void SVSonavireApplication::startUp()
{
    showInfoPanel();
}

void SVSonavireApplication::setupTransport()
{
    reportLaunching(GNGetLocalizedString("Setup Transport", "Application"), -1.0f);
    // FIXME: the shared transport bar (SVTransportBarController) is made here
    // once it exists.
}

void SVSonavireApplication::loadAudioPlugins()
{
    reportLaunching(GNGetLocalizedString("Loading Audio Plugins", "Application"), 0.2f);
}

void SVSonavireApplication::createDefaultMixer()
{
    reportLaunching(GNGetLocalizedString("Loading Audio Mixer", "Application"), 0.5f);
}

void SVSonavireApplication::runSetupAssistant()
{
    // FIXME: without a host application to serve, the set-up assistant
    // (SVSetupAssistant) runs here once it exists.
}

void SVSonavireApplication::createMainMenu()
{
    // FIXME: the editor's main menu (File, Edit, View, MIDI, Window, "?")
    // joins with the editor application.
}

void SVSonavireApplication::setCurrentMixer(GNAudioMixer*) { }

void SVSonavireApplication::setCurrentController(GNWindowController* controller)
{
    _currentController = controller;
}

bool SVSonavireApplication::askOpenNewerDefinition(GNFilePath*)
{
    return false;
}
