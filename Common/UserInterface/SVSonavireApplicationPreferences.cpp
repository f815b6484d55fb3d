// The editor's rows of the shared preferences panel. The engine's
// preferences object (Common/Model) stores the defaults, forces the
// developer switches and reacts to changes; the rows and the panes are
// controls, so they are built here, on the user-interface side, right after
// it.
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVGlobalEffectsController.h"
#include "Common/UserInterface/SVDetectParametersPrefCtrl.h"
#include "Common/UserInterface/SVOnlineHelp.h"
#include "Common/UserInterface/SVTransportBarController.h"

#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/UserInterface/SVAppearance.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNAudio/UserInterface/GNAudioClientDevicePrefCtrl.h"
#include "GNAudio/UserInterface/GNAudioDevicePrefCtrl.h"
#include "GNAudio/UserInterface/GNAudioPlugInPrefCtrl.h"
#include "GNAudio/UserInterface/GNMidiDevicesPrefCtrl.h"
#include "GNAudio/UserInterface/GNMidiPortPrefCtrl.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBoolPrefCtrl.h"
#include "GNUserInterface/GNColorPrefCtrl.h"
#include "GNUserInterface/GNFilePathPrefCtrl.h"
#include "GNUserInterface/GNFloatPrefCtrl.h"
#include "GNUserInterface/GNPopUpPrefCtrl.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"

#include <initializer_list>
#include <string_view>
#include <tuple>

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* group(const char* title)
{
    return GNGetLocalizedString(title, "Preferences");
}

// The row titled (table "Preferences") and bound to the key, added to the
// group.
template <typename Row>
Row* addRow(GNPreferencesPanel* panel, const char* groupTitle, Row* row, const char* title, const char* key)
{
    row->setTitle(GNGetLocalizedString(title, "Preferences"));
    row->setKey(str(key));
    panel->addControllerToGroup(group(groupTitle), row);
    return row;
}

GNNumberFormatter* numberFormatter(int32_t precision, const char* unit)
{
    GNNumberFormatter* formatter = GNNumberFormatter::create();
    formatter->setPrecision(precision);
    if (unit)
        formatter->setUnit(GNGetLocalizedString(unit, "Preferences"));
    return formatter;
}

// The values are floats, as the preferences' defaults are stored: a
// double 0.8 equals no stored float 0.8, and a row that finds no value
// equal to the stored one stores its first when its page shows.
GNPopUpPrefCtrl* numberPopUp(std::initializer_list<float> values, int32_t precision, const char* unit)
{
    GNPopUpPrefCtrl* row = GNPopUpPrefCtrl::create();
    GNList* list = GNList::create();
    for (float value : values)
        list->addObject(GNNumber::createWithFloat(value));
    row->setValues(list);
    row->setFormatter(numberFormatter(precision, unit));
    return row;
}

// Whole-number values shown by their titles (table "Preferences").
GNPopUpPrefCtrl* titledPopUp(std::initializer_list<std::pair<int32_t, const char*>> entries)
{
    GNPopUpPrefCtrl* row = GNPopUpPrefCtrl::create();
    GNList* values = GNList::create();
    GNList* titles = GNList::create();
    for (const auto& [value, title] : entries) {
        values->addObject(GNNumber::createWithInt(value));
        titles->addObject(GNGetLocalizedString(title, "Preferences"));
    }
    row->setValues(values);
    row->setTitles(titles);
    return row;
}

GNPopUpPrefCtrl* textPopUp(GNList* texts)
{
    GNPopUpPrefCtrl* row = GNPopUpPrefCtrl::create();
    row->setValues(texts);
    return row;
}

GNPopUpPrefCtrl* gSampleFormatRow = nullptr;  // the panel owns it

void addSwitches(GNPreferencesPanel* panel, const char* groupTitle,
    std::initializer_list<std::pair<const char*, const char*>> rows)
{
    for (const auto& [title, key] : rows)
        addRow(panel, groupTitle, GNBoolPrefCtrl::create(), title, key);
}

// The host's latency, 0 to 2000 ms, shown with its slider and its text.
void addHostLatencyRow(GNPreferencesPanel* panel, const char* groupTitle)
{
    GNFloatPrefCtrl* row = GNFloatPrefCtrl::create();
    GNNumberFormatter* formatter = numberFormatter(0, "ms");
    formatter->setMinValue(0);
    formatter->setMaxValue(2000);
    row->setFormatter(formatter);
    row->setHasTextField(true);
    addRow(panel, groupTitle, row, "Host latency:", "SVHostLatencyOption");
    SVPreferences::getSharedPreferences()->applyHostLatency();
}

// The groups a ReWire 2 or a bridge client shows before "Hardware": what
// its host leaves to the program.
void addClientDeviceGroups(GNPreferencesPanel* panel, GNAudioDevice* device)
{
    const char* groupTitle = dynamic_cast<GNReWire2AudioDevice*>(device) ? "ReWire"
        : dynamic_cast<GNBridgeAudioDevice*>(device)                    ? "Bridge"
                                                                         : nullptr;
    if (!groupTitle)
        return;
    addRow(panel, groupTitle, GNBoolPrefCtrl::create(), "Fast Playback Start (loads audio file into RAM)",
        "SVEnableToStartPlaybackInRenderThread");
    SVPreferences::getSharedPreferences()->applyHardwarePreferences();
    if (std::string_view(groupTitle) == "ReWire") {
        addRow(panel, groupTitle, GNBoolPrefCtrl::create(), "Opening files takes tempo from ReWire host.",
            "SVOpeningFilesTakesTempoFromReWireHost");
    } else {
        addRow(panel, groupTitle, GNBoolPrefCtrl::create(), "Use hardware when playing back asynchronously.",
            "SVAutoswitchHardwareDeviceEnabled");
        GNPreferences* preferences = GNPreferences::getSharedPreferences();
        if (preferences && preferences->getBoolForKey(str("SVAutoswitchHardwareDeviceEnabled")))
            GNBridgeAudioDevice::setLocalPlayback(true);
    }
    addHostLatencyRow(panel, groupTitle);
}

// The default MIDI input or output from its preference: none for "None",
// every port for "All" (either in any loaded language), else the port of
// that name; nothing changes while the preference is missing.
void applyDefaultMidiPorts(bool sources)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNObject* choice = preferences ? preferences->getObjectForKey(str(sources ? "SVDefaultMidiIn" : "SVDefaultMidiOut"))
                                   : nullptr;
    if (!choice)
        return;
    GNList* ports
        = GNMidiPortPrefCtrl::isNoneChoice(choice) ? nullptr : GNMidiPortPrefCtrl::getPortsForChoice(choice, sources);
    if (sources)
        GNMidiPort::setDefaultSourcePorts(ports);
    else
        GNMidiPort::setDefaultDestinationPorts(ports);
}

// Nothing stored reads as "None"; stored at every start, so that the port
// rows of a fresh store show what is stored rather than store their first
// value when their page shows.
void storeMidiPortDefaults()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    for (const char* key :
        { "SVDefaultMidiIn", "SVDefaultMidiOut", "SVMTCMaster", "SVMTCSlave", "SVMidiClockMaster", "SVMidiClockSlave" })
        if (!preferences->getObjectForKey(str(key)))
            preferences->setObjectForKey(GNGetLocalizedString("None", "MidiPreferences"), str(key));
}

void addMidiPreferenceRows(GNPreferencesPanel* panel)
{
    applyDefaultMidiPorts(true);
    applyDefaultMidiPorts(false);
    for (const auto& [title, key, sources] :
        { std::tuple { "Default Input:", "SVDefaultMidiIn", true }, { "Default Output:", "SVDefaultMidiOut", false },
            { "MIDI Time Code In:", "SVMTCMaster", true }, { "MIDI Time Code Out:", "SVMTCSlave", false },
            { "MIDI Clock In:", "SVMidiClockMaster", true }, { "MIDI Clock Out:", "SVMidiClockSlave", false } }) {
        GNMidiPortPrefCtrl* row = addRow(panel, "MIDI Ports", GNMidiPortPrefCtrl::create(), title, key);
        if (sources)
            row->setupForSourcePorts();
        else
            row->setupForDestinationPorts();
    }
    // The application loaded the devices at start-up (installMidiDevices);
    // the pane offers the kinds whose classes this program holds.
    GNMidiDevicesPrefCtrl* devices = GNMidiDevicesPrefCtrl::create();
    for (const auto& [className, title] : SVSonavireApplication::getRemoteControlDeviceClasses())
        if (GNClassRegistrar::find(className))
            devices->addDeviceClass(str(className), GNGetLocalizedString(title, "Preferences"));
    panel->addControllerToGroup(group("MIDI Remote Control"), devices);
}

} // namespace

void SVSonavireApplication::registerPreferencePanes()
{
    SVPreferences::getSharedPreferences()->buildPreferencePanel();
    storeMidiPortDefaults();
    addPreferenceRows();
}

std::vector<std::pair<const char*, const char*>>& SVSonavireApplication::getRemoteControlDeviceClasses()
{
    static std::vector<std::pair<const char*, const char*>> classes { { "GNMidiControllerDevice", "Generic Controller" },
        { "SVRemoteMixerMackie", "Mackie Control" }, { "SVRemoteMixerLogic", "Logic Control" },
        { "SVRemoteMixerSAC", "Radikal SAC Control" } };
    return classes;
}

void SVSonavireApplication::addPreferenceRows()
{
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    // The panel lives for the process; an application made again in the
    // same process (tests make several) finds the rows there.
    if (panel->getControllersOfGroup(group("Hardware")))
        return;
    // The device the start-up chose: asking for the default one here would
    // choose one, with its alerts, before the panel is even shown.
    addPreferenceRowsToPanel(panel, GNAudioDevice::getCurrentDevice());
    // The offered resolutions follow the file format.
    GNNotificationCenter::getDefaultCenter()->addObserver(this, GNPreferences::getDidChangeNotificationName(), nullptr);
}

void SVSonavireApplication::addPreferenceRowsToPanel(GNPreferencesPanel* panel, GNAudioDevice* device)
{
    panel->setLabelWidth(170);
    panel->setWidth(450);

    // The device row: the client device pane for a VST pipe or ReWire
    // client (on Linux only the test backends' fake hosts make one), none
    // for a ReWire 2 or bridge client, else the audio device pane.
    if (dynamic_cast<GNVstPipeAudioDevice*>(device) || dynamic_cast<GNReWireAudioDevice*>(device))
        panel->addControllerToGroup(group("Hardware"), GNAudioClientDevicePrefCtrl::create());
    else if (!dynamic_cast<GNReWire2AudioDevice*>(device) && !dynamic_cast<GNBridgeAudioDevice*>(device))
        panel->addControllerToGroup(group("Hardware"), GNAudioDevicePrefCtrl::create());
    addClientDeviceGroups(panel, device);
    addRow(panel, "Hardware", numberPopUp({ 2.5f, 5, 10, 15, 20 }, 0, "sec"), "File Cache:", "SVAudioCacheDuration");
    SVPreferences::getSharedPreferences()->applyCacheDuration();

    GNList* formats = GNList::create();
    GNList* writable = GNSoundFile::getWritableFileFormats();
    for (int32_t i = 0; writable && i < writable->getCount(); ++i)
        formats->addObject(GNSoundFile::getFileFormatName(
            static_cast<GNSoundFileFormat>(static_cast<GNNumber*>(writable->getObjectAtIndex(i))->getIntValue())));
    addRow(panel, "Recording", textPopUp(formats), "File Format:", "GNAudioMixerDefaultSoundFileFormat");
    GNPopUpPrefCtrl* resolution = addRow(panel, "Recording", GNPopUpPrefCtrl::create(), "Resolution:",
        "GNAudioMixerDefaultSoundFileSampleFormat");
    // Only the shared panel's row follows the file format: it lives for the
    // process.
    if (panel == GNPreferencesPanel::getSharedPreferencesPanel())
        gSampleFormatRow = resolution;
    updateSampleFormats();
    GNFilePathPrefCtrl* folder = GNFilePathPrefCtrl::create();
    folder->setFileTypes(nullptr);
    folder->setResettable(false);
    folder->setUsesSavePanel(false);
    addRow(panel, "Recording", folder, "Audio Folder for unsaved Arrangements:", "SVDefaultRecordingDirectory");

    GNList* styles = SVAppearance::getStyleNames();
    addRow(panel, "Appearance", textPopUp(styles ? styles : GNList::create()), "Style:", "SVAppearanceStyle");
    addRow(panel, "Appearance", GNColorPrefCtrl::create(), "Background:", "SVBackgroundColor");
    addRow(panel, "Appearance", GNColorPrefCtrl::create(), "Note:", "SVNoteColor");
    addRow(panel, "Appearance", GNColorPrefCtrl::create(), "Note Border:", "SVNoteBorderColor");
    addRow(panel, "Appearance", numberPopUp({ 0.25f, 0.5f, 1, 1.5f, 2, 2.5f }, 1, nullptr), "Brightness:",
        "SVNoteBrightness");
    addRow(panel, "Appearance", numberPopUp({ 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1 }, 1, nullptr), "Unselected:",
        "SVUnselectedNoteLightness");
    addRow(panel, "Appearance", titledPopUp({ { 0, "Smooth" }, { 1, "Page per Page" } }), "Autoscrolling:",
        "SVFollowModeNumber");
    addRow(panel, "Appearance",
        textPopUp(GNList::createWithObjects(GNGetLocalizedString("C3", "Preferences"),
            GNGetLocalizedString("C4", "Preferences"), GNGetLocalizedString("C5", "Preferences"))),
        "Mid C (262) Name:", "SVMidiOctaveToNamedOctaveDifference");
    addRow(panel, "Appearance", titledPopUp({ { 0, "123" }, { 1, "123.4" }, { 2, "123.45" }, { 3, "123.456" } }),
        "Tempo Display Format:", "SVTempoFieldPrecision");
    addSwitches(panel, "Appearance",
        { { "Show Tool Tips", "SVEnableToolTips" },
            { "Show Slider Values while Editing", "SVEnableRealtimeToolTips" } });

    GNPopUpPrefCtrl* master = GNPopUpPrefCtrl::create();
    GNDecibelFormatter* decibels = GNDecibelFormatter::create();
    decibels->setPrecision(0);
    GNList* gains = GNList::createWithObjects(GNNumber::createWithFloat(1.0f));
    for (const char* text : { "-6 db", "-12 db" })
        gains->addObject(GNNumber::createWithFloat(decibels->getFloatValueForString(str(text))));
    master->setValues(gains);
    master->setFormatter(decibels);
    addRow(panel, "New Arrangements", master, "Master Fader Default:", "GNAudioMixerDefaultMasterGain");
    addRow(panel, "New Arrangements", titledPopUp({ { 0, "Bars & Beats" }, { 1, "Seconds" }, { 2, "SMPTE" } }),
        "Time Background:", "NewArrangementBackgroundShowsBarsAndBeats");
    addSwitches(panel, "New Arrangements",
        { { "Beat Snap active", "NewArrangementBeatSnapActive" },
            { "Pitch Snap active", "NewArrangementPitchSnapActive" }, { "Cycle active", "NewArrangementCycleActive" },
            { "First Recording determines Tempo", "NewArrangementFirstRecordingDeterminesTempo" } });

    panel->addControllerToGroup(group("Plug Ins"), GNAudioPlugInPrefCtrl::create());
    panel->setGroupIsHeightSizable(group("Plug Ins"), true);
    addMidiPreferenceRows(panel);
    panel->addControllerToGroup(group("Detection"), SVDetectParametersPrefCtrl::create());
    panel->setGroupIsHeightSizable(group("Detection"), true);
    panel->addControllerToGroup(group("Short Cuts"), GNShortCutPrefCtrl::create());
    panel->setGroupIsHeightSizable(group("Short Cuts"), true);

    addRow(panel, "Other", textPopUp(GNLocale::getLanguageNames()), "Language:", "GNPreferredLocaleLanguage");
    addRow(panel, "Other", numberPopUp({ 1, 10, 25, 50, 100, 500 }, 0, "Levels"), "Undo:", "SVMaximumUndoLevels");
    // The Pro Tools spotting row stays out: there is no Pro Tools here.
    addSwitches(panel, "Other",
        { { "Monitor Note Pitch on Editing", "SVShouldPlayNotesOnPitchChanges" },
            { "Always use maximum processing quality", "SVAlwaysUseBestQuality" },
            { "Process Stereo Channels Separately", "SVProcessStereoChannelsSeparately" },
            { "Consider Original Scale Notes on Scale Snap", "SVConsiderOriginalScaleNotesOnScaleSnap" },
            { "Make Group on Trill or Slide Separation", "SVShouldMakeGroupOnTrillOrSlideSeparation" },
            { "Double Click in Melody Manager opens File in SVD Editor",
                "SVOpenDefineEditorOnDoubleClickInMelodyManager" },
            { "Update SVDs on Saving Arrangement", "SVUpdateSVDsToLatestFormat" },
            { "Auto-Update SVDs in Melody Manager", "SVUpdateSVDsInMelodyManager" } });

    // Last, so that the panel offers it only once "expert" is typed: the log
    // file (read at the next start, hence the restart notice) and the
    // Scripting menu (shown or removed at once).
    addSwitches(panel, "Expert",
        { { "Write Log File", "GNLoggingEnabled" }, { "Enable Scripting", "GNScriptingEnabled" } });
}

void SVSonavireApplication::updateSampleFormats()
{
    GNList* formats = GNSoundFile::getSampleFormatsForFileFormat(
        static_cast<GNSoundFileFormat>(GNAudioMixer::getDefaultSoundFileFormat()));
    if (!formats)
        formats = GNList::create();
    for (int32_t i = formats->getCount() - 1; i >= 0; --i) {
        const auto format = static_cast<GNAudioSampleFormat>(
            static_cast<GNNumber*>(formats->getObjectAtIndex(i))->getIntValue());
        if (GNAudioGetSampleFormatBitsPerSample(format) > getMaximumBitsPerSample())
            formats->removeObjectAtIndex(i);
    }
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* key = str("GNAudioMixerDefaultSoundFileSampleFormat");
    auto* stored = preferences ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(key)) : nullptr;
    if (preferences && formats->getCount() > 0
        && !(stored && formats->containsObject(GNNumber::createWithInt(stored->getIntValue())))) {
        // A stored code outside the offered ones gives way to the last of
        // them. Nothing stored, or no number, and the row would store its
        // first value as soon as its page shows: it stores what the mixer
        // records with instead, while that is offered.
        GNNumber* current = GNNumber::createWithInt(GNAudioMixer::getDefaultSoundFileSampleFormat());
        preferences->setObjectForKey(!stored && formats->containsObject(current) ? current : formats->getLastObject(),
            key);
    }
    if (gSampleFormatRow) {
        // The titles first: a row whose page shows makes its items as the
        // values are set.
        GNList* titles = GNList::create();
        for (int32_t i = 0; i < formats->getCount(); ++i)
            titles->addObject(GNAudioGetSampleFormatName(static_cast<GNAudioSampleFormat>(
                static_cast<GNNumber*>(formats->getObjectAtIndex(i))->getIntValue())));
        gSampleFormatRow->setTitles(titles);
        gSampleFormatRow->setValues(formats);
    }
}

void SVSonavireApplication::handleNotification(GNNotification* notification)
{
    // The play-offsets window's and the transport bar's visibility for the
    // next start.
    if (notification->getName()->isEqualToCString("GNApplicationWillTerminateNotification")) {
        if (GNPreferences* preferences = GNPreferences::getSharedPreferences()) {
            preferences->setObjectForKey(GNNumber::createWithBool(
                                             SVGlobalEffectsController::getSharedInstance()->isPanelVisible()),
                str("SVGlobalEffectsIsVisible"));
            if (SVTransportBarController* bar = SVTransportBarController::getSharedInstanceIfAny())
                preferences->setObjectForKey(GNNumber::createWithBool(bar->isBarVisible()), str("SVTransportIsVisible"));
            // The help comes back at the next start only when it was left open.
            if (hasOnlineHelp()) {
                SVOnlineHelp* help = SVOnlineHelp::getSharedInstanceIfAny();
                preferences->setObjectForKey(GNNumber::createWithBool(help && help->isWindowVisible()),
                    str("SVShowInitialOnlineHelp"));
            }
        }
        // The catalogue is otherwise saved once a second: a bank registered
        // just before quitting would be lost.
        SVSoundbank::saveCatalogueIfChanged();
    }
    if (handleTransportNotification(notification))
        return;
    if (notification->getName()->isEqual(GNPreferences::getDidChangeNotificationName())) {
        GNDictionary* info = notification->getUserInfo();
        auto* key = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("key"))) : nullptr;
        if (key && key->isEqualToCString("GNAudioMixerDefaultSoundFileFormat"))
            updateSampleFormats();
        else if (key && key->isEqualToCString("SVDefaultMidiIn"))
            applyDefaultMidiPorts(true);
        else if (key && key->isEqualToCString("SVDefaultMidiOut"))
            applyDefaultMidiPorts(false);
    }
    GNApplication::handleNotification(notification);
}
