/*
 * Runs the application side of an instrument: it installs the engine hooks, registers the classes,
 * keeps the installed soundbanks and turns phrase files into looping arrangements on a program's
 * keys. Banks are read from the preferences into _soundbanks, and publishSoundbanks registers
 * their archives with the shared SVSourceWavePool, which the phrase loader and the newer-version
 * alert later ask for a file's bank identifier. initObject has to make the lists before a bank
 * method runs, since those methods use them unchecked. Phrases go from a file or folder through
 * loadDetectedMelody onto a track of their own, then through shapePhraseArrangement, and
 * mapPhraseFilesFromKey places the results on consecutive keys. A change of colour replaces the
 * skin first and then renews what was drawn or read from the old one.
 */
#include "Orvo/OVApplication.h"

#include "Orvo/OVAgreementController.h"
#include "Orvo/OVAppearance.h"
#include "Orvo/OVInstrument.h"
#include "Orvo/OVExportMidiSettings.h"
#include "Orvo/OVEditorView.h"
#include "Orvo/OVExportMidiSheet.h"
#include "Orvo/OVInfoPanelController.h"
#include "Orvo/OVProcessorController.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVEditorHorizRulerView.h"
#include "Orvo/OVEditorVertiRulerView.h"
#include "Orvo/OVKeyboardTableView.h"
#include "Orvo/OVBrowser.h"
#include "Orvo/OVBrowserDataField.h"
#include "GNAudio/UserInterface/GNSoundFileBrowserDataField.h"
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVPreferences.h"
#include "Orvo/OVProgramComboBox.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSetupController.h"
#include "Orvo/OVSoundbank.h"
#include "Orvo/OVTabView.h"
#include "Orvo/OVVoice.h"

#include "Common/UserInterface/RKRepresentationView.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNAudio/GNSoundFile.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangementFile.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioPlugInScanProgress.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNURL.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNCharacterFormat.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNImageView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTextView.h"

#include <cmath>

GN_DEFINE_CLASS(OVApplication, SVSonavireApplication)
{
    declaration.toOneRelationship("_soundbanks", &OVApplication::_soundbanks, "GNList")
        .toOneRelationship("_pendingSoundbanks", &OVApplication::_pendingSoundbanks, "GNList")
        .attribute("_colorName", &OVApplication::_colorName, "GNString");
}

namespace {

// For string literals, whose characters last as long as the process; text in a temporary buffer
// does not belong here.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Where the publisher offers the current version.
constexpr const char* kPublisherAddress = "https://www.fernquist.example/tessel";

// The pool asks the application about a newer melody-definition file even
// in quiet mode: the instrument tells the user once and reads nothing.
void announceNewerDefinition(GNFilePath* path)
{
    // The cast gives null when there is no application or one of another class, and the notice is
    // then dropped. The returned answer is ignored, as it is false in every case.
    if (auto* application = dynamic_cast<OVApplication*>(GNApplication::getApplication()))
        application->askOpenNewerDefinition(path);
}

// Finds out by opening the archive, so a query may touch the file. Lookups by identifier go
// through here for each bank they pass.
bool isUsable(OVSoundbank* soundbank)
{
    return soundbank->openArchive() != nullptr;
}

// A soundbank that cannot be loaded is announced under the application's
// title.
void showSoundbankAlert(GNString* message, GNString* buttonTitle)
{
    GNApplication* application = GNApplication::getApplication();
    GNApplication::runAlertPanel(application ? application->getTitle() : nullptr, message, buttonTitle, nullptr,
        nullptr);
}

} // namespace

void OVApplication::installModelHooks()
{
    OVSoundbank::setAlertFunction(&showSoundbankAlert);
    // Before the catalogue is restored, as the instrument reads it.
    OVInstrument::installInstrumentSettings();
    // The engine's own hooks come last, so the alert function and the instrument settings are in
    // place when they run.
    SVSonavireApplication::installModelHooks();
}

OVApplication::OVApplication()
{
    // The instrument has neither the engine's mixer window nor its
    // transport bar.
    _usesMixerWindow = false;
    _hasTransportBar = false;
}

GNString* OVApplication::getPreferencesRegistryKey()
{
    // The same string is filed in the information dictionary under GNPreferencesRegistryPath, so
    // both ways of asking give one key.
    return str("HKEY_CURRENT_USER\\SOFTWARE\\Fernquist\\tesselinstrument\\prefs");
}

void OVApplication::initObject()
{
    // The superclass is set up first; the two lists made next start empty and stay so until
    // createPreferences or installSoundbank fills them.
    SVSonavireApplication::initObject();
    _soundbanks = GNList::create();
    _pendingSoundbanks = GNList::create();
    _infoDictionary = GNDictionary::createWithObjectsAndKeys(str("TesselInstrument"), str("GNTitleInfo"),
        str("1.5.1.2"), str("GNVersionInfo"), str("Fernquist"), str("GNVendorInfo"),
        str("Copyright Fernquist. All rights reserved."), str("GNCopyrightInfo"),
        str("com.fernquist.tesselinstrument.prefs"), str("GNPreferencesNameInfo"),
        getPreferencesRegistryKey(), str("GNPreferencesRegistryPath"));
}

void OVApplication::releaseObjects()
{
    // Observation ends before the lists go: a soundbank notification arriving later would reach
    // publishSoundbanks, which reads _soundbanks without a null check.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // The function is held by the pool's class and not by this object, so it has to be taken back
    // explicitly.
    SVSourceWavePool::setNewerSvdNoticeFunction(nullptr);
    _soundbanks.reset();
    _pendingSoundbanks.reset();
    _colorName.reset();
    _infoDictionary.reset();
    SVSonavireApplication::releaseObjects();
}

// --- Application --------------------------------------------------------------------------

void OVApplication::registerClasses()
{
    // Each classDescription call below is made for its side effect, and the result is dropped. A
    // class that an interface definition names needs such a call here or in the superclass to be
    // found by that name.
    SVSonavireApplication::registerClasses();
    GNCharacterFormat::setDefaultRenderingStyle(GNCharacterRenderingSystemDefault);
    // The interface definitions make their objects by class name.
    OVProcessorController::classDescription();
    OVEditorView::classDescription();
    OVExportMidiSheet::classDescription();
    OVExportMidiSettings::classDescription();
    OVInfoPanelController::classDescription();
    OVSetupController::classDescription();
    OVAgreementController::classDescription();
    GNAudioProcessorPanel::classDescription();
    GNScrollView::classDescription();
    GNSplitView::classDescription();
    OVAppearance::classDescription();
    OVInstrument::classDescription();
    OVVoice::classDescription();
    GNImageView::classDescription();
    RKRepresentationView::classDescription();
    OVTabView::classDescription();
    OVProgramComboBox::classDescription();
    OVProgram::classDescription();
    OVKeyMapping::classDescription();
    OVKeyboardTableView::classDescription();
    OVEditorHorizRulerView::classDescription();
    OVEditorVertiRulerView::classDescription();
    GNSoundFileBrowser::classDescription();
    OVBrowser::classDescription();
    GNSoundFileBrowserDataField::classDescription();
    OVBrowserDataField::classDescription();
    OVParameterMapping::classDescription();
    OVSoundbank::classDescription();
}

void OVApplication::applicationWillFinishLaunching()
{
    GNControl::setToolTipsEnabled(true);
    GNTextView::setContextMenuEnabled(true);
    // The pool's alerts, the catalogue and the instrument's settings, as
    // every program of the engine wires them.
    installModelHooks();
    // Phrases read without asking: a phrase whose file is missing or newer
    // stays unavailable.
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    // Quiet mode suppresses the questions about phrase files; this function is the one notice that
    // still gets through.
    SVSourceWavePool::setNewerSvdNoticeFunction(&announceNewerDefinition);
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    // The pool lives for the process; an application made again in the same
    // process (tests make several) finds the group filed.
    if (!pool->getGroupWithIdentifier(str("EditActionGroup"))) {
        // The group is added before its actions are registered, and its identifier is what the
        // check above looks for on the next start in the same process.
        pool->addGroup(str("EditActionGroup"), GNGetLocalizedString("Edit", "Tessel"), nullptr);
        const struct {
            const char* action;
            const char* title;
            const char* shortCut;
        } edits[] = { { "GNCut", "Cut", "Command-x" }, { "GNCopy", "Copy", "Command-c" },
            { "GNPaste", "Paste", "Command-v" }, { "GNSelectAll", "Select All", "Command-a" },
            { "GNDelete", "Delete", "Delete" } };
        for (const auto& edit : edits)
            pool->registerActionWithShortCut(str(edit.action), GNGetLocalizedString(edit.title, "Tessel"),
                str(edit.shortCut));
    }
    // Stays outside the check, after the registration: the shortcuts are taken from the pool
    // whether the group was filed just now or by an earlier application.
    GNShortCutHandler::getSharedShortCutHandler()->addDefaultShortCutsFromActionPool();
}

GNString* OVApplication::getCreatorTypeString()
{
    return str("????");
}

GNDictionary* OVApplication::getInfoDictionary()
{
    return _infoDictionary;
}

GNDocument* OVApplication::createNewDocument()
{
    GNRaiseNotImplemented(333, "Orvo/OVApplication");
    return nullptr;
}

bool OVApplication::openDocumentAtPath(GNFilePath* path)
{
    // The qualified call runs GNApplication's handling directly, past whatever
    // SVSonavireApplication does for documents. The two methods after this one do the same for
    // file types and the description.
    return GNApplication::openDocumentAtPath(path);
}

GNList* OVApplication::getDocumentFileTypes()
{
    return GNApplication::getDocumentFileTypes();
}

GNString* OVApplication::getInfoDescription()
{
    return GNApplication::getInfoDescription();
}

void OVApplication::reportMidiDisabled(GNString* message)
{
    // The message goes to the log without an alert. It is passed as an argument and not as the
    // format, so a percent sign in it is printed as it stands; null gives an empty line.
    GNLog("%s", message ? message->getUTF8String().c_str() : "");
}

void OVApplication::handleNotification(GNNotification* notification)
{
    // Returns after publishing, so the superclass does not see this notification; every other one
    // is handed on to it.
    if (notification->getName()->isEqualToCString("OVSoundbankConfigurationChangedNotification")) {
        publishSoundbanks();
        return;
    }
    SVSonavireApplication::handleNotification(notification);
}

// --- Engine steps ---------------------------------------------------------------------------

void OVApplication::createMainMenu()
{
    GNRaiseNotImplemented(179, "Orvo/OVApplication");
}

void OVApplication::startUp()
{
    GNRaiseNotImplemented(184, "Orvo/OVApplication");
}

void OVApplication::loadAudioPlugins()
{
    GNRaiseNotImplemented(189, "Orvo/OVApplication");
}

void OVApplication::createDefaultMixer()
{
    GNRaiseNotImplemented(194, "Orvo/OVApplication");
}

void OVApplication::setupTransport()
{
    GNRaiseNotImplemented(199, "Orvo/OVApplication");
}

void OVApplication::setCurrentController(GNWindowController*)
{
    GNRaiseNotImplemented(339, "Orvo/OVApplication");
}

// Empty on purpose of the override: the engine's step is replaced by nothing, as is the mixer step
// that follows.
void OVApplication::runSetupAssistant() { }

void OVApplication::setCurrentMixer(GNAudioMixer*) { }

void OVApplication::createPreferences()
{
    // Preferences already shared are kept, so the object read back on the next line need not be
    // the one created here.
    SVPreferences::setSharedPreferencesIfNone(OVPreferences::create());
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    // Only a missing key starts the import. An empty list counts as present, so a user who removed
    // every bank does not get the old ones back.
    if (!preferences->getObjectForKey(OVPreferences::getSoundbanksKey()))
        importOldSoundbankPreferences();
    // The import has already added its banks to this list. Emptying it lets the loop rebuild them
    // from the stored entries, so that none appears twice.
    _soundbanks->removeAllObjects();
    // A value of another type gives null, which the loop condition treats like an empty list.
    auto* entries = dynamic_cast<GNList*>(preferences->getObjectForKey(OVPreferences::getSoundbanksKey()));
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        OVSoundbank* soundbank = OVSoundbank::create();
        // Kept also when unusable: the Setup page offers to reassign it.
        _soundbanks->addObject(soundbank);
        // An entry that is no dictionary, or has no path, still leaves its empty bank in the list,
        // so bank i corresponds to stored entry i after the loop.
        auto* entry = dynamic_cast<GNDictionary*>(entries->getObjectAtIndex(i));
        auto* path = entry ? dynamic_cast<GNString*>(entry->getObjectForKey(str("path"))) : nullptr;
        if (GNFilePath* file = path ? GNFilePath::createWithPosixPath(path) : nullptr)
            soundbank->setSourceFilePosixPath(file->getPosixPath());
        // The stored identifier stays with a bank whose file went: a moved
        // file is taken back only when it holds the same bank.
        if (auto* identifier = entry ? dynamic_cast<GNString*>(entry->getObjectForKey(str("identifier"))) : nullptr)
            soundbank->setIdentifier(identifier);
        // Opened after the path and the identifier are set, as it depends on them. The result is
        // not looked at here: publishSoundbanks asks again and passes over a bank without an
        // archive.
        soundbank->openArchive();
    }
    // Called once after the loop and not per bank, because the choice between banks of equal
    // identifier needs the whole list.
    publishSoundbanks();
}

// --- Installed soundbanks ----------------------------------------------------------------

void OVApplication::importOldSoundbankPreferences()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Repeats the caller's test, so that a direct call cannot replace a list that is already
    // stored.
    if (!preferences || preferences->getObjectForKey(OVPreferences::getSoundbanksKey()))
        return;
    // Stored at once: a start that ends half-way does not import again.
    preferences->setObjectForKey(GNList::create(), OVPreferences::getSoundbanksKey());
    // Read back from the preferences, so the entries below are added to the list held under the
    // key.
    auto* list = dynamic_cast<GNList*>(preferences->getObjectForKey(OVPreferences::getSoundbanksKey()));
    // Every index: each old key held one bank of its own.
    for (int32_t index = 0; index < 32; ++index) {
        // Covers the keys OVSoundbankPath0 to OVSoundbankPath31. A missing key or a value that is
        // no string gives null and is skipped, so with only 0 and 3 set the new list gets two
        // entries, in that order.
        auto* value = dynamic_cast<GNString*>(
            preferences->getObjectForKey(GNString::createWithFormat("OVSoundbankPath%i", index)));
        GNFilePath* path = value ? GNFilePath::createWithPosixPath(value) : nullptr;
        if (!path)
            continue;
        OVSoundbank* soundbank = OVSoundbank::create();
        soundbank->setSourceFilePosixPath(path->getPosixPath());
        _soundbanks->addObject(soundbank);
        soundbank->openArchive();
        list->addObject(OVPreferences::createSoundbankEntry(soundbank));
    }
    preferences->writeToStore();
}

// Registers the archive of each usable bank with the pool. It runs again on every configuration
// change, so the pool may be given an archive it was given before.
void OVApplication::publishSoundbanks()
{
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    for (int32_t i = 0; i < _soundbanks->getCount(); ++i) {
        auto* soundbank = static_cast<OVSoundbank*>(_soundbanks->getObjectAtIndex(i));
        // With usable banks A and B that share an identifier, the lookup returns A for both, so
        // only A is registered. Once A cannot be opened the lookup passes it over and B takes its
        // turn. A bank without an identifier is left out as well, since a lookup with null finds
        // nothing.
        GNFileArchive* archive = soundbank->openArchive();
        // A later bank of the same identifier would take the first one's
        // place in the pool, while lookups find the first.
        if (archive && getSoundbankWithIdentifier(soundbank->getIdentifier()) == soundbank)
            pool->registerArchive(archive, soundbank->getIdentifier());
    }
}

// Returns the first usable bank in list order. A bank whose archive does not open is passed over
// even when its identifier matches; null as the identifier gives null.
OVSoundbank* OVApplication::getSoundbankWithIdentifier(GNString* identifier)
{
    for (int32_t i = 0; identifier && i < _soundbanks->getCount(); ++i) {
        auto* soundbank = static_cast<OVSoundbank*>(_soundbanks->getObjectAtIndex(i));
        if (isUsable(soundbank) && soundbank->getIdentifier() && soundbank->getIdentifier()->isEqual(identifier))
            return soundbank;
    }
    return nullptr;
}

// Unlike the lookup by identifier, this also finds banks that cannot be opened, as it compares the
// stored paths only. The match is on the exact string.
OVSoundbank* OVApplication::getSoundbankWithPath(GNString* path)
{
    for (int32_t i = 0; path && i < _soundbanks->getCount(); ++i) {
        auto* soundbank = static_cast<OVSoundbank*>(_soundbanks->getObjectAtIndex(i));
        if (soundbank->getSourceFilePosixPath() && soundbank->getSourceFilePosixPath()->isEqual(path))
            return soundbank;
    }
    return nullptr;
}

// Adds the bank without looking for a duplicate; callers can ask getSoundbankWithPath first.
// Publishing is a separate step, taken when handleNotification receives the configuration change.
void OVApplication::installSoundbank(OVSoundbank* soundbank)
{
    if (!soundbank)
        return;
    _soundbanks->addObject(soundbank);
    _pendingSoundbanks->addObject(soundbank);
    // Comes after the bank is in the list, because the call is given no bank of its own to store.
    OVPreferences::storeSoundbanks();
}

void OVApplication::postSoundbankConfigurationChanged(GNObject* sender)
{
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
        str("OVSoundbankConfigurationChangedNotification"), sender);
}

bool OVApplication::hasUnusableSoundbank()
{
    // Stops at the first bank that does not open; an empty list has none and gives false.
    for (int32_t i = 0; i < _soundbanks->getCount(); ++i)
        if (!isUsable(static_cast<OVSoundbank*>(_soundbanks->getObjectAtIndex(i))))
            return true;
    return false;
}

bool OVApplication::shouldOpenUntitledDocument(GNString* path)
{
    // False only while soundbanks are being chosen and the path is that of an installed bank,
    // usable or not. At other times the list is not searched.
    return !(_isChoosingSoundbanks && getSoundbankWithPath(path));
}

GNString* OVApplication::createNewerSoundbankMessage(GNString* title)
{
    GNString* text = GNGetLocalizedString(
        "The soundbank %@ requires a newer version of the TesselInstrument plugin. Please update to the leatest "
        "version at",
        "Tessel");
    // The title is filled in first and the result passed on as an argument, so a percent sign in a
    // title is not read as a format. A null title leaves its place empty.
    return GNString::createWithFormat("%@ %s.", GNString::createWithFormatString(text, title ? title : str("")),
        kPublisherAddress);
}

bool OVApplication::askOpenNewerDefinition(GNFilePath* path)
{
    GNString* identifier = path ? SVSourceWavePool::getSharedInstance()->getArchiveIdentifierForPath(path) : nullptr;
    // Null for a file outside any bank and also for a bank that is not installed or not usable;
    // the alert then names no title.
    OVSoundbank* soundbank = getSoundbankWithIdentifier(identifier);
    // Once per soundbank and run; files outside any bank share one alert.
    const std::string shownKey = identifier ? identifier->getUTF8String() : std::string();
    // insert reports false in second when the key was there already. The key is recorded before
    // the alert opens, so a request arriving while it is on screen returns at once. Two files of
    // one bank thus give one alert.
    if (!_newerAlertsShown.insert(shownKey).second)
        return false;
    showNewerSoundbankAlert(createNewerSoundbankMessage(soundbank ? soundbank->getTitle() : nullptr));
    // False after the alert too: the user is told, but the file is not opened.
    return false;
}

void OVApplication::showNewerSoundbankAlert(GNString* message)
{
    runAlertPanel(nullptr, message, GNGetLocalizedString("OK", "Tessel"), nullptr, nullptr);
}

// --- Phrases ----------------------------------------------------------------------------

int32_t OVApplication::getLoopQuarterCount(double quarters)
{
    // A phrase shorter than half a quarter still loops over one: a zero
    // range would repeat its start at every buffer.
    const int32_t whole = static_cast<int32_t>(quarters + 0.49);
    // The conversion cuts off the fraction, so 0.49 rounds to the nearest whole with an exact half
    // going down: 3.5 gives 3.99 and so 3, 3.6 gives 4.09 and so 4. A value of 0.3 gives 0 and is
    // raised to 1.
    return whole < 1 ? 1 : whole;
}

// Returns null both when loading raises and when the file was read but holds more than detected
// source waves. The path must not be null, as the handler uses it for its log line.
SVMelody* OVApplication::loadDetectedMelody(GNFilePath* path)
{
    SVMelody* melody = nullptr;
    // An exception is caught here for each file, so one damaged phrase does not end the loading of
    // a whole folder.
    GN_DURING
        SVMelody* fresh = SVMelody::create();
        // Null for a file outside the registered archives; the path alone then identifies the
        // phrase.
        GNString* identifier = SVSourceWavePool::getSharedInstance()->getArchiveIdentifierForPath(path);
        SVMelody* loaded = SVMelody::loadSoundFile(nullptr, nullptr, nullptr, fresh, identifier, path, nullptr);
        if (loaded && loaded->hasOnlyDetectedSourceWaves())
            melody = loaded;
    GN_HANDLER
        GNLog("No phrase for %s: %s", path->getPosixPath()->getUTF8String().c_str(),
            localException->getReason() ? localException->getReason()->getUTF8String().c_str() : "");
        // Makes sure that nothing assigned before the exception is returned.
        melody = nullptr;
    GN_ENDHANDLER
    return melody;
}

void OVApplication::addPhraseTrack(SVArrangement* arrangement, SVMelody* melody)
{
    // A new track of its own, without the default melody a track gets: the
    // phrase's melody is its first and only one. After the tracks with
    // notes, so the phrases keep their order.
    GNOwned<SVTrack> track = SVTrack::allocAndInit();
    // Inserted before it gets its melody. With phrases A and B, A's track already has notes when
    // B's is inserted, so B lands behind it.
    arrangement->insertTrackAfterLastNonEmptyTrack(track.get());
    track->setMelody(melody);
}

// Moves the melodies to the arrangement's start and sets the loop. The list must hold at least one
// melody, since the first is read unchecked; both callers see to that.
void OVApplication::shapePhraseArrangement(SVArrangement* arrangement, GNList* melodies)
{
    SVTimeTrack* timeTrack = arrangement->getTimeTrack();
    // Read before the start time changes, because the notes are moved back by the amount that was
    // valid until then: a result of 480 shifts each note by -480.
    const int32_t quanta = timeTrack->getQuantaForTime(0.0, 1);
    timeTrack->setStartTime(0.0);
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->shiftAllNotesByQuanta(-quanta);
    // The first melody alone decides the loop length; a longer phrase on a later track does not
    // extend it.
    auto* first = static_cast<SVMelody*>(melodies->getObjectAtIndex(0));
    SVMelodyNote* note = first->getFirstNote();
    SVWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    // Each link from note to time track may be missing. The end of the play range is then left as
    // it was, while its start and the loop state are still set.
    SVTimeTrack* waveTrack = wave ? wave->getTimeTrack() : nullptr;
    // The phrase's loop is part of the phrase as loaded, not an edit to undo.
    GNUndoManager* undoManager = arrangement->getUndoManager();
    // Remembers whether registration was on, so that a caller who had switched it off does not
    // find it on again afterwards.
    const bool registers = undoManager && !undoManager->isUndoRegistrationDisabled();
    if (registers)
        undoManager->disableUndoRegistration();
    arrangement->setPlayRangeStart(0.0);
    if (waveTrack) {
        // The duration is turned into quarters in the wave's own tempo, rounded to a whole count
        // and turned back into time. A wave of 2.1 seconds at 120 quarters a minute has 4.2
        // quarters, is rounded to 4 and loops over 2.0 seconds.
        const int32_t quarters = getLoopQuarterCount(waveTrack->getQuartersForTime(wave->getDuration()));
        arrangement->setPlayRangeEnd(waveTrack->getTimeForQuarters(quarters));
    }
    if (registers)
        undoManager->enableUndoRegistration();
    arrangement->setLoopState(true);
}

// A folder becomes one arrangement with a track per phrase, an arrangement file is read as it was
// saved, and another file is loaded as a single phrase. Null means that nothing could be made of
// the path.
SVArrangement* OVApplication::createArrangementWithPhraseFile(GNFilePath* path)
{
    if (!path)
        return nullptr;
    if (path->isDirectory())
        return createArrangementWithPhraseFolder(path);
    GNFileType* type = GNFileType::getFileTypeForFilePath(path);
    // Returned without the shaping below, so a saved arrangement keeps its own start, play range
    // and loop state.
    if (type && type->isEqual(getArrangementFileType()))
        return SVArrangement::readFromFile(path);
    SVMelody* melody = loadDetectedMelody(path);
    if (!melody)
        return nullptr;
    SVArrangement* arrangement = SVArrangement::create();
    addPhraseTrack(arrangement, melody);
    shapePhraseArrangement(arrangement, GNList::createWithObjects(melody));
    return arrangement;
}

SVArrangement* OVApplication::createArrangementWithPhraseFolder(GNFilePath* folder)
{
    GNList* entries = folder ? folder->getDirectoryContent() : nullptr;
    GNList* melodies = GNList::create();
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        // Entries that are no readable sound file are skipped without a message, so other files
        // may lie beside the phrases.
        if (!entry || !GNSoundFile::canReadFileAtPath(entry))
            continue;
        if (SVMelody* melody = loadDetectedMelody(entry))
            melodies->addObject(melody);
    }
    // Also protects shapePhraseArrangement, which needs a first melody.
    if (melodies->getCount() == 0)
        return nullptr;
    SVArrangement* arrangement = SVArrangement::create();
    // Tracks follow the order of the directory listing, which thereby also decides whose length
    // sets the loop.
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        addPhraseTrack(arrangement, static_cast<SVMelody*>(melodies->getObjectAtIndex(i)));
    shapePhraseArrangement(arrangement, melodies);
    return arrangement;
}

int32_t OVApplication::fillProgramWithPhraseFolder(OVProgram* program, GNFilePath* folder,
    const std::function<void(SVArrangement*)>& phraseMade)
{
    // Answers -1 with the program untouched, which tells a wrong argument from the 0 of a folder
    // without phrases.
    if (!program || !folder || !folder->isDirectory())
        return -1;
    // The former contents go before a phrase is loaded. A folder that yields none leaves an empty
    // program with the folder's name.
    program->makeEmpty();
    program->setName(folder->getLastPathComponent());
    // The callback is captured by reference, which holds because the mapping uses the function
    // only during this call.
    return mapPhraseFilesFromKey(program, folder->getDirectoryContent(), kFirstPhraseKey, folder,
        [this, &phraseMade](GNFilePath* entry) {
            // A subfolder would be taken as one phrase here, but only entries that pass the
            // mapping's sound file test arrive. phraseMade sees the arrangement before it is
            // assigned to its key.
            SVArrangement* arrangement = createArrangementWithPhraseFile(entry);
            if (arrangement && phraseMade)
                phraseMade(arrangement);
            return arrangement;
        });
}

// Assigns the phrases to consecutive keys and returns how many were placed. The key advances only
// after an assignment, so failures leave no gaps: of three files from key 60 whose second fails,
// the first gets 60, the third 61, and the result is 2.
int32_t OVApplication::mapPhraseFilesFromKey(OVProgram* program, GNList* files, int32_t key, GNFilePath* folder,
    const std::function<SVArrangement*(GNFilePath*)>& makePhrase)
{
    const int32_t firstKey = key;
    for (int32_t i = 0; program && files && i < files->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(files->getObjectAtIndex(i));
        if (!entry || !GNSoundFile::canReadFileAtPath(entry))
            continue;
        // Tested before the phrase is made, so a file without a key costs no loading. The loop
        // goes on to give each such file its own log line.
        if (key > kLastPhraseKey) {
            // The program has no key above 127.
            GNString* line = GNString::createWithFormat(
                "OVApplication: the phrase \"%@\" of \"%@\" is left out: every key up to %i is taken.",
                entry->getLastPathComponent(), folder ? folder->getLastPathComponent() : str(""), kLastPhraseKey);
            GNLog("%s", line->getCString());
            continue;
        }
        SVArrangement* arrangement = makePhrase(entry);
        if (!arrangement)
            continue;
        program->assignArrangementToKey(arrangement, key);
        ++key;
    }
    return key - firstKey;
}

// --- Look and audio cache -------------------------------------------------------------------

void OVApplication::setColorName(GNString* name)
{
    // Comparing the pointers first also covers null against null. The same colour again returns
    // early and spares the reload and redraw.
    if (name == _colorName.get() || (name && _colorName && name->isEqual(_colorName)))
        return;
    _colorName = name;
    applyColorName();
}

void OVApplication::applyColorName()
{
    // Without a chosen colour the green skin is used, the one setUpAppearance starts with.
    GNString* colour = _colorName ? _colorName.get() : str("green");
    GNAppearance* skin
        = GNAppearance::getAppearanceWithIdentifier(GNString::createWithFormat("com.fernquist.tessel.%@", colour));
    // An unknown colour leaves the current skin in place; the steps below still run and renew
    // everything from that skin.
    if (skin)
        GNAppearance::setCurrentAppearance(skin);
    // Has to follow the change of skin, as it reads images and colours from the current one. It
    // also makes the small tube style current and resets the vertical scale, so the zoom must be
    // given to setVerticalScale again.
    if (auto* appearance = dynamic_cast<OVAppearance*>(SVAppearance::getCurrentAppearance()))
        appearance->reloadSkinResources();
    // The key tables draw their keyboard from the new skin.
    OVKeyboardTableView::releaseSharedImages();
    // The browser rows' overviews draw in the skin's colours: their images
    // are drawn anew.
    SVSoundFileOverView::cancelQueuedImageLoads();
    // Cleared after the queue is cancelled: a load still waiting could otherwise put an image in
    // the old colours back into the emptied cache.
    SVSoundFileOverView::clearImageCache();
    // The frame around the windows shows the new skin's background.
    redrawFrame();
}

void OVApplication::setUpAppearance()
{
    // The skin comes before the style, because an OVAppearance reads its colours from the current
    // skin when it is initialised.
    if (GNAppearance* skin = GNAppearance::getAppearanceWithIdentifier(str("com.fernquist.tessel.green")))
        GNAppearance::setCurrentAppearance(skin);
    GNTableView::setDefaultRowHeight(12.0f);
    GNTabView::setDefaultTabHeight(16.0f);
    // Registration ties the style name to the class name, so it has to precede the selection by
    // that name.
    SVAppearance::registerStyle(str("OVAppearance"), str("Orvo"));
    SVAppearance::setCurrentStyle(str("Orvo"));
}

void OVApplication::setUpAudioCache()
{
    // The cached stretch is the same on both sides of the position, and the play margin below has
    // the same value.
    GNSoundFile::setCacheTimeAfterPosition(128.0);
    GNSoundFile::setCacheTimeBeforePosition(128.0);
    SVPlaySegStruct::setPlayMargin(128.0);
}
