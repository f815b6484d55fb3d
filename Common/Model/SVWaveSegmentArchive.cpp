// The wave segment's archive: positional values after the class version of
// "SVWaveSegment" (13 today): the source-wave reference (written by the
// source-wave pool), the notes, the melody (a reference), lead-in and
// lead-out, the play-algorithm set, the transformation filter and the source
// wave's save counter. The reader takes every older version; an archive of a
// newer version is refused, since values it added anywhere would be misread.
#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTransformationFilter.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNKeepOnlyObjectsOfClass.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <cmath>

namespace {

constexpr const char* kClassName = "SVWaveSegment";
// Melody legacy offsets smaller than this are no offset.
constexpr double kSmallestLegacyOffset = 0.00001;

} // namespace

void SVWaveSegment::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(kClassName, kArchiveVersion);
    SVSourceWavePool::getSharedInstance()->encodeSourceWaveReference(_sourceWave, coder);
    coder->encodeObject(_notes);
    coder->encodeObjectReference(_melody.get());
    coder->encodeDouble(_leadIn);
    coder->encodeDouble(_leadOut);
    coder->encodeObject(_playAlgorithm);
    coder->encodeObject(_transformationFilter);
    if (_sourceWave)
        _sourceWaveRevision = _sourceWave->getSaveCount();
    coder->encodeInt(_sourceWaveRevision);
}

void SVWaveSegment::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(kClassName);
    if (v > kArchiveVersion || v < 0) {
        coder->setErrorMessage(GNString::createWithFormat(
            "SVWaveSegment: the archive is of version %d; this program reads versions 0 to %d.", v,
            kArchiveVersion));
        return;
    }
    _archivedVersion = v;
    _archivedReference = std::make_unique<SVArchivedWaveReference>(
        SVSourceWavePool::readSourceWaveReference(coder, v));
    // The melody holds the notes; the list is told so once the graph is read.
    if (GNList* notes = coder->decodeObjectOfClass<GNList>())
        _notes = notes;
    _melody = coder->decodeObjectOfClass<SVMelody>();
    if (v < 3) {
        for (int32_t pair = 0; pair < 2; ++pair) {
            if (v == 2)
                coder->decodeDouble();
            else
                coder->decodeInt();
            coder->decodeInt();
        }
    }
    if (v >= 6) {
        _leadIn = coder->decodeDouble();
        _leadOut = coder->decodeDouble();
    } else if (v >= 3) {
        _leadIn = coder->decodeFloat();
        _leadOut = coder->decodeFloat();
    } else {
        coder->decodeFloat();
        _leadIn = kDefaultLead;
        _leadOut = kDefaultLead;
    }
    if (v < 4) {
        coder->decodeInt();
        for (int32_t i = 0; i < 3; ++i)
            coder->decodeFloat();
    }
    if (v >= 8)
        if (auto* params = coder->decodeObjectOfClass<SVPlayAlgorithmParams>())
            _playAlgorithm = params;
    if (v >= 9)
        _transformationFilter = coder->decodeObjectOfClass<SVTransformationFilter>();
    if (v >= 12)
        _sourceWaveRevision = coder->decodeInt();
}

void SVWaveSegment::awakeFromCoder(GNObject* reader)
{
    GNModelObject::awakeFromCoder(reader);
    // Only notes stay in the note list, whatever a damaged archive put there.
    if (GNKeepOnlyObjectsOfClass<SVMelodyNote>(_notes) > 0)
        GNLog("SVWaveSegment: notes of another class are left out.");
    auto* coder = dynamic_cast<GNCoder*>(reader);
    std::unique_ptr<SVArchivedWaveReference> reference = std::move(_archivedReference);
    if (!coder || !reference)
        return;
    SVSourceWave* wave = nullptr;
    const SVSourceWavePool::SegmentResult result =
        SVSourceWavePool::getSharedInstance()->getSourceWaveForArchivedSegment(coder, *reference, &wave);
    if (result == SVSourceWavePool::SegmentDropped)
        _notesDropped = true;
    if (result != SVSourceWavePool::SegmentFound || !wave)
        return;
    _sourceWave = wave;
    SVMelody* melody = _melody.get();
    // Without its melody (a segment read on its own) the notes would have no
    // owner: the segment holds them apart from its list.
    if (!melody)
        _notesHeldSinceReading = GNList::createWithList(_notes);
    _notes->honourArchivedRetaining();
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i))->setWaveSegment(this);

    if (!_sourceWave->getSoundFile())
        _sourceWave->openSoundFileAfterReading(coder);
    if (_frameCount == 0)
        setTimeRangeForNotes(_leadIn, _leadOut, _notes);
    _sourceWave->addClient(this);
    _timeModifierPrepared = false;
    setTransformationFilter(_transformationFilter);
    if (_archivedVersion < 13)
        _playAlgorithm->setFormantResolution(0.0f);
    mergePlayAlgorithmValues(_playAlgorithm);
    updatePlayData();
    if (melody && melody->getPlayAlgorithmParams())
        mergePlayAlgorithmValues(
            static_cast<SVPlayAlgorithmParams*>(melody->getPlayAlgorithmParams()->copy()->autorelease()));
    if (melody && std::fabs(melody->getLegacyTimeOffset()) > kSmallestLegacyOffset)
        shiftNotesInTime(melody->getLegacyTimeOffset());
    // The engine reads the melody's pitch, formant and the arrangement's
    // global offsets through the play segment.
    pointPlaySegmentAtMelody();
    if (melody)
        melody->waveSegmentDidAwake(this);
    _archivedVersion = kArchiveVersion;
}
