// The batch commands a script runs through the action queue: checking,
// detecting and processing sound files into new ones.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVExportPanel.h"
#include "Common/UserInterface/SVProcessSoundfileParams.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionQueue.h"

#include <cmath>
#include <string>

namespace {

// Runs named script commands against sound files: performScriptingAction matches an action's name
// in a table and calls the member function for it. The command reads its arguments through typed
// helpers that raise a ScriptingException on bad input, then opens, detects, imports or exports
// through the documents, the source wave pool and the shared export panel. Work that needs the
// user is marked as a modal entry on the action queue, and the askCheckNextDefinition and
// askProcessNextSoundFile callbacks later resume the queue or end the program. Between commands,
// state lives in members: the list and index of definitions to check, the user-editing flag, the
// tempo-adaption flag and the save-prompt flag. NewArrangementForProcessing,
// AddSoundfileForProcessing and RunArrangementForUserEditing build on one another and are meant to
// run in that order.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

[[noreturn]] void raiseScripting(GNString* reason)
{
    // The reason goes in as an argument of "%@" and not as the format itself, so a percent sign in
    // a path or parameter name is not read as a placeholder.
    GNException::raiseWithFormat("ScriptingException", "%@", reason);
    // Backs the noreturn promise for the compiler: callers go on to use values that are valid only
    // if the raise above never comes back. Were it to return, the behaviour would be undefined.
    __builtin_unreachable();
}

bool nameIs(GNString* name, const char* text)
{
    // A null name matches nothing, so callers can pass the name of a missing action without
    // testing it first.
    return name && name->isEqualToCString(text);
}

// The command name the argument errors begin with: every command of a
// processing job reports as "ProcessSoundfile".
GNString* commandNameOf(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, "NewArrangementForProcessing") || nameIs(name, "AddSoundfileForProcessing")
        || nameIs(name, "RunArrangementForUserEditing"))
        return str("ProcessSoundfile");
    // An action without a name yields an empty string, so the "%@" of an error format still
    // receives an object.
    return name ? name : str("");
}

// The format takes the command name first and the value second. A format with a single "%@" leaves
// the value unused, which is why a null value may be passed with such a text.
[[noreturn]] void raiseForKey(GNAction* action, const char* format, GNString* value)
{
    raiseScripting(GNString::createWithFormat(format, commandNameOf(action), value));
}

// Returns the raw object under the key, or null when the action, its arguments or the key is
// absent. The typed helpers below build on it and tell "absent" (null) apart from "wrong type"
// (raises).
GNObject* argumentOf(GNAction* action, const char* key)
{
    GNDictionary* arguments = action ? action->getArguments() : nullptr;
    return arguments ? arguments->getObjectForKey(str(key)) : nullptr;
}

// A number argument, or null when absent; anything else raises.
GNNumber* numberArgument(GNAction* action, const char* key)
{
    GNObject* value = argumentOf(action, key);
    if (!value)
        return nullptr;
    auto* number = dynamic_cast<GNNumber*>(value);
    if (!number)
        raiseScripting(GNString::createWithFormat("Parameter '%s' has to be a number!", key));
    return number;
}

// The string counterpart of numberArgument: null when absent, an exception for any other type. An
// empty string is returned as it is, so callers that need content must test for it themselves.
GNString* textArgument(GNAction* action, const char* key)
{
    GNObject* value = argumentOf(action, key);
    if (!value)
        return nullptr;
    auto* text = dynamic_cast<GNString*>(value);
    if (!text)
        raiseScripting(GNString::createWithFormat("Parameter '%s' has to be a string!", key));
    return text;
}

GNString* requiredTextArgument(GNAction* action, const char* key)
{
    GNString* text = textArgument(action, key);
    // Only absence raises here. An empty text passes and is turned down later, where
    // filePathOfText gives null for it.
    if (!text)
        raiseForKey(action, "%@: %@ not defined.", str(key));
    return text;
}

// The fallback applies only to an absent argument; a value that is no number still raises, so a
// flag written as text does not silently become the default.
bool boolArgument(GNAction* action, const char* key, bool fallback)
{
    GNNumber* number = numberArgument(action, key);
    return number ? number->getBoolValue() : fallback;
}

// A number that must be finite (and, with `positive`, above 0): a tempo of
// 0 or a negative factor would make an endless or reversed render.
double checkedNumberArgument(GNAction* action, const char* key, bool positive, double fallback)
{
    GNNumber* number = numberArgument(action, key);
    if (!number)
        return fallback;
    // The fallback has already been returned unchecked by now, so a caller can use 0.0 with
    // `positive` set to mean "not given": scriptProcessSoundfile does so for "tempoBPM" and then
    // tests for tempo > 0.
    const double value = number->getDoubleValue();
    // The test is written as !(value > 0.0), so 0 and negative values both fail it, while
    // infinities and NaN are caught by isfinite. Without `positive`, as for a pitch offset, a
    // value such as -200 is accepted.
    if (!std::isfinite(value) || (positive && !(value > 0.0)))
        raiseForKey(action, "%@: %@ is invalid.", str(key));
    return value;
}

// The path of a text, or null when it names no file path.
GNFilePath* filePathOfText(GNString* text)
{
    if (!text || text->getLength() == 0)
        return nullptr;
    return GNFilePath::createWithPosixPath(text);
}

// The play-algorithm preset of "Time", "Voice1", "Voice2", "Voice3".
SVPlayAlgorithmParams* playAlgorithmForName(GNString* name)
{
    static const struct {
        const char* name;
        int32_t preset;
    } kPresets[] = { { "Time", 1 }, { "Voice1", 11 }, { "Voice2", 12 }, { "Voice3", 13 } };
    for (const auto& entry : kPresets) {
        if (name->isEqualToCString(entry.name))
            return SVPlayAlgorithmParams::createParamsForPreset(entry.preset);
    }
    // Reached only when no entry matched. An unknown name is an error and does not fall back to
    // the detection's choice, which is kept for an absent argument.
    raiseScripting(str("Parameter 'playAlgorithm' has invalid string!"));
}

// "playAlgorithm", or the source wave's own choice: the percussive
// parameters when its detection wants the event-based algorithm.
SVPlayAlgorithmParams* scriptPlayAlgorithm(GNAction* action, SVMelody* melody)
{
    if (GNString* name = textArgument(action, "playAlgorithm"))
        return playAlgorithmForName(name);
    // The first note's source wave speaks for the whole melody. A missing melody, note, wave or
    // detection result falls through to the melodic parameters at the end.
    SVMelodyNote* first = melody ? melody->getFirstNote() : nullptr;
    SVSourceWave* wave = first ? first->getSourceWave() : nullptr;
    SVDetectSoundfileParameters* detection = wave ? wave->getDetectParameters() : nullptr;
    // Compared with FlagYes explicitly, so any other answer of the detection leads to the melodic
    // parameters.
    if (detection && detection->wantsEventBasedPlayAlgorithm() == SVDetectSoundfileParameters::FlagYes)
        return SVPlayAlgorithmParams::createPercussiveParams();
    return SVPlayAlgorithmParams::createMelodicParams();
}

void applyPlayAlgorithm(SVMelody* melody, SVPlayAlgorithmParams* params)
{
    // Sets the one parameter object for all notes of the melody; with either argument null the
    // notes keep what they have.
    if (melody && params)
        melody->setPlayAlgorithmParamsForNotes(params, melody->getNotes());
}

// The newest arrangement document of the application, or null.
SVArrangementDocument* newestArrangementDocument(GNApplication* application)
{
    GNList* documents = application->getDocuments();
    // Walks from the end of the list, so the document listed last wins, and documents of other
    // kinds are passed over. A null list starts at -1 and skips the loop.
    for (int32_t i = documents ? documents->getCount() - 1 : -1; i >= 0; --i) {
        if (auto* document = dynamic_cast<SVArrangementDocument*>(documents->getObjectAtIndex(i)))
            return document;
    }
    return nullptr;
}

// Used after a source file was opened as its own document, where the first melody with notes is
// the one to process. Null covers both a missing arrangement and a file in which no notes were
// found.
SVMelody* firstMelodyWithNotes(SVArrangement* arrangement)
{
    GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    return melodies && melodies->getCount() > 0 ? static_cast<SVMelody*>(melodies->getObjectAtIndex(0)) : nullptr;
}

// Used after an import into an arrangement that may hold earlier melodies: the last one in the
// list is taken as the one just added.
SVMelody* lastMelodyWithNotes(SVArrangement* arrangement)
{
    GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    return melodies && melodies->getCount() > 0 ? static_cast<SVMelody*>(melodies->getLastObject()) : nullptr;
}

void logToQueue(const char* format, GNString* path)
{
    GNActionQueue* queue = GNActionQueue::getSharedActionQueue();
    if (!queue)
        return;
    // The text is translated first and its "%s" replaced as plain text afterwards, so the key
    // looked up stays the same for each file and a percent sign in the path does no harm. "Sound
    // File %s cannot be opened!" with /a/b.wav becomes "Sound File /a/b.wav cannot be opened!"
    // when no translation changes it.
    GNString* line = GNGetLocalizedString(format, "Application")->getStringByReplacingOccurrencesOfString(
        str("%s"), path ? path : str(""));
    queue->logText(line);
}

// Delivers pending notifications at once. The processing command calls it after each tempo, pitch
// or formant change, so that observers have reacted before the next change or the export builds on
// the result.
void fireQueuedNotifications()
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->fireQueuedNotifications();
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "Application");
}

// A note name's frequency under the default tone scale: its key step plus
// the octaves and the scale's offset, in Hz. Names mean something only
// while the scale has 12 steps.
float frequencyOfPitchName(GNAction* action, const char* key, GNString* name)
{
    RKToneScale* scale = RKToneScale::getDefaultToneScale();
    const int32_t pitch = RKGetPitchForNoteName(name, nullptr);
    // A negative pitch is how an unreadable note name shows itself. It is tested together with the
    // scale, so either problem ends in the same message naming the parameter.
    if (!scale || scale->getNotesPerOctave() != 12 || pitch < 0)
        raiseScripting(GNString::createWithFormat("Parameter '%s' has invalid data!", key));
    (void)action;
    return SVCentsToHertz(scale->getCentsForKeyStepIndex(pitch));
}

// For plain settings: unlike checkedNumberArgument it tests the type alone, not whether the value
// is finite or positive.
float floatArgument(GNAction* action, const char* key, float fallback)
{
    GNNumber* number = numberArgument(action, key);
    return number ? number->getFloatValue() : fallback;
}

// Whether the path ends in an extension of a sound-file type ("wav", "aif").
bool hasSoundFileExtension(GNFilePath* path)
{
    GNString* extension = path->getFileExtension();
    if (!extension || extension->getLength() == 0)
        return false;
    // The known extensions come from the sound-file types themselves and the comparison ignores
    // case, so "TAKE.WAV" counts as well as "take.wav", while "take.v2" does not unless "v2" is a
    // registered extension.
    GNList* extensions = GNFileType::getExtensionsOfFileTypes(GNSoundFile::getSoundFileTypes());
    for (int32_t i = 0; extensions && i < extensions->getCount(); ++i) {
        auto* known = dynamic_cast<GNString*>(extensions->getObjectAtIndex(i));
        if (known && known->isCaseInsensitiveEqualTo(extension))
            return true;
    }
    return false;
}

// The pool's detection state of a sound file. The pool detects a file that
// has no definition beside it to answer; here such a file is one still to
// be detected, unless its wave is open already.
int32_t detectionStateOf(GNFilePath* path, bool* detected, bool* needsChecking)
{
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    GNFilePath* definition = pool->getSvdPathForSoundFile(path);
    // The shortcut is taken only if the pool names a definition path and no file is there. With a
    // definition on disk, or no path for one, the pool answers below.
    if (definition && !definition->isFile()) {
        bool open = false;
        GNList* waves = pool->getSourceWaves();
        for (int32_t i = 0; i < waves->getCount() && !open; ++i) {
            GNFilePath* file = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i))->getSoundFilePath();
            // Waves are matched by the text of their POSIX path, so the same file reached by a
            // differently written path does not count as open.
            open = file && file->getPosixPath()->isEqual(path->getPosixPath());
        }
        // The state is reported through the two output flags and 0 is returned as success. A
        // nonzero result, which only the pool's own answer can give, makes callers treat the file
        // as invalid.
        if (!open) {
            *detected = false;
            *needsChecking = true;
            return 0;
        }
    }
    return pool->getDetectionInfoForSoundFile(path, nullptr, detected, needsChecking);
}

} // namespace

// --- Supporting operations ---------------------------------------------------------

GNList* SVSonavireApplication::getScriptedSoundFiles()
{
    // Looks through the arguments of all actions the queue lists, not just the current one, so a
    // check placed at the start of a script covers the files named by later commands. Null means
    // that there is no queue; callers put an empty list in its place.
    GNActionQueue* queue = GNActionQueue::getSharedActionQueue();
    if (!queue)
        return nullptr;
    GNList* files = GNList::create();
    GNList* actions = queue->getActions();
    for (int32_t i = 0; i < actions->getCount(); ++i) {
        auto* action = static_cast<GNAction*>(actions->getObjectAtIndex(i));
        // Values are collected as they are, with duplicates and without a type check.
        // sortSoundFilesByDetectionState files anything that is no string under invalid.
        if (GNObject* file = action->getArguments()->getObjectForKey(str("sourceSoundfile")))
            files->addObject(file);
    }
    return files;
}

void SVSonavireApplication::sortSoundFilesByDetectionState(bool flag, GNList* paths, GNList* invalid,
    GNList* undetected, GNList* unchecked)
{
    // All three result lists must be given: with one missing nothing is sorted, rather than only
    // part of the result being reported.
    if (!paths || !invalid || !undetected || !unchecked)
        return;
    for (int32_t i = 0; i < paths->getCount(); ++i) {
        GNObject* entry = paths->getObjectAtIndex(i);
        // A non-string entry becomes null through the cast and then a null path, which the test
        // below counts as invalid.
        GNFilePath* path = filePathOfText(dynamic_cast<GNString*>(entry));
        bool detected = false;
        bool needsChecking = false;
        // A path that is no sound file the pool can read counts as invalid:
        // the pool would otherwise answer for an XML or any other file.
        if (!path || !path->isFile() || !GNSoundFile::canReadFileAtPath(path)
            || detectionStateOf(path, &detected, &needsChecking) != 0) {
            // The original entry is added, not the path made from it, so the log can show the text
            // just as the script wrote it.
            invalid->addObject(entry);
            continue;
        }
        (void)flag;
        // Detection is tested first because an undetected file may also be flagged as needing a
        // check, as detectionStateOf does. Each entry thus lands in at most one list, and one that
        // is both detected and checked lands in none.
        if (!detected)
            undetected->addObject(entry);
        else if (needsChecking)
            unchecked->addObject(entry);
    }
}

// Returns how many definitions still have to be checked and keeps them for checkNextDefinition.
// The 0 returned after a failed check looks the same as "nothing to do", so the caller must look
// at _scriptEndedProgram to tell the two apart.
int32_t SVSonavireApplication::checkSoundFiles(GNList* paths)
{
    GNRef<GNList> invalid = GNList::create();
    GNRef<GNList> undetected = GNList::create();
    GNRef<GNList> unchecked = GNList::create();
    sortSoundFilesByDetectionState(false, paths ? paths : GNList::create(), invalid, undetected, unchecked);
    if (endForFilesInList(invalid, "Sound File %s cannot be opened!",
            "There are invalid Soundfiles. See Logfile for Details!", "Run Definition Editor"))
        return 0;
    if (endForFilesInList(undetected, "Sound File %s has to be detected first!",
            "There are undetected Soundfiles. See Logfile for Details!", "Run Definition Editor"))
        return 0;
    // Set only after both checks have passed, so files that ended the batch never replace the list
    // that checkNextDefinition walks through.
    _scriptedDefinitions = unchecked;
    return unchecked->getCount();
}

// Returns true when the list had entries and the program was told to end, in which case the caller
// must stop at once. An empty or null list returns false and changes nothing.
bool SVSonavireApplication::endForFilesInList(GNList* files, const char* logLine, const char* message,
    const char* title)
{
    if (!files || files->getCount() == 0)
        return false;
    // Each file is logged before the alert appears, since the alert sends the user to the log for
    // the details.
    for (int32_t i = 0; i < files->getCount(); ++i)
        logToQueue(logLine, dynamic_cast<GNString*>(files->getObjectAtIndex(i)));
    // The alert offers the single button "Quit", so its answer is not looked at.
    showAlert(localized(title), localized(message), localized("Quit"), nullptr, nullptr);
    // The queue stops: a batch never goes on with files that are not ready.
    endProgramFromScript();
    return true;
}

void SVSonavireApplication::endProgramFromScript()
{
    // Set before anything else because control comes back to the calling command after
    // terminate(); scriptEditMelodyDefinitions reads the flag to leave without showing further
    // alerts.
    _scriptEndedProgram = true;
    // The queue is stopped before the application is asked to quit, so that no later action of the
    // script is started in between.
    if (GNActionQueue* queue = GNActionQueue::getSharedActionQueue())
        queue->stop();
    terminate();
}

void SVSonavireApplication::checkNextDefinition()
{
    // The index stands at -1 before the first definition, so advancing first makes the first call
    // open entry 0. Afterwards it names the definition being edited, which askCheckNextDefinition
    // relies on.
    ++_scriptedDefinitionIndex;
    if (!_scriptedDefinitions || _scriptedDefinitionIndex >= _scriptedDefinitions->getCount())
        return;
    auto* text = dynamic_cast<GNString*>(_scriptedDefinitions->getObjectAtIndex(_scriptedDefinitionIndex));
    if (GNFilePath* path = filePathOfText(text))
        openDefinitionEditorForPath(path);
}

void SVSonavireApplication::openDefinitionEditorForPath(GNFilePath* path)
{
    SVDefArrangementDocument::openDefinitionEditor(path, nullptr);
}

void SVSonavireApplication::askCheckNextDefinition(GNWindowController* /*controller*/)
{
    // The list exists only during a checking run, so outside of one this asks nothing and leaves
    // the queue alone.
    if (!_scriptedDefinitions)
        return;
    GNString* title = localized("Edit Melody Definitions");
    // True while another definition follows. With three entries, index 1 still asks about the next
    // one, and index 2 is the last and goes to the closing message.
    if (_scriptedDefinitionIndex < _scriptedDefinitions->getCount() - 1) {
        const int32_t answer = showAlert(title, localized("Check next Melody Definition?"),
            localized("OK"), localized("Go on later..."), nullptr);
        // Answer 0 is the first button, "OK". Returning here keeps the list and does not resume
        // the queue, because the run goes on with the next editor.
        if (answer == 0) {
            checkNextDefinition();
            return;
        }
    } else {
        showAlert(title, localized("All Melody Definitions have been checked!"),
            localized("OK"), nullptr, nullptr);
    }
    // Reached both after the last definition and after "Go on later...". Dropping the list and
    // setting the index back to -1 ends the run, so a later call returns early and a new run
    // starts at entry 0.
    _scriptedDefinitions.reset();
    _scriptedDefinitionIndex = -1;
    // Lets the script continue past the action that scriptEditMelodyDefinitions marked as modal.
    if (GNActionQueue* queue = GNActionQueue::getSharedActionQueue())
        queue->resume();
}

void SVSonavireApplication::askProcessNextSoundFile(GNWindowController* /*controller*/)
{
    // The flag is set by the commands that open an editor for the user, so without such a command
    // having run there is no question.
    if (!_processingForUserEditing)
        return;
    const int32_t answer = showAlert(localized("Process Soundfiles"), localized("Process next Sound File?"),
        localized("OK"), localized("Go on later..."), nullptr);
    // Cleared before either branch, so one opened editor leads to one question; the next
    // processing command sets it again.
    _processingForUserEditing = false;
    // Declining ends the whole program here, unlike in askCheckNextDefinition, where declining
    // resumes the script.
    if (answer != 0) {
        endProgramFromScript();
        return;
    }
    if (GNActionQueue* queue = GNActionQueue::getSharedActionQueue())
        queue->resume();
}

// Returns an existing, readable sound file or raises, so callers can use the result without
// testing for null. The errors quote the script's own text, not a rewritten path.
GNFilePath* SVSonavireApplication::scriptGetSourceSoundfile(GNAction* action)
{
    GNString* text = requiredTextArgument(action, "sourceSoundfile");
    GNFilePath* path = filePathOfText(text);
    if (!path)
        raiseForKey(action, "%@: %@ is invalid.", text);
    // A folder passes this test on purpose: it does exist, so it is turned down by the next test
    // as invalid instead of as missing.
    if (!path->isFile() && !path->isDirectory())
        raiseForKey(action, "%@: %@ does not exist.", text);
    // Only a sound file is a source: any other file would be opened as a
    // document of its own (an XML one as a script within the script).
    if (!path->isFile() || !GNSoundFile::canReadFileAtPath(path))
        raiseForKey(action, "%@: %@ is invalid.", text);
    return path;
}

namespace {

// The folder of a destination, made when asked; raises when it cannot be.
GNFilePath* destinationDirectory(GNAction* action, GNFilePath* given, GNString* text, bool createFolders)
{
    if (!given)
        raiseForKey(action, "%@: directory %@ is invalid.", text);
    // Asked afresh: the folder of a path takes itself for a folder without
    // looking.
    GNFilePath* folder = GNFilePath::createWithPosixPath(given->getPosixPath());
    // A file where the folder should be counts as a folder that cannot be
    // made.
    if (createFolders && !folder->isDirectory() && (!folder->createDirectoryPath() || !folder->isDirectory()))
        raiseForKey(action, "%@: directory %@ cannot be written.", folder->getPosixPath());
    // With createFolders false the folder is returned without looking at the disk, so it may not
    // exist.
    return folder;
}

} // namespace

// Builds the target path from "destinationSoundfile" and the file format in the params, so
// scriptGetSoundFileFormat has to run first: the extension depends on the format it stores. The
// folder may be created on the way.
GNFilePath* SVSonavireApplication::scriptGetDestinationSoundfile(GNAction* action, SVProcessSoundfileParams* params,
    bool createFolders)
{
    GNString* text = requiredTextArgument(action, "destinationSoundfile");
    GNFilePath* given = filePathOfText(text);
    if (!given)
        raiseForKey(action, "%@: %@ is invalid.", text);
    GNFilePath* folder = destinationDirectory(action, given->getDirectory(), text, createFolders);
    GNString* name = given->getLastPathComponent();
    // A sound-file extension given with the name gives way to the format's.
    GNFileType* type = GNSoundFile::getFileTypeForFileFormat(params ? params->getFileFormat() : 0);
    // For an AIFF job "out/take.wav" loses its "wav" before the AIFF type is applied, while
    // "out/take.v2" keeps its whole name because "v2" is not a sound-file extension. Without a
    // file type the name is used unchanged.
    if (type && hasSoundFileExtension(given))
        name = given->getLastPathComponentWithoutExtension();
    if (!name || name->getLength() == 0)
        raiseForKey(action, "%@: %@ is invalid.", text);
    return type ? folder->getPathToFileWithNameAndFileType(name, type) : folder->getPathToFileWithName(name);
}

GNFilePath* SVSonavireApplication::scriptGetDestinationFolder(GNAction* action, bool createFolders)
{
    GNString* text = requiredTextArgument(action, "destinationFolder");
    GNFilePath* folder = filePathOfText(text);
    // A path without a parent folder is refused as well as an empty text. The existence and
    // creation of the folder are left to destinationDirectory.
    if (!folder || !folder->getDirectory())
        raiseForKey(action, "%@: directory %@ is invalid.", text);
    return destinationDirectory(action, folder, text, createFolders);
}

void SVSonavireApplication::scriptGetSoundFileFormat(GNAction* action, SVProcessSoundfileParams* params,
    GNFilePath* source)
{
    // The two ways exclude each other: with "soundFormatsFromSource" true, "soundFileFormat",
    // "sampleFormat" and "sampleRate" are not read at all, so they neither take effect nor raise.
    if (boolArgument(action, "soundFormatsFromSource", false)) {
        params->setSoundFormatsFromSource(true);
        GNSoundFile* file = source ? GNSoundFile::createForReadingAtPath(source) : nullptr;
        if (!file)
            raiseForKey(action, "%@: %@ cannot be opened.", source ? source->getPosixPath() : str(""));
        params->setFileFormat(file->getFileFormat());
        params->setSampleRate(file->getSampleRate());
        const int32_t format = file->getSampleFormat();
        // Only these four sample formats are carried over from a source. Any other becomes 16-bit
        // integer, while the file format and sample rate still follow the source.
        const bool writable = format == GNAudioSampleFormatInt16 || format == GNAudioSampleFormatInt24
            || format == GNAudioSampleFormatInt32 || format == GNAudioSampleFormatFloat32;
        params->setSampleFormat(writable ? format : GNAudioSampleFormatInt16);
        file->close();
    } else {
        static const struct {
            const char* name;
            int32_t code;
        } kFileFormats[] = { { "SND", GNSoundFileFormatNeXTSun }, { "WAV", GNSoundFileFormatWAVE },
            { "AIFF", GNSoundFileFormatAIFF }, { "SDII", GNSoundFileFormatSoundDesignerII } },
          kSampleFormats[] = { { "PCM16Int", GNAudioSampleFormatInt16 }, { "PCM24Int", GNAudioSampleFormatInt24 },
              { "PCM32Int", GNAudioSampleFormatInt32 }, { "PCMFloat", GNAudioSampleFormatFloat32 } };
        if (GNString* name = textArgument(action, "soundFileFormat")) {
            // Zero marks "no match" while the table is searched, so an unknown name raises instead
            // of leaving the earlier format in place. An absent argument skips the block and
            // leaves the params as they were, which callers read as "use a default" when the value
            // is not above 0.
            int32_t code = 0;
            for (const auto& entry : kFileFormats)
                code = name->isEqualToCString(entry.name) ? entry.code : code;
            if (code == 0)
                raiseScripting(str("Parameter 'soundFileFormat' has invalid string!"));
            params->setFileFormat(code);
        }
        if (GNString* name = textArgument(action, "sampleFormat")) {
            int32_t code = 0;
            for (const auto& entry : kSampleFormats)
                code = name->isEqualToCString(entry.name) ? entry.code : code;
            if (code == 0)
                raiseScripting(str("Parameter 'sampleFormat' has invalid string!"));
            params->setSampleFormat(code);
        }
        // Here numberArgument only asks whether the argument is present. The 0.0 fallback is
        // therefore never used, and an absent rate leaves the params untouched.
        if (numberArgument(action, "sampleRate"))
            params->setSampleRate(checkedNumberArgument(action, "sampleRate", true, 0.0));
    }
    // These two options are read whichever way the formats were chosen. The false default for
    // skipping differs from scriptReadProcessOptions, which reads the same key with true.
    params->setSkipIfTargetExists(boolArgument(action, "skipIfTargetExists", false));
    params->setShouldAllowUserEditing(boolArgument(action, "shouldAllowUserEditing", false));
}

// --- The commands ------------------------------------------------------------------

bool SVSonavireApplication::performScriptingAction(GNAction* action)
{
    // Returns true when a command was found and ran, false for a name that is not in the table. A
    // failing command does not return false: it leaves by the exception it raises.
    GNString* name = action ? action->getName() : nullptr;
    static const struct {
        const char* name;
        void (SVSonavireApplication::*command)(GNAction*);
    } kCommands[] = {
        { "RunDefinitionEditorForAllSoundfiles", &SVSonavireApplication::scriptEditMelodyDefinitions },
        { "DetectSoundfile", &SVSonavireApplication::scriptDetectSoundfile },
        { "ProcessSoundfile", &SVSonavireApplication::scriptProcessSoundfile },
        { "CheckIfAllSoundfilesAreReadyToProcess", &SVSonavireApplication::scriptCheckSoundFiles },
        { "CheckIfAllSoundfilePathsAreValid", &SVSonavireApplication::scriptCheckSoundFilesWithPanel },
        { "SetConfigurationParameters", &SVSonavireApplication::scriptCheckChangedDocuments },
        { "NewArrangementForProcessing", &SVSonavireApplication::scriptReadProcessOptions },
        { "AddSoundfileForProcessing", &SVSonavireApplication::scriptAddSoundfileForProcessing },
        { "RunArrangementForUserEditing", &SVSonavireApplication::scriptRunArrangementForUserEditing },
    };
    // Each entry pairs a script name with a member function, so a new command needs its line in
    // the table and a function taking the action.
    for (const auto& entry : kCommands) {
        if (nameIs(name, entry.name)) {
            (this->*entry.command)(action);
            return true;
        }
    }
    return false;
}

void SVSonavireApplication::scriptCheckChangedDocuments(GNAction* action)
{
    // Without the argument the current setting stays, so the command can be used without touching
    // the prompts.
    if (GNNumber* check = numberArgument(action, "shouldCheckChangedDocuments"))
        _asksToSaveDocuments = check->getBoolValue();
}

void SVSonavireApplication::actionQueueDidFinish(GNActionQueue* queue)
{
    GNApplication::actionQueueDidFinish(queue);
    // Not asking about changed documents is the script's own setting: after
    // it a closing document asks again.
    _asksToSaveDocuments = true;
}

int32_t SVSonavireApplication::askToSaveDocument(GNDocument* document)
{
    // While prompting is switched off, 2 is returned in place of a user's answer and no dialog
    // appears. reviewUnsavedDocuments does the same, so closing one document and quitting with
    // several behave alike.
    if (!_asksToSaveDocuments)
        return 2;
    return GNApplication::askToSaveDocument(document);
}

int32_t SVSonavireApplication::reviewUnsavedDocuments()
{
    if (!_asksToSaveDocuments)
        return 2;
    return GNApplication::reviewUnsavedDocuments();
}

// The milder of the two checks: files must be readable sound files, but may still be undetected or
// unchecked.
void SVSonavireApplication::scriptCheckSoundFilesWithPanel(GNAction* action)
{
    checkScriptedSoundFiles(action, false);
}

void SVSonavireApplication::scriptCheckSoundFiles(GNAction* action)
{
    checkScriptedSoundFiles(action, true);
}

// Both check commands share this path; `readiness` adds the tests for detection and for checked
// definitions. "shouldShowPanel" controls only the final question, so a failed check shows its
// alert even with the panel off.
void SVSonavireApplication::checkScriptedSoundFiles(GNAction* action, bool readiness)
{
    const bool showPanel = boolArgument(action, "shouldShowPanel", true);
    GNRef<GNList> invalid = GNList::create();
    GNRef<GNList> undetected = GNList::create();
    GNRef<GNList> unchecked = GNList::create();
    GNList* files = getScriptedSoundFiles();
    sortSoundFilesByDetectionState(false, files ? files : GNList::create(), invalid, undetected, unchecked);
    const char* title = "Checking Soundfiles";
    // The lists are tried in order and the first one with entries ends the batch, so undetected
    // files are reported only when no file is invalid, and unchecked ones only when all are
    // detected.
    if (endForFilesInList(invalid, "Sound File %s cannot be opened!",
            "There are invalid Soundfiles. See Logfile for Details!", title))
        return;
    if (readiness
        && (endForFilesInList(undetected, "Sound File %s has to be detected first!",
                "There are undetected Soundfiles. See Logfile for Details!", title)
            || endForFilesInList(unchecked, "Melody Definition %s has to be checked first!",
                "There are unchecked Melody Definitions. See Logfile for Details!", title)))
        return;
    if (!showPanel)
        return;
    const char* question
        = readiness ? "All Soundfiles are valid for Processing. Go on?" : "All Soundfiles Paths are valid. Go on?";
    // Any answer but the first button ends the program; "OK" simply returns, and the command is
    // done.
    if (showAlert(localized(title), localized(question), localized("OK"), localized("Quit"), nullptr) != 0)
        endProgramFromScript();
}

// Starts a run through the definitions that still need checking. The command only opens the first
// editor; the rest of the run is driven by askCheckNextDefinition.
void SVSonavireApplication::scriptEditMelodyDefinitions(GNAction* action)
{
    const bool showPanel = boolArgument(action, "shouldShowPanel", true);
    // Index and flag are reset before the check, since checkNextDefinition expects to start from
    // -1 and a true flag left from earlier would end this command at once.
    _scriptedDefinitionIndex = -1;
    _scriptEndedProgram = false;
    GNList* files = getScriptedSoundFiles();
    const int32_t count = checkSoundFiles(files ? files : GNList::create());
    if (_scriptEndedProgram)
        return;
    GNString* title = localized("Edit Melody Definitions");
    if (count == 0) {
        showAlert(title, localized("No Soundfiles to be checked!"), localized("OK"), nullptr, nullptr);
        _scriptedDefinitions.reset();
        return;
    }
    if (showPanel
        && showAlert(title, localized("Start Checking Melody Definitions?"), localized("OK"),
               localized("Do it later..."), nullptr)
            != 0) {
        // Putting the check off drops the list and returns without marking the action as modal, so
        // nothing is left for askCheckNextDefinition to continue.
        _scriptedDefinitions.reset();
        return;
    }
    checkNextDefinition();
    // Marked once the first editor has been asked for. The matching resume() comes from
    // askCheckNextDefinition when the run ends.
    if (GNActionQueue* queue = GNActionQueue::getSharedActionQueue())
        queue->markCurrentActionAsModalEntry();
}

void SVSonavireApplication::scriptDetectSoundfile(GNAction* action)
{
    GNFilePath* path = scriptGetSourceSoundfile(action);
    bool detected = false;
    bool needsChecking = false;
    // The path is already known to be a readable sound file, so a nonzero result here means that
    // the pool could give no detection state for it.
    if (detectionStateOf(path, &detected, &needsChecking) != 0)
        raiseForKey(action, "%@: %@ is invalid.", path->getPosixPath());
    // An existing detection is left as it is, with a line in the log. The detection arguments are
    // not read in that case, so mistakes in them do not raise.
    if (detected) {
        logToQueue("Sound File %s has already been detected.", path->getPosixPath());
        return;
    }
    GNRef<SVDetectSoundfileParameters> parameters = SVDetectSoundfileParameters::allocAndInit();
    readDetectParameters(action, parameters);
    GNRef<SVMelody> melody = SVMelody::allocAndInit();
    // The melody is created empty and filled by the load, which takes the script's detection
    // parameters along with the path.
    if (!SVMelody::loadSoundFile(nullptr, nullptr, nullptr, melody, nullptr, path, parameters)) {
        GNString* reason = GNString::createWithFormatString(localized("Sound File %@ cannot be opened."),
            path->getLastPathComponent());
        raiseScripting(GNString::createWithFormat("%@: %@", commandNameOf(action), reason));
    }
    // The wave to save is reached through the first note, so a sound in which no note was found
    // writes no definition.
    SVMelodyNote* first = melody->getFirstNote();
    if (SVSourceWave* wave = first ? first->getSourceWave() : nullptr)
        saveChangedDefinition(wave);
}

// Returns whether the pool wrote the definition; a null wave counts as not written.
bool SVSonavireApplication::saveChangedDefinition(SVSourceWave* wave)
{
    return wave && SVSourceWavePool::getSharedInstance()->writeSvdFile(wave);
}

// Copies the script's arguments into the detection parameters. Absent ones leave the parameters'
// own values, and the order matters: where several arguments set the same limit, the one read last
// wins.
void SVSonavireApplication::readDetectParameters(GNAction* action, SVDetectSoundfileParameters* parameters)
{
    if (GNNumber* low = numberArgument(action, "lowPitchLimit"))
        parameters->setLowPitchLimit(low->getFloatValue());
    if (GNNumber* high = numberArgument(action, "highPitchLimit"))
        parameters->setHighPitchLimit(high->getFloatValue());
    // A name overrides the limit in Hz read above. The limit is moved outwards by 5 percent so
    // that a slightly flat note still falls inside: a name that stands for 440 Hz gives a low
    // limit of about 419 Hz.
    if (GNString* name = textArgument(action, "lowPitchName"))
        parameters->setLowPitchLimit(frequencyOfPitchName(action, "lowPitchName", name) / 1.05f);
    if (GNString* name = textArgument(action, "highPitchName"))
        parameters->setHighPitchLimit(frequencyOfPitchName(action, "highPitchName", name) * 1.05f);
    // Sets both limits around one pitch and replaces any given before. For 440 Hz the range
    // becomes about 419 to 462 Hz, some 84 cents to either side.
    if (GNString* name = textArgument(action, "singlePitchName")) {
        const float hertz = frequencyOfPitchName(action, "singlePitchName", name);
        parameters->setLowPitchLimit(hertz / 1.05f);
        parameters->setHighPitchLimit(hertz * 1.05f);
    }
    // One argument switches a whole group of settings that belong together: tonal meaning, play
    // algorithm, separation mode, peak limit and sensitivity. Pitched gives melodic separation and
    // a sensitivity of 0.4, unpitched gives percussive separation, the event-based algorithm and
    // 1.0.
    if (GNNumber* pitched = numberArgument(action, "isPitchedSound")) {
        const bool tonal = pitched->getBoolValue();
        parameters->setNotesHaveTonalMeaning(tonal);
        parameters->setWantsEventBasedPlayAlgorithm(!tonal);
        parameters->setSeparationPeakLimit(1.0f);
        parameters->setNoteSeparationMode(
            tonal ? SVDetectSoundfileParameters::SeparationMelodic : SVDetectSoundfileParameters::SeparationPercussive);
        parameters->setPitchDetectionSensitivity(tonal ? 0.4f : 1.0f);
    }
    if (GNNumber* margins = numberArgument(action, "setMargins"))
        parameters->setShouldSetMargins(margins->getBoolValue());
    if (GNNumber* zero = numberArgument(action, "setTempoZeroToSoundZero"))
        parameters->setShouldSetTempoZeroToSoundZero(zero->getBoolValue());
    if (GNNumber* checking = numberArgument(action, "needsChecking"))
        parameters->setNeedsChecking(checking->getBoolValue());
    // The value and the mode are set together, so a user-defined tempo is marked as such. Without
    // the argument neither is touched.
    if (numberArgument(action, "tempo")) {
        parameters->setUserDefinedTempo(checkedNumberArgument(action, "tempo", true, 0.0));
        parameters->setTempoDefinitionMode(SVDetectSoundfileParameters::TempoUserDefined);
    }
    // The parameters' current value serves as the fallback, so an absent handle argument writes
    // back what was already there.
    parameters->setForwardHandleRatio(floatArgument(action, "forwardHandleRatio", parameters->getForwardHandleRatio()));
    parameters->setBackwardHandleRatio(
        floatArgument(action, "backwardHandleRatio", parameters->getBackwardHandleRatio()));
    parameters->setForwardHandleLimit(floatArgument(action, "forwardHandleLimit", parameters->getForwardHandleLimit()));
    parameters->setBackwardHandleLimit(
        floatArgument(action, "backwardHandleLimit", parameters->getBackwardHandleLimit()));
    if (GNNumber* adapt = numberArgument(action, "adaptPitchTransition"))
        parameters->setShouldAdaptPitchTransition(adapt->getBoolValue());
    // Checked only, as older scripts name them.
    numberArgument(action, "separateNotes");
    numberArgument(action, "detectTempo");
}

// Handles one file from start to end: arguments, opening, algorithm, tempo, pitch and formant,
// then either an editor for the user or a direct export. An existing target can end it early,
// before any document is opened.
void SVSonavireApplication::scriptProcessSoundfile(GNAction* action)
{
    GNRef<SVProcessSoundfileParams> params = SVProcessSoundfileParams::allocAndInit();
    GNRef<GNFilePath> source = scriptGetSourceSoundfile(action);
    scriptGetSoundFileFormat(action, params, source);
    // Every argument is read before anything opens: a bad one leaves no
    // document behind.
    if (argumentOf(action, "durationFactor") && argumentOf(action, "tempoBPM"))
        raiseForKey(action, "%@: Only durationFactor OR tempoBPM can be given!", nullptr);
    // Looked up now so that an unknown name raises before the document opens. The choice that
    // depends on the detection has to wait until there is a melody.
    GNString* playAlgorithm = textArgument(action, "playAlgorithm");
    GNRef<SVPlayAlgorithmParams> chosenAlgorithm = playAlgorithm ? playAlgorithmForName(playAlgorithm) : nullptr;
    params->setPitchOffset(static_cast<float>(checkedNumberArgument(action, "pitchOffset", false, 0.0)));
    params->setFormantOffset(static_cast<float>(checkedNumberArgument(action, "formantOffset", false, 0.0)));
    const double tempo = checkedNumberArgument(action, "tempoBPM", true, 0.0);
    params->setDurationFactor(static_cast<float>(checkedNumberArgument(action, "durationFactor", true, 1.0)));
    GNRef<GNFilePath> destination = scriptGetDestinationSoundfile(action, params, true);
    // Checked after the destination's name is complete, because the extension from the file format
    // decides which file counts as existing.
    if (params->shouldSkipIfTargetExists() && destination->isFile())
        return;

    if (!openDocumentAtPath(source))
        raiseForKey(action, "%@: %@ cannot be opened.", source->getPosixPath());
    GNRef<SVArrangementDocument> document = newestArrangementDocument(this);
    SVArrangement* arrangement = document ? document->getArrangement() : nullptr;
    SVMelody* melody = firstMelodyWithNotes(arrangement);
    // Opening can succeed and still give no notes. The document's windows are then closed before
    // the error is raised.
    if (!melody) {
        if (document)
            document->closeAllWindows();
        raiseForKey(action, "%@: %@ cannot be opened.", source->getPosixPath());
    }
    if (tempo > 0.0) {
        SVBarTimeDefinition* first = arrangement->getTimeTrack()->getFirstBarTimeDefinition();
        // A target tempo becomes a length factor: a source at 120 BPM with "tempoBPM" 60 gives 120
        // / 60 = 2, twice as long. Without a tempo definition the division is tempo / tempo = 1
        // and the length stays.
        params->setDurationFactor(static_cast<float>((first ? first->getTempo() : tempo) / tempo));
    }
    // When no name was given, scriptPlayAlgorithm finds the argument absent again and decides from
    // the melody's source wave.
    params->setPlayAlgorithmParams(chosenAlgorithm ? chosenAlgorithm.get() : scriptPlayAlgorithm(action, melody));
    applyPlayAlgorithm(melody, params->getPlayAlgorithmParams());

    bool changed = false;
    const double factor = params->getDurationFactor();
    // The tolerance treats factors within 0.00001 of 1 as no change, so float rounding from the
    // tempo division does not start a needless stretch.
    if (std::fabs(factor - 1.0) > 0.00001) {
        // The arrangement takes a tempo ratio, the inverse of the length factor: a factor of 2
        // plays at 0.5 of the tempo.
        arrangement->setPlayTempoAndAdaptMelodies(1.0 / factor);
        arrangement->updateTempoAdaptionOfMelodies();
        fireQueuedNotifications();
        changed = true;
    }
    // Offsets are in cents and become frequency ratios: 1200 gives 2, -1200 gives 0.5 and 700
    // about 1.498. An offset of a tenth of a cent or less in either direction is skipped.
    if (std::fabs(params->getPitchOffset()) > 0.1f) {
        arrangement->_setArrPitch(std::pow(2.0f, params->getPitchOffset() / 1200.0f));
        arrangement->updateMelodiesForGlobalOffsets();
        fireQueuedNotifications();
        changed = true;
    }
    // The formant shift uses the same cents-to-ratio rule but is tested and applied on its own, so
    // either one can be used without the other.
    if (std::fabs(params->getFormantOffset()) > 0.1f) {
        arrangement->_setArrFormant(std::pow(2.0f, params->getFormantOffset() / 1200.0f));
        arrangement->updateMelodiesForGlobalOffsets();
        fireQueuedNotifications();
        changed = true;
    }

    SVExportPanel* panel = SVExportPanel::getSharedInstance();
    // Values not above 0 mean that the script gave none: the file format falls back to the
    // sound-file default, the sample format to 16-bit integer and the rate to 44100 Hz.
    const int32_t fileFormat = params->getFileFormat() > 0 ? params->getFileFormat() : GNSoundFile::getDefaultFileFormat();
    const int32_t sampleFormat = params->getSampleFormat() > 0 ? params->getSampleFormat() : GNAudioSampleFormatInt16;
    const double sampleRate = params->getSampleRate() > 0.0 ? params->getSampleRate() : 44100.0;
    if (params->shouldAllowUserEditing()) {
        // The play range and position are moved only if tempo, pitch or formants were altered; an
        // unaltered arrangement keeps what opening gave it.
        if (changed) {
            const double start = arrangement->getEarliestNoteStartTime();
            setPlayRange(start, arrangement->getLatestNoteEndTime(), 0);
            setCurrentPosition(start);
            fireQueuedNotifications();
        }
        // Nothing is written in this branch: the export panel is only given the formats and the
        // destination as defaults for the user's own export.
        panel->setExportDefaults(fileFormat, sampleFormat, sampleRate, destination);
        GNList* melodies = GNList::create();
        melodies->addObject(melody);
        // An editor the document already has is reused, and one is created for this melody only
        // when there is none.
        SVEditorController* editor = document->getEditorController();
        if (!editor)
            editor = document->createEditorController(melodies);
        if (SVEditorView* view = editor ? editor->getEditorView() : nullptr)
            view->centerOnItem(melody->getFirstNote());
        if (editor) {
            editor->setWindowTitleHint(destination->getLastPathComponent());
            editor->showWindow();
        }
        // The flag makes askProcessNextSoundFile ask its question later, and that callback also
        // gives the matching resume() for the modal entry. Both are set even if no editor could be
        // made.
        _processingForUserEditing = true;
        if (GNActionQueue* queue = GNActionQueue::getSharedActionQueue())
            queue->markCurrentActionAsModalEntry();
        return;
    }
    // Only the arrangement's first track is handed to the export, through its mixer track.
    GNList* tracks = GNList::create();
    SVTrack* track = arrangement->getTracks()->getCount() > 0
        ? static_cast<SVTrack*>(arrangement->getTracks()->getObjectAtIndex(0))
        : nullptr;
    if (GNAudioMixerTrack* mixerTrack = track ? track->getMixerTrack() : nullptr)
        tracks->addObject(mixerTrack);
    // The export panel is shared, so its arrangement is replaced for this export and put back
    // right after. The GNRef holds the earlier one meanwhile.
    GNRef<SVArrangement> previous = panel->getArrangement();
    panel->setArrangement(arrangement);
    // The range runs from the earliest note start to the latest note end, read after the changes
    // above, so a stretched melody is rendered at its new length.
    const bool written = panel->exportTracks(tracks, destination, fileFormat, sampleFormat, 0, false, false, false,
        false, sampleRate, arrangement->getEarliestNoteStartTime(), arrangement->getLatestNoteEndTime());
    panel->setArrangement(previous);
    // Closed before the result is judged, so a failed write raises without leaving this document's
    // windows open.
    document->closeAllWindows();
    // A track whose recorder cannot open its file renders to the end all
    // the same: the file itself tells whether it was written (asked afresh,
    // past what the path remembers of it).
    GNFilePath* writtenFile = GNFilePath::createWithPosixPath(destination->getPosixPath());
    if (!written || !writtenFile->isFile())
        raiseForKey(action, "%@: %@ cannot be written.", destination->getPosixPath());
}

// Prepares a new arrangement and the export panel for the files that AddSoundfileForProcessing
// will import. Tempo and flags are read before the folder is made and the document opened, so a
// bad argument leaves neither behind.
void SVSonavireApplication::scriptReadProcessOptions(GNAction* action)
{
    const bool skip = boolArgument(action, "skipIfTargetExists", true);
    // Read before the folder is made: a folder made now would otherwise
    // count as one that existed.
    GNString* text = requiredTextArgument(action, "destinationFolder");
    GNFilePath* given = filePathOfText(text);
    const bool existed = given && given->isDirectory();
    const double tempo = checkedNumberArgument(action, "tempo", true, 0.0);
    const bool adapt = boolArgument(action, "importedSoundsShouldAdaptTempo", false);
    GNRef<GNFilePath> folder = scriptGetDestinationFolder(action, true);
    // Skipping needs both the option, which is on by default, and a folder that was there
    // beforehand. The command then opens no document and leaves the export panel as it was.
    if (existed && skip)
        return;
    newDocument();
    // newDocument() is used without a result, so the document is found again as the newest
    // arrangement in the application's list.
    SVArrangementDocument* document = newestArrangementDocument(this);
    SVArrangement* arrangement = document ? document->getArrangement() : nullptr;
    if (!arrangement)
        return;
    arrangement->getTimeTrack()->_setDetectionState(2);
    // Without a "tempo" argument the value is 0 and the new arrangement keeps its own tempo.
    if (tempo > 0.0) {
        if (SVBarTimeDefinition* first = arrangement->getTimeTrack()->getFirstBarTimeDefinition())
            arrangement->getTimeTrack()->setTempoOfBarTimeDefinition(first, tempo, false);
    }
    // Only remembered here; scriptRunArrangementForUserEditing reads it after the imports and then
    // aligns the notes of all melodies.
    _importedSoundsAdaptTempo = adapt;
    SVExportPanel* panel = SVExportPanel::getSharedInstance();
    // Starting values for the export: WAVE, 16-bit, 44100 Hz. RunArrangementForUserEditing
    // replaces just those for which its own action gives a value.
    panel->setFileFormat(GNSoundFileFormatWAVE);
    panel->setSampleFormat(GNAudioSampleFormatInt16);
    panel->setSampleRate(44100.0);
    panel->setExportPath(folder);
}

// Imports one file into the arrangement being built, names it after its destination and sets its
// play algorithm. Nothing is rendered here.
void SVSonavireApplication::scriptAddSoundfileForProcessing(GNAction* action)
{
    // The current document is preferred; the newest arrangement is the fallback when the current
    // one is missing or of another kind.
    SVArrangementDocument* document = dynamic_cast<SVArrangementDocument*>(getCurrentDocument());
    if (!document)
        document = newestArrangementDocument(this);
    if (!document)
        return;
    // The arguments are read before the import, so a missing destination or an unknown algorithm
    // name raises while the arrangement is still unchanged.
    GNRef<GNFilePath> source = scriptGetSourceSoundfile(action);
    GNString* destination = requiredTextArgument(action, "destinationSoundfile");
    GNString* playAlgorithm = textArgument(action, "playAlgorithm");
    GNRef<SVPlayAlgorithmParams> chosen = playAlgorithm ? playAlgorithmForName(playAlgorithm) : nullptr;
    SVArrangement* arrangement = document->getArrangement();
    if (!arrangement || !arrangement->importFile(source))
        raiseForKey(action, "%@: %@ cannot be opened.", source->getPosixPath());
    SVMelody* melody = lastMelodyWithNotes(arrangement);
    if (!melody)
        return;
    GNFilePath* destinationPath = filePathOfText(destination);
    // The name is the destination's last component without its extension, so "/out/lead.wav" names
    // the melody "lead". An empty destination has no path and gives the empty text itself as the
    // name.
    GNString* name = destinationPath ? destinationPath->getLastPathComponentWithoutExtension() : destination;
    melody->_setMelodyName(name);
    // Marks the name as no longer the initial one, now that it comes from the script.
    melody->_setMelodyNameIsInital(false);
    // The mixer track gets the same title as the melody, so both show the destination's name; a
    // melody without a track or mixer track keeps just its own name.
    if (SVTrack* track = melody->getTrack()) {
        if (GNAudioMixerTrack* mixerTrack = track->getMixerTrack())
            mixerTrack->setTitle(name);
    }
    applyPlayAlgorithm(melody, chosen ? chosen.get() : scriptPlayAlgorithm(action, melody));
}

// The last step of an arrangement job: it completes the export settings, aligns the notes if asked
// and opens an editor with all melodies. An arrangement without notes ends it here, with no editor
// and no modal entry.
void SVSonavireApplication::scriptRunArrangementForUserEditing(GNAction* action)
{
    SVArrangementDocument* document = dynamic_cast<SVArrangementDocument*>(getCurrentDocument());
    if (!document)
        document = newestArrangementDocument(this);
    SVArrangement* arrangement = document ? document->getArrangement() : nullptr;
    GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
    if (!melodies || melodies->getCount() == 0)
        return;
    auto* first = static_cast<SVMelody*>(melodies->getObjectAtIndex(0));
    // With "soundFormatsFromSource" the first melody's sound file stands for all of them. If no
    // wave or path is found, that option raises; otherwise the path is not needed.
    SVSourceWave* wave = first->getFirstNote() ? first->getFirstNote()->getSourceWave() : nullptr;
    GNRef<SVProcessSoundfileParams> params = SVProcessSoundfileParams::allocAndInit();
    scriptGetSoundFileFormat(action, params, wave ? wave->getSoundFilePath() : nullptr);
    SVExportPanel* panel = SVExportPanel::getSharedInstance();
    // Values not above 0 were not given, so the panel keeps what it already had, such as the
    // settings made by scriptReadProcessOptions.
    if (params->getFileFormat() > 0)
        panel->setFileFormat(params->getFileFormat());
    if (params->getSampleFormat() > 0)
        panel->setSampleFormat(params->getSampleFormat());
    if (params->getSampleRate() > 0.0)
        panel->setSampleRate(params->getSampleRate());
    // Done before the play range is set, because moving notes to the bar grid can change the
    // earliest start and the latest end.
    if (_importedSoundsAdaptTempo) {
        for (int32_t i = melodies->getCount() - 1; i >= 0; --i)
            static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->alignNotesToBarGrid();
    }
    setPlayRange(arrangement->getEarliestNoteStartTime(), arrangement->getLatestNoteEndTime(), 0);
    SVEditorController* editor = document->createEditorController(melodies);
    if (SVEditorView* view = editor ? editor->getEditorView() : nullptr) {
        view->centerOnItem(first->getFirstNote());
        // The mode is set before updatePlayedTracks so that the update works with the new mode.
        view->setPlayedTracksMode(0);
        view->updatePlayedTracks();
    }
    if (editor)
        editor->showWindow();
    // As in scriptProcessSoundfile, the flag arms the question of askProcessNextSoundFile, whose
    // answer either resumes the queue or ends the program.
    _processingForUserEditing = true;
    if (GNActionQueue* queue = GNActionQueue::getSharedActionQueue())
        queue->markCurrentActionAsModalEntry();
}
