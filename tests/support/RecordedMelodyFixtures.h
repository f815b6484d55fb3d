#pragma once

#include "GNFoundation/GNData.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"

#include <string>
#include <vector>

// The time edits' melody with notes from a recording on disk (silence, 30 s
// at 8 kHz), so that the melody's archive can name each segment's sound
// file: edits compare that archive, bit for bit, before and after undo.
class RecordedMelodyTest : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        writeFloatWave(folder / "Take.wav", { std::vector<float>(30 * 8000, 0.0f) }, 8000.0);
        useRecording();
    }
    // The fixture's wave gives way to one of the recording (retained as the
    // fixture retains its wave).
    void useRecording()
    {
        SVSourceWave* recorded = detectedWaveOfFile(posixFilePath(folder / "Take.wav"), 0);
        ASSERT_NE(recorded, nullptr);
        recorded->retain();
        wave->release();
        wave = recorded;
    }
    // A new arrangement and an empty melody on a fresh wave of the recording.
    void startAfreshWithRecording()
    {
        startAfresh();
        useRecording();
    }
    std::string archive() const
    {
        GNData* data = archivedGraph(melody);
        return data ? std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()))
                    : std::string();
    }

    TemporaryFolder folder;
};
