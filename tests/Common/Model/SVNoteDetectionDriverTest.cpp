/*
 * Runs note detection on sound files written for the purpose and checks the curves, separations,
 * notes, flags and progress it leaves in an SVSourceWave. Most tests synthesize samples or
 * phrases, write them as a WAVE file, open that file in a wave, call detectNotes and, where notes
 * matter, buildNotesFromSeparations afterwards. The synthesized phrases double as the truth: pitch
 * is compared frame by frame, voicing as a share of frames, and notes through mir_eval scores, in
 * one test against aubionotes. The remaining tests cover short, oversized, non-finite, clipped and
 * multichannel input, pitch limits and the detection lock.
 */
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/DetectionLockHolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NoteTranscriptionScores.h"
#include "tests/support/OversizedSoundFiles.h"
#include "tests/support/SanitizerDefaults.h"
#include "tests/support/ProgressObserver.h"
#include "tests/support/RestPhrases.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tools/OVDemoSoundbank.h"
#include "tools/OVPhraseSynthesizer.h"

#include <array>
#include <atomic>
#include <fstream>
#include <iostream>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Detection's refusals of files it cannot hold are shown by allocations that
// fail under a lowered address-space limit: the sanitizers' allocators then
// answer null, as the C library's does, instead of stopping the program.
extern "C" const char* const gnTestAddressSanitizerOptions = GN_TEST_ASAN_DEFAULT_OPTIONS ":allocator_may_return_null=1";
// The ThreadSanitizer runtime looks this function up by its plain name at start-up, so it needs C
// linkage and must stay outside the unnamed namespace.
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Gives each test a folder of its own and a counter for file names. The detect helpers return the
// wave with its curves filled, so a test can go straight to its checks.
class SVNoteDetectionDriverTest : public PoolTest {
protected:
    // A wave of the sound file, detected; null when it cannot be opened.
    SVSourceWave* detect(const std::filesystem::path& path, bool buildNotes = false)
    {
        SVSourceWave* wave = SVSourceWave::create();
        if (!wave->initWithSoundFilePath(posixFilePath(path)))
            return nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a pointer. A failed detection is reported and the wave is still handed back.
        EXPECT_TRUE(wave->detectNotes());
        // Building notes is a separate step that turns the separations into notes; tests that read
        // curves alone leave it out.
        if (buildNotes)
            wave->buildNotesFromSeparations();
        return wave;
    }
    SVSourceWave* detectSamples(const std::vector<std::vector<float>>& channels, double rate, bool buildNotes = false)
    {
        // The counter goes up before it is used, so repeated calls within a test get take1.wav,
        // take2.wav and so on and do not overwrite a file that an earlier wave may have open.
        const std::filesystem::path path = folder / ("take" + std::to_string(++files) + ".wav");
        writeFloatWave(path, channels, rate);
        return detect(path, buildNotes);
    }

    TemporaryFolder folder;
    // Shared by all file names of a test. GoogleTest builds a new fixture for each test, so the
    // count starts at 0 again.
    int files = 0;
};

// White noise added at `snr` decibels below the phrase's own RMS.
void addWhiteNoise(std::vector<float>& samples, double snr, uint32_t seed)
{
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    // The max keeps an empty vector from dividing 0 by 0.
    const double rms = std::sqrt(sum / std::max<size_t>(samples.size(), 1));
    // A fixed seed makes the noise, and so the scores, the same on repeated runs with the same
    // standard library.
    std::mt19937 generator(seed);
    // Decibels of amplitude: at snr 20 the factor is 10^(-20/20) = 0.1, so a phrase with an RMS of
    // 0.2 gets noise with a standard deviation of 0.02.
    std::normal_distribution<double> gaussian(0.0, rms * std::pow(10.0, -snr / 20.0));
    for (float& s : samples)
        s += static_cast<float>(gaussian(generator));
}

// The phrase's channels, under white noise `snr` dB down when snr > 0.
std::vector<std::vector<float>> renderedPhrase(const OVPhrase& phrase, double snr)
{
    // An snr of 0 means no noise here, not noise as loud as the phrase. Each channel is scaled by
    // its own RMS.
    std::vector<std::vector<float>> channels = OVPhraseSynthesizer::render(phrase);
    if (snr > 0)
        for (auto& channel : channels)
            addWhiteNoise(channel, snr, phrase.seed);
    return channels;
}

std::string caseName(const OVPhrase& phrase, double snr)
{
    // The label names 20 dB for any positive snr, which fits the two values the callers use, 0 and
    // 20.
    return phrase.name + (snr > 0 ? " at 20 dB SNR" : " clean");
}

// Frame counts and not a ratio, so that the test can also refuse a score made from no frames.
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
    const std::vector<float> cents = floatsOf(wave->getCurve(SVSourceWave::PitchCentsCurve));
    const double fps = wave->getFrameRate();
    for (const OVPhraseNote& note : phrase.notes) {
        if (!note.isPitched())
            continue;
        // Rounding up at the start and cutting off at the end keeps the frames inside the body. At
        // 441 frames a second a note from 0.1 to 0.45 s is read from frame 58 (57.33 rounded up)
        // to 184. A note of 60 ms or less adds no frames. The size check guards against a curve
        // shorter than the phrase.
        for (auto f = static_cast<int32_t>(std::ceil((note.onset + 0.03) * fps));
             f < static_cast<int32_t>((note.offset - 0.03) * fps) && f < static_cast<int32_t>(cents.size()); ++f) {
            // The truth is taken at the frame's own time, so glides and vibrato are compared with
            // the pitch of that moment and not with the nominal note.
            const double error = std::fabs(cents[f] - phrase.getPitchCentsAtTime(f / fps));
            ++score.frames;
            score.within += error <= tolerance ? 1 : 0;
            score.worst = std::max(score.worst, error);
        }
    }
    return score;
}

// The demo bank's melodic phrases and variants made with its generator:
// legato lines whose notes touch, a vibrato melody, a low bass line, a high
// line in the formant voice and legato glides of several lengths, up and
// down.
std::vector<OVPhrase> melodicPhrases()
{
    std::vector<OVPhrase> phrases;
    for (const OVPhrase& phrase : OVDemoSoundbank::getPhrases())
        if (phrase.isPitched())
            phrases.push_back(phrase);
    // Lays equal steps out in time: note i starts at start + i * step and lasts `length`. A length
    // equal to the step makes the notes touch; a shorter one leaves a gap.
    const auto line = [](const char* name, uint32_t seed, std::vector<int32_t> pitches, double step, double length,
                          double start = 0.1) {
        OVPhrase phrase;
        phrase.folder = "Variants";
        phrase.name = name;
        phrase.seed = seed;
        // A tail of 0.3 s follows the last step, so nine notes of 0.35 s last 0.1 + 3.15 + 0.3 =
        // 3.55 s.
        phrase.duration = start + step * static_cast<double>(pitches.size()) + 0.3;
        for (size_t i = 0; i < pitches.size(); ++i) {
            OVPhraseNote note;
            note.onset = start + step * static_cast<double>(i);
            note.offset = note.onset + length;
            note.midiPitch = pitches[i];
            note.velocity = 100;
            phrase.notes.push_back(note);
        }
        return phrase;
    };
    phrases.push_back(line("Legato Line", 41, { 62, 64, 66, 67, 69, 67, 66, 64, 62 }, 0.35, 0.35));
    // Notes of 0.45 s in steps of 0.5 s leave gaps of 50 ms, so this line is detached and the
    // vibrato is what makes it hard.
    OVPhrase vibrato = line("Vibrato Melody", 42, { 67, 71, 74, 72, 71 }, 0.5, 0.45);
    vibrato.vibratoRate = 5.0;
    vibrato.vibratoDepth = 30.0;
    phrases.push_back(vibrato);
    phrases.push_back(line("Bass Line", 43, { 40, 43, 45, 47, 45, 43 }, 0.4, 0.36));
    OVPhrase sung = line("Sung High Line", 44, { 76, 79, 81, 79 }, 0.5, 0.45);
    sung.voice = OVPhrase::Voice::Formants;
    sung.formants = { 500.0, 1500.0, 2500.0 };
    phrases.push_back(sung);
    // The notes touch, so each glide starts from a sounding note. The leaps are 7 semitones up, 5
    // down, 7 up and 12 down.
    OVPhrase glides = line("Glide Line", 45, { 60, 67, 62, 69, 57 }, 0.6, 0.6);
    // One value per pitch of the line above, in the same order. The first is 0 because no note
    // comes before it to glide from; the array must grow along with the pitches.
    const double glideSeconds[] = { 0.0, 0.2, 0.1, 0.3, 0.15 };
    for (size_t i = 0; i < glides.notes.size(); ++i)
        glides.notes[i].glideSeconds = glideSeconds[i];
    phrases.push_back(glides);
    return phrases;
}

} // namespace

TEST_F(SVNoteDetectionDriverTest, CentsCurveFollowsGeneratedPitch)
{
    for (const OVPhrase& phrase : melodicPhrases()) {
        for (double snr : { 0.0, 20.0 }) {
            SCOPED_TRACE(caseName(phrase, snr));
            const std::vector<std::vector<float>> channels = renderedPhrase(phrase, snr);
            SVSourceWave* wave = detectSamples(channels, phrase.sampleRate, true);
            ASSERT_NE(wave, nullptr);
            const PitchScore score = scorePitch(wave, phrase, 5.0);
            // Without this a phrase with no scored frames would pass, as 0 >= 0.95 * 0 holds.
            ASSERT_GT(score.frames, 0);
            // The remaining 5 percent leave room for frames at glides and under noise; the message
            // gives the worst error to show how far out they lie.
            EXPECT_GE(score.within, 0.95 * score.frames)
                << score.within << " of " << score.frames << " frames within 5 cents, worst " << score.worst;
        }
    }
}

namespace {

std::vector<float> toneSamples(double hertz, double seconds, double rate = 44100.0, float amplitude = 0.5f)
{
    std::vector<float> samples = sineSamples(hertz, seconds, rate);
    // The factor assumes that sineSamples peaks at 0.5. The default amplitude gives a factor of 1
    // and leaves the samples as they are; 0.3 gives 0.6.
    for (float& s : samples)
        s *= amplitude / 0.5f;
    return samples;
}

bool anyVoiced(const std::vector<float>& voicing)
{
    // Values up to 1e-6 count as zero, so rounding dust in the quality curve does not pass for
    // voicing.
    for (float v : voicing)
        if (v > 1e-6f)
            return true;
    return false;
}

// The cents of the frames from `from` to `to` seconds all lie within
// `tolerance` of `cents`.
::testing::AssertionResult centsNear(SVSourceWave* wave, double from, double to, double cents, double tolerance)
{
    const std::vector<float> curve = floatsOf(wave->getCurve(SVSourceWave::PitchCentsCurve));
    // The curves have 441 frames a second, so 0.2 to 0.6 s covers frames 88 to 263. The comparison
    // below is negated on purpose: a NaN in the curve makes it false and is reported as a failure,
    // which a plain > would let through.
    for (auto f = static_cast<size_t>(from * 441.0); f < static_cast<size_t>(to * 441.0) && f < curve.size(); ++f)
        if (!(std::fabs(curve[f] - cents) <= tolerance))
            return ::testing::AssertionFailure() << "frame " << f << " at " << curve[f] << " cents";
    return ::testing::AssertionSuccess();
}

// Writes the interleaved 32-bit float frames of `channels` channels
// bit for bit (infinities and NaN included) into a WAVE file.
void writeRawFloatWave(const std::filesystem::path& path, int32_t channels, const std::vector<float>& interleaved)
{
    std::vector<uint8_t> data;
    for (float value : interleaved) {
        uint32_t bits;
        // The bits are copied and not converted, so the kind of NaN or infinity reaches the file
        // unchanged.
        std::memcpy(&bits, &value, 4);
        appendUInt32(data, bits);
    }
    std::vector<uint8_t> chunks;
    // Format tag 3 is IEEE float in a WAVE header. A frame takes 4 bytes per channel, so three
    // channels give a block of 12 bytes.
    appendChunk(chunks, "fmt ", formatBody(3, channels, 44100, 4 * channels, 32));
    appendChunk(chunks, "data", data);
    const std::vector<uint8_t> bytes = riffWave(chunks);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace

TEST_F(SVNoteDetectionDriverTest, ShortRecordingsEndUnvoiced)
{
    struct Case {
        int32_t samples;
        const char* why;
    };
    // 1720 samples at 44100 Hz last 0.0390 s; the 0.04 s named in the row would be 1764 samples.
    const Case cases[] = {
        { 0, "no samples" },
        { 1, "one sample" },
        { 441, "10 ms" },
        { 1720, "just under 0.04 s: fewer than two steps" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A full second is made and then cut, so the samples that remain are a real tone and a
        // missing pitch comes from the length alone. Cut to 0, the file has a header and no
        // samples.
        std::vector<float> samples = toneSamples(440.0, 1.0);
        samples.resize(static_cast<size_t>(c.samples));
        SVSourceWave* wave = detectSamples({ samples }, 44100.0, true);
        ASSERT_NE(wave, nullptr);
        EXPECT_FALSE(anyVoiced(floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve))));
        // Even a recording without samples ends up with a note, so code that walks the notes finds
        // at least one.
        EXPECT_GE(wave->getNotes()->getCount(), 1);
    }
}

// Files past the 32-bit sample indices or without the memory to detect them:
// the driver answers false and the run null, logging the file and why; the
// wave stays undetected and nothing is read past the header.
TEST_F(SVNoteDetectionDriverTest, FilesDetectionCannotHoldAreRefused)
{
    // Each row goes through both ways in: detectNotes on an opened wave, and
    // detectNotesInSoundFile, which opens the file itself and answers null on refusal.
    for (const OversizedDetectionCase& c : kOversizedDetectionCases) {
        SCOPED_TRACE(c.why);
        const std::string name = "long" + std::to_string(++files) + ".au";
        const std::filesystem::path path = folder / name;
        writeSparseSoundFile(path, c.frames);
        // Set after the file has been written, so the writing does not run under the limit, and
        // declared inside the loop so that it ends with the row.
        AddressSpaceLimit limit(kDetectionMemoryMargin);

        SVSourceWave* driven = SVSourceWave::create();
        ASSERT_TRUE(driven->initWithSoundFilePath(posixFilePath(path)));
        // The header's full count must arrive unshortened. Otherwise a count cut to 32 bits could
        // make the file look small and the refusal below would test something else.
        ASSERT_EQ(driven->getSoundFile()->getSampleCount(), c.frames);
        EXPECT_FALSE(driven->detectNotes());
        EXPECT_FALSE(driven->isDetecting());

        // The capture starts after the first way in, so the line checked at the end must come from
        // detectNotesInSoundFile.
        LogCapture log;
        SVSourceWave* run = SVSourceWave::create();
        EXPECT_EQ(run->detectNotesInSoundFile(posixFilePath(path), nullptr, nullptr), nullptr);
        EXPECT_FALSE(run->isDetected());
        // A refusal must also clear the detecting state, or the wave would seem busy from then on.
        EXPECT_FALSE(run->isDetecting());
        EXPECT_TRUE(log.contains("Detection of " + name + " could not run: " + c.reason + "."));
    }
}

TEST_F(SVNoteDetectionDriverTest, NonFiniteSamplesCountAsSilence)
{
    struct Case {
        float value;
        int32_t count;
        bool clipped;
        const char* why;
    };
    // NaN has no size and does not count as clipping, while an infinity of either sign does. The
    // last row replaces one sample by an ordinary value, to show that the replacement itself sets
    // no flag.
    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 400, false, "a stretch of NaN" },
        { std::numeric_limits<float>::infinity(), 1, true, "one +inf: clipped" },
        { -std::numeric_limits<float>::infinity(), 3, true, "-inf: clipped" },
        { 0.25f, 1, false, "an ordinary sample: the reference row" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> samples = toneSamples(440.0, 1.0);
        // 0.7 * 44100 = 30870. The 400 NaN samples last about 9 ms.
        for (int32_t i = 0; i < c.count; ++i)
            samples[30870 + i] = c.value;  // at 0.7 s
        const std::filesystem::path path = folder / ("odd" + std::to_string(++files) + ".wav");
        // Written through the raw helper, so the special values arrive in the file bit for bit.
        writeRawFloatWave(path, 1, samples);
        SVSourceWave* wave = detect(path, true);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(wave->isClipped(), c.clipped);
        // The checked stretch ends 0.1 s before the replaced samples: the tone must keep its pitch
        // of 6900 cents, MIDI note 69, although bad samples follow later in the file.
        EXPECT_TRUE(centsNear(wave, 0.2, 0.6, 6900.0, 5.0));
        // The whole curve is checked, because one NaN that enters a running sum would spread to
        // all the frames after it.
        for (float v : floatsOf(wave->getCurve(SVSourceWave::EnergyCurve)))
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST_F(SVNoteDetectionDriverTest, ClippingIsScannedOncePerWave)
{
    std::vector<float> clean = toneSamples(440.0, 0.5);
    std::vector<float> loud = clean;
    // The tone peaks at 0.5, so this single sample is the one value outside -1 .. 1.
    loud[5000] = 1.5f;
    struct Case {
        const std::vector<float>* first;
        const std::vector<float>* second;
        bool clipped;
        const char* why;
    };
    // Pointers to the two sample sets, so a null second marks the rows with one detection. The
    // last two rows show that the first detection settles the flag either way.
    const Case cases[] = {
        { &loud, nullptr, true, "a float sample of 1.5" },
        { &clean, nullptr, false, "within -1 .. 1" },
        { &loud, &clean, true, "the flag stays on a second detection" },
        { &clean, &loud, false, "no second scan: the file's new sample is not seen" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::filesystem::path path = folder / ("clip" + std::to_string(++files) + ".wav");
        writeFloatWave(path, { *c.first }, 44100.0);
        SVSourceWave* wave = detect(path);
        ASSERT_NE(wave, nullptr);
        // The file is replaced under the same path and opened again in the same wave; a new wave
        // would start with its clipping check still to do.
        if (c.second) {
            writeFloatWave(path, { *c.second }, 44100.0);
            ASSERT_TRUE(wave->openSoundFile(posixFilePath(path)));
            ASSERT_TRUE(wave->detectNotes());
        }
        EXPECT_EQ(wave->isClipped(), c.clipped);
        // The check is marked as done after any detection, whether or not it found a clipped
        // sample.
        EXPECT_FALSE(wave->needsClippingCheck());
    }
}

TEST_F(SVNoteDetectionDriverTest, OppositePhaseStereoIsSilence)
{
    std::vector<float> left = toneSamples(440.0, 1.0);
    std::vector<float> right = left;
    // Sample by sample the channels add up to 0, so a mono mix holds nothing although each channel
    // alone carries a full tone.
    for (float& s : right)
        s = -s;
    SVSourceWave* wave = detectSamples({ left, right }, 44100.0, true);
    ASSERT_NE(wave, nullptr);
    // The level of pure silence is reported as 0.001 and not 0.
    EXPECT_FLOAT_EQ(wave->getOverallLevel(), 0.001f);
    EXPECT_FLOAT_EQ(wave->getStrongSeparationStrength(), 1.0f);
    EXPECT_FALSE(anyVoiced(floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve))));
    EXPECT_EQ(wave->getSeparations(0)->getCount(), 0);
    // With nothing to judge the material by, the settings come out melodic: tonal, not percussive,
    // not event-based, and with the play algorithm of createMelodicParams.
    SVDetectSoundfileParameters* parameters = wave->getDetectParameters();
    EXPECT_FALSE(wave->isPercussive());
    EXPECT_FALSE(wave->isEventBased());
    EXPECT_EQ(parameters->notesHaveTonalMeaning(), SVDetectSoundfileParameters::FlagYes);
    EXPECT_EQ(parameters->wantsEventBasedPlayAlgorithm(), SVDetectSoundfileParameters::FlagNo);
    EXPECT_EQ(parameters->shouldAdaptPitchTransition(), SVDetectSoundfileParameters::FlagYes);
    EXPECT_EQ(parameters->getNoteSeparationMode(), SVDetectSoundfileParameters::SeparationMelodic);
    EXPECT_EQ(parameters->getSeparationPeakLimit(), 1.0f);
    EXPECT_EQ(parameters->getSilenceNoteLimit(), 0.02f);
    EXPECT_EQ(wave->getPlayAlgorithm()->getAudioMaterial(),
        SVPlayAlgorithmParams::createMelodicParams()->getAudioMaterial());
}

TEST_F(SVNoteDetectionDriverTest, ThreeChannelsAreReadFromTheFirst)
{
    // Channel 0 sounds A4; the louder others sound A3.
    const std::vector<float> first = toneSamples(440.0, 1.0, 44100.0, 0.3f);
    // The two other channels are twice as loud as the first, so a mix of all three would be led by
    // 220 Hz, at 5700 cents, and fail the check for 6900.
    const std::vector<float> other = toneSamples(220.0, 1.0, 44100.0, 0.6f);
    std::vector<float> interleaved;
    // One frame per step: the first channel's sample, then the other tone twice.
    for (size_t i = 0; i < first.size(); ++i)
        interleaved.insert(interleaved.end(), { first[i], other[i], other[i] });
    const std::filesystem::path path = folder / "three.wav";
    writeRawFloatWave(path, 3, interleaved);
    SVSourceWave* wave = detect(path);
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(centsNear(wave, 0.2, 0.8, 6900.0, 5.0));
    // 1.5 Hz at 440 Hz is about 6 cents, close to the tolerance of the curve check above.
    EXPECT_NEAR(wave->getMainPitch(), 440.0f, 1.5f);
}

TEST_F(SVNoteDetectionDriverTest, PitchLimitsOffAtMinusOne)
{
    struct Case {
        float lower;
        float upper;
        bool found;
        const char* why;
    };
    // In the first row an upper limit of 100 Hz would shut out the 440 Hz tone if it were applied,
    // so finding the tone shows that a lower limit of -1 turns both limits off.
    const Case cases[] = {
        { -1.0f, 100.0f, true, "lower limit -1: no limits whatever the upper" },
        { 300.0f, 600.0f, true, "limits around the tone" },
        { 50.0f, 100.0f, false, "limits below the tone" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::filesystem::path path = folder / ("limits" + std::to_string(++files) + ".wav");
        writeFloatWave(path, { toneSamples(440.0, 1.0) }, 44100.0);
        SVSourceWave* wave = SVSourceWave::create();
        ASSERT_TRUE(wave->initWithSoundFilePath(posixFilePath(path)));
        // The limits belong to the wave's parameters and have to be set after the file is opened
        // and before detection runs.
        wave->getDetectParameters()->setLowPitchLimit(c.lower);
        wave->getDetectParameters()->setHighPitchLimit(c.upper);
        ASSERT_TRUE(wave->detectNotes());
        // Compared with the expected flag, so the last row passes when the tone's pitch is not
        // found. Both sides turn into bool for the comparison.
        EXPECT_EQ(centsNear(wave, 0.2, 0.8, 6900.0, 5.0) == ::testing::AssertionSuccess(), c.found);
    }
}

TEST_F(SVNoteDetectionDriverTest, ProgressRisesToNinetyFivePercent)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNOwned<ProgressObserver> observer = ProgressObserver::allocAndInit();
    // Null as the sender means that the notifications of all senders arrive, hence the sorting by
    // sender further down.
    center->addObserver(observer.get(), GNString::createWithCString("GNCodingProgressNotification"), nullptr);
    SVSourceWave* wave = detectSamples({ toneSamples(440.0, 2.0) }, 44100.0);
    // Removed before any assertion can leave the test, so the center does not keep an observer
    // that has been released.
    center->removeObserver(observer.get(), nullptr, nullptr);
    ASSERT_NE(wave, nullptr);
    const std::vector<float>& values = observer->progress;
    ASSERT_FALSE(values.empty());
    EXPECT_FLOAT_EQ(values.front(), 0.05f);
    EXPECT_FLOAT_EQ(values.back(), 0.95f);
    // Strictly rising over all senders together: a repeated value fails as well as a falling one.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GT(values[i], values[i - 1]) << i;
    // The senders are stored in step with the values, so the wave's own steps can be picked out.
    // Other objects may report values in between without breaking the comparison.
    std::vector<float> fromWave;
    for (size_t i = 0; i < values.size(); ++i)
        if (observer->senders[i] == wave)
            fromWave.push_back(values[i]);
    EXPECT_EQ(fromWave, (std::vector<float> { 0.05f, 0.1f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f, 0.9f, 0.92f, 0.95f }));
}

TEST_F(SVNoteDetectionDriverTest, ASecondDetectionWaitsForTheFirst)
{
    // Another thread holds the detection lock; this thread's detection may
    // only post its first progress after that thread has let go.
    const std::filesystem::path path = folder / "wait.wav";
    writeFloatWave(path, { toneSamples(440.0, 0.5) }, 44100.0);
    SVSourceWave* wave = SVSourceWave::create();
    ASSERT_TRUE(wave->initWithSoundFilePath(posixFilePath(path)));
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNOwned<ProgressObserver> observer = ProgressObserver::allocAndInit();
    center->addObserver(observer.get(), GNString::createWithCString("GNCodingProgressNotification"), nullptr);
    bool detected = false;
    bool releasedBeforeProgress = false;
    // The detection runs in this thread while the helper's thread has the lock, so detectNotes has
    // to wait inside the call until that thread lets go.
    whileAnotherThreadHoldsTheDetectionLock([&](const std::atomic<bool>& released) {
        detected = wave->detectNotes();
        // The flag is read once detectNotes has returned. A run that posted no progress counts as
        // a failure, so a detection that did nothing cannot pass.
        releasedBeforeProgress = observer->progress.empty() ? false : released.load();
    });
    center->removeObserver(observer.get(), nullptr, nullptr);
    EXPECT_TRUE(detected);
    EXPECT_TRUE(releasedBeforeProgress);
}

namespace {

// aubionotes' lines "MIDI pitch, onset, offset" as notes.
NoteList aubioNotes(const std::string& output)
{
    NoteList notes;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        double pitch, onset, offset;
        // Lines without three numbers are left out. The MIDI pitch becomes hertz because that is
        // the unit of the scoring: 69 gives 440 and 57 gives 440 * 2^(-1) = 220.
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &pitch, &onset, &offset) == 3)
            notes.push_back({ onset, offset, 440.0 * std::exp2((pitch - 69.0) / 12.0) });
    }
    return notes;
}

} // namespace

// Notes against the generated truth with mir_eval's transcription measure at
// its defaults (onsets within 50 ms, pitch within 50 cents, offsets within
// 20 % of the note or 50 ms), clean and under white noise 20 dB down, and
// aubionotes (default settings) on the same files as the peer. Every clean
// phrase is transcribed whole: a note reached by a glide starts where the
// glide leaves the note before.
TEST_F(SVNoteDetectionDriverTest, NotesMatchTheTruthBetterThanAubio)
{
    // The three vectors are filled in step, so an index names the same phrase and noise level in
    // all of them and in the scores.
    std::vector<TranscriptionCase> cases;
    std::vector<std::string> names;
    std::vector<bool> clean;
    for (const OVPhrase& phrase : melodicPhrases()) {
        for (double snr : { 0.0, 20.0 }) {
            const std::string name = caseName(phrase, snr);
            const std::vector<std::vector<float>> channels = renderedPhrase(phrase, snr);
            const std::filesystem::path sound = folder / ("case" + std::to_string(names.size()) + ".wav");
            writeFloatWave(sound, channels, phrase.sampleRate);
            // Both programs read the same file, so neither gains from a different rendering or
            // rounding of the samples.
            SVSourceWave* wave = detect(sound, true);
            ASSERT_NE(wave, nullptr) << name;
            const ProgramRun aubio = runProgram({ "aubionotes", "-i", sound.string() });
            ASSERT_EQ(aubio.exitCode, 0) << "aubionotes (aubio-tools) must be installed: " << aubio.output;
            // Our notes come first and aubionotes' second. The scores keep this order, so index 0
            // is ours and index 1 the peer's.
            cases.push_back({ phraseTruthNotes(phrase), { waveTonalNotes(wave), aubioNotes(aubio.output) } });
            names.push_back(name);
            clean.push_back(snr == 0.0);
        }
    }
    std::string output;
    // All cases are scored in one call after the loop, so the Python program does not have to
    // start once per phrase.
    const std::vector<std::vector<double>> scores = transcriptionFMeasures(cases, folder.path(), &output);
    ASSERT_EQ(scores.size(), names.size()) << "python3-mir-eval must be installed: " << output;
    double ourSum = 0.0;
    double peerSum = 0.0;
    for (size_t i = 0; i < names.size(); ++i) {
        // The truth and our notes are added to the trace, so a low score can be understood from
        // the test's output alone.
        SCOPED_TRACE(names[i] + "\ntruth:\n" + noteListText(cases[i].truth) + "ours:\n"
            + noteListText(cases[i].estimates[0]));
        ASSERT_EQ(scores[i].size(), 2u) << output;
        const double ours = scores[i][0];
        const double peer = scores[i][1];
        // Clean phrases must be practically perfect; under noise a single phrase may fall to 0.5.
        // The mean of 0.9 after the loop keeps several phrases from sinking that far together.
        if (clean[i])
            EXPECT_GE(ours, 0.99) << "aubio " << peer;
        EXPECT_GE(ours, 0.5) << "aubio " << peer;
        ourSum += ours;
        peerSum += peer;
    }
    EXPECT_GE(ourSum / static_cast<double>(names.size()), 0.9);
    // Both sums run over the same cases, so comparing them compares the means.
    EXPECT_GT(ourSum, peerSum) << "ours " << ourSum << ", aubio " << peerSum << " over " << names.size();
}

// Detached notes, each followed by a rest of 50 to 300 ms, at three tempos
// and on low, middle and high pitches, clean and under breath noise 30 dB
// below the tones (in the rests too): every note starts with its tone. The
// starts of the tonal notes are scored with mir_eval's onset F-measure
// (within 50 ms); a rest the noise fills is not given to the note after it,
// which would start that note where the note before ends.
TEST_F(SVNoteDetectionDriverTest, NotesAfterShortRestsStartWithTheirTones)
{
    std::vector<TranscriptionCase> cases;
    std::vector<std::string> names;
    for (const OVPhrase& phrase : restPhrases()) {
        for (bool noisy : { false, true }) {
            std::vector<std::vector<float>> channels = OVPhraseSynthesizer::render(phrase);
            // The noise is added to channel 0 at 30 dB below the tones and fills the rests too,
            // which is what could draw a note's start forward.
            if (noisy)
                addBreathNoise(channels[0], phrase, 30.0);
            const std::string name = phrase.name + (noisy ? " in breath noise 30 dB down" : " clean");
            const std::filesystem::path sound = folder / ("rests" + std::to_string(names.size()) + ".wav");
            writeFloatWave(sound, channels, phrase.sampleRate);
            SVSourceWave* wave = detect(sound, true);
            ASSERT_NE(wave, nullptr) << name;
            // A single list of estimates per case, so each row of scores has one value.
            cases.push_back({ phraseTruthNotes(phrase), { waveTonalNotes(wave) } });
            names.push_back(name);
        }
    }
    std::string output;
    const std::vector<std::vector<double>> scores = onsetFMeasures(cases, folder.path(), &output);
    ASSERT_EQ(scores.size(), names.size()) << "python3-mir-eval must be installed: " << output;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i] + "\ntruth:\n" + noteListText(cases[i].truth) + "ours:\n"
            + noteListText(cases[i].estimates[0]));
        ASSERT_EQ(scores[i].size(), 1u) << output;
        EXPECT_GE(scores[i][0], 0.95);
        // Printed for passing cases too, so a slow decline towards the limit can be seen before it
        // fails.
        std::cout << names[i] << ": onset F-measure " << scores[i][0] << "\n";
    }
}

namespace {

// A tone of 220 Hz for a second, then `cents` higher for another, in one
// phase: what the detection's curves say of it, with the separations
// replaced by one at `time` (kind 1, the given strength).
SVSourceWave* waveWithOneSeparation(const std::filesystem::path& path, double cents, double time, float strength)
{
    // Two seconds at 44100 Hz; the pitch changes at sample 44100, the middle.
    std::vector<float> samples(88200);
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double hertz = i < 44100 ? 220.0 : 220.0 * std::exp2(cents / 1200.0);
        // Adding up the phase keeps the wave continuous where the pitch changes. Computing it from
        // time and the new frequency would make a jump there, a click the detection could take for
        // an onset. At 100 cents the second half sounds at 220 * 2^(1/12) = 233.08 Hz.
        phase += 2.0 * std::numbers::pi * hertz / 44100.0;
        samples[i] = static_cast<float>(0.5 * std::sin(phase));
    }
    writeFloatWave(path, { samples }, 44100.0);
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(posixFilePath(path)) || !wave->detectNotes())
        return nullptr;
    // Detection has run, so the curves are real; replacing its separations by one with known
    // values leaves the note building as the thing under test.
    SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(time, strength, 1);
    separation->setAuxiliaryValueAtIndex(1.0f, SVRawNoteSeparation::kFirstPeak);
    separation->setAuxiliaryValueAtIndex(1.0f, SVRawNoteSeparation::kLevelRise);
    wave->setSeparations(0, GNList::createWithObjects(separation));
    // The second list gets its own copy, so a change the note building makes to one separation
    // cannot show up in the other list.
    GNOwned<GNObject> copy(separation->copy());
    wave->setSeparations(1, GNList::createWithObjects(copy.get()));
    return wave;
}

std::vector<double> tonalNoteStarts(SVSourceWave* wave)
{
    std::vector<double> starts;
    GNList* notes = wave->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        // Silence and noise notes are passed over, so the counts in the table below speak of tones
        // alone.
        if (note->getNoteType() == SVMelodyNote::TypeTonal)
            starts.push_back(note->getStartInSourceWave());
    }
    return starts;
}

} // namespace

TEST_F(SVNoteDetectionDriverTest, NotesFromSeparations)
{
    struct Case {
        int32_t mode;
        float sensitivity;
        double cents;      // the second second's pitch above 220 Hz
        double time;       // of the one separation
        float strength;
        size_t notes;
        const char* why;
    };
    // The mode is 0 for melodic rows and 1 for percussive ones. The same 40 cents at 1.0 s appear
    // three times: merged at sensitivity 1, kept at sensitivity 2, and kept in percussive mode,
    // where the pitches are not compared.
    const Case cases[] = {
        { 1, 1.0f, 0.0, 0.05, 1.0f, 1, "a first separation at 0.05 s makes no note" },
        { 1, 1.0f, 0.0, 0.15, 1.0f, 2, "one at 0.15 s does" },
        { 0, 1.0f, 40.0, 1.0, 0.3f, 1, "sensitivity 1: 40 cents lie within the 70-cent tolerance, merged" },
        { 0, 2.0f, 40.0, 1.0, 0.3f, 2, "sensitivity 2: no tolerance, kept apart" },
        { 0, 1.0f, 100.0, 1.0, 0.3f, 2, "a semitone is beyond the tolerance" },
        { 1, 1.0f, 40.0, 1.0, 0.3f, 2, "percussive material: no pitch merge" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SVSourceWave* wave
            = waveWithOneSeparation(folder / ("notes" + std::to_string(++files) + ".wav"), c.cents, c.time, c.strength);
        ASSERT_NE(wave, nullptr);
        // Set after the detection and before the notes are built, so the row's values are the ones
        // the building works with.
        wave->getDetectParameters()->setNoteSeparationMode(c.mode);
        wave->getDetectParameters()->setSeparationPeakLimit(c.sensitivity);
        wave->buildNotesFromSeparations();
        const std::vector<double> starts = tonalNoteStarts(wave);
        ASSERT_EQ(starts.size(), c.notes);
        EXPECT_EQ(starts[0], 0.0);
        // A tone of 220 Hz has a period of 4.5 ms, so the tolerance of 0.7 periods is about 3.2
        // ms, enough for the move to a zero crossing and too little for a misplaced note.
        if (c.notes == 2)
            EXPECT_NEAR(starts[1], c.time, 0.7 / 220.0) << "snapped to a zero crossing near the separation";
        GNList* notes = wave->getNotes();
        // Equality is exact on purpose: a note must end at the very value where the next one
        // starts, without gap or overlap. With a single note the loop does nothing.
        for (int32_t i = 0; i + 1 < notes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
            auto* next = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i + 1));
            EXPECT_EQ(note->getEndInSourceWave(), next->getStartInSourceWave()) << "notes are contiguous";
        }
        // The last note reaches the end of the two-second file, so the notes cover the recording
        // from 0 to 2 s.
        EXPECT_DOUBLE_EQ(static_cast<SVMelodyNote*>(notes->getLastObject())->getEndInSourceWave(), 2.0);
    }
}

// Voiced frames against the truth on whole signals: every frame of a pitched
// note's body (30 ms in from each end) should be voiced, and frames 80 ms
// and more away from every note (the release and the rest) unvoiced.
TEST_F(SVNoteDetectionDriverTest, VoicingFollowsTheNotes)
{
    // The counts run over all phrases and noise levels, so the limits at the end hold for the
    // total and one phrase alone may be worse.
    int64_t bodyFrames = 0, voicedBody = 0, restFrames = 0, voicedRest = 0;
    for (const OVPhrase& phrase : melodicPhrases()) {
        for (double snr : { 0.0, 20.0 }) {
            SCOPED_TRACE(caseName(phrase, snr));
            const std::vector<std::vector<float>> channels = renderedPhrase(phrase, snr);
            SVSourceWave* wave = detectSamples(channels, phrase.sampleRate);
            ASSERT_NE(wave, nullptr);
            const std::vector<float> voicing = floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve));
            // The last frame is left out. Writing the condition as f + 1 also keeps an empty curve
            // from wrapping round, which size() - 1 would do.
            for (size_t f = 0; f + 1 < voicing.size(); ++f) {
                const double t = f / 441.0;
                // A frame inside a body counts as voiced material and one 80 ms from all notes as
                // rest. For a single note from 0.1 to 0.45 s the body runs from 0.13 to 0.42 s and
                // rest begins after 0.53 s; frames between are not judged.
                bool body = false, near = false;
                for (const OVPhraseNote& note : phrase.notes) {
                    body = body || (t >= note.onset + 0.03 && t < note.offset - 0.03);
                    near = near || (t > note.onset - 0.08 && t < note.offset + 0.08);
                }
                const bool voiced = voicing[f] > 1e-6f;
                if (body) {
                    ++bodyFrames;
                    voicedBody += voiced ? 1 : 0;
                } else if (!near) {
                    ++restFrames;
                    voicedRest += voiced ? 1 : 0;
                }
            }
        }
    }
    // These guard the divisions below and make sure that both kinds of frame occurred.
    ASSERT_GT(bodyFrames, 0);
    ASSERT_GT(restFrames, 0);
    EXPECT_GE(static_cast<double>(voicedBody) / static_cast<double>(bodyFrames), 0.98);
    EXPECT_LE(static_cast<double>(voicedRest) / static_cast<double>(restFrames), 0.05);
}

// Whole signals with rests and noise: a rest of half a second becomes a
// silence note; white noise after a rest is a noise region, whose separation
// carries the noise mark (0x40) and starts a note of its own (a note of its
// own keeps its type: only the stretch after a silence split off inside a note
// becomes a noise note), and no frame of the noise is voiced.
TEST_F(SVNoteDetectionDriverTest, RestsAndNoiseBecomeTheirOwnNotes)
{
    struct Expected {
        int32_t type;
        double start;
    };
    struct Case {
        double noiseFrom;  // white noise from here for 0.5 s, when above 0
        std::vector<Expected> notes;
        const char* why;
    };
    // Both rows expect a tonal type at 1.4 s, although in the second it is noise that starts
    // there: what tells the rows apart is the mark on the separation and the voicing, checked
    // below.
    const Case cases[] = {
        { 0.0, { { SVMelodyNote::TypeTonal, 0.1 }, { SVMelodyNote::TypeSilence, 0.8 }, { SVMelodyNote::TypeTonal, 1.4 } },
            "tone, rest, tone" },
        { 1.4, { { SVMelodyNote::TypeTonal, 0.1 }, { SVMelodyNote::TypeSilence, 0.8 }, { SVMelodyNote::TypeTonal, 1.4 } },
            "tone, rest, noise" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        OVPhrase phrase;
        phrase.name = "rests";
        phrase.duration = 2.4;
        OVPhraseNote first;
        first.onset = 0.1;
        first.offset = 0.8;
        first.midiPitch = 57;
        phrase.notes.push_back(first);
        // The second tone is left out when noise takes its place, so the two rows share the first
        // tone and the rest from 0.8 to 1.4 s.
        if (c.noiseFrom <= 0.0) {
            OVPhraseNote second = first;
            second.onset = 1.4;
            second.offset = 2.0;
            second.midiPitch = 60;
            phrase.notes.push_back(second);
        }
        std::vector<std::vector<float>> channels = OVPhraseSynthesizer::render(phrase);
        if (c.noiseFrom > 0.0) {
            std::mt19937 generator(5);
            std::uniform_real_distribution<float> white(-0.2f, 0.2f);
            // From 1.4 to 1.9 s, about samples 61740 to 83790, which lies well inside the 2.4 s of
            // the phrase.
            for (auto i = static_cast<size_t>(c.noiseFrom * 44100); i < static_cast<size_t>((c.noiseFrom + 0.5) * 44100);
                 ++i)
                channels[0][i] += white(generator);
        }
        SVSourceWave* wave = detectSamples(channels, 44100.0, true);
        ASSERT_NE(wave, nullptr);
        GNList* notes = wave->getNotes();
        // A listing of all notes as type@start, used in the message when an expected note is
        // missing.
        std::string found;
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
            found += std::to_string(note->getNoteType()) + "@" + std::to_string(note->getStartInSourceWave()) + " ";
        }
        // Looks for a note of the right type within 0.1 s of the expected start. Further notes,
        // such as a silence before the first tone, do not fail the test.
        for (const Expected& expected : c.notes) {
            bool present = false;
            for (int32_t i = 0; i < notes->getCount(); ++i) {
                auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
                present = present
                    || (note->getNoteType() == expected.type
                        && std::fabs(note->getStartInSourceWave() - expected.start) <= 0.1);
            }
            EXPECT_TRUE(present) << "type " << expected.type << " at " << expected.start << "; found " << found;
        }
        bool marked = false;
        GNList* separations = wave->getSeparations(0);
        for (int32_t i = 0; i < separations->getCount(); ++i) {
            auto* separation = static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(i));
            // Both have to hold for one and the same separation: the 0x40 bit in its kind and a
            // time within 50 ms of 1.4 s.
            marked = marked || ((separation->getKind() & 0x40) != 0 && std::fabs(separation->getTime() - 1.4) <= 0.05);
        }
        // Checked both ways: the mark must be there for noise and absent when a tone starts at the
        // same time.
        EXPECT_EQ(marked, c.noiseFrom > 0.0);
        if (c.noiseFrom > 0.0) {
            const std::vector<float> voicing = floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve));
            // 50 ms are left out at either end of the noise, since a frame near its edge also
            // looks at what lies beside it.
            for (auto f = static_cast<size_t>((c.noiseFrom + 0.05) * 441); f < static_cast<size_t>((c.noiseFrom + 0.45) * 441);
                 ++f)
                EXPECT_LE(voicing[f], 1e-6f) << "frame " << f;
        }
    }
}

// Silence before the first sound and after the last one becomes a note of
// its own once it lasts 50 ms, however much shorter than the 0.2 s a rest
// inside a note needs, and so does the hiss of a noisy recording there (a
// noise note): the tonal note begins and ends with the tone.
TEST_F(SVNoteDetectionDriverTest, QuietAtTheRecordingsEndsIsSplitOff)
{
    constexpr int32_t kTonal = SVMelodyNote::TypeTonal;
    constexpr int32_t kSilence = SVMelodyNote::TypeSilence;
    constexpr int32_t kNoise = SVMelodyNote::TypeNoise;
    struct Case {
        double onset, offset, duration, snr;
        int32_t firstType, lastType;
        const char* why;
    };
    // The trailing quiet is duration minus offset: 1.15 - 1.0 = 0.15 s in the first row, 0.02 s in
    // the third, which is below 50 ms and stays part of the tonal note. With noise 20 dB down the
    // same stretches become noise notes instead of silence.
    const Case cases[] = {
        { 0.1, 1.0, 1.15, 0.0, kSilence, kSilence, "0.1 s before, 0.15 s after" },
        { 0.0, 1.0, 1.0, 0.0, kTonal, kTonal, "sound from start to end" },
        { 0.02, 1.0, 1.02, 0.0, kTonal, kTonal, "20 ms at either end is too short" },
        { 0.3, 1.3, 1.6, 0.0, kSilence, kSilence, "0.3 s either side" },
        { 0.1, 1.0, 1.15, 20.0, kNoise, kNoise, "hiss 20 dB down, 0.1 s before, 0.15 s after" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        OVPhrase phrase;
        phrase.name = "edges";
        phrase.duration = c.duration;
        // renderedPhrase uses this seed for the hiss, so the noisy row gives the same samples each
        // time.
        phrase.seed = 7;
        OVPhraseNote tone;
        tone.onset = c.onset;
        tone.offset = c.offset;
        tone.midiPitch = 57;
        phrase.notes.push_back(tone);
        SVSourceWave* wave = detectSamples(renderedPhrase(phrase, c.snr), 44100.0, true);
        ASSERT_NE(wave, nullptr);
        GNList* notes = wave->getNotes();
        std::vector<SVMelodyNote*> tonal;
        std::string found;
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
            if (note->getNoteType() == kTonal)
                tonal.push_back(note);
            found += std::to_string(note->getNoteType()) + "@" + std::to_string(note->getStartInSourceWave()) + " ";
        }
        // Exactly one tonal note: the tone must neither be broken up nor joined by a second one
        // made from the hiss. The checks below rely on it when they read tonal[0].
        ASSERT_EQ(tonal.size(), 1u) << found;
        auto* first = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0));
        auto* last = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(notes->getCount() - 1));
        EXPECT_EQ(first->getNoteType(), c.firstType) << found;
        EXPECT_EQ(last->getNoteType(), c.lastType) << found;
        // Whatever the first note's type, it starts at 0, so the quiet split off at the front is
        // still covered by a note.
        EXPECT_DOUBLE_EQ(first->getStartInSourceWave(), 0.0);
        EXPECT_NEAR(last->getEndInSourceWave(), c.duration, 0.01);
        // The 30 ms also cover the row with 20 ms of quiet in front, where the tonal note starts
        // at 0 and so lies 0.02 s before the tone.
        EXPECT_NEAR(tonal[0]->getStartInSourceWave(), c.onset, 0.03) << found;
        // When nothing is split off at the end the tonal note runs to the end of the recording;
        // otherwise it must stop with the tone.
        EXPECT_NEAR(tonal[0]->getEndInSourceWave(), c.lastType == kTonal ? c.duration : c.offset, 0.05) << found;
        // MIDI note 57 is 5700 cents. A note that had taken in much hiss could drift from that.
        EXPECT_NEAR(tonal[0]->getPitch(), 5700.0, 10.0);
    }
}
