#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tools/OVPhraseSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Sound = OVPhraseNote::Sound;

OVPhraseNote hit(double onset, Sound sound, int32_t velocity, double length = 0.08)
{
    OVPhraseNote note;
    note.onset = onset;
    note.offset = onset + length;
    note.sound = sound;
    note.midiPitch = sound == Sound::Kick ? 36 : sound == Sound::Snare ? 38 : 75;
    note.velocity = velocity;
    return note;
}

// A click on every beat, the first of each bar of four accented.
OVPhrase clickLoop(double bpm, double seconds)
{
    OVPhrase phrase;
    phrase.duration = seconds;
    phrase.seed = static_cast<uint32_t>(bpm);
    const double beat = 60.0 / bpm;
    for (int32_t i = 0; beat * i + 0.1 < seconds; ++i)
        phrase.notes.push_back(hit(beat * i, Sound::Click, i % 4 == 0 ? 120 : 85));
    return phrase;
}

// Kick on beats one and three, snare on two and four, noise on the
// off-beat eighths.
OVPhrase drumLoop(double bpm, double seconds)
{
    OVPhrase phrase;
    phrase.duration = seconds;
    phrase.seed = static_cast<uint32_t>(bpm) + 1000;
    const double beat = 60.0 / bpm;
    for (int32_t i = 0; beat * i + 0.2 < seconds; ++i) {
        phrase.notes.push_back(hit(beat * i, i % 2 == 0 ? Sound::Kick : Sound::Snare, i % 2 == 0 ? 120 : 105,
            std::min(0.2, beat * 0.45)));
        if (beat * (i + 0.5) + 0.1 < seconds)
            phrase.notes.push_back(hit(beat * (i + 0.5), Sound::Noise, 70, 0.04));
    }
    return phrase;
}

// What the detection folds a tempo into: 80 .. 160 bpm.
double folded(double bpm)
{
    while (bpm < 80.0)
        bpm *= 2.0;
    while (bpm > 160.0)
        bpm /= 2.0;
    return bpm;
}

class SourceWaveTempo : public NonInteractivePoolTest {
protected:
    // The phrase detected as percussive material with tempo mode 0 (no loop
    // chunk: tempo detection).
    SVSourceWave* detect(const OVPhrase& phrase)
    {
        const fs::path path = folder / ("loop" + std::to_string(++files) + ".wav");
        writeFloatWave(path, OVPhraseSynthesizer::render(phrase), phrase.sampleRate);
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        parameters->setPercussiveDefaults();
        parameters->setTempoDefinitionMode(SVDetectSoundfileParameters::TempoFromPresets);
        return SVSourceWave::create()->detectNotesInSoundFile(posixFilePath(path), nullptr, parameters);
    }

    TemporaryFolder folder;
    int files = 0;
};

SVBarTimeDefinition* firstDefinition(SVSourceWave* wave)
{
    return wave->getTimeTrack()->getFirstBarTimeDefinition();
}

} // namespace

// The cases of the detection itself: eight even clicks over 4 s give the
// beat of 0.5 s, and a whole number of beats the default tempo exactly with
// phase 0; a periodicity of 1.0 s is halved into 0.375 .. 0.75 s.
TEST_F(SourceWaveTempo, BeatPeriodAndPhaseOfEvenClicks)
{
    struct Case {
        const char* what;
        double interval;
        int32_t clicks;
        double seconds;
        double tempo;
        double tolerance;
    };
    const Case cases[] = {
        { "eight clicks over 4 s", 0.5, 8, 4.0, 120.0, 0.0 },
        { "clicks a second apart over 7 s", 1.0, 7, 7.0, 120.0, 1.2 },
        { "clicks 0.8 s apart over 7 s", 0.8, 8, 7.0, 150.0, 1.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OVPhrase phrase;
        phrase.duration = c.seconds;
        for (int32_t i = 0; i < c.clicks; ++i)
            phrase.notes.push_back(hit(c.interval * i, Sound::Click, 100));
        SVSourceWave* wave = detect(phrase);
        ASSERT_NE(wave, nullptr);
        SVBarTimeDefinition* definition = firstDefinition(wave);
        EXPECT_NEAR(definition->getTempo(), c.tempo, c.tolerance);
        EXPECT_EQ(definition->getSignatureNum(), 4);
        EXPECT_EQ(definition->getSignatureDenom(), 4);
        EXPECT_NEAR(definition->getExternalTime(), 0.0, 0.02) << "the beats lie on the clicks";
        EXPECT_EQ(wave->getTimeTrack()->getBarPositions()->getCount(), 1);
    }
}

TEST_F(SourceWaveTempo, WithoutSeparationsTheTimeTrackStays)
{
    const fs::path path = folder / "tone.wav";
    writeFloatWave(path, { sineSamples(220.0, 3.0) }, 44100.0);
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(path), 0);
    ASSERT_NE(wave, nullptr);
    wave->getTimeTrack()->setTempoOfBarTimeDefinition(firstDefinition(wave), 97.0, false);
    for (int32_t which : { 0, 1 })
        wave->setSeparations(which, GNList::create());
    wave->detectTempoAndBars();
    EXPECT_DOUBLE_EQ(firstDefinition(wave)->getTempo(), 97.0);
    // With separations on the beat, the same wave gets their tempo.
    GNList* separations = GNList::create();
    for (int32_t i = 0; i < 6; ++i) {
        SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(0.45 * i + 0.2, 1.0f, 1);
        separation->setAuxiliaryValueAtIndex(1.0f, SVRawNoteSeparation::kFirstPeak);
        separation->setAuxiliaryValueAtIndex(1.0f, SVRawNoteSeparation::kLevelRise);
        separations->addObject(separation);
    }
    wave->setSeparations(1, separations);
    wave->detectTempoAndBars();
    EXPECT_NEAR(firstDefinition(wave)->getTempo(), 60.0 / 0.45, 1.5);
}

// Generated click and drum loops from 60 to 180 bpm, 8 s or longer and not
// a whole number of beats: the tempo, folded into 80 .. 160 bpm, within 1 %
// of the generated one.
TEST_F(SourceWaveTempo, GeneratedLoopsKeepTheirTempoWithinOnePercent)
{
    for (double bpm : { 60.0, 72.0, 85.0, 97.0, 110.0, 123.0, 137.0, 150.0, 165.0, 180.0 }) {
        for (bool drums : { false, true }) {
            const double seconds = 8.3 + bpm / 100.0;
            SCOPED_TRACE(std::to_string(bpm) + (drums ? " bpm drums" : " bpm clicks"));
            SVSourceWave* wave = detect(drums ? drumLoop(bpm, seconds) : clickLoop(bpm, seconds));
            ASSERT_NE(wave, nullptr);
            EXPECT_NEAR(firstDefinition(wave)->getTempo(), folded(bpm), folded(bpm) * 0.01);
        }
    }
}
