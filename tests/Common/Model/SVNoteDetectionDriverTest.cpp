#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ProgressObserver.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tools/OVDemoSoundbank.h"
#include "tools/OVPhraseSynthesizer.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<float> floatsOfCurve(SVSourceWave* wave, SVSourceWave::Curve curve)
{
    GNData* data = wave->getCurve(curve);
    if (!data)
        return {};
    data->lock();
    const auto* values = static_cast<const float*>(data->bytes());
    std::vector<float> copy(values, values + data->getLength() / 4);
    data->unlock();
    return copy;
}

class SVNoteDetectionDriverTest : public PoolTest {
protected:
    // A wave of the sound file, detected; null when it cannot be opened.
    SVSourceWave* detect(const std::filesystem::path& path, bool buildNotes = false)
    {
        SVSourceWave* wave = SVSourceWave::create();
        if (!wave->initWithSoundFilePath(posixFilePath(path)))
            return nullptr;
        EXPECT_TRUE(wave->detectNotes());
        if (buildNotes)
            wave->buildNotesFromSeparations();
        return wave;
    }
    SVSourceWave* detectSamples(const std::vector<std::vector<float>>& channels, double rate, bool buildNotes = false)
    {
        const std::filesystem::path path = folder / ("take" + std::to_string(++files) + ".wav");
        writeFloatWave(path, channels, rate);
        return detect(path, buildNotes);
    }

    TemporaryFolder folder;
    int files = 0;
};

// White noise added at `snr` decibels below the phrase's own RMS.
void addWhiteNoise(std::vector<float>& samples, double snr, uint32_t seed)
{
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    const double rms = std::sqrt(sum / std::max<size_t>(samples.size(), 1));
    std::mt19937 generator(seed);
    std::normal_distribution<double> gaussian(0.0, rms * std::pow(10.0, -snr / 20.0));
    for (float& s : samples)
        s += static_cast<float>(gaussian(generator));
}

struct PitchScore {
    int32_t frames = 0;
    int32_t within = 0;
    double worst = 0.0;
};

// The cents curve against the generated pitch over the note bodies (30 ms
// in from each end) of the pitched notes.
PitchScore scorePitch(SVSourceWave* wave, const OVPhrase& phrase, double tolerance)
{
    PitchScore score;
    const std::vector<float> cents = floatsOfCurve(wave, SVSourceWave::PitchCentsCurve);
    const double fps = wave->getFrameRate();
    for (const OVPhraseNote& note : phrase.notes) {
        if (!note.isPitched())
            continue;
        for (auto f = static_cast<int32_t>(std::ceil((note.onset + 0.03) * fps));
             f < static_cast<int32_t>((note.offset - 0.03) * fps) && f < static_cast<int32_t>(cents.size()); ++f) {
            const double error = std::fabs(cents[f] - phrase.getPitchCentsAtTime(f / fps));
            ++score.frames;
            score.within += error <= tolerance ? 1 : 0;
            score.worst = std::max(score.worst, error);
        }
    }
    return score;
}

std::vector<OVPhrase> melodicPhrases()
{
    std::vector<OVPhrase> phrases;
    for (const OVPhrase& phrase : OVDemoSoundbank::getPhrases())
        if (phrase.isPitched())
            phrases.push_back(phrase);
    return phrases;
}

} // namespace

TEST_F(SVNoteDetectionDriverTest, CentsCurveFollowsGeneratedPitch)
{
    for (const OVPhrase& phrase : melodicPhrases()) {
        for (double snr : { 0.0, 20.0 }) {
            SCOPED_TRACE(phrase.name + (snr > 0 ? " at 20 dB SNR" : " clean"));
            std::vector<std::vector<float>> channels = OVPhraseSynthesizer::render(phrase);
            if (snr > 0)
                for (auto& channel : channels)
                    addWhiteNoise(channel, snr, phrase.seed);
            SVSourceWave* wave = detectSamples(channels, phrase.sampleRate, true);
            ASSERT_NE(wave, nullptr);
            const PitchScore score = scorePitch(wave, phrase, 5.0);
            ASSERT_GT(score.frames, 0);
            EXPECT_GE(score.within, 0.95 * score.frames)
                << score.within << " of " << score.frames << " frames within 5 cents, worst " << score.worst;
        }
    }
}
