/*
 * Decodes the bytes as a notes record and, if that works, offers the same bytes through a
 * pasteboard hook and pastes them twice into a new arrangement. The hook consists of plain
 * functions, so the bytes reach it through a file-level pointer that is set only around the
 * pastes. A silent sound file and its wave with made-up curves are prepared once per process,
 * before the first decoding, so that notes naming that file can find their wave in the pool.
 */
#include "tests/fuzz/SVNotesPasteboardFuzzEntry.h"
#include "tests/fuzz/FuzzIdlePass.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A 16-bit mono WAVE file of silence.
void writeSilentWave(const char* path, int32_t sampleRate, int32_t samples)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A 44-byte header, then two bytes per sample: 80000 samples make 160044 bytes, with 160036 in
    // the RIFF size field and 160000 in the data size field.
    std::vector<uint8_t> bytes(44 + static_cast<size_t>(samples) * 2, 0);
    // WAVE fields are little-endian, so the bytes are written lowest first, whatever the order of
    // the host.
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(4, static_cast<uint32_t>(bytes.size() - 8));
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, static_cast<uint32_t>(sampleRate));
    put32(28, static_cast<uint32_t>(sampleRate * 2));
    put16(32, 2);
    put16(34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(40, static_cast<uint32_t>(samples * 2));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

GNData* floats(const std::vector<float>& values)
{
    return GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(float)));
}

GNData* gOffered = nullptr;

GNData* offeredData()
{
    return gOffered;
}

// Writes and clears are dropped, so pasting code cannot replace the offered bytes during a run.
void ignoreData(GNData*) { }
void ignoreClear() { }
bool isOffered()
{
    return gOffered != nullptr;
}

constexpr SVNotesPasteboard::Hook kOffered = { &offeredData, &ignoreData, &ignoreClear, &isOffered };

} // namespace

SVSourceWave* prepareNotesFuzzSoundFile()
{
    static SVSourceWave* prepared = nullptr;
    static bool tried = false;
    // A failed first attempt is not repeated: from then on each call answers null without touching
    // the file again.
    if (tried)
        return prepared;
    tried = true;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    writeSilentWave(kNotesFuzzSoundFile, 8000, 10 * 8000);
    GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString(kNotesFuzzSoundFile));
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(path))
        return nullptr;
    wave->allocateFrameCurves();
    const auto n = static_cast<size_t>(wave->getFrameCount() + 1);
    // Silence has no pitch to detect, so the curves are filled by hand with one value more than
    // there are frames. A period of 8000 / 220, about 36.36 samples, means 220 Hz at this sample
    // rate. The curves must be in place before the pitch curve is computed.
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floats(std::vector<float>(n, static_cast<float>(8000.0 / 220.0))));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floats(std::vector<float>(n, 1.0f)));
    wave->setCurve(SVSourceWave::EnergyCurve, floats(std::vector<float>(n, 0.5f)));
    wave->computePitchCurve();
    wave->setDetected(true);
    // Kept for the process, as the pool keeps it.
    wave->retain();
    SVSourceWavePool::getSharedInstance()->addSourceWave(wave, path);
    prepared = wave;
    return prepared;
}

bool SVNotesPasteboardFuzzEntry(const uint8_t* data, size_t size)
{
    FuzzIdlePass idlePass;
    prepareNotesFuzzSoundFile();
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(size));
    GNDictionary* record = SVNotesPasteboard::decodeRecord(bytes);
    if (!record)
        return false;
    // A missing entry or one of another class becomes null, so the pitch pattern call below has to
    // cope with null notes and a null scale.
    auto* notes = dynamic_cast<GNList*>(record->getObjectForKey(GNString::createWithCString("Notes")));
    auto* scale = dynamic_cast<RKToneScale*>(record->getObjectForKey(GNString::createWithCString("ToneScale")));
    SVMelody::getPitchPatternOfNotes(notes, scale);

    GNOwned<SVArrangement> arrangement = SVArrangement::allocAndInit();
    arrangement->createUndoManager();
    SVMelody* melody = arrangement->addNewTrack()->getMelody();
    gOffered = bytes;
    SVNotesPasteboard::setHook(&kOffered);
    int32_t code = 0;
    double end = 0.0;
    SVMelody::pasteNotesFromPasteboard(melody, 0, false, &end, false, false, &code, 1536, 1.0);
    // Starts half a unit after the end the first paste stored. If that paste stored nothing, end
    // is still 0.0 and this one goes to 0.5.
    SVMelody::pasteNotesFromPasteboard(melody, -1, false, &end, true, false, &code, 3072, end + 0.5);
    // The bytes belong to this run's autorelease pool, so neither the hook nor the pointer may
    // stay set after the run.
    SVNotesPasteboard::setHook(nullptr);
    gOffered = nullptr;
    arrangement->dismantle();
    SVWaveSegment::updateWaitingSegments();
    return true;
}
