/*
 * Drives the audio chain by explicit calls instead of a hardware callback. loadDriver makes the
 * output buffers and run starts the chain with a fresh stamp. Each renderNextBuffer then advances
 * that stamp, processes one buffer and appends the result to the render file, if one is set. stop
 * ends the chain but leaves the stamp and the buffers in place.
 */
#include "GNAudio/GNAudioNullDevice.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAudioNullDevice, GNAudioDevice) { }

GNAudioNullDevice::GNAudioNullDevice() = default;
GNAudioNullDevice::~GNAudioNullDevice() = default;

void GNAudioNullDevice::initObject()
{
    GNAudioDevice::initObject();
    setOutputChannelCountDirectly(2);
    setOutputChannelFormat(GNAudioStereo);
}

void GNAudioNullDevice::releaseObjects()
{
    _stamp.reset();
    _renderFile.reset();
    GNAudioDevice::releaseObjects();
}

GNString* GNAudioNullDevice::getName()
{
    return GNString::createStaticWithConstCString("Null Device");
}

void GNAudioNullDevice::loadDriver()
{
    // Called again after a new buffer size freed the buffers.
    if (_driverLoaded && getDeviceOutputBuffers())
        return;
    freeDeviceBuffers();
    if (getOutputChannelCount() > 0)
        setDeviceOutputBuffers(GNAudioNewChannelBuffers(GNAudioSampleFormatFloat32, getBufferSize(),
            GNAudioBusChannelFormatBit + getOutputChannelCount()));
    // Set even with zero output channels, when no buffers are made.
    _driverLoaded = true;
}

void GNAudioNullDevice::unloadDriver()
{
    _driverLoaded = false;
    freeDeviceBuffers();
}

bool GNAudioNullDevice::isDriverLoaded()
{
    return _driverLoaded;
}

int32_t GNAudioNullDevice::getMaxOutputChannelCount()
{
    return 2;
}

GNList* GNAudioNullDevice::getSupportedSampleRates()
{
    GNList* rates = GNList::create();
    for (double rate : { 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        rates->addObject(GNNumber::createWithDouble(rate));
    return rates;
}

void GNAudioNullDevice::run()
{
    if (_running)
        return;
    startChain(this, this);
    // A new stamp for each run restarts the count at 0; until then getTimeStamp still returns the
    // last run's stamp.
    _stamp = GNAudioTimeStamp::allocAndInit();
    _stamp->setSampleIndex(0);
    _running = true;
}

void GNAudioNullDevice::stop()
{
    if (!_running)
        return;
    _running = false;
    stopChain(this, this);
}

bool GNAudioNullDevice::isRunning()
{
    return _running;
}

bool GNAudioNullDevice::isProcessingOffline()
{
    return true;
}

bool GNAudioNullDevice::shouldIgnoreBufferUnderruns()
{
    return true;
}

GNAudioTimeStamp* GNAudioNullDevice::getTimeStamp()
{
    return _stamp;
}

void GNAudioNullDevice::renderNextBuffer()
{
    if (!_stamp)
        return;
    // Read before invalidate, as the next index builds on it. With 1024 frames, the first call
    // goes from 0 to 1024, the second to 2048.
    const int64_t index = _stamp->isSampleIndexValid() ? _stamp->getSampleIndex() : 0;
    _stamp->invalidate();
    _stamp->setSampleIndex(index + getBufferSize());
    _stamp->setSystemTime(0.0);
    // Set before processing, so that the chain runs with this buffer's time as the current one.
    GNAudioTimeManager::getSharedTimeManager()->setCurrentTimeStamp(_stamp);
    processDeviceBuffers();
    // With two outputs, a mono or stereo file passes and a four-channel file is skipped.
    if (_renderFile && getDeviceOutputBuffers() && _renderFile->getChannelCount() <= getOutputChannelCount())
        _renderFile->appendSamples(getDeviceOutputBuffers(), getBufferSize());
}

void GNAudioNullDevice::setRenderFile(GNSoundFile* file)
{
    _renderFile = file;
}
