// The melody-definition (SVD) files of SVSourceWavePool: their location
// beside the sound file, writing (whole or not at all), reading with every
// chunk checked against the file, and the status and MIDI entries read on
// their own.

#include "Common/Model/SVSourceWavePool.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVSourceWave.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

// Saves analysed waves next to their sound files and brings them back into the pool. Writing
// gathers tagged chunks in a dictionary and archives them in one go. Reading splits a file into
// chunks with SVSvdChunks::parse, decodes the wave from its DATA chunk (or from the whole file
// when the GNOA mark is absent) and registers it in the pool. Status queries try the cheapest
// source first: a loaded wave, then the INFO chunk, then a full read. The callbacks for newer
// files and the sound-file path being read are process-wide state shared by every pool.
SVSourceWavePool::NewerSvdFunction gNewerSvd = nullptr;
// Asked only in non-interactive mode, where a newer file is refused without a question. Like
// gNewerSvd it may stay null, so each use tests it first.
SVSourceWavePool::NewerSvdNoticeFunction gNewerSvdNotice = nullptr;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Reads as false when there are no shared preferences, so optional output stays off in that case.
bool preference(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    return preferences && preferences->getBoolForKey(str(key));
}

// Builds the value byte by byte, which gives the same result on any host byte order: 00 00 01 02
// becomes 258. The casts come before the shifts because a first byte of 0x80 or more would
// otherwise overflow a signed int.
uint32_t bigEndian32(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16)
        | (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// Restores the process-wide sound-file path on every way out of a read.
class PathBeingRead {
public:
    // The old path is saved in the initialiser, before the body replaces it. Nested reads
    // therefore unwind correctly: the inner scope puts back the outer one's path.
    explicit PathBeingRead(GNFilePath* path)
        : _previous(SVSourceWave::getSoundFilePathBeingRead())
    {
        SVSourceWave::setSoundFilePathBeingRead(path);
    }
    ~PathBeingRead() { SVSourceWave::setSoundFilePathBeingRead(_previous.get()); }
    // A copy would restore the path a second time when it is destroyed, possibly after another
    // read has set its own.
    PathBeingRead(const PathBeingRead&) = delete;
    PathBeingRead& operator=(const PathBeingRead&) = delete;

private:
    // Held by reference because the object that set the earlier path may let go of it while this
    // scope is active.
    GNRef<GNFilePath> _previous;
};

} // namespace

// Walks the file once and records each chunk's tag with the offset and size of its payload; no
// payload is extracted here. A file without the GNOA mark comes back with isChunkFile false and no
// chunks. On damage the chunks found so far stay listed, so callers must test isValid before using
// them.
SVSvdChunks SVSvdChunks::parse(GNData* file)
{
    SVSvdChunks chunks;
    if (!file)
        return chunks;
    chunks.file = file;
    file->lock();
    const auto* bytes = static_cast<const uint8_t*>(file->bytes());
    // A null byte pointer counts as length 0, which fails the mark test below and is never
    // dereferenced.
    const int64_t length = bytes ? file->getLength() : 0;
    chunks.isChunkFile = length >= 4 && std::memcmp(bytes, "GNOA", 4) == 0;
    if (!chunks.isChunkFile) {
        file->unlock();
        return chunks;
    }
    // The first chunk follows the four-byte mark directly. A file holding nothing but the mark is
    // valid and has no chunks.
    int64_t position = 4;
    chunks.isValid = true;
    while (position < length) {
        // Every chunk needs its tag and length, and a payload that fits.
        if (length - position < 8) {
            chunks.isValid = false;
            break;
        }
        std::string tag(reinterpret_cast<const char*>(bytes + position), 4);
        const uint32_t size = bigEndian32(bytes + position + 4);
        position += 8;
        // Compared with what remains rather than by adding to position, and in 64 bits, so a huge
        // size cannot wrap. In a 20-byte file the first payload starts at 12 and 8 bytes remain:
        // size 8 ends exactly at the end, size 9 marks the file invalid.
        if (size > static_cast<uint64_t>(length - position)) {
            chunks.isValid = false;
            break;
        }
        const int64_t start = position;
        position += size;
        if (tag == "VRSN") {
            if (size != 4) {
                chunks.isValid = false;
                break;
            }
            // position has already moved past the payload, so the four version bytes lie just
            // before it. Without a VRSN chunk the optional version stays empty.
            chunks.version = bigEndian32(bytes + position - 4);
        }
        chunks.tags.push_back(tag);
        chunks.payloads.emplace_back(start, size);
    }
    file->unlock();
    return chunks;
}

// Returns the first chunk with this tag, or null if there is none. The offsets come from parse and
// count from the start of the whole file, so they hold only for the same, unchanged data. With no
// chunks listed, file is not touched.
GNData* SVSvdChunks::getPayload(const char* tag) const
{
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] != tag)
            continue;
        file->lock();
        GNData* payload = GNData::createWithBytes(static_cast<const char*>(file->bytes()) + payloads[i].first,
            payloads[i].second);
        file->unlock();
        return payload;
    }
    return nullptr;
}

// Replaces the callback for all pools; null switches the notice off.
void SVSourceWavePool::setNewerSvdNoticeFunction(NewerSvdNoticeFunction function)
{
    gNewerSvdNotice = function;
}

// Replaces the question for all pools. With null, a newer file is refused even in interactive
// mode, and no cancel exception is raised.
void SVSourceWavePool::setNewerSvdFunction(NewerSvdFunction function)
{
    gNewerSvd = function;
}

// Has to run before the root object is requested, as decodeSvdData does. A class that becomes part
// of a wave's archive needs its name in this list too.
void SVSourceWavePool::allowSourceWaveClasses(GNCoder* coder)
{
    for (const char* name : { "SVSourceWave", "SVMelodyNote", "SVBezierTimeHandle", "RKBezierSegment", "RKToneScale",
             "SVTimeTrack", "SVBarTimeDefinition", "SVDetectSoundfileParameters", "SVPlayAlgorithmParams",
             "SVRawNoteSeparation", "GNFilePath", "GNLinuxFilePath" })
        coder->allowClassname(name);
    // Another root is refused whole, whatever loops its graph holds.
    coder->setRootClassname("SVSourceWave");
}

// --- Location ------------------------------------------------------------------------------------------

GNFilePath* SVSourceWavePool::getSvdPathForSoundFile(GNFilePath* soundFilePath)
{
    // The suffix is added to the full name instead of replacing the extension: take.wav gives
    // take.wav.svd, so it cannot collide with the definition of take.aif. Null is returned when
    // the path has no POSIX form or no directory.
    GNString* posix = soundFilePath ? soundFilePath->getPosixPath() : nullptr;
    if (!posix || !soundFilePath->getDirectory())
        return nullptr;
    GNString* svdPosix = GNString::createWithFormat("%@.svd", posix);
    // A sound file inside an archive has its definition inside the same
    // archive, registered or not: its '/'-path names an entry, and the same
    // path on the disk is another file altogether.
    if (auto* archivePath = dynamic_cast<GNFileArchiveFilePath*>(soundFilePath)) {
        GNFileArchive* archive = archivePath->getFileArchive();
        return archive ? archive->getFilePathForPosixPath(svdPosix) : nullptr;
    }
    return GNFilePath::createWithPosixPath(svdPosix);
}

// Reverses the naming by dropping the last extension, so take.wav.svd looks for take.wav in the
// same folder. The name has to match in full and the entry must be of a known sound file type. An
// unreadable folder or no match gives null; svdPath itself must not be null.
GNFilePath* SVSourceWavePool::getSoundFileForSvdPath(GNFilePath* svdPath)
{
    GN_ASSERT_TEXT(svdPath->getPosixPath(), "sourceWaveFilePath->getPosixPath()");
    GN_ASSERT_TEXT(svdPath->getPosixPath()->getLastPathComponent(),
        "sourceWaveFilePath->getPosixPath()->getLastPathComponent()");
    GNString* wanted = svdPath->getLastPathComponentWithoutExtension();
    GNFilePath* folder = svdPath->getDirectory();
    GNList* entries = folder ? folder->getDirectoryContent() : nullptr;
    GNList* types = GNSoundFile::getSoundFileTypes();
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        auto* filePath = dynamic_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        if (!filePath)
            continue;
        GN_ASSERT_TEXT(filePath->getPosixPath(), "filePath->getPosixPath()");
        GN_ASSERT_TEXT(filePath->getPosixPath()->getLastPathComponent(),
            "filePath->getPosixPath()->getLastPathComponent()");
        GNFileType* type = filePath->getFileType();
        if (wanted && filePath->getLastPathComponent()->isEqual(wanted) && type && types
            && types->containsObject(type))
            return filePath;
    }
    return nullptr;
}

// Accepts null. The wave needs both an open sound file and a path, and the derived location must
// be a plain file path.
bool SVSourceWavePool::canWriteSvdFileForSourceWave(SVSourceWave* wave)
{
    if (!wave || !wave->getSoundFile() || !wave->getSoundFilePath())
        return false;
    GNFilePath* svdPath = getSvdPathForSoundFile(wave->getSoundFilePath());
    return svdPath && isPlainFilePath(svdPath);
}

// --- Writing ----------------------------------------------------------------------------------------------

bool SVSourceWavePool::writeSvdFile(SVSourceWave* wave)
{
    if (!canWriteSvdFileForSourceWave(wave))
        return false;
    GNFilePath* svdPath = getSvdPathForSoundFile(wave->getSoundFilePath());
    // The clipping check and the save count both change the wave, so they come before it is
    // archived below. The count goes up even if the write then fails.
    if (wave->needsClippingCheck())
        wave->checkForClipping();
    wave->incrementSaveCount();

    GNDictionary* chunks = GNDictionary::create();
    chunks->setObjectForKey(GNNumber::createWithInt(static_cast<int32_t>(kSvdVersion)), str("VRSN"));
    // Two status bytes, detected and needs checking, which getDetectionInfoForSoundFile can read
    // without decoding the wave. A wave without detection parameters stores 0 for the second.
    const uint8_t info[2] = { static_cast<uint8_t>(wave->isDetected() ? 1 : 0),
        static_cast<uint8_t>(wave->getDetectParameters() && wave->getDetectParameters()->needsChecking() ? 1 : 0) };
    chunks->setObjectForKey(GNData::createWithBytes(info, 2), str("INFO"));
    // These chunks are extras: readSvdData restores the wave from DATA alone.
    if (preference("SVWritePeriodsToSVD")) {
        chunks->setObjectForKey(wave->createPeriodStartData(), str("PERI"));
        chunks->setObjectForKey(wave->createPeriodCurveData(), str("PCCV"));
        if (GNData* pitch = wave->createFirstNotePitchData())
            chunks->setObjectForKey(pitch, str("NPCH"));
    }
    double timeOffset = 0.0;
    if (GNData* midi = wave->createMidiData(&timeOffset)) {
        chunks->setObjectForKey(midi, str("MIDI"));
        uint8_t offset[8];
        // The offset's bit pattern goes through an integer so that it is stored high byte first on
        // any host: 1.0 is 3FF0000000000000 and starts with 3F, F0. The chunk is added only
        // together with MIDI.
        uint64_t bits = 0;
        std::memcpy(&bits, &timeOffset, 8);
        for (int32_t i = 0; i < 8; ++i)
            offset[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        chunks->setObjectForKey(GNData::createWithBytes(offset, 8), str("MITO"));
    }
    chunks->setObjectForKey(wave, str("DATA"));

    // An exception from the archiver counts as a failed write. The needs-saving mark is cleared
    // only after success, so a failed save leaves it as it was.
    bool written = false;
    GN_DURING
        written = GNArchiver::create()->writeObjectsToFile(chunks, svdPath);
    GN_HANDLER
        written = false;
    GN_ENDHANDLER
    if (written)
        wave->setSvdNeedsSaving(false);
    else
        GNLog("%s", GNString::createWithFormat("SVSourceWavePool: cannot write %@.", svdPath->getPosixPath())->getCString());
    return written;
}

// --- Reading ------------------------------------------------------------------------------------------------

SVSourceWave* SVSourceWavePool::decodeSvdData(GNData* data, GNFilePath* svdPath)
{
    // Gives null both when decoding raises and when the root is not an SVSourceWave, and logs the
    // reader's message, or a general one if it has none. The reader is restricted before it sees
    // any data.
    GNUnarchiver* reader = GNUnarchiver::create();
    allowSourceWaveClasses(reader);
    SVSourceWave* wave = nullptr;
    GN_DURING
        wave = dynamic_cast<SVSourceWave*>(reader->getRootObjectForData(data));
    GN_HANDLER
        wave = nullptr;
    GN_ENDHANDLER
    if (!wave) {
        GNString* message = reader->getErrorMessage();
        GNLog("%s", GNString::createWithFormat("SVSourceWavePool: %@ cannot be read: %@", svdPath ? svdPath->getPosixPath() : str("SVD data"),
            message ? message : str("damaged data"))->getCString());
    }
    return wave;
}

// Once decoded, the wave gets its identifier and joins the pool; every failure returns null before
// that, so nothing half-read is registered. svdPath may be null, and then log messages use a
// general name.
SVSourceWave* SVSourceWavePool::readSvdData(GNString* identifier, GNData* file, GNFilePath* svdPath,
    GNFilePath* soundFilePath)
{
    // Must be in place before decoding starts, since archived objects can consult this path while
    // they are being read.
    PathBeingRead scope(soundFilePath);
    SVSvdChunks chunks = SVSvdChunks::parse(file);
    SVSourceWave* wave = nullptr;
    if (chunks.isChunkFile) {
        if (!chunks.isValid) {
            GNLog("%s", GNString::createWithFormat("SVSourceWavePool: %@ is damaged.", svdPath ? svdPath->getPosixPath() : str("SVD data"))->getCString());
            return nullptr;
        }
        // A file with no version, or one up to and including kSvdVersion, is read without asking.
        if (chunks.version && *chunks.version > kSvdVersion) {
            // A newer file: the application decides; without interaction it
            // stays unavailable.
            const bool tryIt = _isInteractive && gNewerSvd && gNewerSvd(svdPath);
            if (!tryIt) {
                GNLog("%s", GNString::createWithFormat("SVSourceWavePool: %@ was written by a newer version and is not opened.",
                    svdPath ? svdPath->getPosixPath() : str("SVD data"))->getCString());
                // The user has declined, so this leaves by exception and the caller can tell a
                // cancel from a failed read. The other refusals return null.
                if (_isInteractive && gNewerSvd)
                    GNException::raiseWithName("SVUserCancelException");
                if (!_isInteractive && gNewerSvdNotice)
                    gNewerSvdNotice(svdPath);
                return nullptr;
            }
        }
        wave = decodeSvdData(chunks.getPayload("DATA"), svdPath);
    } else {
        wave = decodeSvdData(file, svdPath);
    }
    if (!wave)
        return nullptr;
    // With a path, the identifier is derived from it and the argument is ignored; the argument
    // counts only for data that has no path.
    wave->setArchiveIdentifier(svdPath ? getArchiveIdentifierForPath(svdPath) : identifier);
    addSourceWave(wave, wave->getArchivedPath());
    return wave;
}

// Loads the bytes and leaves decoding and registration to readSvdData. A null path or an
// unreadable file gives null.
SVSourceWave* SVSourceWavePool::readSvdFile(GNString* identifier, GNFilePath* svdPath, GNFilePath* soundFilePath)
{
    if (!svdPath)
        return nullptr;
    SVSourceWave* wave = nullptr;
    {
        // The file's bytes and what decoding makes on the way go with this
        // pool, file by file: reading many files reuses the same memory
        // rather than holding every file's bytes, each in memory new to the
        // process, until the caller's pool drains.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        showProgressMessage(GNString::createWithFormatString(GNGetLocalizedString("Reading %@", "SourceWave"),
            svdPath->getLastPathComponent()));
        GNFile* opened = svdPath->openFileForReading();
        GNData* file = opened ? opened->readDataToEnd() : nullptr;
        // Closed before the result is tested, so a failed read does not leave the file open.
        if (opened)
            opened->close();
        if (!file) {
            GNLog("%s", GNString::createWithFormat("SVSourceWavePool: cannot read %@.", svdPath->getPosixPath())->getCString());
            return nullptr;
        }
        wave = readSvdData(identifier, file, svdPath, soundFilePath);
        // Without this reference the wave could be released when the inner pool drains at the end
        // of the block.
        if (wave)
            wave->retain();
    }
    // Handed to the caller's pool, as before.
    if (wave)
        wave->autorelease();
    return wave;
}

// Returns 0 when the two outputs answer the question and 1 when the sound file is not there or no
// wave can be had. Both outputs are set on every path: with no definition file the answer is 0
// with undetected and needs checking.
int32_t SVSourceWavePool::getDetectionInfoForSoundFile(GNFilePath* soundFilePath, GNString* identifier,
    bool* detected, bool* needsChecking)
{
    *needsChecking = true;
    *detected = false;
    if (!soundFilePath || !soundFilePath->isFile())
        return 1;
    GNFilePath* svdPath = getSvdPathForSoundFile(soundFilePath);
    if (!svdPath || !svdPath->isFile())
        return 0;
    // A wave the pool holds is the one an opening takes: it answers, and its
    // definition file, read when the wave was, is not read and parsed again.
    if (SVSourceWave* loaded = getLoadedSourceWaveForSoundFile(soundFilePath)) {
        *detected = loaded->isDetected();
        *needsChecking = loaded->getDetectParameters() && loaded->getDetectParameters()->needsChecking();
        return 0;
    }
    SVSvdChunks chunks = SVSvdChunks::parse(GNData::createWithContentsOfFilePath(svdPath));
    GNData* info = chunks.isValid ? chunks.getPayload("INFO") : nullptr;
    // A payload of any other length is treated as absent. That case, a damaged file and one
    // without chunks all continue to the full read below.
    if (info && info->getLength() == 2) {
        info->lock();
        const auto* bytes = static_cast<const uint8_t*>(info->bytes());
        *detected = bytes[0] != 0;
        *needsChecking = bytes[1] != 0;
        info->unlock();
        return 0;
    }
    SVSourceWave* wave = getSourceWaveForSoundFile(nullptr, identifier, soundFilePath);
    if (!wave)
        return 1;
    *detected = wave->isDetected();
    *needsChecking = wave->getDetectParameters() && wave->getDetectParameters()->needsChecking();
    // The answers are copied out first, because the wave may be gone after this call.
    removeSourceWaveIfUnused(wave);
    return 0;
}

// Sets the offset to 0 before anything can fail, so the caller has a defined value even when null
// is returned.
GNData* SVSourceWavePool::createMidiDataForSoundFile(GNString* identifier, GNFilePath* soundFilePath,
    double* timeOffset)
{
    *timeOffset = 0.0;
    SVSourceWave* wave = getSourceWaveForSoundFile(nullptr, identifier, soundFilePath);
    if (!wave)
        return nullptr;
    // Keeps the wave valid while it is used and while the pool drops it.
    GNRef<SVSourceWave> keepAlive(wave);
    GNData* midi = wave->createMidiData(timeOffset);
    removeSourceWaveIfUnused(wave);
    return midi;
}

// Does nothing when no wave can be had or its location cannot be written. The result of the write
// is not reported; a failure shows only in the log.
void SVSourceWavePool::rewriteSvdFileForSoundFile(GNFilePath* soundFilePath)
{
    SVSourceWave* wave = getSourceWaveForSoundFile(nullptr, nullptr, soundFilePath);
    if (!wave)
        return;
    GNRef<SVSourceWave> keepAlive(wave);
    if (canWriteSvdFileForSourceWave(wave))
        writeSvdFile(wave);
    removeSourceWaveIfUnused(wave);
}

// Stops if the status is unavailable or the file is already detected. Unlike the other callers
// here it passes parameters on when requesting the wave, then lets the pool drop it if nobody else
// uses it.
void SVSourceWavePool::detectSoundFileIfUndetected(GNFilePath* soundFilePath, SVDetectSoundfileParameters* parameters)
{
    bool detected = false;
    bool needsChecking = false;
    if (getDetectionInfoForSoundFile(soundFilePath, nullptr, &detected, &needsChecking) != 0 || detected)
        return;
    if (SVSourceWave* wave = getSourceWaveForSoundFile(parameters, nullptr, soundFilePath))
        removeSourceWaveIfUnused(wave);
}
