/*
 * Collects the tempo and time-signature events of a MIDI file's first track into a flat list of
 * position and environment pairs, then judges whether that list is fit for use. Parsing calls back
 * into the object, and each event finds or appends its pair through one shared method. The map and
 * the last values seen are never reset between reads, so an object serves one file, and the check
 * belongs after the reading.
 */
#include "Common/UserInterface/SVMidiFileTimeMapReader.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(SVMidiFileTimeMapReader, GNObject) { }

void SVMidiFileTimeMapReader::initObject()
{
    GNObject::initObject();
    _timeMap = GNList::create();
}

void SVMidiFileTimeMapReader::releaseObjects()
{
    _currentEnvironment.reset();
    _currentStamp.reset();
    _timeMap.reset();
    GNObject::releaseObjects();
}

void SVMidiFileTimeMapReader::readTimeMapFromFile(GNFilePath* path)
{
    GNMidiFileReader* reader = GNMidiFileReader::create();
    reader->initWithContentsOfFile(path, this);
    reader->parse();
}

void SVMidiFileTimeMapReader::readTimeMapFromData(GNData* data)
{
    GNMidiFileReader* reader = GNMidiFileReader::create();
    reader->initWithData(data, this);
    reader->parse();
}

// Null tells the callers to leave the map alone. At 480 ticks per quarter note, a tempo and a
// signature at tick 960 both give beat 2 and share one environment.
GNAudioTimeEnvironment* SVMidiFileTimeMapReader::environmentAtBeatOf(GNMidiFileReader* reader)
{
    // Without ticks per quarter note (SMPTE time or a damaged header) no
    // event has a beat position.
    const uint16_t division = reader->getDivision();
    if (reader->getCurrentTrackIndex() != 0 || division == 0 || (division & 0x8000))
        return nullptr;
    const double beat = static_cast<double>(reader->getCurrentTick()) / division;
    // Exact comparison works here because equal ticks divided by the same division give equal
    // doubles. Looking at the latest entry is enough, as ticks within a track do not go back.
    if (_currentStamp && _currentStamp->getBeat() == beat)
        return _currentEnvironment.get();
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(beat);
    GNAudioTimeEnvironment* environment = GNAudioTimeEnvironment::create();
    // The position goes in before its environment; getReasonTimeMapIsUnusable() reads the list in
    // steps of two and casts by this order.
    _timeMap->addObject(stamp);
    _timeMap->addObject(environment);
    _currentStamp = stamp;
    _currentEnvironment = environment;
    return environment;
}

void SVMidiFileTimeMapReader::midiFileReaderDidReadTimeSignature(GNMidiFileReader* reader, uint8_t numerator,
    uint8_t denominator, uint8_t, uint8_t)
{
    if (reader->getCurrentTrackIndex() != 0)
        return;
    // Kept even when the event has no beat position and so does not get into the map.
    _lastNumerator = numerator;
    _lastDenominator = denominator;
    if (GNAudioTimeEnvironment* environment = environmentAtBeatOf(reader))
        environment->setSignature(numerator, denominator);
}

void SVMidiFileTimeMapReader::midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter)
{
    // A tempo of 0 microseconds per quarter note has no beats per minute.
    if (reader->getCurrentTrackIndex() != 0)
        return;
    if (microsecondsPerQuarter == 0) {
        // A zero tempo adds no entry, so only this flag lets the later check know of it.
        _readZeroTempo = true;
        return;
    }
    // 500000 microseconds per quarter note give 120 beats per minute.
    _lastTempo = 60000000.0 / microsecondsPerQuarter;
    if (GNAudioTimeEnvironment* environment = environmentAtBeatOf(reader))
        environment->setTempo(_lastTempo);
}

// Returns the first reason found: a zero tempo, then the number of changes, then the entries in
// order, each by its beat, tempo and signature.
GNString* SVMidiFileTimeMapReader::getReasonTimeMapIsUnusable() const
{
    constexpr double kLowestTempo = 15.0;
    constexpr double kHighestTempo = 960.0;
    constexpr int32_t kMostChanges = 4096;
    constexpr double kLastBeat = 65536.0;
    if (_readZeroTempo)
        return GNString::createWithCString("A tempo of 0 microseconds per quarter note.");
    // The list holds two objects per change, so 8192 objects are 4096 changes, which still pass.
    if (_timeMap->getCount() / 2 > kMostChanges)
        return GNString::createWithFormat("%d tempo and signature changes.", _timeMap->getCount() / 2);
    for (int32_t i = 0; i + 1 < _timeMap->getCount(); i += 2) {
        auto* stamp = static_cast<GNAudioTimeStamp*>(_timeMap->getObjectAtIndex(i));
        auto* environment = static_cast<GNAudioTimeEnvironment*>(_timeMap->getObjectAtIndex(i + 1));
        const double beat = stamp->getBeat();
        // Written as a negated comparison so that a value that is not a number fails too; the
        // tempo test below does the same.
        if (!(beat <= kLastBeat))
            return GNString::createWithFormat("A change at beat %.0f.", beat);
        // An entry made by a signature alone has no tempo of its own, and one made by a tempo
        // alone no signature, so each is tested only where it was set.
        if (environment->isTempoValid()) {
            const double tempo = environment->getTempo();
            if (!(tempo >= kLowestTempo && tempo <= kHighestTempo))
                return GNString::createWithFormat("A tempo of %.3f bpm at beat %.3f.", tempo, beat);
        }
        if (environment->isSignatureValid()) {
            int32_t numerator = 0;
            int32_t denominator = 0;
            environment->getSignature(&numerator, &denominator);
            if (numerator < 1 || numerator > 127 || denominator < 1 || denominator > 64)
                return GNString::createWithFormat("A signature of %d/%d at beat %.3f.", numerator, denominator, beat);
        }
    }
    return nullptr;
}
