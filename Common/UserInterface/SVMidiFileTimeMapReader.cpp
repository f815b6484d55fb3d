#include "Common/UserInterface/SVMidiFileTimeMapReader.h"

#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiFileReader.h"
#include "GNFoundation/GNList.h"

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

GNAudioTimeEnvironment* SVMidiFileTimeMapReader::environmentAtBeatOf(GNMidiFileReader* reader)
{
    // Without ticks per quarter note (SMPTE time or a damaged header) no
    // event has a beat position.
    const uint16_t division = reader->getDivision();
    if (reader->getCurrentTrackIndex() != 0 || division == 0 || (division & 0x8000))
        return nullptr;
    const double beat = static_cast<double>(reader->getCurrentTick()) / division;
    if (_currentStamp && _currentStamp->getBeat() == beat)
        return _currentEnvironment.get();
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(beat);
    GNAudioTimeEnvironment* environment = GNAudioTimeEnvironment::create();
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
    _lastNumerator = numerator;
    _lastDenominator = denominator;
    if (GNAudioTimeEnvironment* environment = environmentAtBeatOf(reader))
        environment->setSignature(numerator, denominator);
}

void SVMidiFileTimeMapReader::midiFileReaderDidReadTempo(GNMidiFileReader* reader, uint32_t microsecondsPerQuarter)
{
    // A tempo of 0 microseconds per quarter note has no beats per minute.
    if (reader->getCurrentTrackIndex() != 0 || microsecondsPerQuarter == 0)
        return;
    _lastTempo = 60000000.0 / microsecondsPerQuarter;
    if (GNAudioTimeEnvironment* environment = environmentAtBeatOf(reader))
        environment->setTempo(_lastTempo);
}
