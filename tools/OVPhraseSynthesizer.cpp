/*
 * Turns a phrase's notes into samples, one float buffer per channel. render() calls
 * renderChannel() for each channel, which sums harmonic partials for the pitched notes and then
 * adds the percussive hits on top. The pitch at any moment comes from getPitchCentsAtTime() and
 * the loudness from toneEnvelope(), both computed from the same note list, which must be in onset
 * order. Randomness comes only from the phrase's seed, so a phrase renders the same way each time.
 */
#include "tools/OVPhraseSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The frequency of MIDI note 0, from which cents are counted: 6900 cents is 5.75 octaves higher,
// or 440 Hz.
constexpr double kMidiZeroHertz = 8.1757989156437073;
constexpr double kAttack = 0.005;
constexpr double kRelease = 0.015;
constexpr int32_t kMostHarmonics = 8;
constexpr int32_t kMostFormantHarmonics = 40;

double hertzOfCents(double cents)
{
    return kMidiZeroHertz * std::exp2(cents / 1200.0);
}

// A small generator with a fixed sequence for a seed (xorshift32).
class Noise {
public:
    explicit Noise(uint32_t seed)
        : _state(seed ? seed : 0x9E3779B9u)
    {
    }
    // Uniform in [-1, 1).
    double next()
    {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return static_cast<double>(_state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t _state;
};

// Compares with a tolerance because the end of one note and the start of the next are computed by
// different sums, such as i * step + length and (i + 1) * step, and may differ in the last bits.
bool touches(double end, double start)
{
    return std::fabs(end - start) < 1e-9;
}

// The tone notes' envelope at `t`: the velocity gain with short ramps,
// none between notes that touch.
double toneEnvelope(const OVPhrase& phrase, double t)
{
    double level = 0.0;
    const auto& notes = phrase.notes;
    for (size_t i = 0; i < notes.size(); ++i) {
        const OVPhraseNote& note = notes[i];
        // A note stays in play for 15 ms past its offset, so that its release can sound.
        if (!note.isPitched() || t < note.onset || t >= note.offset + kRelease)
            continue;
        const bool legatoIn = i > 0 && notes[i - 1].isPitched() && touches(notes[i - 1].offset, note.onset);
        const bool legatoOut = i + 1 < notes.size() && notes[i + 1].isPitched() && touches(note.offset, notes[i + 1].onset);
        double ramp = 1.0;
        if (!legatoIn)
            ramp = std::min(ramp, (t - note.onset) / kAttack);
        if (t >= note.offset) {
            // The next note has already taken over at full level, so a release here would have
            // nothing to add.
            if (legatoOut)
                continue;
            ramp = std::min(ramp, 1.0 - (t - note.offset) / kRelease);
        }
        // Overlapping notes give the louder level, not the sum, so the result stays within
        // velocity / 127. Halfway through the 5 ms attack, a note of velocity 100 has 0.5 * 100 /
        // 127, about 0.39.
        level = std::max(level, std::clamp(ramp, 0.0, 1.0) * note.velocity / 127.0);
    }
    return level;
}

// A hit of a percussive note, added from its onset.
void addHit(std::vector<float>& out, const OVPhraseNote& note, double rate, Noise& noise)
{
    const double gain = note.velocity / 127.0;
    const int64_t first = static_cast<int64_t>(std::llround(note.onset * rate));
    const int64_t length = static_cast<int64_t>(std::llround(std::max(0.0, note.offset - note.onset) * rate));
    double phase = 0.0;
    double previous = 0.0;
    // Stops at the end of the buffer, so a hit that runs past the phrase's duration is cut off.
    for (int64_t n = 0; n < length && first + n < static_cast<int64_t>(out.size()); ++n) {
        const double t = n / rate;
        double value = 0.0;
        switch (note.sound) {
        case OVPhraseNote::Sound::Click: {
            const double width = 0.002;
            // Only the first 2 ms sound, however long the note is: four cycles of 2000 Hz under a
            // half-sine window that begins and ends at zero.
            if (t < width)
                value = 0.8 * std::sin(std::numbers::pi * t / width) * std::sin(2.0 * std::numbers::pi * 2000.0 * t);
            break;
        }
        case OVPhraseNote::Sound::Kick: {
            const double hertz = 45.0 + 75.0 * std::exp(-t / 0.03);
            // The phase is accumulated because the frequency falls all the time, from 120 Hz at
            // the onset towards 45 Hz; after 30 ms it is about 72.6 Hz. The 1 ms ramp in the next
            // line avoids a step at the start.
            phase += 2.0 * std::numbers::pi * hertz / rate;
            value = 0.8 * std::exp(-t / 0.15) * std::sin(phase) * std::min(1.0, t / 0.001);
            break;
        }
        case OVPhraseNote::Sound::Snare: {
            phase += 2.0 * std::numbers::pi * 185.0 / rate;
            value = std::exp(-t / 0.12) * (0.35 * noise.next() + 0.3 * std::sin(phase)) * std::min(1.0, t / 0.001);
            break;
        }
        case OVPhraseNote::Sound::Noise: {
            const double white = noise.next();
            // The difference between neighbouring samples weakens the low frequencies, which makes
            // the burst brighter than plain white noise.
            value = 0.3 * std::exp(-t / 0.04) * (white - previous) * std::min(1.0, t / 0.001);
            previous = white;
            break;
        }
        case OVPhraseNote::Sound::Tone:
            break;
        }
        out[static_cast<size_t>(first + n)] += static_cast<float>(gain * value);
    }
}

std::vector<float> renderChannel(const OVPhrase& phrase, int32_t channel)
{
    const double rate = phrase.sampleRate;
    std::vector<float> out(static_cast<size_t>(phrase.getFrameCount()), 0.0f);
    // The channel number goes into the seed, so the noise in the hits differs between channels.
    // The partials' phases below use the phrase's seed alone and start alike in every channel.
    Noise noise(phrase.seed * 2654435761u + static_cast<uint32_t>(channel));

    if (phrase.isPitched()) {
        double highest = 0.0;
        // Finds an upper bound of the pitch, with vibrato and detune included, because the number
        // of partials is fixed for the whole phrase.
        for (const OVPhraseNote& note : phrase.notes)
            if (note.isPitched())
                highest = std::max(highest, hertzOfCents(note.getPitchCents() + phrase.vibratoDepth
                    + std::fabs(phrase.channelDetune)));
        const bool formants = phrase.voice == OVPhrase::Voice::Formants;
        const int32_t most = formants ? kMostFormantHarmonics : kMostHarmonics;
        // Keeps the top partial at or below 0.45 of the sample rate, under the half at which it
        // would alias. For 440 Hz at 32 kHz, 14400 / 440 allows 32 partials, and the limit of 8
        // then applies.
        const int32_t harmonics = highest > 0.0
            ? std::clamp(static_cast<int32_t>(0.45 * rate / highest), 1, most)
            : 1;
        // Starting phases and weights of the partials.
        std::vector<double> phases(static_cast<size_t>(harmonics));
        std::vector<double> weights(static_cast<size_t>(harmonics));
        Noise start(phrase.seed);
        double sum = 0.0;
        for (int32_t k = 1; k <= harmonics; ++k) {
            phases[static_cast<size_t>(k - 1)] = std::numbers::pi * (start.next() + 1.0);
            double weight = 1.0 / k;
            if (formants) {
                // A pulse train's flat partials through three resonances.
                const double hertz = k * hertzOfCents(phrase.notes.front().getPitchCents());
                weight = 0.0;
                for (double centre : phrase.formants) {
                    // Higher resonances are wider: 95 Hz at a centre of 700 Hz. A partial at 720
                    // Hz is about 0.21 widths away and gets a weight near 0.96 from that
                    // resonance.
                    const double width = 60.0 + 0.05 * centre;
                    const double x = (hertz - centre) / width;
                    weight += 1.0 / (1.0 + x * x);
                }
            }
            weights[static_cast<size_t>(k - 1)] = weight;
            sum += weight;
        }
        // Dividing by the sum of the weights keeps the tone within 0.6 times the envelope, even if
        // all partials peak at once.
        const double scale = 0.6 / sum;
        double cycle = 0.0;  // the fundamental's phase in cycles
        for (size_t n = 0; n < out.size(); ++n) {
            const double t = n / rate;
            const double level = toneEnvelope(phrase, t);
            const double hertz = hertzOfCents(phrase.getPitchCentsAtTime(t, channel));
            if (level > 0.0) {
                double value = 0.0;
                for (int32_t k = 1; k <= harmonics; ++k)
                    value += weights[static_cast<size_t>(k - 1)]
                        * std::sin(2.0 * std::numbers::pi * k * cycle + phases[static_cast<size_t>(k - 1)]);
                out[n] = static_cast<float>(scale * level * value);
            }
            // The phase advances in silence too and carries over pitch changes, so a glide or a
            // legato step causes no jump in the waveform. Dropping whole cycles changes nothing,
            // as every partial is a whole multiple, and it keeps the number small and precise.
            cycle += hertz / rate;
            cycle -= std::floor(cycle);
        }
    }
    for (const OVPhraseNote& note : phrase.notes)
        if (!note.isPitched())
            addHit(out, note, rate, noise);
    return out;
}

} // namespace

bool OVPhrase::isPitched() const
{
    return std::any_of(notes.begin(), notes.end(), [](const OVPhraseNote& note) { return note.isPitched(); });
}

int64_t OVPhrase::getFrameCount() const
{
    // Rounded, so that a product landing just below a whole number does not lose a frame.
    return static_cast<int64_t>(std::llround(duration * sampleRate));
}

int32_t OVPhrase::getNoteIndexAtTime(double seconds) const
{
    // The offset is exclusive, so where two notes touch, the moment belongs to the later one.
    // Where notes overlap, the earlier in the list wins.
    for (size_t i = 0; i < notes.size(); ++i)
        if (seconds >= notes[i].onset && seconds < notes[i].offset)
            return static_cast<int32_t>(i);
    return -1;
}

double OVPhrase::getPitchCentsAtTime(double seconds, int32_t channel) const
{
    if (notes.empty())
        return 6900.0;
    int32_t index = getNoteIndexAtTime(seconds);
    if (index < 0) {
        // The note before (sounding out its release), else the first.
        index = 0;
        // The last note begun by then wins, which needs the list in onset order. In the scale,
        // 0.47 s falls in the gap after the first note and still gives its pitch, so the release
        // does not change note.
        for (size_t i = 0; i < notes.size(); ++i)
            if (notes[i].onset <= seconds)
                index = static_cast<int32_t>(i);
    }
    const OVPhraseNote& note = notes[static_cast<size_t>(index)];
    double cents = note.getPitchCents();
    const double into = seconds - note.onset;
    // Linear in cents from the previous note in the list. In the C4 to G4 glide, 0.15 s into the
    // second note gives 6000 + 700 * 0.15 / 0.3 = 6350. The first note has nothing to glide from.
    if (note.glideSeconds > 0.0 && index > 0 && into >= 0.0 && into < note.glideSeconds) {
        const double from = notes[static_cast<size_t>(index - 1)].getPitchCents();
        cents = from + (cents - from) * into / note.glideSeconds;
    }
    // Counted from the note's onset, so each note starts its vibrato at its own centre pitch.
    if (vibratoDepth > 0.0 && into >= 0.0)
        cents += vibratoDepth * std::sin(2.0 * std::numbers::pi * vibratoRate * into);
    // A negative channel gives the pitch without detune, the centre between the two channels.
    if (channels == 2 && channel >= 0)
        cents += channel == 0 ? -0.5 * channelDetune : 0.5 * channelDetune;
    return cents;
}

std::vector<std::vector<float>> OVPhraseSynthesizer::render(const OVPhrase& phrase)
{
    std::vector<std::vector<float>> channels;
    for (int32_t c = 0; c < phrase.channels; ++c)
        channels.push_back(renderChannel(phrase, c));
    return channels;
}
