/*
 * Finds or creates the source wave that belongs to a sound file and keeps it, so that a second
 * request for the same file gets the same object. A lookup tries the loaded waves first, then the
 * SVD file, then detection; waves are keyed by path in one dictionary for plain files and one for
 * each archive. While a document is read, each segment reference is first taken from the coder as
 * raw values and later resolved to a wave. A path that no longer leads to a file is resolved
 * through the process-wide relocation state, a search of folders near the file being read and at
 * last a question to the user. That state carries over from one segment to the next, so reads must
 * not overlap, and resetRelocations separates one session from another.
 */
#include "Common/Model/SVSourceWavePool.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <cstring>
#include <string>
#include <vector>

GN_DEFINE_CLASS(SVSourceWavePool, GNObject) { }

namespace {

// These hooks are null until installed, and each use copes with that: no alert counts as no button
// chosen, no file chooser as a cancelled choice, no progress function shows nothing, and no detect
// function runs the built-in detection.
SVSourceWavePool::AlertFunction gAlert = nullptr;
SVSourceWavePool::ChooseFileFunction gChooseFile = nullptr;
SVSourceWavePool::ProgressMessageFunction gProgressMessage = nullptr;
SVSourceWavePool::DetectFunction gDetect = nullptr;

// The process-wide reading state: one read at a time.
struct RelocationState {
    // The two prefixes are set as a pair by rememberRelocationPrefixes: a missing path that starts
    // with the old one is tried again with the new one in its place.
    GNRef<GNString> oldPrefix;
    GNRef<GNString> newPrefix;
    // Maps a missing path to the GNFilePath that was found or chosen for it. It stays null until
    // the first entry is stored, so readers must test it.
    GNRef<GNDictionary> remembered;
    GNRef<GNString> oldDocumentPath;
    GNRef<GNString> newDocumentPath;
};

RelocationState& relocation()
{
    static RelocationState state;
    return state;
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

std::string toStd(GNString* string)
{
    // A null string and one without a C string both become the empty string, so callers need only
    // one test.
    return string && string->getCString() ? string->getCString() : "";
}

// The part after the last '/' or '\\'.
std::string lastComponent(const std::string& path)
{
    // Both separators count, so a path written with backslashes also yields its file name:
    // "C:\Bank\a.wav" gives "a.wav". A path that ends in a separator gives an empty string.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fileExists(const std::string& path)
{
    GNFilePath* file = GNFilePath::createWithPosixPath(str(path.c_str()));
    return file && file->isFile();
}

GNString* pathKey(GNFilePath* path)
{
    return path ? path->getPosixPath() : nullptr;
}

// Collects objects under a key in the coder's user info, where the code that runs the read can
// pick them up afterwards. The list is created with the first entry, so a missing key means that
// nothing was reported.
void appendToUserInfoList(GNCoder* coder, const char* key, GNObject* object)
{
    GNDictionary* info = coder->getUserInfo();
    auto* list = dynamic_cast<GNList*>(info->getObjectForKey(str(key)));
    if (!list) {
        list = GNList::create();
        info->setObjectForKey(list, str(key));
    }
    list->addObject(object);
}

} // namespace

SVSourceWavePool* SVSourceWavePool::getSharedInstance()
{
    // detach hands the reference over to the static pointer, so the pool is not released when the
    // temporary reference goes away.
    static SVSourceWavePool* pool = SVSourceWavePool::allocAndInit().detach();
    return pool;
}

GNString* SVSourceWavePool::getDidChangeNotificationName()
{
    // The extra retain keeps the string alive for as long as the static pointer refers to it.
    static auto* name = static_cast<GNString*>(str("SVSourceWavePoolDidChangeNotification")->retain());
    return name;
}

void SVSourceWavePool::setAlertFunction(AlertFunction function)
{
    gAlert = function;
}

void SVSourceWavePool::setChooseFileFunction(ChooseFileFunction function)
{
    gChooseFile = function;
}

void SVSourceWavePool::setProgressMessageFunction(ProgressMessageFunction function)
{
    gProgressMessage = function;
}

void SVSourceWavePool::showProgressMessage(GNString* message)
{
    if (gProgressMessage)
        gProgressMessage(message);
}

void SVSourceWavePool::setDetectFunction(DetectFunction function)
{
    gDetect = function;
}

void SVSourceWavePool::initObject()
{
    GNObject::initObject();
    _sourceWaves = GNList::allocAndInit();
    _pasteboardWaves = GNList::allocAndInit();
    _plainWaves = GNDictionary::allocAndInit();
    _archivesByIdentifier = GNDictionary::allocAndInit();
    _archiveOrder = GNList::allocAndInit();
    _archiveWaves = GNDictionary::allocAndInit();
    _droppedSoundFiles = GNList::allocAndInit();
    _droppedArchives = GNList::allocAndInit();
}

void SVSourceWavePool::releaseObjects()
{
    _sourceWaves.reset();
    _pasteboardWaves.reset();
    _plainWaves.reset();
    _archivesByIdentifier.reset();
    _archiveOrder.reset();
    _archiveWaves.reset();
    _droppedSoundFiles.reset();
    _droppedArchives.reset();
    GNObject::releaseObjects();
}

// Without an alert function the question is only logged and the answer is -1. No button has that
// index, so each caller falls through to its cautious branch: no redetection, automatic
// parameters, or a failed segment instead of dropped notes.
int32_t SVSourceWavePool::ask(Question question, const char* title, GNString* message)
{
    if (!gAlert) {
        GNLog("%s", GNString::createWithFormat("%s: %@", title, message)->getCString());
        return -1;
    }
    return gAlert(question, GNGetLocalizedString(title, "SourceWave"), message);
}

// --- Waves ---------------------------------------------------------------------------------

GNDictionary* SVSourceWavePool::getSourceWaveDictionaryForPath(GNFilePath* path)
{
    // Every archive has waves of its own, registered or not: a sound file
    // inside one is never taken for the disk's file of the same path.
    if (auto* archivePath = dynamic_cast<GNFileArchiveFilePath*>(path)) {
        GNFileArchive* archive = archivePath->getFileArchive();
        if (archive) {
            // Archives are compared by identity, not equality, so two archive objects do not share
            // waves. The dictionary is made on the first request and stored at once, which lets
            // callers write into the result.
            auto* waves = dynamic_cast<GNDictionary*>(_archiveWaves->getObjectForKeyIdenticalTo(archive));
            if (!waves) {
                waves = GNDictionary::create();
                _archiveWaves->setObjectForKeyIdenticalTo(waves, archive);
            }
            return waves;
        }
    }
    return _plainWaves;
}

bool SVSourceWavePool::containsSourceWave(SVSourceWave* wave) const
{
    return wave && _sourceWaves->containsObjectIdenticalTo(wave);
}

// Does nothing for null or for a wave that is already in the list, so entering a wave twice
// neither duplicates it nor posts a second notification.
void SVSourceWavePool::addSourceWave(SVSourceWave* wave, GNFilePath* firstPath)
{
    if (!wave || containsSourceWave(wave))
        return;
    _sourceWaves->addObject(wave);
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(getDidChangeNotificationName(), this);
    GNFilePath* path = wave->getSoundFilePath();
    if (GNString* key = pathKey(path))
        getSourceWaveDictionaryForPath(path)->setObjectForKey(wave, key);
    // A wave may have been asked for under another path than the one it reports itself. The second
    // entry lets both paths lead to the same object.
    GNString* firstKey = pathKey(firstPath);
    if (firstKey && !firstKey->isEqual(pathKey(path)))
        getSourceWaveDictionaryForPath(firstPath)->setObjectForKey(wave, firstKey);
}

// Closes the wave's sound file and takes the wave out of the list and the path dictionaries.
// Clients are not checked here; callers that must spare a wave in use go through
// removeSourceWaveIfUnused.
void SVSourceWavePool::removeSourceWave(SVSourceWave* wave)
{
    if (!containsSourceWave(wave))
        return;
    // The list and the dictionaries give up their references below; this one keeps the wave valid
    // until the method ends.
    GNRef<SVSourceWave> keepAlive(wave);
    wave->closeSoundFile();
    GNDictionary* waves = getSourceWaveDictionaryForPath(wave->getSoundFilePath());
    // Removal goes by object rather than by key, because addSourceWave may have entered the wave
    // under two paths. The plain dictionary is searched as well, since one of those paths may lie
    // outside the archive.
    waves->removeObject(wave);
    _plainWaves->removeObject(wave);
    _sourceWaves->removeObjectIdenticalTo(wave);
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(getDidChangeNotificationName(), this);
}

void SVSourceWavePool::removeSourceWaveIfUnused(SVSourceWave* wave)
{
    if (wave && wave->getClients()->getCount() == 0 && !isHeldForPasteboard(wave))
        removeSourceWave(wave);
}

bool SVSourceWavePool::isHeldForPasteboard(SVSourceWave* wave) const
{
    return wave && _pasteboardWaves->containsObjectIdenticalTo(wave);
}

// The new waves are collected before the old ones are let go, so a wave in both sets survives.
// With A and B held and segments that use B and C, B is kept, A leaves the pool if it has no
// clients, and B and C are held afterwards. A null list just ends the current hold.
void SVSourceWavePool::holdSourceWavesForPasteboard(GNList* waveSegments)
{
    GNList* collected = GNList::create();
    for (int32_t i = 0; waveSegments && i < waveSegments->getCount(); ++i) {
        auto* segment = dynamic_cast<SVWaveSegment*>(waveSegments->getObjectAtIndex(i));
        SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
        if (wave && !collected->containsObjectIdenticalTo(wave))
            collected->addObject(wave);
    }
    while (_pasteboardWaves->getCount() > 0) {
        // The reference must be taken before the list entry is removed, as the list may be the
        // last owner of the wave.
        GNRef<SVSourceWave> wave(static_cast<SVSourceWave*>(_pasteboardWaves->getLastObject()));
        _pasteboardWaves->removeObjectAtIndex(_pasteboardWaves->getCount() - 1);
        if (!collected->containsObjectIdenticalTo(wave.get()) && wave->getClients()->getCount() == 0
            && !isHeldForPasteboard(wave.get()) && containsSourceWave(wave.get()))
            removeSourceWave(wave.get());
    }
    for (int32_t i = 0; i < collected->getCount(); ++i)
        _pasteboardWaves->addObject(collected->getObjectAtIndex(i));
}

SVSourceWave* SVSourceWavePool::detect(GNFilePath* path, GNString* identifier, SVDetectSoundfileParameters* parameters)
{
    if (gDetect)
        return gDetect(path, identifier, parameters);
    return SVSourceWave::create()->detectNotesInSoundFile(path, identifier, parameters);
}

SVSourceWave* SVSourceWavePool::getLoadedSourceWaveForSoundFile(GNFilePath* path)
{
    return path ? dynamic_cast<SVSourceWave*>(getSourceWaveDictionaryForPath(path)->getObjectForKey(pathKey(path)))
                : nullptr;
}

// Tries the cheapest source first: the loaded wave, then the SVD file, then detection. Parameters
// matter only for the last step; a wave that is loaded or read from its SVD file is returned
// whatever the caller passed.
SVSourceWave* SVSourceWavePool::getSourceWaveForSoundFile(SVDetectSoundfileParameters* parameters,
    GNString* identifier, GNFilePath* path)
{
    if (!path)
        return nullptr;
    if (SVSourceWave* wave = getLoadedSourceWaveForSoundFile(path))
        return wave;
    GNFilePath* svdPath = getSvdPathForSoundFile(path);
    if (svdPath && svdPath->isFile()) {
        if (SVSourceWave* wave = readSvdFile(identifier, svdPath, path))
            return wave;
        // An SVD file that exists but cannot be read is not silently replaced by a new detection.
        // Quiet mode gives up with null, and otherwise only answer 0, "Redetect Sound File", goes
        // on.
        if (!_isInteractive)
            return nullptr;
        GNString* message = GNString::createWithFormatString(GNGetLocalizedString("The Detection File (.svd) for Sound File %@ is not valid.", "SourceWave"),
            path->getLastPathComponent());
        if (ask(QuestionInvalidSvd, "Open Sound File", message) != 0)
            return nullptr;
    }
    // Without parameters of the caller's, the chosen set of the preferences
    // (or automatic detection) and the tempo in the file's name.
    if (!parameters)
        parameters = SVDetectSoundfileParameters::createForFilePath(path);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* askKey = SVPreferences::getAskIfCustomParametersKey();
    if (parameters && parameters->getTitle() && !parameters->getTitle()->isEqual(str("SVAutomaticSoundfileParameters"))
        && preferences && preferences->getBoolForKey(askKey)) {
        // The preference is cleared before the question is put, so the user is asked once and
        // later detections use the custom set without asking until something turns the key on
        // again.
        preferences->setObjectForKey(GNNumber::createWithBool(false), askKey);
        // Quiet mode keeps this 1, which means the reset to automatic detection.
        int32_t answer = 1;
        if (_isInteractive) {
            GNString* message = GNString::createWithFormatString(GNGetLocalizedString("Detection Parameters \"%s\" are active. Do you still want to use these Custom "
                                     "Parameters or reset to Automatic Detection?",
                    "SourceWave"),
                parameters->getTitle());
            answer = ask(QuestionCustomParameters, "Detection", message);
        }
        if (answer != 0) {
            // Only the detection settings go back to automatic; the time track and tone scale of
            // the replaced set are carried over.
            SVDetectSoundfileParameters* automatic = SVDetectSoundfileParameters::create();
            automatic->setAutomaticDefaults();
            automatic->setTimeTrack(parameters->getTimeTrack());
            automatic->setToneScale(parameters->getToneScale());
            parameters = automatic;
            // The engine's selected set is cleared with it.
            SVPreferences::setSelectedDetectParameterSet(nullptr);
        }
    }
    return detect(path, identifier, parameters);
}

// --- Archives ----------------------------------------------------------------------------------

void SVSourceWavePool::registerArchive(GNFileArchive* archive, GNString* identifier)
{
    if (!archive || !identifier)
        return;
    if (!_archivesByIdentifier->containsKey(identifier))
        _archiveOrder->addObject(identifier);
    _archivesByIdentifier->setObjectForKey(archive, identifier);
    _archiveWaves->setObjectForKeyIdenticalTo(GNDictionary::create(), archive);
}

GNFileArchive* SVSourceWavePool::getArchiveForIdentifier(GNString* identifier)
{
    if (!identifier)
        return nullptr;
    if (auto* archive = dynamic_cast<GNFileArchive*>(_archivesByIdentifier->getObjectForKey(identifier)))
        return archive;
    // The exact identifier is unknown, so only the last path component is compared: "/Old/Bank" is
    // served by an archive registered as "/New/Bank". If several match, the earliest registration
    // wins.
    const std::string wanted = lastComponent(toStd(identifier));
    for (int32_t i = 0; i < _archiveOrder->getCount(); ++i) {
        auto* registered = static_cast<GNString*>(_archiveOrder->getObjectAtIndex(i));
        if (lastComponent(toStd(registered)) != wanted)
            continue;
        auto* archive = dynamic_cast<GNFileArchive*>(_archivesByIdentifier->getObjectForKey(registered));
        if (!archive)
            continue;
        GNLog("%s", GNString::createWithFormat("Relocated archive: Using %@ instead of %@", registered, identifier)->getCString());
        return archive;
    }
    return nullptr;
}

// Answers only when exactly one identifier leads to the archive. An archive registered under two
// identifiers gives null, as does an unregistered one, because neither has a definite name.
GNString* SVSourceWavePool::getIdentifierForArchive(GNFileArchive* archive)
{
    GNString* found = nullptr;
    int32_t count = 0;
    for (int32_t i = 0; i < _archiveOrder->getCount(); ++i) {
        auto* identifier = static_cast<GNString*>(_archiveOrder->getObjectAtIndex(i));
        if (_archivesByIdentifier->getObjectForKey(identifier) == archive) {
            found = identifier;
            ++count;
        }
    }
    return count == 1 ? found : nullptr;
}

GNString* SVSourceWavePool::getArchiveIdentifierForPath(GNFilePath* path)
{
    auto* archivePath = dynamic_cast<GNFileArchiveFilePath*>(path);
    return archivePath ? getIdentifierForArchive(archivePath->getFileArchive()) : nullptr;
}

bool SVSourceWavePool::isPlainFilePath(GNFilePath* path)
{
    return !dynamic_cast<GNFileArchiveFilePath*>(path);
}

// --- Archived wave segments -------------------------------------------------------------------------

void SVSourceWavePool::encodeSourceWaveReference(SVSourceWave* wave, GNCoder* coder)
{
    // The error message does not stop the encoding: both objects are written even if null, so the
    // stream keeps the layout that readSourceWaveReference expects, path first and identifier
    // second.
    GNString* posix = wave ? wave->getSoundFilePosixPath() : nullptr;
    if (!posix)
        coder->setErrorMessage(GNGetLocalizedString(
            "Cannot create posix path. Maybe you should remove and '/' and ':' from your folder and filenames.",
            "SourceWave"));
    coder->encodeObject(posix);
    coder->encodeObject(wave ? wave->getArchiveIdentifier() : nullptr);
}

void SVSourceWavePool::setDocumentRelocation(GNString* oldPath, GNString* newPath)
{
    relocation().oldDocumentPath = oldPath;
    relocation().newDocumentPath = newPath;
}

// Moves a path along with its document. With the old document "/a/Songs/x.doc", the new one
// "/b/x.doc" and the path "/a/Songs/Audio/k.wav", the first 9 characters agree, the old document's
// rest is "x.doc", and the result is "/b/Audio/k.wav". The input comes back unchanged when a path
// is empty or the conditions below fail.
GNString* SVSourceWavePool::relocatePathRelativeToDocument(GNString* path)
{
    const std::string oldDocument = toStd(relocation().oldDocumentPath);
    const std::string newDocument = toStd(relocation().newDocumentPath);
    const std::string wanted = toStd(path);
    if (oldDocument.empty() || newDocument.empty() || wanted.empty())
        return path;
    size_t i = 0;
    while (i < oldDocument.size() && i < wanted.size() && oldDocument[i] == wanted[i])
        ++i;
    const size_t newSlash = newDocument.find_last_of('/');
    // The common part must end exactly where the document's file name begins; that shows the sound
    // file lay in the document's folder or below it.
    if (i == 0 || oldDocument.substr(i) != lastComponent(oldDocument) || newSlash == std::string::npos)
        return path;
    const std::string relocated = newDocument.substr(0, newSlash + 1) + wanted.substr(i);
    // The moved path is used only if a file is there. Otherwise the original path stays, and the
    // later search and messages work with that.
    return fileExists(relocated) ? str(relocated.c_str()) : path;
}

// Strips the common ending of both paths and keeps what differs. "/Old/Mus/a.wav" found as
// "/New/Mus/a.wav" leaves "/Old" and "/New", so "/Old/Mus/b.wav" is later tried as
// "/New/Mus/b.wav".
void SVSourceWavePool::rememberRelocationPrefixes(GNString* foundPath, GNString* missingPath)
{
    const std::string found = toStd(foundPath);
    const std::string missing = toStd(missingPath);
    size_t d = missing.size();
    size_t e = found.size();
    while (d > 0 && e > 0 && missing[d - 1] == found[e - 1]) {
        --d;
        --e;
    }
    // One path is wholly the ending of the other, so there is no pair to replace. The prefixes
    // remembered earlier stay in force.
    if (d == 0 || e == 0)
        return;
    // d - 1 and e - 1 index the first differing characters from the end.
    relocation().oldPrefix = str(missing.substr(0, d).c_str());
    relocation().newPrefix = str(found.substr(0, e).c_str());
    GNLog("%s", GNString::createWithFormat("%@", relocation().oldPrefix.get())->getCString());
    GNLog("%s", GNString::createWithFormat("%@", relocation().newPrefix.get())->getCString());
}

GNString* SVSourceWavePool::getOldRelocationPrefix()
{
    return relocation().oldPrefix;
}

GNString* SVSourceWavePool::getNewRelocationPrefix()
{
    return relocation().newPrefix;
}

void SVSourceWavePool::resetRelocations()
{
    // Replacing the whole state also clears the two document paths, so setDocumentRelocation has
    // to be called after this, not before. The pool's lists of dropped files and archives are not
    // touched.
    relocation() = RelocationState();
}

// Searches in a fixed order: the "<name> Audio" folder beside the file being read, that file's own
// folder if there is no such listing, the remembered prefixes, and last the folder names within
// the missing path. Null means that the caller has to ask. With no file being read, only the
// prefixes can help.
GNFilePath* SVSourceWavePool::findMissingSoundFile(GNString* missingPath)
{
    const std::string missing = toStd(missingPath);
    const std::string name = lastComponent(missing);
    GNFilePath* beingRead = SVSourceWave::getSoundFilePathBeingRead();
    GNList* listing = nullptr;
    if (beingRead) {
        GNFilePath* folder = beingRead->getDirectory();
        GNFilePath* audio = folder
            ? folder->getPathToFileWithName(GNString::createWithFormat("%@ Audio", beingRead->getLastPathComponentWithoutExtension()))
            : nullptr;
        if (audio && audio->isDirectory()) {
            listing = audio->getDirectoryContent();
            // A match by name is only noted for now, because a WAVE file made by the decoder below
            // takes precedence over it.
            GNFilePath* noted = nullptr;
            for (int32_t i = 0; listing && i < listing->getCount() && !noted; ++i) {
                auto* entry = dynamic_cast<GNFilePath*>(listing->getObjectAtIndex(i));
                if (entry && toStd(entry->getLastPathComponent()) == name)
                    noted = entry;
            }
            GNFilePath* decoded = nullptr;
            const bool wantsWave = missing.size() > 4 && missing.compare(missing.size() - 4, 4, ".wav") == 0;
            // An MP3 of the audio folder may be what the missing WAVE file was
            // made from: the outside decoder makes it again, when there is one.
            const bool canDecode = wantsWave && GNSoundFile::isDecoderAvailable();
            for (int32_t i = 0; listing && i < listing->getCount() && canDecode && !decoded; ++i) {
                auto* entry = dynamic_cast<GNFilePath*>(listing->getObjectAtIndex(i));
                if (!entry || toStd(entry->getFileExtension()) != "mp3")
                    continue;
                // The decoder writes to the missing path itself, so the reference in the document
                // becomes valid again. Success is believed only if the file is really there
                // afterwards.
                GNFilePath* target = GNFilePath::createWithPosixPath(missingPath);
                if (GNSoundFile::decodeSoundFile(entry, target) && target->isFile()) {
                    GNLog("WAV decoded !");
                    decoded = target;
                }
            }
            if (decoded)
                return decoded;
            if (noted)
                return noted;
        }
        // Reached only without a listing of the audio folder. The listing made here is used again
        // by the walk at the end, so that walk sees one folder or the other, not both.
        if (!listing && folder) {
            listing = folder->getDirectoryContent();
            for (int32_t i = 0; listing && i < listing->getCount(); ++i) {
                auto* entry = dynamic_cast<GNFilePath*>(listing->getObjectAtIndex(i));
                if (entry && toStd(entry->getLastPathComponent()) == name && entry->isFile())
                    return entry;
            }
        }
    }
    const std::string oldPrefix = toStd(relocation().oldPrefix);
    if (!oldPrefix.empty() && missing.compare(0, oldPrefix.size(), oldPrefix) == 0) {
        const std::string moved = toStd(relocation().newPrefix) + missing.substr(oldPrefix.size());
        if (fileExists(moved))
            return GNFilePath::createWithPosixPath(str(moved.c_str()));
    }
    // Walks up the missing path's folders: an entry of the listing named like
    // one of them, with the rest of the path below it.
    size_t end = missing.size();
    // For "/Old/Mus/Drums/a.wav" the first pass looks for an entry "Drums" with "/a.wav" below it,
    // the next for "Mus" with "/Drums/a.wav", then "Old" with "/Mus/Drums/a.wav". The nearest
    // folder is thus tried first, and each pass moves one folder up.
    while (listing && end > 0) {
        const size_t slash = missing.rfind('/', end - 1);
        // A slash at index 0 has no folder name before it, and slash - 1 below would wrap around.
        if (slash == std::string::npos || slash == 0)
            break;
        const size_t before = missing.rfind('/', slash - 1);
        const std::string folderName = missing.substr(before == std::string::npos ? 0 : before + 1,
            slash - (before == std::string::npos ? 0 : before + 1));
        if (folderName.empty())
            break;
        const std::string rest = missing.substr(slash);
        for (int32_t i = 0; i < listing->getCount(); ++i) {
            auto* entry = dynamic_cast<GNFilePath*>(listing->getObjectAtIndex(i));
            if (!entry || toStd(entry->getLastPathComponent()) != folderName)
                continue;
            const std::string candidate = toStd(entry->getPosixPath()) + rest;
            if (fileExists(candidate))
                return GNFilePath::createWithPosixPath(str(candidate.c_str()));
        }
        end = slash;
    }
    return nullptr;
}

// Lets a caller report failure and set the message in one return. With a null message the coder's
// current error message is left as it is.
SVSourceWavePool::SegmentResult SVSourceWavePool::fail(GNCoder* coder, GNString* message)
{
    if (message)
        coder->setErrorMessage(message);
    return SegmentFailed;
}

// The coder is read in sequence, so each branch must take exactly the values its version wrote, in
// that order, even those not needed. Anything else would shift all that follows in the document.
SVArchivedWaveReference SVSourceWavePool::readSourceWaveReference(GNCoder* coder, int32_t v)
{
    SVArchivedWaveReference reference;
    reference.version = v;
    if (v < 5) {
        reference.path = coder->decodeObject();
        reference.detectsAnew = coder->decodeBool();
        // The archived wave follows in the stream only when the flag is false; reading it
        // regardless would consume the next value.
        if (!reference.detectsAnew)
            reference.archivedWave = dynamic_cast<SVSourceWave*>(coder->decodeObject());
        return reference;
    }
    if (v <= 9) {
        // The number is not used, but it has to be read to reach the path bytes behind it.
        coder->decodeInt();
        int32_t length = 0;
        void* bytes = coder->decodeBytesWithReturnedLength(&length);
        if (bytes && length > 0) {
            // Versions 5 and 6 hold the path as single bytes, 7 to 9 as 16-bit characters. There a
            // length of 10 bytes gives 5 characters, and an odd last byte is ignored. Copying into
            // the vector avoids reading 16-bit values from a buffer of another type.
            if (v <= 6) {
                reference.path = GNString::createWithCStringAndLength(static_cast<const char*>(bytes), length);
            } else {
                std::vector<char16_t> characters(static_cast<size_t>(length / 2));
                std::memcpy(characters.data(), bytes, characters.size() * 2);
                reference.path = GNString::createWithCharacters(characters.data(),
                    static_cast<int32_t>(characters.size()));
            }
        }
        // The decoded bytes belong to this method and both string forms are built by now. Freeing
        // null is allowed, so an empty path needs no test.
        std::free(bytes);
        return reference;
    }
    reference.path = coder->decodeObject();
    // Version 10 holds just the path; its identifier stays null and the reference is resolved as a
    // plain file.
    if (v >= 11)
        reference.identifier = dynamic_cast<GNString*>(coder->decodeObject());
    return reference;
}

// Takes one of three routes: embedded waves before version 5, archive files when there is an
// identifier, and plain files otherwise. The wave is set only together with SegmentFound; a
// dropped segment is the user's choice and sets no error.
SVSourceWavePool::SegmentResult SVSourceWavePool::getSourceWaveForArchivedSegment(GNCoder* coder,
    const SVArchivedWaveReference& reference, SVSourceWave** waveOut)
{
    *waveOut = nullptr;
    if (reference.version < 5) {
        auto* filePath = dynamic_cast<GNFilePath*>(reference.path.get());
        if (reference.detectsAnew) {
            *waveOut = getSourceWaveForSoundFile(nullptr, nullptr, filePath);
            return *waveOut ? SegmentFound : fail(coder, nullptr);
        }
        // Before version 5 the wave itself lies in the document. If the pool already has one for
        // that path, the loaded copy is discarded, so that segments of the same sound file share
        // one object.
        GNString* key = pathKey(filePath);
        if (auto* existing = key ? dynamic_cast<SVSourceWave*>(_plainWaves->getObjectForKey(key)) : nullptr) {
            GNLog("Loaded source wave replaced by exsisting one.");
            *waveOut = existing;
        } else {
            *waveOut = reference.archivedWave;
            addSourceWave(*waveOut, filePath);
        }
        return *waveOut ? SegmentFound : fail(coder, nullptr);
    }
    auto* path = dynamic_cast<GNString*>(reference.path.get());
    GNString* identifier = reference.identifier;
    if (!path || path->getLength() == 0)
        return fail(coder, GNGetLocalizedString("Damaged file: Cannot read path of soundfile.", "SourceWave"));

    if (identifier) {
        GNFileArchive* archive = getArchiveForIdentifier(identifier);
        GNFilePath* archivePath = archive ? archive->getFilePathForPosixPath(path) : nullptr;
        if (archivePath && archivePath->isFile()) {
            GNFilePath* svdPath = getSvdPathForSoundFile(archivePath);
            if (!svdPath)
                return fail(coder, nullptr);
            GNDictionary* waves = getSourceWaveDictionaryForPath(archivePath);
            if (auto* wave = dynamic_cast<SVSourceWave*>(waves->getObjectForKey(pathKey(archivePath)))) {
                *waveOut = wave;
                return SegmentFound;
            }
            // Inside an archive there is no fallback to detection: without a readable SVD file the
            // segment fails.
            SVSourceWave* wave = readSvdFile(identifier, svdPath, archivePath);
            if (!wave)
                return fail(coder, nullptr);
            waves->setObjectForKey(wave, pathKey(archivePath));
            *waveOut = wave;
            return SegmentFound;
        }
        // Looked at only after the archive lookup failed, so an archive registered since then is
        // used again. For the rest, one "Drop notes" answer covers every later segment with that
        // identifier.
        if (_droppedArchives->containsObject(identifier))
            return SegmentDropped;
        GNString* message = archive
            ? GNString::createWithFormatString(GNGetLocalizedString("File archive %@ does not provide %@.", "SourceWave"), identifier,
                  path)
            : GNString::createWithFormatString(GNGetLocalizedString("File archive %@ not registered.", "SourceWave"), identifier);
        if (_isInteractive && ask(QuestionArchiveMissing, "Open Arrangement", message) == 1) {
            _droppedArchives->addObject(identifier);
            return SegmentDropped;
        }
        return fail(coder, message);
    }

    // From here on the relocated path is the key: dropped files and remembered relocations are
    // stored and looked up under it, not under the archived path.
    GNString* wanted = relocatePathRelativeToDocument(path);
    GNFilePath* filePath = GNFilePath::createWithPosixPath(wanted);
    GNString* missing = nullptr;
    if (!filePath || !filePath->isFile()) {
        RelocationState& state = relocation();
        // A path resolved earlier in this session is taken from here without searching or asking
        // again. In that case missing stays null, so nothing is stored a second time.
        auto* remembered = state.remembered ? dynamic_cast<GNFilePath*>(state.remembered->getObjectForKey(wanted))
                                            : nullptr;
        filePath = remembered;
        if (!filePath) {
            missing = GNString::createWithString(wanted);
            filePath = findMissingSoundFile(missing);
            if (filePath)
                appendToUserInfoList(coder, "FoundSoundFiles", filePath);
        }
    }
    if (!filePath) {
        if (_isInteractive && _droppedSoundFiles->containsObject(wanted))
            return SegmentDropped;
        // Quiet mode keeps 1, "Cancel", and so ends in the failure below without a question.
        int32_t answer = 1;
        if (_isInteractive) {
            GNString* message = GNString::createWithFormatString(GNGetLocalizedString("Cannot locate sound file %@.", "SourceWave"),
                GNString::createWithCString(lastComponent(toStd(wanted)).c_str()));
            answer = ask(QuestionSoundFileMissing, "Open Arrangement", message);
        }
        if (answer == 2) {
            _droppedSoundFiles->addObject(wanted);
            return SegmentDropped;
        }
        GNFilePath* chosen = answer == 0 && gChooseFile ? gChooseFile(wanted) : nullptr;
        if (!chosen) {
            // Set whenever no file was chosen, which includes quiet mode and a missing file
            // chooser, not just a press of the button.
            coder->getUserInfo()->setObjectForKey(GNNumber::createWithBool(true), str("SVUserCanceledKey"));
            return fail(coder, GNString::createWithFormat("Missing soundfile %@", wanted));
        }
        // One answer serves a whole moved folder: the other files that share the old prefix are
        // then found by findMissingSoundFile.
        rememberRelocationPrefixes(chosen->getPosixPath(), wanted);
        filePath = chosen;
    }
    // The check uses the path finally found, so two references with different old paths that end
    // at the same file get the same wave.
    if (auto* wave = dynamic_cast<SVSourceWave*>(_plainWaves->getObjectForKey(pathKey(filePath)))) {
        *waveOut = wave;
        return SegmentFound;
    }
    if (GNFilePath* svdPath = getSvdPathForSoundFile(filePath)) {
        SVSourceWave* wave = svdPath->isFile() ? readSvdFile(nullptr, svdPath, filePath) : nullptr;
        // Covers files found by the search as well as those the user chose. The entry is made even
        // if the SVD file gave no wave, since the location itself is known to be right.
        if (missing) {
            RelocationState& state = relocation();
            if (!state.remembered)
                state.remembered = GNDictionary::create();
            state.remembered->setObjectForKey(filePath, missing);
        }
        if (wave) {
            *waveOut = wave;
            return SegmentFound;
        }
    }
    // Last resort, reached without a wave from the SVD file. If that file exists but is
    // unreadable, this call puts the redetection question, or returns null in quiet mode.
    SVSourceWave* wave = getSourceWaveForSoundFile(nullptr, nullptr, filePath);
    if (!wave)
        return fail(coder, GNGetLocalizedString("Missing SVD.", "SourceWave"));
    // Reports the sound file whose wave did not come from the direct SVD read above, so that the
    // code running the read can tell it apart from the others.
    appendToUserInfoList(coder, "MissingSourceWaves", filePath);
    *waveOut = wave;
    return SegmentFound;
}
