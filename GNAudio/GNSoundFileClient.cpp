/*
 * Holds one reader's read range and turns its calls into requests on the sound file's read cache.
 * The look-ahead calls store the range first and then hand the file this client, while loading and
 * sample calls pass their range along directly. Until setSoundFile has been called no request goes
 * out, and getSamplesOfChannel answers false.
 */
#include "GNAudio/GNSoundFileClient.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileCache.h"

GN_DEFINE_CLASS(GNSoundFileClient, GNObject) { }

void GNSoundFileClient::releaseObjects()
{
    _soundFile.reset();
    GNObject::releaseObjects();
}

void GNSoundFileClient::setSoundFile(GNSoundFile* soundFile)
{
    _soundFile = soundFile;
}

void GNSoundFileClient::setRequesters(GNFileCache::Requester* a, GNFileCache::Requester* b)
{
    _requesterA = a;
    _requesterB = b;
}

void GNSoundFileClient::getReadRange(int64_t* start, int64_t* count) const
{
    *start = _readStart.load(std::memory_order_acquire);
    *count = _readCount.load(std::memory_order_acquire);
}

void GNSoundFileClient::setLookAheadRange(int64_t start, int64_t count, double, double secondsAfter)
{
    requestLookAheadRange(start, count, secondsAfter);
    if (count > 0 && _soundFile)
        _soundFile->fillReadCacheNow();
}

void GNSoundFileClient::requestLookAheadRange(int64_t start, int64_t count, double secondsAfter) noexcept
{
    // A count of -5 is stored as 0, so getReadRange never hands out a negative count.
    if (count < 0)
        count = 0;
    // The request below passes only this client and the seconds, not the range, so the new range
    // has to be stored before it.
    _readStart.store(start, std::memory_order_release);
    _readCount.store(count, std::memory_order_release);
    if (count > 0 && _soundFile)
        _soundFile->updateClientLookAheadRequest(this, secondsAfter);
}

void GNSoundFileClient::loadRange(int64_t start, int64_t count, double secondsBefore, double secondsAfter)
{
    if (!_soundFile)
        return;
    _soundFile->requestClientRange(this, start, count);
    // The bare range is filled before the margins are requested, so the samples asked for do not
    // wait behind the margins.
    _soundFile->fillReadCacheNow();
    _soundFile->requestClientRangeWithMargins(this, start, count, secondsBefore, secondsAfter);
    _soundFile->fillReadCacheNow();
}

bool GNSoundFileClient::getSamplesOfChannel(GNAudioRingBuffer* ring, int32_t channel, int64_t start, int32_t count,
    double secondsBefore, double secondsAfter)
{
    GNSoundFile* soundFile = _soundFile.get();
    return soundFile
        && soundFile->fillSampleRingBufferForClient(this, ring, channel, start, count, secondsBefore, secondsAfter);
}

void GNSoundFileClient::clearRequests() noexcept
{
    GNSoundFile* soundFile = _soundFile.get();
    GNSoundFileCache* cache = soundFile ? soundFile->getReadCache() : nullptr;
    if (!cache)
        return;
    cache->clearRequestRange(_requesterA);
    cache->clearRequestRange(_requesterB);
}
