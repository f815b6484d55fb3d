#pragma once

#include "Common/UserInterface/SVTestWaveView.h"

#include "tests/Common/UserInterface/WaveViewMelody.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <filesystem>
#include <vector>

// The wave view with the arrangement and the edited melody chosen by the
// test; the position and the play state are the view's own unless a test
// scripts them too.
class ShowingWaveView : public SVTestWaveView {
public:
    SVArrangement* getCurrentArrangement() override { return arrangement; }
    SVMelody* getEditedMelody() override { return edited; }

    SVArrangement* arrangement = nullptr;
    SVMelody* edited = nullptr;
};

// A melody on a new track of the arrangement with one note that plays
// seconds 0 .. 1 of a float WAVE file of the channels (written at `path`)
// at the speed of the recording; the file's pitch period is `periodSeconds`
// throughout. The wave goes to `waves`, which keeps it.
inline SVMelody* addMelodyOfSamples(SVArrangement* arrangement, const std::filesystem::path& path,
    const std::vector<std::vector<float>>& channels, double sampleRate, double periodSeconds,
    std::vector<GNRef<SVSourceWave>>& waves)
{
    writeFloatWave(path, channels, sampleRate);
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(posixFilePath(path)))
        return nullptr;
    waves.push_back(GNRef<SVSourceWave>(wave));
    return addMelodyPlayingWave(arrangement, wave, 1.0, periodSeconds);
}
