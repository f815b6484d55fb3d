#pragma once

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNFileCache.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNSoundFile;

// One reader's cached access to a sound file: requester A holds the range
// being read widened by the cache margins, requester B the look-ahead range.
// The sound file makes clients (createClient) and owns them until
// removeClient; players read on the audio thread through getSamplesOfChannel.
class GNSoundFileClient : public GNObject {
    GN_DECLARE_CLASS(GNSoundFileClient)
public:
    void setSoundFile(GNSoundFile* soundFile);
    GNSoundFile* getSoundFile() const { return _soundFile.get(); }

    void getReadRange(int64_t* start, int64_t* count) const;
    // Stores the read range (a negative count is 0); a count above 0 then
    // requests the look-ahead range and fills the cache now. Not on the
    // audio thread.
    void setLookAheadRange(int64_t start, int64_t count, double secondsBefore, double secondsAfter);
    // Stores the read range like setLookAheadRange and requests its
    // look-ahead, but leaves the filling to the cache's timer. Audio thread;
    // allocates nothing.
    void requestLookAheadRange(int64_t start, int64_t count, double secondsAfter) noexcept;
    // Requests the range, fills, requests it with its margins, fills. Not on
    // the audio thread.
    void loadRange(int64_t start, int64_t count, double secondsBefore, double secondsAfter);
    // Brings the range of the channel into the ring from the cache and
    // requests it with its margins. Audio thread; allocates nothing (a
    // missing block is an underrun, never a read of the file).
    bool getSamplesOfChannel(GNAudioRingBuffer* ring, int32_t channel, int64_t start, int32_t count,
        double secondsBefore, double secondsAfter);
    void clearRequests() noexcept;

    GNFileCache::Requester* getRequesterA() const { return _requesterA; }
    GNFileCache::Requester* getRequesterB() const { return _requesterB; }
    void setRequesters(GNFileCache::Requester* a, GNFileCache::Requester* b);

protected:
    void releaseObjects() override;

private:
    GNRef<GNSoundFile> _soundFile;
    GNFileCache::Requester* _requesterA = nullptr;
    GNFileCache::Requester* _requesterB = nullptr;
    std::atomic<int64_t> _readStart { 0 };
    std::atomic<int64_t> _readCount { 0 };
};
