#pragma once

#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class GNFilePath;
class GNList;
class GNString;
class OVProgram;
class OVSoundbank;
class SVArrangement;
class SVMelody;

// The instrument's layer over the engine's application: it owns the
// installed soundbanks (read from the preferences at start-up, the older
// form of the list moved over once) and publishes the usable ones to the
// source-wave pool, turns a phrase file or a folder of phrases into a
// looping arrangement, registers the instrument's classes, and sets the
// instrument's look (skin, colour, style), edit actions and audio cache
// times. The engine's mixer window and transport bar are switched off; the
// engine steps the instrument does without raise "GNNotImplementedException".
// The standalone application decides the order of the steps.
// User-interface thread only.
class OVApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(OVApplication)
public:
    // The engine's model hooks (SVSonavireApplication::installModelHooks)
    // with the instrument's soundbank alert and settings. The audio hooks
    // and the MIDI devices are the engine's (installAudioHooks,
    // installMidiDevices).
    static void installModelHooks();

    OVApplication();

    // The registry key the preferences live under (the info dictionary's
    // "GNPreferencesRegistryPath").
    static GNString* getPreferencesRegistryKey();

    // --- Installed soundbanks --------------------------------------------------------
    // The installed soundbanks in the order of "registeredSoundbanks",
    // usable or not.
    GNList* getSoundbanks() const { return _soundbanks; }
    GNList* getPendingSoundbanks() const { return _pendingSoundbanks; }
    bool isChoosingSoundbanks() const { return _isChoosingSoundbanks; }
    void setChoosingSoundbanks(bool flag) { _isChoosingSoundbanks = flag; }
    // Only when "registeredSoundbanks" is absent: an empty list is stored at
    // once, then every old key "OVSoundbankPath0" to "31" holding a path
    // becomes a soundbank and an entry of the list; the store is written.
    void importOldSoundbankPreferences();
    // Registers every usable soundbank's archive with the shared source-wave
    // pool under its identifier; of several usable banks of one identifier
    // only the first, the one getSoundbankWithIdentifier answers.
    void publishSoundbanks();
    // The first usable soundbank of the identifier, or null.
    OVSoundbank* getSoundbankWithIdentifier(GNString* identifier);
    // The first soundbank, usable or not, of the path, or null.
    OVSoundbank* getSoundbankWithPath(GNString* path);
    // Appends the bank to the installed list and to the banks the Setup
    // sheet selects when it shows next, and stores the list.
    void installSoundbank(OVSoundbank* soundbank);
    // "OVSoundbankConfigurationChangedNotification" from the sender, posted
    // when idle: the usable banks are published again and the main window's
    // browser rebuilt.
    static void postSoundbankConfigurationChanged(GNObject* sender);
    // Whether one installed soundbank's archive does not open.
    bool hasUnusableSoundbank();
    // False only for a soundbank path while the Setup page chooses banks.
    bool shouldOpenUntitledDocument(GNString* path);

    // --- Phrases -----------------------------------------------------------------------
    // A looping arrangement (autoreleased) for a folder of phrases, an
    // arrangement document, or a detected sound file; null for anything
    // else, a null path included.
    SVArrangement* createArrangementWithPhraseFile(GNFilePath* path);
    SVArrangement* createArrangementWithPhraseFolder(GNFilePath* folder);
    // The first key and the last a phrase folder fills.
    static constexpr int32_t kFirstPhraseKey = 36;
    static constexpr int32_t kLastPhraseKey = 127;
    // "chooseDefaultProgram": empties the program (OVProgram::makeEmpty),
    // names it after the folder's last path component, and gives every
    // entry of the folder that is a readable sound file, in listing order,
    // its phrase (createArrangementWithPhraseFile) on the next key from 36
    // upward; `phraseMade`, when given, sees each phrase before it is
    // mapped. Once key 127 is taken the remaining sound files are left out,
    // each logged by name. Answers the keys mapped; -1, with nothing
    // changed, when the path names no folder. User-interface thread.
    int32_t fillProgramWithPhraseFolder(OVProgram* program, GNFilePath* folder,
        const std::function<void(SVArrangement*)>& phraseMade = {});
    // Maps the readable sound files among `files`, in their order, onto
    // key, key + 1 and upward, each with the phrase `makePhrase` makes of it
    // (a file it makes none of takes no key). Once key 127 is taken the
    // remaining files are left out, each logged by name with the folder's
    // name. Answers the keys mapped. User-interface thread.
    static int32_t mapPhraseFilesFromKey(OVProgram* program, GNList* files, int32_t key, GNFilePath* folder,
        const std::function<SVArrangement*(GNFilePath*)>& makePhrase);
    // The whole quarter notes a phrase loops over: its source wave's
    // length rounded from 0.51 up, and never less than one.
    static int32_t getLoopQuarterCount(double quarters);

    // --- Look and audio cache ----------------------------------------------------------
    GNString* getColorName() const { return _colorName; }
    // Nothing when the name is the current one; otherwise stores and
    // applies it.
    void setColorName(GNString* name);
    // The skin "com.fernquist.tessel.<colour>" ("green" for none) becomes
    // the current look, and the instrument's appearance takes its images and
    // colours.
    void applyColorName();
    // The green skin, table rows 12 and tabs 16 high, the style "Orvo"
    // (OVAppearance) current.
    virtual void setUpAppearance();
    // Sound-file cache look-ahead and buffer times and the play segments'
    // start margin: 128 s each.
    virtual void setUpAudioCache();

    // A newer melody-definition file: its soundbank's alert ("OK") once per
    // soundbank and run; the phrase stays unavailable and the program runs
    // on. Answers false (do not open).
    bool askOpenNewerDefinition(GNFilePath* path) override;
    // The text of that alert for the soundbank title.
    static GNString* createNewerSoundbankMessage(GNString* title);
    // Shows it with the one button "OK".
    virtual void showNewerSoundbankAlert(GNString* message);

    // --- Application ---------------------------------------------------------------------
    void registerClasses() override;
    // Tool tips, the text views' context menu, the quiet source-wave pool,
    // the model's hooks and the edit actions with their shortcuts.
    void applicationWillFinishLaunching() override;
    GNString* getCreatorTypeString() override;
    GNDictionary* getInfoDictionary() override;
    GNDocument* createNewDocument() override;
    // The instrument keeps the shell's document handling, file types and
    // bug-report text: it opens its documents at any time, and its start-up
    // is its own.
    bool openDocumentAtPath(GNFilePath* path) override;
    GNList* getDocumentFileTypes() override;
    GNString* getInfoDescription() override;
    // The instrument's rows are its preferences object's own.
    void addPreferenceRows() override { }
    // MIDI that cannot start is logged, not announced.
    void reportMidiDisabled(GNString* message) override;
    // "OVSoundbankConfigurationChangedNotification" republishes the banks.
    void handleNotification(GNNotification* notification) override;

    // OVPreferences and the installed-soundbank list.
    void createPreferences() override;
    void startUp() override;
    void setupTransport() override;
    void loadAudioPlugins() override;
    void createDefaultMixer() override;
    void runSetupAssistant() override;
    void createMainMenu() override;
    void setCurrentMixer(GNAudioMixer* mixer) override;
    void setCurrentController(GNWindowController* controller) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The melody of a detected sound file, or null (exceptions included).
    SVMelody* loadDetectedMelody(GNFilePath* path);
    static void addPhraseTrack(SVArrangement* arrangement, SVMelody* melody);
    // Time line from 0 s, notes moved with it, play range over the first
    // melody's whole quarters, loop on.
    void shapePhraseArrangement(SVArrangement* arrangement, GNList* melodies);

    GNRef<GNList> _soundbanks;
    GNRef<GNList> _pendingSoundbanks;
    bool _isChoosingSoundbanks = false;
    GNRef<GNString> _colorName;
    GNRef<GNDictionary> _infoDictionary;
    // The soundbanks whose newer-version alert was shown in this run.
    std::set<std::string> _newerAlertsShown;
};
