/*
 * Filters one or two channels with a second-order section whose coefficients follow three atomic
 * parameters. The setters meet in storeParameter, which keeps each value in its own unit (dB, Hz,
 * plain Q) and raises a stale flag. At the start of a buffer, process takes the flag down and
 * recomputes through coefficientsNow and the virtual computeCoefficients; prepareToRun does the
 * same before the first buffer and clears the filter history. The magnitude response is worked out
 * from the present parameters, not from the set the audio thread holds, so it can run ahead of the
 * sound.
 */
#include "GNAudio/GNParametricEqualizer.h"

#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

GN_DEFINE_CLASS(GNParametricEqualizer, GNAudioProcessor)
{
    // The undo registration in editParameterAtIndex uses the same string as the declaration here,
    // so the two must change together.
    declaration.method("setQ", &GNParametricEqualizer::setQ)
        .method("setFreq", &GNParametricEqualizer::setFreq)
        .method("setDbGain", &GNParametricEqualizer::setDbGain)
        .method("editParameterAtIndex", &GNParametricEqualizer::editParameterAtIndex);
}

namespace {

constexpr double kTwoPi = 6.283185307179586;
// 1 / 659.255126953125: Hz to the factor whose log2 is the octaves.
constexpr double kInverseReference = 0.0015168634708970785;
// The smallest normal float: the response's floor.
constexpr double kSmallestNormal = 1.1754943508222875e-38;

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Zero and denormal results (exponent bits all zero) become 0.
inline float flushDenormal(double value) noexcept
{
    const float result = static_cast<float>(value);
    // Once the input falls silent the feedback decays towards zero, and arithmetic on denormals is
    // slow on many processors. A result of 1e-40 becomes 0; a NaN fails the comparison and passes
    // through.
    return std::fabs(result) < std::numeric_limits<float>::min() ? 0.0f : result;
}

} // namespace

GNParametricEqualizer::GNParametricEqualizer() = default;
GNParametricEqualizer::~GNParametricEqualizer() = default;

void GNParametricEqualizer::initObject()
{
    GNAudioProcessor::initObject();
    clearState();
}

GNString* GNParametricEqualizer::getName()
{
    return staticString("Parametric Equalizer");
}

// --- Parameters ---------------------------------------------------------------------

int32_t GNParametricEqualizer::getParameterCount()
{
    return 3;
}

void GNParametricEqualizer::storeParameter(int32_t index, float member)
{
    switch (index) {
    case 0: _gain.store(member, std::memory_order_relaxed); break;
    case 1: _frequency.store(member, std::memory_order_relaxed); break;
    case 2: _q.store(member, std::memory_order_relaxed); break;
    // An unknown index leaves without telling observers or marking anything stale.
    default: return;
    }
    // Observers are told on the calling thread, which may be the audio thread.
    notifyParameterObservers(index);
    // Has to follow the store of the value: the flag's release pairs with the acquire in process,
    // so a thread that sees the flag also sees the value, although that was stored relaxed.
    updateCoefficients();
}

void GNParametricEqualizer::setParameterValue(float value, int32_t index)
{
    switch (index) {
    case 0: storeParameter(0, value); break;
    // Turns octaves into Hz: 1 gives 2 * 659.255 = 1318.51 Hz, and -1 gives 329.63 Hz. Q below
    // works the same way without a reference, so -1 stores a Q of 0.5.
    case 1: storeParameter(1, static_cast<float>(std::exp2(static_cast<double>(value)) * kReferenceFrequency)); break;
    case 2: storeParameter(2, static_cast<float>(std::exp2(static_cast<double>(value)))); break;
    default: break;
    }
}

float GNParametricEqualizer::getParameterValue(int32_t index)
{
    // The inverse of setParameterValue: a stored Q of 0.5 reads back as -1.
    switch (index) {
    case 0: return getDbGain();
    case 1: return getFrequencyParameterValue();
    case 2: return getQParameterValue();
    default: return 0.0f;
    }
}

GNString* GNParametricEqualizer::getParameterName(int32_t index)
{
    switch (index) {
    case 0: return staticString("Gain");
    case 1: return staticString("Frequency");
    case 2: return staticString("Q");
    default: return GNAudioProcessor::getParameterName(index);
    }
}

GNString* GNParametricEqualizer::getParameterUnit(int32_t index)
{
    switch (index) {
    case 0: return staticString("dB");
    case 1: return staticString("Hz");
    default: return GNString::getEmptyString();
    }
}

GNString* GNParametricEqualizer::getParameterValueString(int32_t index, float value)
{
    if (index < 0 || index > 2)
        return GNString::getEmptyString();
    return GNString::createWithFormat("%f", static_cast<double>(value));
}

// --- Direct operations -------------------------------------------------------------

void GNParametricEqualizer::setDbGainValue(float decibels)
{
    setParameterValue(decibels, 0);
}

void GNParametricEqualizer::setFrequencyParameterValue(float octaves)
{
    setParameterValue(octaves, 1);
}

void GNParametricEqualizer::setQParameterValue(float value)
{
    setParameterValue(value, 2);
}

float GNParametricEqualizer::getFrequencyParameterValue() const
{
    return frequencyToParameterValue(getFrequency());
}

float GNParametricEqualizer::getQParameterValue() const
{
    return static_cast<float>(std::log2(static_cast<double>(getQ())));
}

float GNParametricEqualizer::frequencyToParameterValue(float hertz)
{
    // Multiplying by the reciprocal divides by the reference, so 1318.51 Hz gives log2(2) = 1. 0
    // Hz gives minus infinity and a negative frequency NaN.
    return static_cast<float>(std::log2(static_cast<double>(hertz) * kInverseReference));
}

void GNParametricEqualizer::setDbGain(float decibels)
{
    storeParameter(0, decibels);
}

void GNParametricEqualizer::setFreq(float hertz)
{
    storeParameter(1, hertz);
}

void GNParametricEqualizer::setQ(float q)
{
    storeParameter(2, q);
}

void GNParametricEqualizer::editParameterAtIndex(float value, int32_t index)
{
    // Read before the change is queued, so that undo gets the value from before the edit. Both
    // values are in parameter units (dB, octaves, log2 of Q), not in the member's own unit.
    registerUndoOnce("editParameterAtIndex", "vfi", getParameterValue(index), index);
    addEvent(GNAudioProcessorEvent::eventWithParameter(index, value, 0));
}

// --- Coefficients --------------------------------------------------------------------

void GNParametricEqualizer::updateCoefficients()
{
    _coefficientsStale.store(true, std::memory_order_release);
}

GNBiquadCoefficients GNParametricEqualizer::computeCoefficients(double, double, double, double) const
{
    // The defaults, b0 = 1 and the rest 0, make each output sample equal its input.
    return {};
}

// Reads the gain once and hands it out with the coefficients made from it. Read separately, it
// could pair the bypass test in process with another setting's coefficients.
GNBiquadCoefficients GNParametricEqualizer::coefficientsNow(float* gain)
{
    *gain = getDbGain();
    const double sampleRate = getSampleRate();
    // Written as a negation so that a NaN rate also ends here, with the identity.
    if (!(sampleRate > 0.0))
        return {};
    // Inside the formulas' domain: above 0 Hz and below half the rate, a
    // positive Q. Outside it they give an unstable or NaN filter, whose
    // state would stay NaN for good.
    const double frequency = std::clamp(static_cast<double>(getFrequency()), 1e-3, sampleRate * 0.4999);
    // At 44100 Hz the limit above is 0.4999 * 44100 = 22045.59 Hz. A Q of 0 becomes 0.001, which
    // keeps a formula that divides by Q finite.
    const double q = std::max(static_cast<double>(getQ()), 1e-3);
    return computeCoefficients(static_cast<double>(*gain), frequency, q, sampleRate);
}

GNBiquadCoefficients GNParametricEqualizer::getCoefficients()
{
    float gain = 0.0f;
    return coefficientsNow(&gain);
}

// Evaluates the transfer function on the unit circle, with c + i*s standing for a delay of one
// sample, and returns the squared magnitude of numerator over denominator in dB.
float GNParametricEqualizer::getMagnitudeResponse(float hertz)
{
    const GNBiquadCoefficients k = getCoefficients();
    // Without a positive rate the coefficients are the identity, so the fallback only keeps the
    // division defined and the result is 0 dB.
    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const double w = -kTwoPi * static_cast<double>(hertz) / sampleRate;
    const double c = static_cast<float>(std::cos(w));
    const double s = static_cast<float>(std::sin(w));
    // The double-angle formulas give the two-sample delay as h + i*twoCs. At 0 Hz c and h are 1
    // and s is 0, so the numerator reduces to b0 + b1 + b2.
    const double h = c * c - s * s;
    const double twoCs = 2.0 * c * s;
    const double numeratorRe = c * k.b1 + k.b0 + k.b2 * h;
    const double numeratorIm = k.b2 * twoCs + s * k.b1;
    const double denominatorRe = c * k.a1 + 1.0 + h * k.a2;
    const double denominatorIm = twoCs * k.a2 + s * k.a1;
    // The floors keep log10 away from 0 where the filter cancels a frequency completely, and the
    // division away from 0 as well. These are squared magnitudes, hence 10 and not 20 times the
    // logarithm.
    const double numerator = std::max(numeratorRe * numeratorRe + numeratorIm * numeratorIm, kSmallestNormal);
    const double denominator = std::max(denominatorRe * denominatorRe + denominatorIm * denominatorIm, kSmallestNormal);
    return static_cast<float>(10.0 * std::log10(numerator / denominator));
}

// --- Processing ----------------------------------------------------------------------

bool GNParametricEqualizer::supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output)
{
    return (input == GNAudioMono && output == GNAudioMono) || (input == GNAudioStereo && output == GNAudioStereo);
}

bool GNParametricEqualizer::canProcessInPlace()
{
    // Possible because process reads each input sample before it writes the output at the same
    // index and keeps its history in _state.
    return true;
}

void GNParametricEqualizer::clearState() noexcept
{
    _state[0] = {};
    _state[1] = {};
}

void GNParametricEqualizer::prepareToRun()
{
    GNAudioProcessor::prepareToRun();
    // Lowered before the parameters are read: a change arriving in between raises the flag again
    // and the first buffer picks it up. The other order could lose that change.
    _coefficientsStale.store(false, std::memory_order_relaxed);
    _active = coefficientsNow(&_activeGain);
    clearState();
}

void GNParametricEqualizer::releaseBuffers()
{
    clearState();
    GNAudioProcessor::releaseBuffers();
}

void GNParametricEqualizer::reset()
{
    clearState();
}

void GNParametricEqualizer::process(float** inputs, float** outputs, int32_t frameCount)
{
    // Between buffers only: the whole buffer sees one set.
    if (_coefficientsStale.load(std::memory_order_acquire) && _coefficientsStale.exchange(false, std::memory_order_acq_rel))
        _active = coefficientsNow(&_activeGain);
    // _state has room for two channels.
    const int32_t channels = std::min(GNAudioGetChannelCount(getOutputChannelFormat()), 2);
    if (_activeGain == 0.0f) {
        // Equal pointers mean in-place processing: the samples are already there, and memcpy must
        // not be given overlapping memory.
        for (int32_t c = 0; c < channels; ++c)
            if (inputs[c] != outputs[c])
                std::memcpy(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(frameCount));
        return;
    }
    const double b0 = _active.b0;
    const double b1 = _active.b1;
    const double b2 = _active.b2;
    const double a1 = _active.a1;
    const double a2 = _active.a2;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        // Worked on as a local copy and written back after the loop, so the next buffer continues
        // from this one's last samples.
        Section state = _state[c];
        for (int32_t i = 0; i < frameCount; ++i) {
            const float x = in[i];
            // The output is flushed before it enters the history, so the feedback terms do not
            // carry denormals forward.
            const float y = flushDenormal(b0 * x + b1 * state.x1 + b2 * state.x2 - a1 * state.y1 - a2 * state.y2);
            // The older place takes its value before the newer one is overwritten; reversed, both
            // would hold the same sample.
            state.x2 = state.x1;
            state.x1 = x;
            state.y2 = state.y1;
            state.y1 = y;
            out[i] = y;
        }
        _state[c] = state;
    }
}
