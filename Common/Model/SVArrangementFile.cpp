/*
 * Saves an arrangement to a document file and loads one back, putting questions and failures to
 * the user through one replaceable alert function. Saving settles the sound files first, with
 * changed melody definitions written and fresh recordings copied beside the target, and then
 * archives the object graph together with a format version. Opening checks that version, decodes
 * the graph through an unarchiver limited to known classes, removes segments whose notes were
 * dropped and connects the tracks for playback. SVArrangement::readFromFile is the shorter route,
 * which shows no alerts itself. Both directions set process-wide paths for their duration, so two
 * of these operations must not overlap.
 */
#include "Common/Model/SVArrangementFile.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include <atomic>

namespace {

// Atomic, so it can be replaced while another thread is about to show an alert. Null is a valid
// state and makes showAlert fall back to the log.
std::atomic<SVArrangementFile::AlertFunction> gAlert { nullptr };
// Here the limit merely decides whether opening shows a notice; it does not shorten the track
// list.
std::atomic<int32_t> gMaximumTrackCount { 999999 };

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* localized(const char* text, const char* table = "Arrangement")
{
    return GNGetLocalizedString(text, table);
}

// The result is the index of the chosen button. Callers compare it with 0, so the button that lets
// the operation go on has to come first in the list.
int32_t alert(GNString* title, GNString* message, std::initializer_list<const char*> buttons)
{
    return SVArrangementFile::showAlert(title, message, buttons);
}

// Counts as off when there is no shared preferences object.
bool preferenceIsOn(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences && preferences->getBoolForKey(str(key));
}

// Reads the root object of the file: the "DATA" chunk of a "GNOA" file,
// else a bare object graph. Raises what the decoding raises.
SVArrangement* decodeArrangement(GNUnarchiver* unarchiver, GNFilePath* path, bool archive)
{
    GNObject* root = nullptr;
    if (archive) {
        root = unarchiver->readObjectsFromFile(str("DATA"), path);
    } else if (preferenceIsOn("SVFastArchiveAccessEnabled")) {
        // This way loads the whole file into memory before decoding. A file that yields no data
        // gives a null root and no exception, so callers have to handle both forms of failure.
        GNData* data = GNData::createWithContentsOfFilePath(path);
        root = data ? unarchiver->getRootObjectForData(data) : nullptr;
    } else {
        root = unarchiver->decodeRootObjectFromFile(path);
    }
    // A null root and a root of another class both end as null here, which leaves callers a single
    // test.
    return dynamic_cast<SVArrangement*>(root);
}

GNUnarchiver* arrangementUnarchiver()
{
    // Both readers get their unarchiver here, so the class list, the root check and the
    // replacement below apply to them alike.
    GNUnarchiver* unarchiver = GNUnarchiver::create();
    SVArrangementFile::allowArrangementClasses(unarchiver);
    // A graph with another root is refused whole, so that whatever loops it
    // holds go with it.
    unarchiver->setRootClassname("SVArrangement");
    // GNFreeverb is not among the allowed classes but GNSimpleReverb is, so an archive that names
    // the former depends on this replacement.
    unarchiver->setReplacementClassname(str("GNFreeverb"), str("GNSimpleReverb"));
    return unarchiver;
}

// Sets the process-wide paths a read needs for its length: the document
// path the arrangement compares its stored one with (to relocate sound
// files of a moved document) and the file the pool looks beside for
// missing sound files.
class ReadingScope {
public:
    // The previous sound file path is fetched in the initializer list, before the body overwrites
    // it. The path must not be null, since it is dereferenced here.
    explicit ReadingScope(GNFilePath* path)
        : _previousFile(SVSourceWave::getSoundFilePathBeingRead())
    {
        SVSourceWave::setSoundFilePathBeingRead(path);
        SVArrangement::setCurrentDocumentPath(path->getPosixPath());
    }
    ~ReadingScope()
    {
        // The document path and the relocation are cleared, while the sound file path goes back to
        // its earlier value. Being a destructor, this also covers the early returns of the
        // readers.
        SVArrangement::setCurrentDocumentPath(nullptr);
        SVSourceWavePool::setDocumentRelocation(nullptr, nullptr);
        SVSourceWave::setSoundFilePathBeingRead(_previousFile.get());
    }
    // A copy would run the destructor a second time and clear the paths while the read still needs
    // them.
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    GNRef<GNFilePath> _previousFile;
};

void buildPlayChains(SVArrangement* arrangement)
{
    // Needs a fully decoded arrangement, because it walks the tracks and connects whatever wave
    // segments they hold at that moment.
    arrangement->createUndoManager();
    for (int32_t i = 0; i < arrangement->getTrackCount(); ++i)
        arrangement->getTrackAtIndex(i)->addAllWaveSegmentsToPlayChain();
}

} // namespace

void SVArrangementFile::setAlertFunction(AlertFunction function)
{
    // Passing null is allowed and returns showAlert to logging.
    gAlert.store(function);
}

// The button chosen; without an alert function the message is logged and
// the first button taken.
int32_t SVArrangementFile::showAlert(GNString* title, GNString* message, std::initializer_list<const char*> buttons)
{
    // Button texts are looked up in the "Arrangement" table here, so callers pass the untranslated
    // keys. Title and message must arrive already localized.
    GNList* titles = GNList::create();
    for (const char* button : buttons)
        titles->addObject(localized(button));
    // Loaded once into a local, so the pointer that was tested is the one called even if another
    // thread replaces it in between.
    if (AlertFunction function = gAlert.load())
        return function(title, message, titles);
    GNLog("%s", GNString::createWithFormat("%@: %@", title, message)->getCString());
    // Taking the first button means that an unattended run saves changed melody definitions
    // ("Save") and goes on with a newer file ("Try to Open").
    return 0;
}

void SVArrangementFile::setMaximumTrackCount(int32_t count)
{
    // Keeps the limit at 1 or more: 0 and -5 are both stored as 1.
    gMaximumTrackCount.store(count > 0 ? count : 1);
}

int32_t SVArrangementFile::getMaximumTrackCount()
{
    return gMaximumTrackCount.load();
}

void SVArrangementFile::allowArrangementClasses(GNCoder* coder)
{
    // A class newly stored in the arrangement's graph has to be added here too, or files
    // containing it will be refused on reading.
    for (const char* name : { "SVArrangement", "SVTrack", "SVMelody", "SVMelodyNote", "SVRhythmNote", "SVWaveSegment",
             "SVBezierTimeHandle", "SVBezierTimeModifier", "RKBezierSegment", "RKPosValue", "RKToneScale",
             "SVTimeTrack", "SVBarTimeDefinition", "SVTimeMarker", "SVPlayAlgorithmParams", "SVTransformationFilter",
             "SVDetectSoundfileParameters", "GNAudioMixer", "GNAudioMixerTrack", "GNAudioMixerAux",
             "GNAudioMixerInsert", "GNAudioMixerEqualizer", "GNSimpleReverb", "GNSimpleLimiter",
             "GNAudioVSTPlugIn", "GNFilePath", "GNLinuxFilePath" })
        coder->allowClassname(name);
    // Allowed together with its subclasses, so another kind of parametric equalizer needs no entry
    // of its own.
    coder->allowClassnameAndSubclasses("GNParametricEqualizer");
}

// --- Writing ----------------------------------------------------------------------------------------

bool SVArrangementFile::saveChangedMelodyDefinitions(GNList* sourceWaves)
{
    // Returns false only when a write fails, which also ends the loop; definitions written before
    // that stay written. A null list counts as success.
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    const bool updateFormats = preferenceIsOn("SVUpdateSVDsToLatestFormat");
    for (int32_t i = 0; sourceWaves && i < sourceWaves->getCount(); ++i) {
        auto* wave = dynamic_cast<SVSourceWave*>(sourceWaves->getObjectAtIndex(i));
        if (!wave)
            continue;
        // An unchanged wave is offered for saving as well if the preference is on, its format is
        // old and the pool can write it. The pool is asked last, after the two cheaper conditions
        // hold.
        const bool outdated = updateFormats && !wave->isLatestSvdFormat() && pool->canWriteSvdFileForSourceWave(wave);
        if (!wave->svdNeedsSaving() && !outdated)
            continue;
        GNFilePath* soundFile = wave->getSoundFilePath();
        GNString* name = soundFile ? soundFile->getLastPathComponent() : GNString::getEmptyString();
        GNString* message = GNString::createWithFormatString(localized("Save melody definition of %s?"), name->getCString());
        // Skipping leaves this definition unsaved but does not stop the arrangement from being
        // saved.
        if (alert(localized("Save"), message, { "Save", "Skip" }) != 0)
            continue;
        if (!pool->writeSvdFile(wave)) {
            alert(localized("Save"), localized("Saving melody definition failed."), { "OK" });
            return false;
        }
    }
    return true;
}

bool SVArrangementFile::saveWithAudioFiles(GNList* sourceWaves, GNFilePath* targetPath)
{
    // Copies the waves still lying in the recording directory to a folder beside the document. A
    // target path is required.
    GN_ASSERT_TEXT(targetPath, "targetArrangmentFilePath");
    GNList* recorded = GNList::create();
    for (int32_t i = 0; sourceWaves && i < sourceWaves->getCount(); ++i)
        if (auto* wave = dynamic_cast<SVSourceWave*>(sourceWaves->getObjectAtIndex(i)); wave && wave->isInRecordingDirectory())
            recorded->addObject(wave);
    // Returns before the folder is looked at, so a document without such recordings does not get
    // an empty one.
    if (recorded->getCount() == 0)
        return true;
    GNFilePath* parent = targetPath->getDirectory();
    // A target named "Song" plus an extension gives the folder "Song Audio" in the same directory.
    GNString* name = GNString::createWithFormat("%@ Audio", targetPath->getLastPathComponentWithoutExtension());
    GNFilePath* audio = parent ? parent->getPathToFileWithName(name) : nullptr;
    GN_ASSERT_TEXT(audio, "audioDirectory");
    // An existing folder is used again, so later saves of the same document collect their
    // recordings in one place.
    if (!audio->isDirectory()) {
        if (audio->isFile()) {
            alert(localized("Save"),
                GNString::createWithFormatString(localized("The directory %@ does already contain a file called '%@'. "
                                                           "Please remove that file and try again."),
                    parent->getPosixPath(), name),
                { "OK" });
            return false;
        }
        if (!audio->createDirectory()) {
            alert(localized("Save"),
                GNString::createWithFormatString(localized("The directory '%@' could not be created."),
                    audio->getPosixPath()),
                { "OK" });
            return false;
        }
    }
    // Every wave is tried; one that cannot be copied keeps its old file and
    // makes the save fail, so the document never claims what it lacks.
    bool allCopied = true;
    for (int32_t i = 0; i < recorded->getCount(); ++i) {
        auto* wave = static_cast<SVSourceWave*>(recorded->getObjectAtIndex(i));
        bool copied = false;
        // An exception from copying is logged and treated like a false result, so the loop reaches
        // the remaining waves.
        GN_DURING
            copied = wave->copySoundFileToDirectory(audio);
        GN_HANDLER
            localException->logDescription();
        GN_ENDHANDLER
        if (copied)
            continue;
        allCopied = false;
        GNFilePath* soundFile = wave->getSoundFilePath();
        alert(localized("Save"),
            GNString::createWithFormatString(localized("The audio file '%@' could not be copied to the '%@' directoy."),
                soundFile ? soundFile->getLastPathComponent() : GNString::getEmptyString(), audio->getPosixPath()),
            { "OK" });
    }
    return allCopied;
}

bool SVArrangementFile::writeArrangementToFile(SVArrangement* arrangement, GNFilePath* path)
{
    // The sound files come before the archive, and a false from either step leaves the document
    // file unwritten. If the definitions fail, no recording is copied.
    GNList* waves = arrangement->getSourceWaves();
    if (!saveChangedMelodyDefinitions(waves) || !saveWithAudioFiles(waves, path))
        return false;
    GNArchiver* archiver = GNArchiver::create();
    archiver->setWritesSecurely(true);
    // Has to be in place while the arrangement is encoded, and is cleared on both the normal and
    // the failing way out.
    SVArrangement::setCurrentDocumentPath(path->getPosixPath());
    GNDictionary* chunks = GNDictionary::create();
    // The version is a chunk of its own, so the reader can check it before decoding "DATA".
    chunks->setObjectForKey(GNNumber::createWithInt(kFileVersion), str("VRSN"));
    chunks->setObjectForKey(arrangement, str("DATA"));
    bool written = false;
    GN_DURING
        written = archiver->writeObjectsToFile(chunks, path);
    GN_HANDLER
        SVArrangement::setCurrentDocumentPath(nullptr);
        // Raising leaves the method, which is why the path is cleared before it and not just after
        // the handler. Callers therefore meet failure in two forms, a false result or an
        // exception.
        localException->raise();
    GN_ENDHANDLER
    SVArrangement::setCurrentDocumentPath(nullptr);
    return written;
}

// --- Reading ----------------------------------------------------------------------------------------

SVArrangementFile::Reading SVArrangementFile::readArrangementFromFile(GNFilePath* path)
{
    // The path must not be null. Decoding exceptions are turned into a result here, and the user
    // has already been told of a failure when this returns.
    Reading reading;
    ReadingScope scope(path);
    GNUnarchiver* unarchiver = arrangementUnarchiver();
    bool cancelled = false;
    SVArrangement* arrangement = nullptr;
    const bool archive = unarchiver->isArchiveFile(path);
    if (archive) {
        // A file without the version tag is not questioned and goes straight to decoding.
        GNNumber* version = unarchiver->hasTag(str("VRSN"), path) ? unarchiver->readNumberForTag(str("VRSN"), path)
                                                                   : nullptr;
        // Compared as unsigned, so a negative number counts as newer: -1 becomes 4294967295 and
        // brings up the question.
        if (version && static_cast<uint32_t>(version->getIntValue()) > static_cast<uint32_t>(kFileVersion)) {
            const int32_t answer = alert(localized("Open"),
                localized("This Arrangement was probably written with a newer version of Sonavire."),
                { "Try to Open", "Cancel" });
            if (answer != 0) {
                reading.result = ReadResult::Cancelled;
                return reading;
            }
        }
    }
    GN_DURING
        arrangement = decodeArrangement(unarchiver, path, archive);
    GN_HANDLER
        if (localException->hasName("SVUserCancelException")) {
            // The user's own cancelling is remembered rather than logged, so that no failure alert
            // follows it.
            cancelled = true;
        } else {
            GNString* reason = localException->getReason();
            GNLog("Cannot open file: %s", reason ? reason->getCString() : "");
        }
        arrangement = nullptr;
    GN_ENDHANDLER
    GNDictionary* info = unarchiver->getUserInfo();
    if (!arrangement) {
        // Cancelling can show up in two ways, as the exception caught above or as a key in the
        // unarchiver's user info. Either one suppresses the alert and makes the result Cancelled.
        if (!cancelled && !(info && info->getObjectForKey(str("SVUserCanceledKey")))) {
            GNString* error = unarchiver->getErrorMessage();
            alert(localized("Open Failed"), error ? error : localized("Cannot open arrangement."), { "OK" });
        }
        reading.result = cancelled || (info && info->getObjectForKey(str("SVUserCanceledKey"))) ? ReadResult::Cancelled
                                                                                                  : ReadResult::Failed;
        return reading;
    }
    // From here on the read has succeeded; the alerts below inform the user and do not change the
    // result.
    reading.arrangement = arrangement;

    // Every track is kept, also beyond the maximum: they are saved again.
    if (arrangement->getTrackCount() > getMaximumTrackCount())
        alert(localized("Open"),
            GNString::createWithFormatString(
                localized("This arrangement has %d tracks, more than the %d this program shows. All tracks are kept "
                          "and saved with it."),
                arrangement->getTrackCount(), getMaximumTrackCount()),
            { "OK" });
    // Must come before the play chains are built, which would otherwise take in the segments about
    // to be removed.
    arrangement->removeDroppedWaveSegments();
    buildPlayChains(arrangement);
    // A path inside a file archive is not handed back as the document path; the arrangement itself
    // is still returned.
    if (!dynamic_cast<GNFileArchiveFilePath*>(path))
        reading.documentPath = path;

    auto* missing = info ? dynamic_cast<GNList*>(info->getObjectForKey(str("MissingSourceWaves"))) : nullptr;
    if (missing && missing->getCount() > 0) {
        GNString* message = nullptr;
        // One missing file is named in the message, two or more get the general text.
        if (missing->getCount() == 1) {
            auto* file = dynamic_cast<GNFilePath*>(missing->getObjectAtIndex(0));
            message = GNString::createWithFormatString(
                localized("The SVD file of %s was not found. The sound file was redetected automatically. Please check "
                          "if everything still sounds as expected!"),
                file ? file->getLastPathComponent()->getCString() : "");
        } else {
            message = localized("The SVD files of some sound files were not found. The sound files were redetected "
                                "automatically. Please check if everything still sounds as expected!");
        }
        alert(localized("Missing SVD Files"), message, { "OK" });
    }
    reading.result = ReadResult::Read;
    return reading;
}

// --- The arrangement's own readers ----------------------------------------------------------------

SVArrangement* SVArrangement::readFromFile(GNFilePath* path)
{
    // Gives null for a null path and for a failed decoding. Unlike readArrangementFromFile it
    // neither checks the version nor removes dropped segments.
    if (!path)
        return nullptr;
    ReadingScope scope(path);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    // The pool is shared, so its setting is remembered and put back after the handler, a point
    // that both success and failure reach.
    const bool wasInteractive = pool->isInteractive();
    pool->setInteractive(false);
    SVArrangement* arrangement = nullptr;
    GN_DURING
        GNUnarchiver* unarchiver = arrangementUnarchiver();
        arrangement = decodeArrangement(unarchiver, path, unarchiver->isArchiveFile(path));
    GN_HANDLER
        arrangement = nullptr;
    GN_ENDHANDLER
    pool->setInteractive(wasInteractive);
    if (arrangement)
        buildPlayChains(arrangement);
    return arrangement;
}

void SVArrangement::removeDroppedWaveSegments()
{
    // The pool's two lists are emptied even if no segment is removed afterwards. The choice below
    // rests on each segment's own flag, not on those lists.
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    pool->getDroppedSoundFiles()->removeAllObjects();
    pool->getDroppedArchives()->removeAllObjects();
    GNList* segments = getWaveSegments();
    for (int32_t i = 0; i < segments->getCount(); ++i) {
        auto* segment = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i));
        if (segment->areNotesDropped())
            segment->removeFromMelody();
    }
}
