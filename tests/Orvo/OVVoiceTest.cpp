// Voices of the phrase instrument, held against a reference model: a key
// played at full velocity, full volume, centre pan and unit output gain is
// the reference; every other setting must give the reference times the
// gains the model says (velocity / 127, the mapping's volume, the pan law,
// 441-sample ramps, the release fade over min(frames, 64)), on the bus the
// mapping names, for any buffer length.
#include "Orvo/OVAuxVoice.h"
#include "Orvo/OVParameterMapping.h"
#include "Orvo/OVVoice.h"

#include "GNAudio/GNSimpleLimiter.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"

#include "tests/Orvo/support/InstrumentRig.h"

#include <string>

namespace {

// Reference and compared renderings come from this one key, so what differs between them is the
// setting under test and not the phrase or its pitch.
constexpr int32_t kKey = 57;

// The largest difference between the two stretches, relative to the
// reference's peak.
double relativeError(const std::vector<float>& heard, const std::vector<float>& expected, size_t from, size_t to)
{
    double worst = 0.0;
    // Not zero, so an expected stretch of pure silence can still be divided by: any sound heard
    // there then gives a huge error (0.001 against silence gives 1e6) instead of a division by
    // zero.
    double peak = 1e-9;
    // The comparison ends with the shorter vector. Samples missing from either side are not
    // counted as errors, and an empty stretch gives 0.
    for (size_t i = from; i < to && i < heard.size() && i < expected.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(heard[i] - expected[i])));
        peak = std::max(peak, static_cast<double>(std::fabs(expected[i])));
    }
    return worst / peak;
}

// Works on a copy, because the reference is scaled again for each following case.
std::vector<float> scaled(const std::vector<float>& samples, float gain)
{
    std::vector<float> out(samples);
    for (float& sample : out)
        sample *= gain;
    return out;
}

// The index of the first sample whose magnitude exceeds the threshold. When there is none the
// answer is the sample count, so a caller can tell silence by comparing with the length.
size_t firstSound(const std::vector<float>& samples, float threshold = 1e-3f)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return i;
    return samples.size();
}

class Voice : public InstrumentRig { };

// One setting of the mapping and the key press, with the gains it must give relative to the
// reference. A parameter of -1 means no routing; the expected gains are those before the soft
// clipper.
struct GainCase {
    const char* what;
    int32_t velocity;
    float volume;        // the mapping's
    float pan;           // the mapping's
    float parameter;     // parameter 0, routed to volume when >= 0
    float left;          // the expected gains
    float right;
};

TEST_F(Voice, VelocityVolumeAndPanScaleTheReferenceAsTheModelSays)
{
    OVKeyMapping* mapping = mapKey(kKey);
    start();
    // Taken before the loop changes the mapping, so it holds the gains as mapKey() left them.
    const Rendered reference = play(kKey, 127, 0.6);
    ASSERT_GT(reference.peak(0), 0.1f) << "the phrase sounds";
    // A reference already bent by the clipper would no longer be proportional to the gain, and
    // scaling it would predict the wrong samples.
    ASSERT_LT(reference.peak(0), 0.95f) << "the reference stays below the soft clipper's knee";
    // Pan lowers only the side it moves away from: 0.5 leaves the right at 1 and the left at 1 -
    // 0.5 = 0.5, and -0.75 leaves the right at 0.25. Volume, parameter and velocity multiply: 0.5
    // * 64 / 127 is about 0.252. The last case would reach 1.5 * 1.5 = 2.25 and is held at 2.
    const GainCase cases[] = {
        { "velocity 64", 64, 1.0f, 0.0f, -1.0f, 64.0f / 127.0f, 64.0f / 127.0f },
        { "velocity 32", 32, 1.0f, 0.0f, -1.0f, 32.0f / 127.0f, 32.0f / 127.0f },
        { "pan right halves the left", 127, 1.0f, 0.5f, -1.0f, 0.5f, 1.0f },
        { "pan left quarters the right away", 127, 1.0f, -0.75f, -1.0f, 1.0f, 0.25f },
        { "mapping volume and velocity multiply", 64, 0.5f, 0.0f, -1.0f, 0.5f * 64.0f / 127.0f, 0.5f * 64.0f / 127.0f },
        { "a volume parameter of 0.5 halves", 127, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f },
        { "the total gain is clamped to 2", 127, 1.5f, 0.0f, 1.5f, 2.0f, 2.0f },
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.what);
        mapping->setVolume(c.volume);
        mapping->setPan(c.pan);
        // The program's parameter mapping is shared by the cases, so its target is set on each
        // pass, back to none as well; a case then does not depend on the one before it.
        OVParameterMapping* parameter = program->getParameterMapping(0);
        parameter->setTarget(c.parameter >= 0.0f ? OVParameterMapping::TargetVolume : OVParameterMapping::TargetNone);
        parameter->setMinKey(0);
        parameter->setMaxKey(127);
        instrument->setParameterValue(std::max(c.parameter, 0.0f), 0);
        const Rendered heard = play(kKey, c.velocity, 0.6);
        const size_t frames = reference.frames();
        // The soft clipper bends what the doubled gain lifts above its knee.
        std::vector<float> left = scaled(reference.channels[0], c.left);
        std::vector<float> right = scaled(reference.channels[1], c.right);
        for (float& sample : left)
            sample = GNSimpleLimiterSoftClip(sample, OVInstrument::kSoftClipKnee);
        for (float& sample : right)
            sample = GNSimpleLimiterSoftClip(sample, OVInstrument::kSoftClipKnee);
        EXPECT_LT(relativeError(heard.channels[0], left, 0, frames), 1e-4);
        EXPECT_LT(relativeError(heard.channels[1], right, 0, frames), 1e-4);
    }
}

TEST_F(Voice, AVolumeChangeMovesTheGainOver441SamplesFromThePresentGain)
{
    OVKeyMapping* mapping = mapKey(kKey);
    start();
    const Rendered reference = play(kKey, 127, 0.6);
    // The change lands between buffers, while the phrase sounds.
    const int32_t before = buffersFor(0.35);
    // The index of the first sample rendered after the change. Rendering goes in whole buffers, so
    // it is a multiple of the buffer length.
    const size_t at = static_cast<size_t>(before * kFrames);
    struct Step {
        const char* what;
        float volume;
        int32_t afterBuffers;  // the next change, buffers after the first
        float next;
    };
    // The first case renders no buffers between its two changes and repeats the same volume, so it
    // is one plain ramp. The second turns round after one buffer, before the first ramp has ended.
    const Step steps[] = {
        { "down to 0.5", 0.5f, 0, 0.5f },
        { "down to 0.5, then back to 1 halfway", 0.5f, 1, 1.0f },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        mapping->setVolume(1.0f);
        Rendered heard;
        press(kKey, 127);
        render(before, &heard);
        mapping->setVolume(s.volume);
        render(s.afterBuffers, &heard);
        mapping->setVolume(s.next);
        render(buffersFor(0.6) - before - s.afterBuffers, &heard);
        release(kKey);
        // The release fade goes into a rendering of its own, so that the held part alone is
        // compared with the model, which knows no release.
        Rendered tail;
        render(1, &tail);

        // The model: linear steps of (target - gain) / 441 per sample.
        std::vector<float> expected = reference.channels[0];
        float gain = 1.0f;
        float target = s.volume;
        float step = (target - gain) / 441.0f;
        int32_t left = 441;
        const size_t second = at + static_cast<size_t>(s.afterBuffers * kFrames);
        // The gain is applied before it is stepped, so the first sample after the change still has
        // the old gain. From 1 to 0.5 the step is about -0.00113: sample 0 is scaled by 1, sample
        // 440 by about 0.5011 and sample 441 by exactly 0.5.
        for (size_t i = at; i < expected.size(); ++i) {
            // The new ramp starts from the gain reached so far, not from the old target, and again
            // takes the full 441 samples. A model starting from 0.5 would jump here.
            if (s.afterBuffers > 0 && i == second) {
                target = s.next;
                step = (target - gain) / 441.0f;
                left = 441;
            }
            expected[i] *= gain;
            // The last step lands on the target itself, so rounding gathered over 441 additions
            // does not stay in the gain.
            if (left > 0 && --left == 0)
                gain = target;
            else if (left > 0)
                gain += step;
        }
        EXPECT_LT(relativeError(heard.channels[0], expected, 0, expected.size()), 1e-4);
    }
}

TEST_F(Voice, AReleaseFadesOverAtMost64SamplesAndFreesTheVoice)
{
    mapKey(kKey);
    // 32 is shorter than the 64-sample limit, so there the fade fills the whole buffer; in the two
    // longer buffers it ends early and the rest must be silent.
    for (const int32_t frames : { 32, 256, 512 }) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        start(frames);
        const Rendered reference = play(kKey, 127, 0.6);
        Rendered heard;
        press(kKey, 127);
        const int32_t sounding = buffersFor(0.4);
        render(sounding, &heard);
        release(kKey);
        // The first of the two buffers holds the fade; the second is there for the silence check
        // below.
        render(2, &heard);
        const size_t at = static_cast<size_t>(sounding * frames);
        const int32_t fade = std::min(frames, 64);
        // Without sound at this place the fade would be compared with silence and any fade would
        // pass.
        ASSERT_GT(reference.peak(0, at, at + static_cast<size_t>(frames)), 0.1f) << "the release falls inside a note";
        for (int32_t i = 0; i < frames; ++i) {
            // The first sample keeps its full gain and the one after the fade is the first at 0.
            // Sample 16 is scaled by 1 - 16 / 32 = 0.5 in a 32-frame buffer and by 1 - 16 / 64 =
            // 0.75 in a longer one.
            const float factor = i < fade ? 1.0f - static_cast<float>(i) / static_cast<float>(fade) : 0.0f;
            ASSERT_NEAR(heard.channels[0][at + static_cast<size_t>(i)], reference.channels[0][at + static_cast<size_t>(i)] * factor, 1e-5)
                << "sample " << i << " of the release buffer";
        }
        EXPECT_EQ(heard.peak(0, at + static_cast<size_t>(frames)), 0.0f) << "silent after the release buffer";
        EXPECT_EQ(instrument->getVoiceForKey(kKey), nullptr);
    }
}

TEST_F(Voice, ANoteInsideTheBufferStartsAtItsOffset)
{
    mapKey(kKey);
    start();
    const Rendered reference = play(kKey, 127, 0.5);
    // The phrase need not sound from its first sample, so its own onset is measured and taken off
    // below; what remains is the delay the offset caused.
    const size_t onset = firstSound(reference.channels[0]);
    ASSERT_LT(onset, reference.frames());
    const struct {
        int32_t offset;
        int32_t heardAt;  // frames
    } cases[] = { { 100, 100 }, { kFrames - 1, kFrames - 1 }, { kFrames + 50, kFrames - 1 } };
    // The last case asks for an offset past the end of the buffer, which must be held at the
    // buffer's last frame and neither dropped nor carried 50 frames into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Rendered heard;
        press(kKey, 127, c.offset);
        render(buffersFor(0.5), &heard);
        release(kKey);
        render(1, &heard);
        // Unsigned: a sound heard before the reference's onset wraps to a huge shift, which fails
        // the comparison as it should.
        const size_t shift = firstSound(heard.channels[0]) - onset;
        EXPECT_NEAR(static_cast<double>(shift), c.heardAt, 2.0);
    }
}

// The bus is the zero-based index of the pair's left channel, so it needs the channel after it
// too: bus 14 takes channels 14 and 15 of 16, while bus 15 would need a channel 16.
struct BusCase {
    const char* what;
    GNAudioChannelFormat format;
    int32_t bus;
    int32_t left;  // the channel the phrase's left side is heard on
};

TEST_F(Voice, AMappingPlaysOnItsBusWhenTheOutputsHoldItElseOnTheFirstPair)
{
    OVKeyMapping* mapping = mapKey(kKey);
    const BusCase cases[] = {
        { "bus 14 of 16", 16 | GNAudioBusChannelFormatBit, 14, 14 },
        { "bus 14 on 2 outputs falls back", GNAudioStereo, 14, 0 },
        { "bus 15 of 16 lacks its right channel", 16 | GNAudioBusChannelFormatBit, 15, 0 },
        { "a negative bus becomes the first pair", 16 | GNAudioBusChannelFormatBit, -2, 0 },
    };
    for (const BusCase& c : cases) {
        SCOPED_TRACE(c.what);
        mapping->setOutputBus(c.bus);
        start(kFrames, c.format);
        const Rendered heard = play(kKey, 127, 0.6);
        // The other channels must be exactly zero, so a phrase that also leaks onto a second pair
        // fails, as does one that falls back when its bus exists.
        for (size_t channel = 0; channel < heard.channels.size(); ++channel) {
            const bool expected = static_cast<int32_t>(channel) == c.left || static_cast<int32_t>(channel) == c.left + 1;
            if (expected)
                EXPECT_GT(heard.peak(channel), 0.1f) << "channel " << channel;
            else
                EXPECT_EQ(heard.peak(channel), 0.0f) << "channel " << channel;
        }
    }
}

TEST_F(Voice, LoopsWrapWithACrossfadeInBuffersLongerThan8192Frames)
{
    OVKeyMapping* mapping = mapKey(kKey);
    SVArrangement* phrase = mapping->getArrangement();
    phrase->_setArrLoopMode(true);
    mapping->prepareForPlayback();
    mapping->setLoopStart(2.0);
    mapping->setLoopEnd(2.6);
    // One length on each side of 8192 frames.
    for (const int32_t frames : { 256, 16384 }) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        start(frames);
        Rendered heard;
        press(kKey, 127);
        // 1.5 s of a 0.6 s loop: it wraps twice.
        render(static_cast<int32_t>(std::ceil(1.5 * kRate / frames)), &heard);
        release(kKey);
        render(1, &heard);
        const double loopStartsSoundingAt = kLeadIn;
        // After each wrap the phrase's first note sounds again.
        for (const double wrap : { 0.6, 1.2 }) {
            // Wraps fall every 2.6 - 2.0 = 0.6 s of playing. The window opens 0.05 s after the
            // first note is due, past its attack and the wrap itself.
            const auto from = static_cast<size_t>((wrap + loopStartsSoundingAt + 0.05) * kRate);
            EXPECT_GT(heard.peak(0, from, from + 4800), 0.05f) << "sound again after the wrap at " << wrap << " s";
        }
        // Looks at the whole left channel, since a bad crossfade value could fall outside the two
        // windows measured above.
        for (float sample : heard.channels[0])
            ASSERT_TRUE(std::isfinite(sample));
    }
}

TEST_F(Voice, ARecordingMappingHandsItsFramesToTheSoundFilesWriteBuffers)
{
    OVKeyMapping* mapping = mapKey(kKey);
    start();
    const std::filesystem::path path = folder / "taken.wav";
    GNRef<GNSoundFile> file = GNSoundFile::createForWritingAtPath(posixFilePath(path), GNSoundFileFormatWAVE,
        GNAudioStereo, kRate, GNAudioSampleFormatFloat32);
    ASSERT_TRUE(file);
    // Not a multiple of the buffer length, so the recording has to stop 17 frames into a buffer.
    const int32_t wanted = 10 * kFrames + 17;
    mapping->recordToFile(file, wanted);
    ASSERT_TRUE(file->hasWriteBuffers());
    const Rendered heard = play(kKey, 127, 0.5);
    // The count of frames still wanted has run down to 0 while the key was held, so the recording
    // ended by itself.
    EXPECT_EQ(mapping->getFramesToRecord(), 0);
    // The mapping lets go of the file before it is closed, and the file is closed before it is
    // opened again for reading.
    mapping->recordToFile(nullptr, 0);
    file->close();
    GNRef<GNSoundFile> read = GNSoundFile::createForReadingAtPath(posixFilePath(path));
    ASSERT_TRUE(read);
    // Exact: taking whole buffers would give 10 or 11 times the buffer length instead.
    EXPECT_EQ(read->getSampleCount(), wanted);
}

} // namespace

namespace {

// The preview gain pop-up, "-12 db" to "+6 db", sets the process-wide
// audition gain the browser's preview is scaled by; "0 db" is unity
// exactly, and an index outside the pop-up leaves the gain alone.
TEST(AuditionGain, ThePopUpsIndexSetsThePreviewGainAndOthersLeaveIt)
{
    // The gain belongs to the whole process, so it is put back at the end for tests that run
    // later.
    const float kept = OVVoice::getAuditionGain();
    // The order matters: the two refused indices come last and expect the 6 dB that index 5 has
    // just set.
    const struct {
        int32_t index;
        bool taken;
        double decibels;  // of the gain afterwards
    } cases[] = {
        { 3, true, 0.0 },
        { 0, true, -12.0 },
        { 1, true, -6.0 },
        { 2, true, -3.0 },
        { 4, true, 3.0 },
        { 5, true, 6.0 },
        { 6, false, 6.0 },
        { -1, false, 6.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(OVVoice::setAuditionGainFromPopUpIndex(c.index), c.taken);
        // Tenths of a power of ten: 20 log10 of them is 6, 3 and 3 dB
        // steps to within a twentieth of a decibel.
        EXPECT_NEAR(20.0 * std::log10(OVVoice::getAuditionGain()), c.decibels, 0.05);
    }
    ASSERT_TRUE(OVVoice::setAuditionGainFromPopUpIndex(3));
    // Compared without a tolerance, since unity must leave the preview's samples unchanged.
    EXPECT_EQ(OVVoice::getAuditionGain(), 1.0f);
    ASSERT_TRUE(OVVoice::setAuditionGainFromPopUpIndex(0));
    // -12 dB is 10 to the power -12 / 20 = -0.6, about 0.2512.
    EXPECT_FLOAT_EQ(OVVoice::getAuditionGain(), static_cast<float>(std::pow(10.0, -0.6)));
    OVVoice::setAuditionGain(kept);
}

} // namespace
