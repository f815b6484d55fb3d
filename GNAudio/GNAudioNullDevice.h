#pragma once

#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNRef.h"

class GNAudioTimeStamp;
class GNSoundFile;

// A device without hardware: the last resort of the default-device choice,
// and the device offline rendering runs on. Nothing calls it back in real
// time: whoever renders (the audio export) runs it and then asks for one
// buffer after another with renderNextBuffer, as fast as it likes. Each
// buffer goes through the ordinary per-buffer entry, so the transport and
// every processor behave as during playback, except that the device reports
// offline processing. Stereo output, no inputs, 44100 Hz, 1024 frames.
class GNAudioNullDevice : public GNAudioDevice {
    GN_DECLARE_CLASS(GNAudioNullDevice)
public:
    GNAudioNullDevice();
    ~GNAudioNullDevice() override;

    // "Null Device".
    GNString* getName() override;
    // Makes one output buffer of the buffer size per output channel.
    void loadDriver() override;
    void unloadDriver() override;
    bool isDriverLoaded() override;
    // Its two outputs: default settings keep them.
    int32_t getMaxOutputChannelCount() override;
    // 11025, 22050, 44100, 48000, 88200, 96000, 192000.
    GNList* getSupportedSampleRates() override;
    // Starts the chain and begins a new time stamp at sample index 0.
    void run() override;
    void stop() override;
    bool isRunning() override;
    bool isProcessingOffline() override;
    // A slow offline buffer is never an overload.
    bool shouldIgnoreBufferUnderruns() override;

    // Renders one buffer into the device output buffers. The stamp advances
    // by the buffer size first, so the first buffer after run carries sample
    // index bufferSize; its system time is 0. On the rendering thread;
    // allocates nothing unless a render file is set, to which the buffer is
    // then appended (GNSoundFile::appendSamples, whose write failures
    // raise). A file of more channels than the device has outputs gets
    // nothing.
    void renderNextBuffer();
    // The file every rendered buffer is appended to, or null; retained.
    void setRenderFile(GNSoundFile* file);
    GNSoundFile* getRenderFile() const { return _renderFile; }
    // The stamp of the buffers, made by run; null before.
    GNAudioTimeStamp* getTimeStamp() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool _driverLoaded = false;
    bool _running = false;
    GNRef<GNAudioTimeStamp> _stamp;
    GNRef<GNSoundFile> _renderFile;
};
