#pragma once

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNDictionary;
class GNFilePath;
class GNFileType;
class GNList;
class GNSoundFileCache;
class GNSoundFileClient;
class GNSoundFileReader;
class GNSoundFileWriter;
class GNString;

// The one object through which the system reads and writes audio files. It
// hides the formats behind a reader or a writer, keeps the file's facts and
// its chunk dictionary, treats a pair of mono files named "….L" and "….R"
// (or "-L" and "-R") before the extension as one stereo file, reads ranges
// synchronously under one process-wide lock, appends samples directly and
// writes in the background through a ring of buffers that the audio thread
// fills and a repeating timer on the user-interface thread flushes. Around it
// stands the vocabulary of sound-file types, offered formats and rates, the
// can-read test and the naming of new files (class operations).
//
// A sound file is used by one thread at a time, except for background
// writing: one audio thread enqueues while the user-interface thread
// flushes.
class GNSoundFile : public GNObject {
    GN_DECLARE_CLASS(GNSoundFile)
public:
    ~GNSoundFile() override;

    // --- Creation ---------------------------------------------------------------

    // Autoreleased and open, or null: a null path, and every exception of
    // opening, give null.
    static GNSoundFile* createForReadingAtPath(GNFilePath* path);
    static GNSoundFile* createForWritingAtPath(GNFilePath* path, GNSoundFileFormat fileFormat,
        GNAudioChannelFormat channelFormat, double sampleRate, GNAudioSampleFormat sampleFormat);
    static GNSoundFile* createForWritingAtPath(GNFilePath* path, GNSoundFileFormat fileFormat,
        GNAudioChannelFormat channelFormat, double sampleRate, GNAudioSampleFormat sampleFormat,
        int32_t splitStereo, GNDictionary* chunks);

    // Raise "GNSoundFileFormatNotSupportedException" and pass on the
    // readers' and writers' exceptions. A mono file whose partner file
    // (Take.L.wav beside Take.R.wav) is a mono file of the same rate, sample
    // format and length opens as one stereo file.
    virtual void openForReading(GNFilePath* path);
    // Split mode (1) makes two mono files for a stereo format: the path and
    // its partner when the name ends in ".L"/"-L" or ".R"/"-R", else the
    // name followed by ".L" and ".R". Chunks, when given, replace the
    // file's chunk dictionary and are handed to the writers.
    virtual void openForWriting(GNFilePath* path, GNSoundFileFormat fileFormat, GNAudioChannelFormat channelFormat,
        double sampleRate, GNAudioSampleFormat sampleFormat, int32_t splitStereo, GNDictionary* chunks);
    // Closes and releases readers and writers; the writers complete their
    // files' headers, and a failure to do so raises
    // "GNSoundFileCannotWriteFileException" once everything is released.
    // Background writing still open is flushed and closed first. The path
    // stays.
    virtual void close();

    // --- Facts -------------------------------------------------------------------

    GNSoundFileFormat getFileFormat() const { return _fileFormat; }
    GNAudioChannelFormat getChannelFormat() const { return _channelFormat; }
    int32_t getChannelCount() const;
    double getSampleRate() const { return _sampleRate; }
    // Normalised: 64, 65, 66, 67, 68, or 9999 (also for compressed data).
    GNAudioSampleFormat getSampleFormat() const;
    int32_t getBytesPerSample() const;
    // Frames appended since opening for writing; for a file opened for
    // reading the reader's count.
    int64_t getSampleCount();
    // Seconds.
    double getDuration();
    GNFilePath* getFilePath() const { return _filePath.get(); }
    int32_t getSplitStereoMode() const { return _splitStereo; }
    // Split mode: the left path for 0, the right path for 1; otherwise the
    // file path.
    GNFilePath* getFilePathOfChannel(int32_t channel) const;
    // The file's chunk dictionary ("chunks", "privateChunks").
    GNDictionary* getChunks() const { return _chunks.get(); }
    // "%@, %@, %@": file format, sample format and channel format names.
    GNString* getFormatDescription();

    // --- Reading -----------------------------------------------------------------

    bool getSamplesOfChannel(float* buffer, int32_t channel, int64_t start, int32_t count);
    // Whether the buffer holds the range. Frames outside the file are 0; a
    // channel beyond the last reads the last. Synchronous reads run under
    // the shared read lock. Cached reads need the read cache, which clients
    // create: without one the buffer is 0 and the answer false.
    bool getSamplesOfChannelForRange(float* buffer, int32_t channel, int64_t start, int32_t count,
        bool synchronous);
    // All channels at once, synchronously (one buffer per channel; null
    // buffers are skipped).
    bool readSamplesForRange(float* const* channelBuffers, int64_t start, int32_t count);
    // Brings the range into the ring (its position is the first frame it
    // holds, -1 when empty), reading only the frames it lacks; a failed
    // read empties the ring and answers false. Synchronous.
    bool fillSampleRingBuffer(GNAudioRingBuffer* ring, int32_t channel, int64_t start, int32_t count);

    // The same with a client: its cached reads (or synchronous ones while
    // the synchronous-cache-fill switch is on, after filling the cache),
    // then its read range widened by the margins (seconds) is requested; a
    // failed read empties the ring and requests from the range's end.
    // Without a client, a synchronous read. Audio thread with a client;
    // allocates nothing then.
    bool fillSampleRingBufferForClient(GNSoundFileClient* client, GNAudioRingBuffer* ring, int32_t channel,
        int64_t start, int32_t count, double secondsBefore, double secondsAfter);

    // --- Read cache and clients --------------------------------------------------

    // The cache comes with the first client and goes with the last; its fill
    // timer runs while it exists. Not on the audio thread.
    void openReadCache();
    GNSoundFileCache* getReadCache() const { return _readCache.get(); }
    // A new client with its two requesters, owned by the file's client list.
    GNSoundFileClient* createClient();
    void removeClient(GNSoundFileClient* client);
    int32_t getClientCount() const;
    // Requester A: the range cut to the file (a range that starts before 0
    // keeps its end; an empty range changes nothing). Audio thread;
    // allocates nothing.
    void requestClientRange(GNSoundFileClient* client, int64_t start, int64_t count) noexcept;
    void requestClientRangeWithMargins(GNSoundFileClient* client, int64_t start, int64_t count, double secondsBefore,
        double secondsAfter) noexcept;
    // Requester B from the client's read range and the seconds after it.
    void updateClientLookAheadRequest(GNSoundFileClient* client, double secondsAfter) noexcept;
    void fillReadCacheNow();

    // Seconds before and after a read that players keep cached; 1 and 4
    // until set.
    static void setCacheTimeBeforePosition(double seconds);
    static void setCacheTimeAfterPosition(double seconds);
    static double getCacheTimeBeforePosition();
    static double getCacheTimeAfterPosition();
    // Process-wide: cached reads fill the cache first and read
    // synchronously (offline rendering).
    static void setSynchronousCacheFill(bool on);
    static bool isSynchronousCacheFill();

    // --- Writing -----------------------------------------------------------------

    // Appends `count` frames, one float buffer per channel, each limited to
    // the largest value of an integer sample format on the way (the
    // caller's buffers are only read; float samples are written bit for
    // bit). Posts "GNSoundFileWillAppendSamplesNotification" and
    // "GNSoundFileDidAppendSamplesNotification" at once on the calling
    // thread's center. Without write buffers, the headers' sizes are
    // updated when the last update is half a second old (of the engine's
    // clock). Write failures raise "GNSoundFileCannotWriteFileException".
    void appendSamples(const float* const* channelBuffers, int32_t count);
    // Writes the sizes of what is appended so far into the file's headers,
    // so that a file whose process ends without closing it reads up to
    // there. Not on the audio thread: it writes to the file.
    void updateFileSizes();

    // Background writing: a ring of int(rate x seconds / framesPerBuffer) + 1
    // buffers, flushed by a repeating 0.333333 s timer on the user-interface
    // thread (through the timer hooks) or by flushWriteBuffers.
    void openWriteBuffers(int32_t framesPerBuffer, double seconds);
    // Audio thread; allocates nothing, takes no lock and never waits. False
    // when the ring is closed, and when the ring is full: the frames that do
    // not fit are dropped, counted and reported by the next flush.
    bool enqueueSamples(const float* const* channelBuffers, int32_t count) noexcept;
    // Exactly one buffer's frames. Audio thread; allocates nothing.
    bool enqueueSamples(const float* const* channelBuffers) noexcept;
    // Appends every filled buffer in order and, when it appended any,
    // updates the headers' sizes; logs "GNSoundFile: background
    // writing fell behind, %d frames dropped." once for the frames dropped
    // since the last report. A ring that is closed (a timer's last tick
    // after closeWriteBuffers) has nothing to flush: the call only logs
    // "GNSoundFile: Write buffers are closed, cannot sync file.".
    void flushWriteBuffers();
    void closeWriteBuffers();
    bool hasWriteBuffers() const { return _writeBufferCount.load(std::memory_order_acquire) > 0; }
    // Frames the audio thread could not enqueue since the ring was opened.
    int64_t getDroppedFrameCount() const { return _droppedFrames.load(std::memory_order_acquire); }

    // The repeating timer of background writing lives in the user-interface
    // layer: the application installs how one is started (a function called
    // with its argument every interval, on the user-interface thread; the
    // answer is the timer, which the sound file retains) and stopped.
    // Without hooks nothing flushes by itself.
    using TimerFunction = void (*)(void* argument);
    using TimerStartHook = GNObject* (*)(TimerFunction function, void* argument, double interval);
    using TimerStopHook = void (*)(GNObject* timer);
    static void setTimerHooks(TimerStartHook start, TimerStopHook stop);
    // A repeating timer through the hooks (null without them), and its end.
    static GNObject* startRepeatingTimer(TimerFunction function, void* argument, double interval);
    static void stopRepeatingTimer(GNObject* timer);

    // --- Pairs of mono files -----------------------------------------------------

    // forChannel false: the partner of a name ending in ".L"/"-L" (channel
    // index 0) or ".R"/"-R" (index 1) before a sound-file extension, or
    // null. forChannel true: the name followed by ".L" for index 0 or ".R"
    // for index 1 (assertion "channelIndex"). Autoreleased.
    static GNFilePath* getPartnerChannelFilePath(GNFilePath* path, int32_t* channelIndex, bool forChannel);
    // The left file when the path is the right file of an existing pair,
    // else the path.
    static GNFilePath* getLeftChannelFilePath(GNFilePath* path);

    // --- Types, recognition and naming -----------------------------------------

    // WAVE, AIFF and NeXT/Sun, in that order (Sound Designer II is left out).
    static GNList* getSoundFileTypes();
    // Null for codes without a type.
    static GNFileType* getFileTypeForFileFormat(GNSoundFileFormat fileFormat);
    // "SND (NeXT/Sun)", "WAVE", "AIFF", "Sound Designer II" or "Unknown file format".
    static GNString* getFileFormatName(GNSoundFileFormat fileFormat);
    static GNSoundFileFormat getFileFormatForTypeName(GNString* typeName);
    // Lists of int numbers: shared for the formats and rates, a new one for
    // the sample formats; null rates for codes without a type.
    static GNList* getWritableFileFormats();
    static GNList* getSampleFormatsForFileFormat(GNSoundFileFormat fileFormat);
    static GNList* getSampleRatesForFileFormat(GNSoundFileFormat fileFormat);
    static GNSoundFileFormat getDefaultFileFormat() { return GNSoundFileFormatWAVE; }

    // Whether a reader opens the path. Unless the preference
    // "GNSoundFileReadsAllFileTypes" is on, only paths with the extension of
    // a sound-file type are tried. Answers are kept per path (except for
    // paths refused by extension); the preference is read once.
    static bool canReadFileAtPath(GNFilePath* path);
    // How a boolean preference is read, for a program that keeps them
    // elsewhere; without a reader the shared preferences answer.
    using PreferenceReader = bool (*)(const char* key);
    static void setPreferenceReader(PreferenceReader reader);
    // Forgets the kept answers and the preference read.
    static void resetFileRecognitionForTesting();

    // A new name in the template's folder: the name (by default the
    // template's), the suffix and a number, a channel mark and the sound-file
    // extension, within 31 - reservedCharacters characters; with
    // mustNotExist the first that names nothing yet. Null after 10000 tries.
    static GNFilePath* createUniqueFilePath(GNFilePath* templatePath, GNString* name, GNString* suffix,
        int32_t reservedCharacters, bool mustNotExist);

    // The "spotRegion" request that hands the file (or the channel's file of
    // a pair) to an outside editor; logged and answered with 0, as no such
    // editor's window exists on this platform.
    int32_t sendSpotRegionRequest(int32_t channel, int32_t trackOffset);
    // The request's text; null without a path.
    GNString* createSpotRegionRequest(int32_t channel, int32_t trackOffset);

    // --- Outside decoder (GNSoundFileDecoder.cpp) -------------------------------

    // Compressed files (MP3) are turned into WAVE files by an outside
    // program. Its location is a process-wide setting, empty until set;
    // nothing in the program sets it, so decoding stays unavailable until
    // something does. Retained.
    static void setDecoderPath(GNFilePath* path);
    static GNFilePath* getDecoderPath();
    // The location is set and names an existing file.
    static bool isDecoderAvailable();
    // Runs the decoder on the source and waits for it: the program gets the
    // source path as its only argument, exactly as it is (an argument
    // vector, no shell, no added quotes), and prints how far it has got.
    // Each arrival of more than four bytes whose first three read as a
    // number sets the progress to that number / 100 (limited to 0 to 1).
    // True when the decoder ended with exit status 0; false at once when it
    // is unavailable. The destination is not passed: the decoder names its
    // output, and the caller looks for the destination afterwards.
    // User-interface thread.
    static bool decodeSoundFile(GNFilePath* sourcePath, GNFilePath* destinationPath);
    // Decoding shows its progress in the application's progress panel, which
    // lives above the audio layer: the application installs how an operation
    // begins (a title, a message, progress 0, no cancel button), moves and
    // ends. Without hooks decoding shows nothing.
    struct ProgressHooks {
        void (*begin)(GNString* title, GNString* message) = nullptr;
        void (*setProgress)(float value) = nullptr;
        void (*end)() = nullptr;
    };
    static void setDecoderProgressHooks(const ProgressHooks& hooks);
    static const ProgressHooks& getDecoderProgressHooks();

    // "GNSoundFileWillAppendSamplesNotification" and
    // "GNSoundFileDidAppendSamplesNotification".
    static GNString* getWillAppendSamplesNotificationName();
    static GNString* getDidAppendSamplesNotificationName();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    int32_t getSampleCountByName();
    GNSoundFileReader* getReaderOfChannel(int32_t channel) const;
    // Reads frames [start, start + count) that lie inside the file.
    void readInsideFile(float* const* channelBuffers, int64_t start, int32_t count);
    void freeWriteBuffers();
    void stopFlushTimer();
    static void flushFromTimer(void* soundFile);

    GNAudioChannelFormat _channelFormat = 0;
    GNSoundFileFormat _fileFormat = 0;
    double _sampleRate = 44100.0;
    GNAudioSampleFormat _sampleFormat = GNAudioSampleFormatUndefined;
    int64_t _sampleCount = 0;
    GNRef<GNDictionary> _chunks;
    int32_t _splitStereo = 0;
    GNRef<GNFilePath> _filePath;
    GNRef<GNSoundFileReader> _reader;
    GNRef<GNSoundFileWriter> _writer;
    GNRef<GNSoundFileReader> _leftReader;
    GNRef<GNSoundFileReader> _rightReader;
    GNRef<GNSoundFileWriter> _leftWriter;
    GNRef<GNSoundFileWriter> _rightWriter;
    GNRef<GNFilePath> _leftPath;
    GNRef<GNFilePath> _rightPath;

    // Background writing: one producer (the audio thread) and one consumer
    // (the flush). The counts of buffers filled and flushed only grow; the
    // ring is full when they differ by its size.
    float*** _writeBuffers = nullptr;
    int32_t* _writeBufferCounts = nullptr;
    std::atomic<int32_t> _writeBufferCount { 0 };
    int32_t _framesPerWriteBuffer = 0;
    std::atomic<int64_t> _filledBuffers { 0 };
    std::atomic<int64_t> _flushedBuffers { 0 };
    std::atomic<int64_t> _droppedFrames { 0 };
    int64_t _reportedDroppedFrames = 0;
    GNRef<GNObject> _flushTimer;
    // When the headers' sizes were last written (GNAudioGetTime).
    double _sizesUpdatedAt = 0.0;

    GNRef<GNSoundFileCache> _readCache;
    GNRef<GNList> _clients;
};
