/*
 * Reads and writes sound files, one object per open file, through a reader or a writer chosen by
 * path or format. Synchronous reads go under one process-wide lock, while clients read from a
 * cache that lives as long as there are clients. Samples are appended directly, or queued in a
 * ring by the audio thread and written by a flush that a timer can drive. Stereo may lie in two
 * mono files, which most methods hide behind the split flag. The rest derives channel and unique
 * file names and remembers which paths are readable.
 */
#include "GNAudio/GNSoundFile.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNSoundFileCache.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNAudio/GNSoundFileReader.h"
#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTruncateSaturating.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

GN_DEFINE_CLASS(GNSoundFile, GNObject)
{
    // The name "getSampleCount" is bound to the 32-bit getSampleCountByName(), so callers by name
    // get a limited count while C++ callers get the 64-bit one.
    declaration.method("getFormatDescription", &GNSoundFile::getFormatDescription)
        .method("getFilePath", &GNSoundFile::getFilePath)
        .method("getSampleRate", &GNSoundFile::getSampleRate)
        .method("getDuration", &GNSoundFile::getDuration)
        .method("getChannelCount", &GNSoundFile::getChannelCount)
        .method("getSampleCount", &GNSoundFile::getSampleCountByName);
}

namespace {

// Appends go to the writers in stretches of at most this many frames, each
// counted once written.
constexpr int32_t kWriteFrames = 65536;
// In seconds. The ring has to hold more than one interval of sound or enqueueSamples() drops
// frames between two ticks: at 44100 Hz a tick comes after about 14700 frames.
constexpr double kFlushInterval = 0.333333;
// The longest direct appends go without their sizes in the headers.
constexpr double kSizeUpdateInterval = 0.5;

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Every synchronous read of every sound file: the readers' file positions.
GNLock* sharedReadLock()
{
    static GNLock* lock = GNLock::allocAndInit().detach();  // kept for the life of the process
    return lock;
}

// Both hooks stay null until setTimerHooks() installs them. They are atomic because they may be
// installed on one thread and read on another.
struct TimerHooks {
    std::atomic<GNSoundFile::TimerStartHook> start { nullptr };
    std::atomic<GNSoundFile::TimerStopHook> stop { nullptr };
};
TimerHooks gTimerHooks;

// --- Types -----------------------------------------------------------------

struct SoundFileTypes {
    GNFileType* wave = GNFileType::createPermanentType("WAVE (Microsoft WAVE Format)", "global.audio.wave", { "wave", "wav" },
        { "WAVE", "wave", ".WAV" });
    GNFileType* aiff = GNFileType::createPermanentType("AIFF (Audio Interchange File Format)", "global.audio.aiff",
        { "aiff", "aif" }, { "AIFF", "AIFC" });
    GNFileType* soundDesigner = GNFileType::createPermanentType("Sound Designer II", "global.audio.sd2", { "sd2" }, { "Sd2f" });
    GNFileType* nextSun = GNFileType::createPermanentType("SND (NeXT/Sun)", "global.audio.sndau", { "snd", "au" },
        { "NeXT", "ULAW" });
    // Sound Designer II is left out on purpose of this list only: getFileTypeForFileFormat() still
    // returns its type, but "sd2" is neither split off names as an extension nor accepted by the
    // type test in canReadFileAtPath().
    GNList* recognised = GNList::createRetainedWithObjects(wave, aiff, nextSun).detach();
};

const SoundFileTypes& soundFileTypes()
{
    // Created on first use and never deleted, so the type pointers handed out stay valid until the
    // process ends.
    static const SoundFileTypes* types = new SoundFileTypes();
    return *types;
}

// The caller owns the returned list. The static lists below simply keep it, while
// getSampleFormatsForFileFormat() wraps it in a GNOwned and autoreleases it.
GNList* newNumberList(std::initializer_list<int32_t> values)
{
    GNList* list = GNList::allocAndInit().detach();
    for (int32_t value : values) {
        GNOwned<GNNumber> number = GNNumber::allocAndInit();
        number->setIntValue(value);
        list->addObject(number.get());
    }
    return list;
}

// The extensions of the recognised types, each once, in the types' order.
GNList* soundFileExtensions()
{
    static GNList* extensions = [] {
        GNList* list = GNList::allocAndInit().detach();
        GNList* types = soundFileTypes().recognised;
        for (int32_t i = 0; i < types->getCount(); ++i)
            list->addObjectsFromListIfAbsent(static_cast<GNFileType*>(types->getObjectAtIndex(i))->getExtensions());
        return list;
    }();
    return extensions;
}

// The lengths are compared first, because a suffix longer than the text would give a negative
// substring index.
bool hasSuffixIgnoringCase(GNString* text, GNString* suffix)
{
    const int32_t length = text->getLength();
    const int32_t suffixLength = suffix->getLength();
    return suffixLength <= length
        && text->getSubstringFromIndex(length - suffixLength)->isCaseInsensitiveEqualTo(suffix);
}

// A name split into the part before a sound-file extension and the
// extension ("" when it has none).
struct NameParts {
    GNString* base;
    GNString* extension;
};

// "Kick.L.wav" gives "Kick.L" and "wav": 10 characters less the 4 of ".wav" leave 6, and the
// extension starts at 7, after the dot. The extension keeps the case it has in the name. "Take.1"
// stays whole because "1" is no sound-file extension, and a bare ".wav" stays whole because the
// base must not be empty.
NameParts splitSoundFileExtension(GNString* name)
{
    GNList* extensions = soundFileExtensions();
    for (int32_t i = 0; i < extensions->getCount(); ++i) {
        auto* extension = static_cast<GNString*>(extensions->getObjectAtIndex(i));
        GNString* dotted = GNString::createWithFormat(".%@", extension);
        if (name->getLength() > dotted->getLength() && hasSuffixIgnoringCase(name, dotted)) {
            const int32_t baseLength = name->getLength() - dotted->getLength();
            return { name->getSubstringToIndex(baseLength), name->getSubstringFromIndex(baseLength + 1) };
        }
    }
    return { name, GNString::getEmptyString() };
}

// Puts back together what splitSoundFileExtension() took apart; an empty extension adds no dot.
GNString* joinName(GNString* base, GNString* extension)
{
    if (extension->getLength() == 0)
        return base;
    return GNString::createWithFormat("%@.%@", base, extension);
}

// Can-read answers, by path; the preference is read once for the process.
struct Recognition {
    // Guards every field below. canReadFileAtPath() lets go of it before it touches the disk, so a
    // slow file does not hold up lookups of other paths.
    std::mutex mutex;
    // By path (GNFilePath::getLookupKey): a browser asks for thousands of
    // files, which a dictionary of paths would compare one by one.
    std::unordered_map<std::string, bool> answers;
    // By file name extension: whether its file type is a sound-file type.
    // A file's type follows from its extension alone, and a folder holds
    // thousands of files of a few extensions.
    std::unordered_map<std::string, bool> soundExtensions;
    // -1 is unknown, 0 no and 1 yes. Once it is set, a reader installed later has no effect until
    // resetFileRecognitionForTesting() sets it back to -1.
    int readsAllFileTypes = -1;       // unknown until the first test
    GNSoundFile::PreferenceReader reader = nullptr;
};
Recognition gRecognition;

} // namespace

// --- Life ------------------------------------------------------------------------

GNSoundFile::~GNSoundFile()
{
    freeWriteBuffers();
}

void GNSoundFile::initObject()
{
    GNObject::initObject();
    _chunks = GNDictionary::allocAndInit();
}

// The order matters. The ring is flushed while the writers still exist, and the timers stop before
// the object goes, because the flush timer holds a plain pointer to it. An exception from the last
// flush is logged and goes no further, so the remaining members are still released.
void GNSoundFile::releaseObjects()
{
    if (hasWriteBuffers()) {
        // Frames still in the ring reach the file before the writer goes.
        GN_DURING
            closeWriteBuffers();
        GN_HANDLER
            GNLog("GNSoundFile: the write buffers could not be flushed: %s",
                localException->getReason() ? localException->getReason()->getCString() : "");
        GN_ENDHANDLER
    }
    stopFlushTimer();
    if (_readCache)
        _readCache->stopFillTimer();
    _readCache.reset();
    _clients.reset();
    _chunks.reset();
    _filePath.reset();
    _reader.reset();
    _writer.reset();
    _leftReader.reset();
    _rightReader.reset();
    _leftWriter.reset();
    _rightWriter.reset();
    _leftPath.reset();
    _rightPath.reset();
    GNObject::releaseObjects();
}

// Returns null for a null path and for whatever openForReading() raises: the exception ends here,
// so a caller that needs the reason has to call openForReading() itself.
GNSoundFile* GNSoundFile::createForReadingAtPath(GNFilePath* path)
{
    if (!path)
        return nullptr;
    GNOwned<GNSoundFile> file = allocAndInit();
    bool opened = false;
    GN_DURING
        file->openForReading(path);
        opened = true;
    GN_HANDLER
    GN_ENDHANDLER
    return opened ? file.autorelease() : nullptr;
}

GNSoundFile* GNSoundFile::createForWritingAtPath(GNFilePath* path, GNSoundFileFormat fileFormat,
    GNAudioChannelFormat channelFormat, double sampleRate, GNAudioSampleFormat sampleFormat)
{
    return createForWritingAtPath(path, fileFormat, channelFormat, sampleRate, sampleFormat, 0, nullptr);
}

// Like createForReadingAtPath(), turns an exception from opening into null. The flag is set only
// after openForWriting() has returned, so a half-opened file is never handed out.
GNSoundFile* GNSoundFile::createForWritingAtPath(GNFilePath* path, GNSoundFileFormat fileFormat,
    GNAudioChannelFormat channelFormat, double sampleRate, GNAudioSampleFormat sampleFormat, int32_t splitStereo,
    GNDictionary* chunks)
{
    if (!path)
        return nullptr;
    GNOwned<GNSoundFile> file = allocAndInit();
    bool opened = false;
    GN_DURING
        file->openForWriting(path, fileFormat, channelFormat, sampleRate, sampleFormat, splitStereo, chunks);
        opened = true;
    GN_HANDLER
    GN_ENDHANDLER
    return opened ? file.autorelease() : nullptr;
}

// Opens the reader and takes over its format. A mono file whose name marks it as one side of a
// pair, such as "Kick.L.wav", also looks for the other side and becomes stereo when the two match.
// Without a match it remains an ordinary mono file, and nothing is raised.
void GNSoundFile::openForReading(GNFilePath* path)
{
    // An object is opened for reading once; opening it again needs close() first, which clears the
    // reader.
    GN_ASSERT_TEXT(!_reader, "_reader == 0");
    GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(path);
    if (!reader) {
        GNException::raiseWithName(GNSoundFileFormatNotSupportedException);
        return;
    }
    _reader = reader;
    _channelFormat = reader->getChannelCount();
    _sampleRate = reader->getSampleRate();
    _sampleFormat = reader->getSampleFormat();
    _fileFormat = reader->getFileFormat();
    reader->copyChunks(_chunks);
    _filePath = path;
    if (_channelFormat != GNAudioMono)
        return;

    int32_t channelIndex = 0;
    GNFilePath* partnerPath = getPartnerChannelFilePath(path, &channelIndex, false);
    if (!partnerPath || !partnerPath->isFile())
        return;
    GNSoundFileReader* partner = GNSoundFileReader::createReaderForPath(partnerPath);
    // Only a mono partner of the same rate, sample format and length makes
    // a pair: each reader of a pair is handed a single channel.
    if (partner->getChannelCount() != GNAudioMono || partner->getSampleRate() != reader->getSampleRate()
        || partner->getSampleFormat() != reader->getSampleFormat()
        || partner->getSampleCount() != reader->getSampleCount())
        return;
    // From here on the file counts as stereo although _reader is still the mono reader of the path
    // that was asked for. Its sample count serves for both sides because their lengths were
    // compared above, and its chunks are the ones kept.
    _splitStereo = 1;
    _channelFormat = GNAudioStereo;
    // Left and right follow the names, not the order of opening: when "Kick.R.wav" was opened, its
    // reader goes to the right and the partner to the left.
    const bool openedRight = channelIndex == 1;
    _leftReader = openedRight ? partner : reader;
    _rightReader = openedRight ? reader : partner;
    _leftPath = openedRight ? partnerPath : path;
    _rightPath = openedRight ? path : partnerPath;
}

void GNSoundFile::openForWriting(GNFilePath* path, GNSoundFileFormat fileFormat, GNAudioChannelFormat channelFormat,
    double sampleRate, GNAudioSampleFormat sampleFormat, int32_t splitStereo, GNDictionary* chunks)
{
    // Splitting applies to stereo only; for other channel formats the request is ignored and one
    // file is written.
    _splitStereo = splitStereo == 1 && channelFormat == GNAudioStereo ? 1 : 0;
    if (chunks)
        _chunks = chunks;
    GNSoundFileWriter* writer = nullptr;
    if (_splitStereo) {
        int32_t channelIndex = 0;
        GNFilePath* leftPath = nullptr;
        GNFilePath* rightPath = nullptr;
        // A path that already names a side keeps its name and only the other one is derived:
        // "Mix.R.wav" becomes the right file and "Mix.L.wav" the left. A plain "Mix.wav" gets both
        // marks instead, as "Mix.L.wav" and "Mix.R.wav".
        if (GNFilePath* partner = getPartnerChannelFilePath(path, &channelIndex, false)) {
            leftPath = channelIndex == 0 ? path : partner;
            rightPath = channelIndex == 0 ? partner : path;
        } else {
            channelIndex = 0;
            leftPath = getPartnerChannelFilePath(path, &channelIndex, true);
            channelIndex = 1;
            rightPath = getPartnerChannelFilePath(path, &channelIndex, true);
        }
        GN_ASSERT_TEXT(rightPath, "pathR");
        GN_ASSERT_TEXT(leftPath, "pathL");
        GNSoundFileWriter* left =
            GNSoundFileWriter::createWriterForPath(leftPath, fileFormat, GNAudioMono, sampleRate, sampleFormat, chunks);
        GNSoundFileWriter* right = GNSoundFileWriter::createWriterForPath(rightPath, fileFormat, GNAudioMono,
            sampleRate, sampleFormat, chunks);
        _leftWriter = left;
        _rightWriter = right;
        _leftPath = leftPath;
        _rightPath = rightPath;
        // The left writer also serves as _writer, so the checks for an open writer work the same
        // for split files. close() has to allow for this double entry.
        writer = left;
    } else {
        writer = GNSoundFileWriter::createWriterForPath(path, fileFormat, channelFormat, sampleRate, sampleFormat,
            chunks);
    }
    if (!writer) {
        GNException::raiseWithName(GNSoundFileFormatNotSupportedException);
        return;
    }
    // Samples of integer formats are limited just below full scale; float
    // samples go to the file bit for bit: infinities, NaNs, denormals and
    // -0.0 included.
    const float clipLevel = GNAudioGetSampleFormatMaxValue(sampleFormat);
    // The left writer needs no entry of its own, since in a split file it is the same object as
    // writer.
    for (GNSoundFileWriter* each : { writer, _rightWriter.get() })
        if (each)
            each->setClipLevel(clipLevel);
    _writer = writer;
    _fileFormat = fileFormat;
    _sampleFormat = sampleFormat;
    _sampleRate = sampleRate;
    _channelFormat = channelFormat;
    // For a split "Mix.wav" this is neither of the two files written; getFilePathOfChannel() gives
    // the real ones.
    _filePath = path;
    _sampleCount = 0;
    // Starts the clock for direct appends, so their first header update comes half a second after
    // opening at the earliest.
    _sizesUpdatedAt = GNAudioGetTime();
}

// Flushes and frees the ring first, while the writers can still take its frames. The members are
// cleared even if a writer fails, and only then is the first failure raised, so the object is
// closed in either case. An exception from the ring's last flush, however, leaves before anything
// here is closed.
void GNSoundFile::close()
{
    if (hasWriteBuffers())
        closeWriteBuffers();
    // In a pair _reader is also one of the two sides, so closeFile() runs twice on that reader and
    // has to tolerate it.
    for (GNRef<GNSoundFileReader>* reader : { &_reader, &_leftReader, &_rightReader })
        if (*reader)
            (*reader)->closeFile();
    // Every writer closes and goes, whatever one of them raises.
    GNRef<GNException> failure;
    GNSoundFileWriter* closed[3] = {};
    int32_t closedCount = 0;
    for (GNRef<GNSoundFileWriter>* writer : { &_writer, &_leftWriter, &_rightWriter }) {
        GNSoundFileWriter* current = writer->get();
        // In a split file _writer and _leftWriter are one object. Looking it up among those
        // already closed keeps it from being closed twice.
        if (!current || std::find(closed, closed + closedCount, current) != closed + closedCount)
            continue;
        closed[closedCount++] = current;
        GN_DURING
            current->closeFile();
        GN_HANDLER
            if (!failure)
                failure = localException;
        GN_ENDHANDLER
    }
    _reader.reset();
    _leftReader.reset();
    _rightReader.reset();
    _writer.reset();
    _leftWriter.reset();
    _rightWriter.reset();
    if (failure)
        failure->raise();
}

// --- Facts -------------------------------------------------------------------------

int32_t GNSoundFile::getChannelCount() const
{
    return GNAudioGetChannelCount(_channelFormat);
}

GNAudioSampleFormat GNSoundFile::getSampleFormat() const
{
    return GNAudioNormalizeSampleFormat(_sampleFormat);
}

int32_t GNSoundFile::getBytesPerSample() const
{
    return GNAudioGetSampleFormatBytesPerSample(_sampleFormat);
}

// While writing, the appended frames are counted here; a file opened for reading leaves the count
// at 0 and asks its reader. A written file therefore keeps its length after close(), while one
// that was only read then reports 0.
int64_t GNSoundFile::getSampleCount()
{
    if (_sampleCount != 0)
        return _sampleCount;
    return _reader ? _reader->getSampleCount() : 0;
}

// Limits the count to 2147483647 instead of letting it wrap to a negative number. At 48000 Hz that
// is reached after about 12.4 hours.
int32_t GNSoundFile::getSampleCountByName()
{
    return static_cast<int32_t>(std::min<int64_t>(getSampleCount(), std::numeric_limits<int32_t>::max()));
}

// A rate of 0, as before opening, gives a duration of 0 instead of a division by zero.
double GNSoundFile::getDuration()
{
    return _sampleRate > 0 ? static_cast<double>(getSampleCount()) / _sampleRate : 0.0;
}

// In a split file channel 0 is the left path and any other number the right one; in a single file
// the channel makes no difference.
GNFilePath* GNSoundFile::getFilePathOfChannel(int32_t channel) const
{
    if (_splitStereo)
        return channel == 0 ? _leftPath.get() : _rightPath.get();
    return _filePath.get();
}

GNString* GNSoundFile::getFormatDescription()
{
    return GNString::createWithFormat("%@, %@, %@", getFileFormatName(_fileFormat),
        GNAudioGetSampleFormatName(_sampleFormat), GNAudioGetChannelFormatName(_channelFormat));
}

// --- Reading ------------------------------------------------------------------------

GNSoundFileReader* GNSoundFile::getReaderOfChannel(int32_t channel) const
{
    return channel == 0 ? _leftReader.get() : _rightReader.get();
}

// The range must already lie inside the file and the shared read lock must be held;
// readSamplesForRange() sees to both. A null channel of a pair is skipped, so reading one side
// leaves the other file alone.
void GNSoundFile::readInsideFile(float* const* channelBuffers, int64_t start, int32_t count)
{
    if (_splitStereo) {
        for (int32_t channel = 0; channel < 2; ++channel)
            if (channelBuffers[channel])
                getReaderOfChannel(channel)->readSamples(&channelBuffers[channel], start, count);
        return;
    }
    _reader->readSamples(channelBuffers, start, count);
}

bool GNSoundFile::getSamplesOfChannel(float* buffer, int32_t channel, int64_t start, int32_t count)
{
    return getSamplesOfChannelForRange(buffer, channel, start, count, true);
}

// Reads one channel either from the file, which may block, or from the cache, which returns false
// on an underrun. The other channels stay null in the array and are therefore not delivered. A
// channel out of range is moved to the nearest one, so channel 1 of a mono file reads channel 0.
bool GNSoundFile::getSamplesOfChannelForRange(float* buffer, int32_t channel, int64_t start, int32_t count,
    bool synchronous)
{
    const int32_t channels = getChannelCount();
    if (channels <= 0 || channels > GNSoundFileMaximumChannelCount)
        return false;
    float* channelBuffers[GNSoundFileMaximumChannelCount] = {};
    channelBuffers[std::clamp(channel, 0, channels - 1)] = buffer;
    if (!synchronous) {
        // The read cache comes with the first client; without it every
        // cached read is an underrun. Frames outside the file are 0.
        GNSoundFileCache* cache = _readCache.get();
        // Zeroed before the test for a cache, so the buffer holds silence even when there is no
        // cache and the call returns false.
        if (count > 0)
            std::memset(buffer, 0, static_cast<size_t>(count) * sizeof(float));
        if (!cache)
            return false;
        const int64_t first = std::max<int64_t>(start, 0);
        const int64_t last = std::min<int64_t>(start + count, cache->getSampleCount());
        // A range wholly outside the file counts as read: its frames are silence, not an underrun.
        if (last <= first)
            return true;
        // The offset keeps frames at their place in time. With start -100 and count 256, first is
        // 0 and last 156, so 156 frames go to buffer + 100 and the first 100 stay 0.
        return cache->copySamples(buffer + (first - start), std::clamp(channel, 0, channels - 1), first,
            static_cast<int32_t>(last - first));
    }
    return readSamplesForRange(channelBuffers, start, count);
}

// Blocking read of any range; frames outside the file come out as 0 and null channels are skipped.
// With 1000 frames in the file, start 900 and count 256, the buffers are zeroed, 100 frames are
// read to their beginning and 156 zeros remain. Returns false for a closed file, a negative count
// or a failed read.
bool GNSoundFile::readSamplesForRange(float* const* channelBuffers, int64_t start, int32_t count)
{
    if (!_reader) {
        GNLog("GNSoundFile::getSamplesOfChannelForRange(): File already closed.");
        return false;
    }
    const int32_t channels = getChannelCount();
    if (channels <= 0 || count < 0)
        return false;
    const int64_t sampleCount = getSampleCount();
    const int64_t end = start + count;
    if (start < 0 || end > sampleCount)
        for (int32_t channel = 0; channel < channels; ++channel)
            if (channelBuffers[channel])
                std::memset(channelBuffers[channel], 0, static_cast<size_t>(count) * sizeof(float));
    // Only the part inside the file is read, each frame at its own offset.
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min(end, sampleCount);
    if (last <= first)
        return true;
    float* shifted[GNSoundFileMaximumChannelCount];
    for (int32_t channel = 0; channel < channels; ++channel)
        shifted[channel] = channelBuffers[channel] ? channelBuffers[channel] + (first - start) : nullptr;

    // The exception is caught between lock() and unlock(), so a failed read cannot leave the lock
    // held and block the reads of every other file. It shows only as the result false.
    GNLock* lock = sharedReadLock();
    lock->lock();
    bool read = false;
    GN_DURING
        readInsideFile(shifted, first, static_cast<int32_t>(last - first));
        read = true;
    GN_HANDLER
    GN_ENDHANDLER
    lock->unlock();
    return read;
}

bool GNSoundFile::fillSampleRingBuffer(GNAudioRingBuffer* ring, int32_t channel, int64_t start, int32_t count)
{
    return fillSampleRingBufferForClient(nullptr, ring, channel, start, count, 0, 0);
}

// Makes the ring hold the frames from start to start + count, reading only those it lacks. The
// ring is a window of size frames beginning at position, and a frame always sits at its own number
// masked to the size, so moving the window moves no samples. With a client the read comes from the
// cache and a request for the surroundings follows. The count must not exceed the ring's size.
bool GNSoundFile::fillSampleRingBufferForClient(GNSoundFileClient* client, GNAudioRingBuffer* ring, int32_t channel,
    int64_t start, int32_t count, double secondsBefore, double secondsAfter)
{
    bool synchronous = client == nullptr || !_readCache;
    // Filling the cache on the spot and then reading the file directly means that no frame can be
    // missing, at the price of blocking the caller.
    if (client && isSynchronousCacheFill()) {
        fillReadCacheNow();
        synchronous = true;
    }
    if (start < 0) {
        // Frames before the file's start are not kept in the ring: start -100 with count 256
        // becomes start 0 with count 156.
        count = static_cast<int32_t>(count + start);
        if (count <= 0)
            return true;
        start = 0;
    }
    const int64_t end = start + count;
    // The ring keeps its position in 32 bits.
    if (end > std::numeric_limits<int32_t>::max())
        return false;
    const int64_t size = ring->size;
    const int64_t position = ring->position;
    int64_t first;
    int64_t frames;
    // A negative position marks an empty ring. The whole window is filled, not just count frames,
    // because later calls take everything from position to position + size as valid.
    if (position < 0) {
        first = start;
        frames = size;
        ring->position = static_cast<int32_t>(start);
    } else if (position + size < end) {
        // The window moves forward. With size 1024, position 1000 and a request for 1500 to 2100,
        // the ring holds frames up to 2024, so 76 are read from 2024 and position becomes 1076.
        // After a jump of more than a window the minimum limits this to one full ring.
        frames = std::min(size, end - position - size);
        first = end - frames;
        ring->position = static_cast<int32_t>(end - size);
    } else if (start >= position) {
        // All the frames are already in the window, so nothing is read and the client's request
        // stays as it was.
        return true;
    } else {
        // The window moves back: only the frames between start and the old position are read, and
        // the newest ones fall out at the far end.
        first = start;
        frames = std::min(size, position - start);
        ring->position = static_cast<int32_t>(start);
    }
    // The mask replaces a division and needs a size that is a power of two. The stretch may run
    // over the ring's end and is then read in two pieces: in the example above, frame 2024 with
    // mask 1023 lies at index 1000, so 24 frames go there and the other 52 to the ring's
    // beginning.
    const int64_t index = first & ring->mask;
    const int64_t firstPiece = std::min(frames, size - index);
    bool read = getSamplesOfChannelForRange(ring->samples + index, channel, first,
        static_cast<int32_t>(firstPiece), synchronous);
    if (read && frames > firstPiece)
        read = getSamplesOfChannelForRange(ring->samples, channel, first + firstPiece,
            static_cast<int32_t>(frames - firstPiece), synchronous);
    // The window was moved before the read, so after a failure its contents cannot be trusted.
    // Marking it empty makes the next call fill it afresh.
    if (!read)
        ring->position = -1;
    // After an underrun the request begins at the end of the missed range, since those frames are
    // already too late and the cache should work on the ones that follow.
    if (client)
        requestClientRangeWithMargins(client, read ? start : end, read ? count : 0, secondsBefore, secondsAfter);
    return read;
}

// --- Read cache and clients ------------------------------------------------------------

namespace {

std::atomic<double> gCacheTimeBefore { 0 };
std::atomic<double> gCacheTimeAfter { 0 };
std::atomic<bool> gSynchronousCacheFill { false };

} // namespace

void GNSoundFile::setCacheTimeBeforePosition(double seconds)
{
    gCacheTimeBefore.store(seconds);
}

void GNSoundFile::setCacheTimeAfterPosition(double seconds)
{
    gCacheTimeAfter.store(seconds);
}

// 0 means not set and gives 1 second, so a margin of exactly zero cannot be chosen with the
// setter.
double GNSoundFile::getCacheTimeBeforePosition()
{
    const double seconds = gCacheTimeBefore.load();
    return seconds == 0 ? 1.0 : seconds;
}

// As above, with 4 seconds standing in for 0.
double GNSoundFile::getCacheTimeAfterPosition()
{
    const double seconds = gCacheTimeAfter.load();
    return seconds == 0 ? 4.0 : seconds;
}

void GNSoundFile::setSynchronousCacheFill(bool on)
{
    gSynchronousCacheFill.store(on);
}

bool GNSoundFile::isSynchronousCacheFill()
{
    return gSynchronousCacheFill.load();
}

void GNSoundFile::openReadCache()
{
    if (_readCache)
        return;
    _readCache = GNSoundFileCache::allocAndInit();
    _readCache->setSoundFile(this);
    _readCache->startFillTimer();
}

// The cache has to exist first because the client's two requesters come from it. The first one
// carries the range being played, the second the look-ahead range, so the two do not overwrite
// each other. The file keeps the client in _clients until removeClient().
GNSoundFileClient* GNSoundFile::createClient()
{
    openReadCache();
    GNOwned<GNSoundFileClient> client = GNSoundFileClient::allocAndInit();
    client->setSoundFile(this);
    client->setRequesters(_readCache->addRequester(), _readCache->addRequester());
    if (!_clients)
        _clients = GNList::allocAndInit();
    _clients->addObject(client.get());
    return client.get();
}

// Does nothing for a client that is not in this file's list, so a second removal is harmless. The
// client's requesters are taken out of the cache before the client forgets them, and when the last
// client goes, the cache goes too.
void GNSoundFile::removeClient(GNSoundFileClient* client)
{
    if (!client || !_clients || _clients->getIndexOfObjectIdenticalTo(client) < 0)
        return;
    // Keeps the client alive while it is taken out of the list, which may hold the last reference
    // to it.
    GNRef<GNSoundFileClient> kept = client;
    // The client may hold the last reference to the file.
    GNRef<GNSoundFile> self(this);
    if (_readCache) {
        _readCache->removeRequester(client->getRequesterA());
        _readCache->removeRequester(client->getRequesterB());
    }
    client->setRequesters(nullptr, nullptr);
    client->setSoundFile(nullptr);
    _clients->removeObjectIdenticalTo(client);
    if (_clients->getCount() == 0 && _readCache) {
        _readCache->stopFillTimer();
        _readCache.reset();
    }
}

int32_t GNSoundFile::getClientCount() const
{
    return _clients ? _clients->getCount() : 0;
}

// Cuts the range to the file and stores it for the client's first requester. An empty result
// leaves the previous request standing, unlike updateClientLookAheadRequest(), which clears it.
void GNSoundFile::requestClientRange(GNSoundFileClient* client, int64_t start, int64_t count) noexcept
{
    GNSoundFileCache* cache = _readCache.get();
    if (!cache || !client)
        return;
    int64_t end = start + count;
    start = std::max<int64_t>(start, 0);
    end = std::min(end, getSampleCount());
    if (end <= start)
        return;
    cache->setRequestRange(client->getRequesterA(), start, end - start);
}

// Widens the range by the margins before requesting it. At 44100 Hz, start 44100 and count 512
// with 1 second before and 4 after ask for frames 0 to 221012, if the file is that long. A margin
// of 0 or less adds nothing.
void GNSoundFile::requestClientRangeWithMargins(GNSoundFileClient* client, int64_t start, int64_t count,
    double secondsBefore, double secondsAfter) noexcept
{
    // A damaged segment can put its range anywhere in the 64-bit range: the
    // sums saturate instead of overflowing.
    auto sum = [](int64_t a, int64_t b) {
        int64_t result = 0;
        // An overflowing sum can only have gone in the direction of b, so the sign of b picks the
        // limit.
        if (__builtin_add_overflow(a, b, &result))
            return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return result;
    };
    int64_t from = start;
    int64_t to = sum(start, count);
    if (secondsBefore > 0)
        from = sum(start, -GNTruncateSaturating<int64_t>(secondsBefore * _sampleRate));
    if (secondsAfter > 0)
        to = sum(to, GNTruncateSaturating<int64_t>(secondsAfter * _sampleRate));
    from = std::max<int64_t>(from, 0);
    to = std::min(to, getSampleCount() - 1);
    if (from < to)
        requestClientRange(client, from, to - from);
}

// Sets the second requester to the stretch from the start of the client's read range, secondsAfter
// long. The length of that range matters only when it is 0, which means that the client reads
// nothing and its request is cleared. An empty stretch clears it too, so the cache does not go on
// filling for an old position.
void GNSoundFile::updateClientLookAheadRequest(GNSoundFileClient* client, double secondsAfter) noexcept
{
    GNSoundFileCache* cache = _readCache.get();
    if (!cache || !client)
        return;
    int64_t start = 0;
    int64_t count = 0;
    client->getReadRange(&start, &count);
    if (count == 0) {
        cache->clearRequestRange(client->getRequesterB());
        return;
    }
    const int64_t from = std::max<int64_t>(start, 0);
    int64_t to = secondsAfter > 0 ? start + static_cast<int64_t>(secondsAfter * _sampleRate) : start;
    to = std::min(to, getSampleCount() - 1);
    if (from < to)
        cache->setRequestRange(client->getRequesterB(), from, to - from);
    else
        cache->clearRequestRange(client->getRequesterB());
}

void GNSoundFile::fillReadCacheNow()
{
    if (_readCache)
        _readCache->fillNow();
}

// --- Writing ------------------------------------------------------------------------

GNString* GNSoundFile::getWillAppendSamplesNotificationName()
{
    return staticString("GNSoundFileWillAppendSamplesNotification");
}

GNString* GNSoundFile::getDidAppendSamplesNotificationName()
{
    return staticString("GNSoundFileDidAppendSamplesNotification");
}

// Writes the frames on the calling thread, between two notifications that carry the buffers'
// address and the frame count. Observers may use the address only while the notification runs,
// because the buffers belong to the caller. If a writer raises, the second notification is not
// posted.
void GNSoundFile::appendSamples(const float* const* channelBuffers, int32_t count)
{
    GN_ASSERT_TEXT(_writer, "_writer");
    const int32_t channels = getChannelCount();
    GNDictionary* userInfo = GNDictionary::create();
    // The address in 64 bits: a pointer never travels in an int.
    userInfo->setObjectForKey(GNNumber::createWithLongLong(static_cast<int64_t>(
                                  reinterpret_cast<intptr_t>(channelBuffers))),
        staticString("valuesPointer"));
    userInfo->setObjectForKey(GNNumber::createWithInt(count), staticString("sampleCount"));
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->postNotificationWithStyle(getWillAppendSamplesNotificationName(), this, userInfo, GNPostNow);

    // The writers limit the samples of integer formats to the clip level
    // set when the file was opened, as they convert them.
    for (int32_t done = 0; done < count;) {
        // 150000 frames go out as 65536, 65536 and 18928.
        const int32_t frames = std::min(kWriteFrames, count - done);
        const float* channelSamples[GNSoundFileMaximumChannelCount] = {};
        for (int32_t channel = 0; channel < channels; ++channel)
            if (const float* source = channelBuffers[channel])
                channelSamples[channel] = source + done;
        if (_splitStereo) {
            _leftWriter->writeSamples(&channelSamples[0], frames);
            _rightWriter->writeSamples(&channelSamples[1], frames);
        } else {
            _writer->writeSamples(channelSamples, frames);
        }
        // Counted after each stretch, so when a later one raises, the count covers only the
        // stretches written in full.
        _sampleCount += frames;
        done += frames;
    }
    // Background writing updates the sizes at each flush; direct appends
    // (an offline render) whenever the last update is old enough.
    if (!hasWriteBuffers() && GNAudioGetTime() - _sizesUpdatedAt >= kSizeUpdateInterval)
        updateFileSizes();
    center->postNotificationWithStyle(getDidAppendSamplesNotificationName(), this, userInfo, GNPostNow);
}

void GNSoundFile::updateFileSizes()
{
    // The time is taken before the writers run, so an update that raises is not tried again at
    // once by the next append.
    _sizesUpdatedAt = GNAudioGetTime();
    if (_splitStereo) {
        _leftWriter->updateSizes();
        _rightWriter->updateSizes();
    } else if (_writer) {
        _writer->updateSizes();
    }
}

// Has to run before openWriteBuffers() for the ring to be flushed by itself. Without a start hook
// no timer is made, and queued frames wait for flushWriteBuffers() or closeWriteBuffers().
void GNSoundFile::setTimerHooks(TimerStartHook start, TimerStopHook stop)
{
    gTimerHooks.start.store(start);
    gTimerHooks.stop.store(stop);
}

GNObject* GNSoundFile::startRepeatingTimer(TimerFunction function, void* argument, double interval)
{
    TimerStartHook start = gTimerHooks.start.load();
    return start ? start(function, argument, interval) : nullptr;
}

void GNSoundFile::stopRepeatingTimer(GNObject* timer)
{
    if (TimerStopHook stop = gTimerHooks.stop.load(); stop && timer)
        stop(timer);
}

// The argument is a plain pointer that keeps nothing alive, so the timer must be stopped before
// the file goes; closeWriteBuffers() and releaseObjects() both do so.
void GNSoundFile::flushFromTimer(void* soundFile)
{
    static_cast<GNSoundFile*>(soundFile)->flushWriteBuffers();
}

// Allocates the ring for background writing, so that enqueueSamples() needs no memory of its own.
// The file should already be open for writing, as the rate and channel format size the buffers. A
// ring that is already open is flushed and closed first.
void GNSoundFile::openWriteBuffers(int32_t framesPerBuffer, double seconds)
{
    GN_ASSERT_TEXT(framesPerBuffer > 0, "framesPerBuffer > 0");
    GN_ASSERT_TEXT(seconds >= 0 && seconds < 3600, "seconds");
    if (hasWriteBuffers())
        closeWriteBuffers();
    // The added 1 makes up for the truncation and gives at least one buffer: 44100 Hz, 2 seconds
    // and 512 frames give 172 + 1 = 173 buffers, and 0 seconds gives 1.
    const int32_t count = static_cast<int32_t>(_sampleRate * seconds / framesPerBuffer) + 1;
    _writeBuffers = static_cast<float***>(GNMalloc(sizeof(float**) * static_cast<size_t>(count)));
    _writeBufferCounts = static_cast<int32_t*>(GNMalloc(sizeof(int32_t) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) {
        _writeBuffers[i] = GNAudioNewChannelBuffers(GNAudioSampleFormatFloat32, framesPerBuffer, _channelFormat);
        _writeBufferCounts[i] = 0;
    }
    _framesPerWriteBuffer = framesPerBuffer;
    // Relaxed is enough for these because the release store of the count below publishes them
    // together with the buffers.
    _filledBuffers.store(0, std::memory_order_relaxed);
    _flushedBuffers.store(0, std::memory_order_relaxed);
    _droppedFrames.store(0, std::memory_order_relaxed);
    _reportedDroppedFrames = 0;
    // Published last: the audio thread looks at the count first.
    _writeBufferCount.store(count, std::memory_order_release);
    if (TimerStartHook start = gTimerHooks.start.load())
        _flushTimer = start(&GNSoundFile::flushFromTimer, this, kFlushInterval);
}

// Called on the audio thread: copies the frames into free buffers without locks or allocation. One
// producer and one flushing thread are assumed, since each counter is stored by one side only. The
// counters grow without wrapping; their difference is the number of waiting buffers and the
// remainder by the ring size gives the index. Returns false when there is no ring or when frames
// were dropped.
bool GNSoundFile::enqueueSamples(const float* const* channelBuffers, int32_t count) noexcept
{
    const int32_t ringSize = _writeBufferCount.load(std::memory_order_acquire);
    if (ringSize <= 0)
        return false;
    if (count <= 0)
        return true;
    const int32_t channels = getChannelCount();
    int64_t filled = _filledBuffers.load(std::memory_order_relaxed);
    for (int32_t done = 0; done < count;) {
        if (filled - _flushedBuffers.load(std::memory_order_acquire) >= ringSize) {
            // The flush fell behind: the producer cannot wait, and a buffer
            // not yet written must not be overwritten.
            _droppedFrames.fetch_add(count - done, std::memory_order_release);
            return false;
        }
        const int32_t index = static_cast<int32_t>(filled % ringSize);
        // A count larger than a buffer is spread over several: 1200 frames with buffers of 512
        // take 512, 512 and 176. The last buffer is not topped up by the next call, so each one
        // carries its own frame count.
        const int32_t frames = std::min(_framesPerWriteBuffer, count - done);
        float** buffer = _writeBuffers[index];
        for (int32_t channel = 0; channel < channels; ++channel) {
            // A missing channel is written as silence, because the buffer still holds samples from
            // its last use.
            if (channelBuffers[channel])
                std::memcpy(buffer[channel], channelBuffers[channel] + done, sizeof(float) * static_cast<size_t>(frames));
            else
                std::memset(buffer[channel], 0, sizeof(float) * static_cast<size_t>(frames));
        }
        _writeBufferCounts[index] = frames;
        // The release comes after the samples and their count are in place and pairs with the
        // acquire in flushWriteBuffers(), so the flush does not see a buffer that is still being
        // filled.
        _filledBuffers.store(++filled, std::memory_order_release);
        done += frames;
    }
    return true;
}

bool GNSoundFile::enqueueSamples(const float* const* channelBuffers) noexcept
{
    return enqueueSamples(channelBuffers, _framesPerWriteBuffer);
}

// Writes the buffers that were waiting when it began; those filled meanwhile are left for the next
// call, so a busy producer cannot hold it here forever. Must not run on two threads at once,
// because it advances the flushed counter without an exclusive claim.
void GNSoundFile::flushWriteBuffers()
{
    const int32_t ringSize = _writeBufferCount.load(std::memory_order_acquire);
    if (ringSize <= 0) {
        GNLog("GNSoundFile: Write buffers are closed, cannot sync file.");
        return;
    }
    const int64_t filled = _filledBuffers.load(std::memory_order_acquire);
    int64_t flushed = _flushedBuffers.load(std::memory_order_relaxed);
    const bool appends = flushed < filled;
    while (flushed < filled) {
        const int32_t index = static_cast<int32_t>(flushed % ringSize);
        GN_DURING
            appendSamples(_writeBuffers[index], _writeBufferCounts[index]);
        GN_HANDLER
            // The buffer is given up either way: a write that failed once is
            // reported, not tried again on every tick.
            _flushedBuffers.store(flushed + 1, std::memory_order_release);
            localException->raise();
        GN_ENDHANDLER
        _flushedBuffers.store(++flushed, std::memory_order_release);
    }
    // Here, on the flushing thread, never on the audio thread that fills
    // the ring: a recording killed with its process reads up to the last
    // flush.
    if (appends)
        updateFileSizes();
    const int64_t dropped = _droppedFrames.load(std::memory_order_acquire);
    // The count of dropped frames runs on for the life of the ring, so only the difference from
    // the last report is logged, and not again on every tick.
    if (dropped > _reportedDroppedFrames) {
        GNLog("GNSoundFile: background writing fell behind, %d frames dropped.", dropped - _reportedDroppedFrames);
        _reportedDroppedFrames = dropped;
    }
}

// Safe to call repeatedly, as the timer is forgotten after the first call; releaseObjects() calls
// it again after closeWriteBuffers().
void GNSoundFile::stopFlushTimer()
{
    if (!_flushTimer)
        return;
    if (TimerStopHook stop = gTimerHooks.stop.load())
        stop(_flushTimer);
    _flushTimer.reset();
}

// The timer is stopped first so that no later tick finds the buffers freed. What is still queued
// is written, and the buffers are freed whether or not that works; after a failure the rest of the
// queue is lost and the exception goes on to the caller.
void GNSoundFile::closeWriteBuffers()
{
    stopFlushTimer();
    if (!hasWriteBuffers())
        return;
    GN_DURING
        flushWriteBuffers();
    GN_HANDLER
        freeWriteBuffers();
        localException->raise();
    GN_ENDHANDLER
    freeWriteBuffers();
}

// No enqueueSamples() or flushWriteBuffers() call may be in progress, because they go on using the
// buffers after reading the ring size. Exchanging the size for 0 turns later calls away and makes
// a second call here free nothing, which the destructor relies on.
void GNSoundFile::freeWriteBuffers()
{
    const int32_t ringSize = _writeBufferCount.exchange(0, std::memory_order_acq_rel);
    for (int32_t i = 0; _writeBuffers && i < ringSize; ++i)
        GNAudioDeleteChannelBuffers(_writeBuffers[i]);
    GNFree(_writeBuffers);
    GNFree(_writeBufferCounts);
    _writeBuffers = nullptr;
    _writeBufferCounts = nullptr;
}

// --- Pairs of mono files -----------------------------------------------------------

GNFilePath* GNSoundFile::getPartnerChannelFilePath(GNFilePath* path, int32_t* channelIndex, bool forChannel)
{
    if (!path)
        return nullptr;
    GNString* name = path->getLastPathComponent();
    GNFilePath* directory = path->getDirectory();
    if (!name || !directory)
        return nullptr;
    const NameParts parts = splitSoundFileExtension(name);
    GNString* base = parts.base;
    if (forChannel) {
        GN_ASSERT_TEXT(channelIndex && (*channelIndex == 0 || *channelIndex == 1), "channelIndex");
        GNString* channelName = GNString::createWithFormat("%@%s", base, *channelIndex == 0 ? ".L" : ".R");
        return directory->getPathToFileWithName(joinName(channelName, parts.extension));
    }
    const int32_t length = base->getLength();
    if (length < 2)
        return nullptr;
    // The mark is a dot or hyphen followed by a capital L or R. In "Mix-L" these are the
    // characters at 3 and 4, and a name such as "Vocal" is not mistaken for a side.
    const char mark = base->getCharAtIndex(length - 2);
    const char side = base->getCharAtIndex(length - 1);
    if ((mark != '.' && mark != '-') || (side != 'L' && side != 'R'))
        return nullptr;
    if (channelIndex)
        *channelIndex = side == 'L' ? 0 : 1;
    GNString* partner =
        GNString::createWithFormat("%@%c", base->getSubstringToIndex(length - 1), side == 'L' ? 'R' : 'L');
    return directory->getPathToFileWithName(joinName(partner, parts.extension));
}

// Gives a pair one common path: the right file is replaced by the left when that exists on disk.
// Every other path comes back unchanged, including a right file without its partner.
GNFilePath* GNSoundFile::getLeftChannelFilePath(GNFilePath* path)
{
    int32_t channelIndex = 0;
    GNFilePath* partner = getPartnerChannelFilePath(path, &channelIndex, false);
    if (partner && channelIndex == 1 && partner->isFile())
        return partner;
    return path;
}

// --- Types, recognition and naming ------------------------------------------------

GNList* GNSoundFile::getSoundFileTypes()
{
    return soundFileTypes().recognised;
}

GNFileType* GNSoundFile::getFileTypeForFileFormat(GNSoundFileFormat fileFormat)
{
    const SoundFileTypes& types = soundFileTypes();
    switch (fileFormat) {
    case GNSoundFileFormatNeXTSun: return types.nextSun;
    case GNSoundFileFormatWAVE: return types.wave;
    case GNSoundFileFormatAIFF: return types.aiff;
    case GNSoundFileFormatSoundDesignerII: return types.soundDesigner;
    default: return nullptr;
    }
}

GNString* GNSoundFile::getFileFormatName(GNSoundFileFormat fileFormat)
{
    switch (fileFormat) {
    case GNSoundFileFormatNeXTSun: return staticString("SND (NeXT/Sun)");
    case GNSoundFileFormatWAVE: return staticString("WAVE");
    case GNSoundFileFormatAIFF: return staticString("AIFF");
    case GNSoundFileFormatSoundDesignerII: return staticString("Sound Designer II");
    default: return staticString("Unknown file format");
    }
}

// The first match wins, so the order counts. The loosest test, a mere "2", comes last and cannot
// claim a name such as "AIFF 2", which has matched "AIF" before. Null and unmatched names give 0.
GNSoundFileFormat GNSoundFile::getFileFormatForTypeName(GNString* typeName)
{
    if (!typeName)
        return 0;
    auto contains = [typeName](const char* text) { return typeName->containsString(staticString(text)); };
    if (contains("WAV"))
        return GNSoundFileFormatWAVE;
    if (contains("AIF"))
        return GNSoundFileFormatAIFF;
    if (contains("SND") || contains("AU"))
        return GNSoundFileFormatNeXTSun;
    if (contains("II") || contains("2"))
        return GNSoundFileFormatSoundDesignerII;
    return 0;
}

// One list shared by all callers, who must not change it.
GNList* GNSoundFile::getWritableFileFormats()
{
    static GNList* formats = newNumberList({ 1, 2, 3 });
    return formats;
}

// Makes a new autoreleased list on each call, unlike the shared lists of rates and file formats.
// An unknown format gets the shortest list here, whereas getSampleRatesForFileFormat() returns
// null for it.
GNList* GNSoundFile::getSampleFormatsForFileFormat(GNSoundFileFormat fileFormat)
{
    GNOwned<GNList> formats;
    switch (fileFormat) {
    case GNSoundFileFormatNeXTSun: formats = GNOwned<GNList>(newNumberList({ 67, 64, 65, 66 })); break;
    case GNSoundFileFormatWAVE:
    case GNSoundFileFormatAIFF: formats = GNOwned<GNList>(newNumberList({ 67, 64, 65, 66, 68 })); break;
    default: formats = GNOwned<GNList>(newNumberList({ 67, 64, 65 })); break;
    }
    return formats.autorelease();
}

GNList* GNSoundFile::getSampleRatesForFileFormat(GNSoundFileFormat fileFormat)
{
    static GNList* nextSunRates = newNumberList({ 22050, 44100 });
    static GNList* rates = newNumberList({ 22050, 44100, 48000, 88200, 96000, 192000 });
    switch (fileFormat) {
    case GNSoundFileFormatNeXTSun: return nextSunRates;
    case GNSoundFileFormatWAVE:
    case GNSoundFileFormatAIFF:
    case GNSoundFileFormatSoundDesignerII: return rates;
    default: return nullptr;
    }
}

namespace {
// The installed reader's answer, else the shared preferences', as the
// devices read theirs. The caller holds the recognition mutex.
bool readsAllFileTypesPreference()
{
    constexpr const char* kKey = "GNSoundFileReadsAllFileTypes";
    // The reader is called with the mutex held, so it must not call back into canReadFileAtPath(),
    // which would lock the same mutex again.
    if (gRecognition.reader)
        return gRecognition.reader(kKey);
    GNPreferences* shared = GNPreferences::getSharedPreferences();
    return shared && shared->getBoolForKey(staticString(kKey));
}
} // namespace

// To be installed before the first canReadFileAtPath(), which reads the preference once and keeps
// it.
void GNSoundFile::setPreferenceReader(PreferenceReader reader)
{
    std::lock_guard<std::mutex> guard(gRecognition.mutex);
    gRecognition.reader = reader;
}

void GNSoundFile::resetFileRecognitionForTesting()
{
    std::lock_guard<std::mutex> guard(gRecognition.mutex);
    gRecognition.answers.clear();
    gRecognition.soundExtensions.clear();
    gRecognition.readsAllFileTypes = -1;
}

// Goes from the cheapest test to the dearest: the remembered answer, the directory test, the
// extension's type and finally the file's contents. Unless the preference admits all types, an
// unknown extension ends the search before the file is opened. Answers by path are kept until
// resetFileRecognitionForTesting(), so a file that changes later keeps its old answer.
bool GNSoundFile::canReadFileAtPath(GNFilePath* path)
{
    bool readsAllFileTypes;
    {
        std::lock_guard<std::mutex> guard(gRecognition.mutex);
        if (gRecognition.readsAllFileTypes < 0)
            gRecognition.readsAllFileTypes = readsAllFileTypesPreference() ? 1 : 0;
        readsAllFileTypes = gRecognition.readsAllFileTypes == 1;
        if (!path)
            return false;
    }
    const std::string key = path->getLookupKey();
    {
        std::lock_guard<std::mutex> guard(gRecognition.mutex);
        auto found = gRecognition.answers.find(key);
        if (found != gRecognition.answers.end())
            return found->second;
    }
    // The mutex is taken anew for each answer, so two threads may test the same path at once; both
    // store a result, and the later one stands.
    auto remember = [&key](bool answer) {
        std::lock_guard<std::mutex> guard(gRecognition.mutex);
        gRecognition.answers[key] = answer;
        return answer;
    };
    if (path->isDirectory())
        return remember(false);
    if (!readsAllFileTypes) {
        GNString* extension = path->getFileExtension();
        // Not remembered by path, since the extension test costs little to repeat.
        if (!extension || extension->getLength() == 0)
            return false;
        const std::string name = extension->getUTF8String();
        int known = -1;
        {
            std::lock_guard<std::mutex> guard(gRecognition.mutex);
            auto found = gRecognition.soundExtensions.find(name);
            if (found != gRecognition.soundExtensions.end())
                known = found->second ? 1 : 0;
        }
        if (known < 0) {
            GNFileType* type = path->getFileType();
            GNList* types = getSoundFileTypes();
            bool recognised = false;
            // Equality is asked in both directions, so it is enough that one of the two types
            // recognises the other.
            for (int32_t i = 0; type && i < types->getCount() && !recognised; ++i)
                recognised = type->isEqual(types->getObjectAtIndex(i)) || types->getObjectAtIndex(i)->isEqual(type);
            known = recognised ? 1 : 0;
            std::lock_guard<std::mutex> guard(gRecognition.mutex);
            gRecognition.soundExtensions[name] = recognised;
        }
        if (known == 0)
            return false;
    }
    bool readable = false;
    {
        // Temporary objects of the test are released after each file, and do not pile up while a
        // browser goes through a large folder.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        readable = GNSoundFileReader::canReadPath(path);
    }
    return remember(readable);
}

// Builds a name in the template's folder from name, suffix, running number, channel mark and
// extension, aiming at 31 characters including reservedCharacters. With mustNotExist it counts up
// until neither a file nor a folder has the name; without it the first candidate is returned
// untested. Returns null after 10000 taken names.
GNFilePath* GNSoundFile::createUniqueFilePath(GNFilePath* templatePath, GNString* name, GNString* suffix,
    int32_t reservedCharacters, bool mustNotExist)
{
    if (!templatePath)
        return nullptr;
    GNFilePath* directory = templatePath->getDirectory();
    GNString* templateName = templatePath->getLastPathComponent();
    if (!directory || !templateName)
        return nullptr;
    // The template's extension, when it is a sound file's.
    GNString* extension = templateName->getPathExtension();
    bool known = false;
    GNList* extensions = soundFileExtensions();
    for (int32_t i = 0; extension && i < extensions->getCount() && !known; ++i)
        known = extension->isCaseInsensitiveEqualTo(extensions->getObjectAtIndex(i));
    // What follows the last dot in a template such as "Take.1" is part of its name, so no
    // extension is used.
    if (!known)
        extension = GNString::getEmptyString();
    if (!name)
        name = templateName;
    if (extension->getLength() > 0) {
        GNString* dotted = GNString::createWithFormat(".%@", extension);
        // The name's own extension is taken off because joinName() adds it again; otherwise
        // "Kick.wav" would become "Kick.wav.wav".
        if (hasSuffixIgnoringCase(name, dotted))
            name = name->getSubstringToIndex(name->getLength() - dotted->getLength());
    }
    // The channel mark is set aside and put back behind the suffix and number. "Kick.L" becomes
    // "Kick.1.L", which getPartnerChannelFilePath() still recognises as a left side.
    GNString* mark = GNString::getEmptyString();
    for (const char* channelMark : { ".L", ".R", "-L", "-R" }) {
        if (name->hasSuffix(staticString(channelMark))) {
            mark = staticString(channelMark);
            name = name->getSubstringToIndex(name->getLength() - 2);
            break;
        }
    }
    GNString* cleaned = GNString::createWithString(name);
    // Slashes and backslashes become underscores, so that the name cannot lead into another
    // folder.
    cleaned = cleaned->getStringByReplacingOccurrencesOfString(staticString("/"), staticString("_"));
    cleaned = cleaned->getStringByReplacingOccurrencesOfString(staticString("\\"), staticString("_"));
    const bool hasSuffix = suffix && suffix->getLength() > 0;
    for (int32_t i = 0; i < 10000; ++i) {
        GNString* part;
        if (hasSuffix)
            part = i == 0 ? suffix : GNString::createWithFormat("%@.%i", suffix, i);
        else
            part = i == 0 ? GNString::getEmptyString() : GNString::createWithFormat(".%i", i);
        const int32_t fixedLength = part->getLength() + mark->getLength()
            + (extension->getLength() > 0 ? extension->getLength() + 1 : 0);
        // Only the name is shortened, never the number, mark or extension that tell files apart.
        // "Acoustic Guitar Overdub Verse Two" with ".1", ".L" and ".wav" has 31 - 8 = 23
        // characters left and becomes "Acoustic Guitar Overdub.1.L.wav". When the fixed parts
        // alone fill the limit the room is 0, and the result may be longer than 31.
        const int32_t room = std::max(0, 31 - reservedCharacters - fixedLength);
        GNString* cut = cleaned->getLength() > room ? cleaned->getSubstringToIndex(room) : cleaned;
        GNString* candidateName = joinName(GNString::createWithFormat("%@%@%@", cut, part, mark), extension);
        GNFilePath* candidate = directory->getPathToFileWithName(candidateName);
        if (!candidate)
            return nullptr;
        if (!mustNotExist || (!candidate->isFile() && !candidate->isDirectory()))
            return candidate;
    }
    return nullptr;
}

// Describes the whole file as one region, from frame 0 to the sample count. For a split file it
// names the mono file of the given channel. Streams are numbered from 1, hence channel + 1.
// Returns null when the file has no path.
GNString* GNSoundFile::createSpotRegionRequest(int32_t channel, int32_t trackOffset)
{
    GNFilePath* path = _splitStereo ? getFilePathOfChannel(channel) : _filePath.get();
    if (!path)
        return nullptr;
    GNString* name = path->getLastPathComponent();
    // Only the region's name is cut to 30 characters; the file element keeps the full path.
    if (name && name->getLength() > 30)
        name = name->getSubstringToIndex(30);
    // The outside editor's request names the file as the system writes
    // paths; here that is the posix path.
    GNString* request = GNString::createWithFormat(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<request>\r\n"
        "    <action>spotRegion</action>\r\n"
        "    <file>%@</file>\r\n"
        "    <trackNum>%d</trackNum>\r\n"
        "    <frameFormat>%d</frameFormat>\r\n"
        "    <trackOffset>%d</trackOffset>\r\n"
        "    <sampleLoc>%d</sampleLoc>\r\n"
        "    <stream>%d</stream>\r\n"
        "    <region>\r\n"
        "        <start>%d</start>\r\n"
        "        <stop>%d</stop>\r\n"
        "        <name>%@</name>\r\n"
        "    </region>\r\n"
        "</request>",
        path->getPosixPath(), -99, 0, static_cast<int16_t>(trackOffset), 0, static_cast<int16_t>(channel + 1), 0,
        getSampleCount(), name);
    return request;
}

// Builds and logs the request. The result is 0 with or without a request, so it tells the caller
// nothing about the outcome.
int32_t GNSoundFile::sendSpotRegionRequest(int32_t channel, int32_t trackOffset)
{
    GNString* request = createSpotRegionRequest(channel, trackOffset);
    if (!request)
        return 0;
    GNLog("%s", request->getCString());
    // The request goes to the top-level window of class "ptOpenWindowClass"
    // named "ptOpenWindow", which no program opens on this platform.
    return 0;
}
