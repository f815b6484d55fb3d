/*
 * Keeps one moment in several clocks, with one bit per clock that tells whether its value may be
 * read. A setter stores a value and adds its bit, and a getter asserts that bit first, so a reader
 * must test or set a clock before asking for it. No setter converts or clears the other clocks;
 * keeping them consistent is up to the caller.
 */
#include "GNAudio/GNAudioTimeStamp.h"

#include "GNFoundation/GNException.h"

GN_DEFINE_CLASS(GNAudioTimeStamp, GNObject) { }

GNAudioTimeStamp* GNAudioTimeStamp::timeStampWithSongTime(double seconds)
{
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setSongTime(seconds);
    return stamp;
}

void GNAudioTimeStamp::setSystemTime(double seconds) noexcept
{
    _systemTime = seconds;
    _validity |= SystemTimeValid;
}

void GNAudioTimeStamp::setSongTime(double seconds) noexcept
{
    _songTime = seconds;
    _validity |= SongTimeValid;
}

void GNAudioTimeStamp::setSampleIndex(int64_t frames) noexcept
{
    _sampleIndex = frames;
    _validity |= SampleIndexValid;
}

void GNAudioTimeStamp::setBeat(double quarterNotes) noexcept
{
    _beat = quarterNotes;
    _validity |= BeatValid;
}

void GNAudioTimeStamp::invalidate() noexcept
{
    // The old values stay in their fields, but the getters refuse them.
    _validity = 0;
}

void GNAudioTimeStamp::setWithTimeStamp(GNAudioTimeStamp* other) noexcept
{
    _systemTime = other->_systemTime;
    _songTime = other->_songTime;
    _sampleIndex = other->_sampleIndex;
    _beat = other->_beat;
    // Replaced, not merged: a clock valid here but not in other becomes invalid.
    _validity = other->_validity;
}

double GNAudioTimeStamp::getSystemTime()
{
    GN_ASSERT_TEXT(isSystemTimeValid(), "_validity.systemTime");
    return _systemTime;
}

double GNAudioTimeStamp::getSongTime()
{
    GN_ASSERT_TEXT(isSongTimeValid(), "_validity.songTime");
    return _songTime;
}

int64_t GNAudioTimeStamp::getSampleIndex()
{
    GN_ASSERT_TEXT(isSampleIndexValid(), "_validity.sampleIndex");
    return _sampleIndex;
}

double GNAudioTimeStamp::getBeat()
{
    GN_ASSERT_TEXT(isBeatValid(), "_validity.beat");
    return _beat;
}
