/*
 * Renders a segment at changed timing and pitch with a phase vocoder: source frames are added a
 * quarter frame apart into a synthesis buffer, which the output reads at a fractional step. While
 * the source advances by exact hops the frames are added untransformed; an uneven advance or a
 * nearing onset turns on phase propagation through the FFT, until a restart of kind 3 or a new
 * start. FFTVoice lives for one call, and SVFFTRenderState carries what the next needs. prepare()
 * must succeed before render(), which calls start() for a stopped segment, controlBlock() every
 * 100 frames and hop() per quarter frame read.
 */
#include "Common/Model/SVFFTRenderMode.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVFFTRenderState.h"
#include "Common/Model/SVNoteEventTable.h"
#include "Common/Model/SVRenderKernels.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"
#include "GNFoundation/GNFastFourierTransformer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

constexpr int32_t kBlockFrames = 100;
constexpr int32_t kCrossFadeFrames = 100;
// Marks per note: entry 0 holds the onset kind, entry k from 1 up flags bin k. Bins below a
// quarter of the size are looked up, so 1024 entries cover the largest size, 4096.
constexpr int32_t kMarksBlockSize = 1024;
constexpr uint8_t kHardRestart = 3;
constexpr int32_t kDefaultSize = 2048;
constexpr double kNever = std::numeric_limits<double>::infinity();

// The transform size of a segment: a power of two from 16 to 4096, else the
// size wave segments set.
int32_t transformSize(int32_t asked) noexcept
{
    if (asked < SVSonavireProcessor::kSmallestFFTSize || asked > SVSonavireProcessor::kLargestFFTSize
        || (asked & (asked - 1)) != 0)
        return kDefaultSize;
    return asked;
}

// z = z * w, complex pairs.
inline void multiplyInPlace(float* z, const float* w) noexcept
{
    const float re = z[0] * w[0] - z[1] * w[1];
    const float im = z[0] * w[1] + z[1] * w[0];
    z[0] = re;
    z[1] = im;
}

// One call of the mode: what it reads of the segment and the engine, the
// values derived from them, and the steps of the algorithm.
class FFTVoice {
public:
    FFTVoice(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment, SVFFTRenderState& state,
        SVFFTWorkBuffers& work) noexcept
        : _engine(engine)
        , _pass(pass)
        , _segment(segment)
        , _state(state)
        , _work(work)
    {
    }

    // False when the segment lacks what the mode reads.
    bool prepare() noexcept;
    void render() noexcept;

private:
    // --- Reading the segment ---------------------------------------------------------
    int32_t noteCount() const noexcept { return _notes.count(); }
    // Where note i starts, song seconds.
    double noteStart(int32_t i) const noexcept { return _notes.startTime(i); }
    float noteFrequency(int32_t i) const noexcept
    {
        return i >= 0 && i < noteCount() ? static_cast<float>(_notes.hertz(i)) : 0.0f;
    }
    // Note i's onset: its own time anchor in the source (samples, absolute
    // in the file).
    int64_t noteOnset(int32_t i) const noexcept
    {
        return static_cast<int64_t>(_sourceRate * _notes.sourceAnchor(i)) + _firstSample;
    }
    // The marks of the note the mode keeps them for; null for none.
    const uint8_t* marks() const noexcept
    {
        if (!_marks || _state.marksNote < 0 || _state.marksNote >= noteCount())
            return nullptr;
        return _marks + static_cast<size_t>(kMarksBlockSize) * static_cast<size_t>(_state.marksNote);
    }
    uint8_t onsetKind() const noexcept
    {
        const uint8_t* m = marks();
        return m ? m[0] : 0;
    }
    // The marks move to the block of the note after the current one (the
    // last note's when there is none), and the onset look-ahead aims at
    // that following note's onset, armed by its marks. The last note has
    // no onset ahead to guard: the look-ahead stays disarmed.
    void marksFollowCurrentNote() noexcept
    {
        // With 5 notes and note 3 current, the marks and the look-ahead move to note 4. With note
        // 4 current, the marks stay on 4 and the look-ahead is off. marksNote is set first because
        // onsetKind() reads through it.
        const int32_t count = noteCount();
        const int32_t following = _state.noteIndex + 1;
        _state.marksNote = count > 0 ? std::min(following, count - 1) : -1;
        _state.onsetPosition = following < count ? noteOnset(following) : 0;
        _state.lookAheadArmed = following < count && onsetKind() != 0;
    }
    // Source samples (absolute) at segment time s, along the time table.
    double sourceAt(double s) const noexcept
    {
        return _sampleCount * SVRenderKernels::curveAt(_timeTable, _frames, s * _frameRate) + _firstSample;
    }
    // The edited pitch over the source's at segment time s: the frequency
    // curve times the source's period; 1 where either is missing.
    double editedRatioAt(double s) const noexcept
    {
        if (!_frequencies || !_periods)
            return 1.0;
        // A source period of 100 samples at 44100 Hz is 441 Hz; an edited frequency of 882 Hz
        // gives 882 * 100 / 44100 = 2. A zero product, as from a stretch without a period, falls
        // back to 1, so it plays at the source's pitch.
        const double x = _frames * SVRenderKernels::curveAt(_timeTable, _frames, s * _frameRate);
        const double ratio = SVRenderKernels::curveAt(_frequencies, _frames, x)
            * SVRenderKernels::curveAt(_periods, _frames, x) / _sourceRate;
        return ratio > 0.0 ? ratio : 1.0;
    }
    double segmentTimeAt(double t) const noexcept { return (t - _start) * _timeScale; }
    // Records the source's period as the output renders it (output
    // samples) and its voicing at segment time s: at the start of a
    // stretch, or at a control block. Nothing while the engine captures
    // nothing.
    void capture(double s, bool starting) noexcept
    {
        if (!_engine.isCapturing())
            return;
        float period = 0.0f;
        float voicing = 0.0f;
        float sign = 1.0f;
        const double x = std::clamp(_frames * SVRenderKernels::curveAt(_timeTable, _frames, s * _frameRate), 0.0,
            static_cast<double>(_frames - 1));
        const auto i = static_cast<int32_t>(x);
        // A period of 100 samples at 44100 Hz is 108.8 samples at 48000 Hz; reading at twice the
        // natural step halves it to 54.4.
        if (_periods && _state.readStep > 0.0)
            period = static_cast<float>(
                _periods[i] * _pass.sampleRate / _sourceRate * _naturalStep / _state.readStep);
        if (_voicing) {
            const float pair[] = { _voicing[i], _voicing[std::min(i + 1, _frames - 1)] };
            voicing = SVRenderKernels::interpolateMagnitudes(pair, static_cast<float>(x - i), &sign);
        }
        if (starting)
            _engine.captureSegmentStart(_pass, _segment, period, voicing);
        else
            _engine.captureControlBlock(_pass, period, voicing, sign);
    }
    // The read step for a pitch factor: s0 times the edited ratio times
    // the factor, the ratio kept within 1/16 .. 16.
    double readStepFor(double s, float pitch) const noexcept
    {
        // The lower bound keeps the step above zero, which matters because propagate() divides by
        // it; the upper bound limits how many hops one output frame can need.
        return _naturalStep * std::clamp(editedRatioAt(s) * pitch, 1.0 / 16.0, 16.0);
    }

    // --- Frames ---------------------------------------------------------------------
    // The frame starting at source sample `first` into the work frames,
    // windowed when asked. False (and the segment stopped) when the cache
    // cannot give it.
    bool fetch(int64_t first, const float* window) noexcept;
    // Fetches the frame with the analysis window and transforms it: unit
    // phasors into `phasors`, magnitudes into `magnitudes` when given.
    bool analyse(int64_t first, float* const* phasors, float* const* magnitudes) noexcept;
    // The first frame, or a hard restart's: the source frame at `first`
    // times the overlap-gain table into the synthesis views.
    bool writeSourceFrame(int64_t first) noexcept;

    // --- The steps -------------------------------------------------------------------
    bool start() noexcept;
    // False when the segment left its range or stopped.
    bool controlBlock() noexcept;
    bool restart(uint8_t kind) noexcept;
    bool softRestart() noexcept;
    bool hop() noexcept;
    bool captureOnset() noexcept;
    bool propagate(int64_t a) noexcept;
    void stopSegment() noexcept
    {
        // Clearing the running flag makes the next call go through start(), which rebuilds the
        // state a failed step left half changed.
        _segment.dropOut();
        _segment.setIsRunning(false);
    }

    // The buffer has one sample ahead of the view, so view(c)[-1] is valid. After a hop it holds
    // the last sample of the quarter dropped, for interpolation that looks one sample back.
    float* view(int32_t c) noexcept { return _state.channels[static_cast<size_t>(c)].synthesis + 1; }

    SVSonavireProcessor& _engine;
    SVRenderPass& _pass;
    SVPlaySegStruct& _segment;
    SVFFTRenderState& _state;
    SVFFTWorkBuffers& _work;

    GNFastFourierTransformer* _transformer = nullptr;
    const float* _analysisWindow = nullptr;
    const float* _synthesisWindow = nullptr;
    const float* _overlapGain = nullptr;
    GNAudioRingBuffer* _rings[2] = { nullptr, nullptr };
    int32_t _ringCount = 0;
    GNSoundFileClient* _client = nullptr;
    const double* _timeTable = nullptr;
    const float* _amplitudes = nullptr;
    const float* _frequencies = nullptr;
    const float* _periods = nullptr;
    const float* _voicing = nullptr;
    SVNoteEventTable _notes;
    const uint8_t* _marks = nullptr;
    int32_t _frames = 0;
    double _frameRate = 0.0;
    double _sampleCount = 0.0;
    int64_t _firstSample = 0;
    double _sourceRate = 0.0;
    double _timeScale = 1.0;
    double _start = 0.0;

    int32_t _size = kDefaultSize;  // N
    int32_t _quarter = kDefaultSize / 4;
    int32_t _bins = kDefaultSize / 2;
    int32_t _channels = 1;  // processed channels
    bool _mixDown = false;
    bool _midSide = false;
    int32_t _step = 1;      // source samples per frame sample; 0 doubles
    int64_t _span = 0;      // source samples of a frame
    int64_t _hop = 0;       // source samples between analysis frames
    double _naturalStep = 1.0;
    float _gainFactor = 1.0f;
    int64_t _lookAhead = 0;
    int64_t _tolerance = 0;
    bool _clip = true;
    // Of a restart: how far the old read position was into its hop.
    float _restartFraction = 0.0f;
};

bool FFTVoice::prepare() noexcept
{
    _rings[0] = _segment.getRingBuffer(0);
    _rings[1] = _segment.getRingBuffer(1);
    _ringCount = _rings[1] ? 2 : (_rings[0] ? 1 : 0);
    _client = _segment.getSoundFileClient();
    _timeTable = static_cast<const double*>(_segment.getPlayArrayValues(SVPlaySegStruct::TimeTableArray));
    _amplitudes = static_cast<const float*>(_segment.getPlayArrayValues(SVPlaySegStruct::AmplitudeArray));
    _frames = _segment.getFrameCount();
    _sourceRate = _segment.getSampleRate();
    if (_ringCount == 0 || !_client || !_timeTable || !_amplitudes || _frames <= 0 || _sourceRate <= 0.0
        || _pass.sampleRate <= 0.0)
        return false;
    _frequencies = static_cast<const float*>(_segment.getPlayArrayValues(SVPlaySegStruct::PitchArray));
    _periods = _segment.getSourceCurveValues(SVPlaySegStruct::PeriodCurveArray);
    _voicing = _segment.getSourceCurveValues(SVPlaySegStruct::VoicingCurveArray);
    _notes = SVNoteEventTable(static_cast<const double*>(_segment.getPlayArrayValues(SVPlaySegStruct::NoteEventArray)));
    _marks = static_cast<const uint8_t*>(_segment.getPlayArrayValues(SVPlaySegStruct::TransientMapArray));
    _frameRate = _segment.getFrameRate();
    _sampleCount = static_cast<double>(_segment.getSampleCount());
    _firstSample = _segment.getStartSample();
    _timeScale = _segment.getTimeRatio();
    _start = _segment.getPlayStart();
    _clip = _segment.getClipInterpolation();

    const SVPlaySegmentAlgorithm& algorithm = _segment.getAlgorithm();
    _size = transformSize(algorithm.fourierSize);
    _quarter = _size / 4;
    _bins = _size / 2;
    _engine.getFFTSetup(_size, &_transformer, &_analysisWindow, &_synthesisWindow, &_overlapGain);
    if (!_transformer)
        return false;

    _mixDown = _ringCount == 2 && !_pass.right;
    // A stereo source on stereo outputs is processed as sum and difference unless the channels are
    // asked for separately. render() adds and subtracts the pair again: L + R and L - R come back
    // as 2L and 2R, which the 0.5 in controlBlock()'s gain evens out.
    _midSide = _ringCount == 2 && _pass.right && !_pass.processStereoSeparately;
    _channels = _mixDown ? 1 : _ringCount;
    // Whole steps bring higher rates down towards 44 kHz: 96000 Hz gives a decimation of 2, so a
    // frame of 2048 spans 4096 source samples, the hop is 1024, and at an output rate of 48000 Hz
    // the natural step is 1.
    const auto decimation = static_cast<int32_t>(_sourceRate / 44000.0);
    if (decimation >= 1) {
        _step = decimation;
        _span = static_cast<int64_t>(decimation) * _size;
        _hop = static_cast<int64_t>(decimation) * _quarter;
        _naturalStep = _sourceRate / _pass.sampleRate / decimation;
        _gainFactor = 1.0f / static_cast<float>(decimation);
    } else {
        // Sources below 44 kHz: frames of doubled samples.
        _step = 0;
        // Two frame samples per source sample halve the source length of a frame and a hop: size
        // 2048 spans 1024 samples with a hop of 256. At 22050 Hz in and 44100 Hz out the natural
        // step is 1.
        _span = _size / 2;
        _hop = _size / 8;
        _naturalStep = 2.0 * _sourceRate / _pass.sampleRate;
        _gainFactor = 1.0f;
    }
    const float resolution = algorithm.fourierResolution;
    _lookAhead = static_cast<int64_t>((resolution > 0.5f ? 1.0 : 2.0 * resolution) * static_cast<double>(_span));
    _tolerance = static_cast<int64_t>(_sourceRate * 100.0 / 44100.0);
    return true;
}

bool FFTVoice::fetch(int64_t first, const float* window) noexcept
{
    float* destinations[2] = { _work.channels[0].frame, _work.channels[1].frame };
    // A frame reaching before the file reads from its start.
    if (!SVRenderKernels::fetchAnalysisFrame(std::max<int64_t>(first, 0), _size, _step, window, destinations,
            _rings, _ringCount, _mixDown, _midSide, _client, GNSoundFile::getCacheTimeBeforePosition(),
            GNSoundFile::getCacheTimeAfterPosition())) {
        stopSegment();
        return false;
    }
    return true;
}

bool FFTVoice::analyse(int64_t first, float* const* phasors, float* const* magnitudes) noexcept
{
    // The spectrum also stays in the work buffer, and softRestart() and propagate() use parts of
    // it before another analysis overwrites it.
    if (!fetch(first, _analysisWindow))
        return false;
    const float* frames[2] = { _work.channels[0].frame, _work.channels[1].frame };
    float* spectra[2] = { _work.channels[0].spectrum, _work.channels[1].spectrum };
    SVRenderKernels::analyzeSpectra(_transformer, _channels, frames, spectra, _bins, phasors, magnitudes);
    _state.forwardTransforms += _channels;
    return true;
}

bool FFTVoice::writeSourceFrame(int64_t first) noexcept
{
    // No window is applied on fetching. A single frame fills the whole view in place of the
    // overlapping frames a running voice would have there, and later hops add to what is left of
    // it.
    if (!fetch(first, nullptr))
        return false;
    for (int32_t c = 0; c < _channels; ++c) {
        float* v = view(c);
        const float* frame = _work.channels[static_cast<size_t>(c)].frame;
        for (int32_t i = 0; i < _size; ++i)
            v[i] = frame[i] * _overlapGain[i];
    }
    return true;
}

bool FFTVoice::start() noexcept
{
    SVFFTRenderState& st = _state;
    const double s = segmentTimeAt(_pass.renderTime);
    // The current note: the last one starting before the render time.
    const int32_t count = noteCount();
    st.noteIndex = 0;
    // The test is strict: at a render time equal to a note's start, the note before it stays
    // current, and the first forward control block then changes to the new one.
    while (st.noteIndex + 1 < count && noteStart(st.noteIndex + 1) < _pass.renderTime)
        ++st.noteIndex;
    st.noteStart = count > 0 ? noteStart(st.noteIndex) : -kNever;
    st.nextNoteStart = st.noteIndex + 1 < count ? noteStart(st.noteIndex + 1) : kNever;
    // The first control block clears this: a source position of 0 or more is past the restart
    // point -1, and nothing propagates yet, so it re-aims the marks without a restart.
    st.noteChangePending = true;
    st.restartPoint = -1;
    marksFollowCurrentNote();

    st.sourcePosition = sourceAt(s);
    st.sourceIncrement = 0.0;
    // The frame begins at the whole sample and the read position takes the fraction: 1000.7 gives
    // a frame at 1000 read from 0.7. gridBase then anchors the hop grid that hop() snaps to.
    st.gridBase = static_cast<int64_t>(st.sourcePosition);
    st.lastAnalysed = st.gridBase;
    st.readPosition = st.sourcePosition - std::trunc(st.sourcePosition);
    st.previousValid = st.currentValid = st.synthesisValid = false;
    st.onsetPending = st.propagating = st.propagatingAtLastHop = st.countersSettled = false;
    std::memset(st.counters, 0, sizeof st.counters);

    float pitch = 1.0f;
    float formant = 1.0f;
    SVRenderKernels::noteFactors(
        _segment.getMelodyValues(), _pass.playSettings, noteFrequency(st.noteIndex), 0.0f, &pitch, &formant);
    st.glide = SVRenderKernels::Glide { pitch, pitch, 0.0f, formant, formant, 0.0f };
    st.readStep = readStepFor(s, pitch);
    st.readStepStep = 0.0;
    st.gain = 0.0f;
    st.gainStep = 0.0f;
    st.blockFramesLeft = 0;

    for (int32_t c = 0; c < _channels; ++c) {
        SVFFTRenderState::Channel& channel = st.channels[static_cast<size_t>(c)];
        std::fill(channel.upperSpectrum, channel.upperSpectrum + _size, 0.0f);
        std::fill(channel.synthesis, channel.synthesis + _size + 1, 0.0f);
    }
    if (!writeSourceFrame(st.gridBase))
        return false;
    _segment.setIsRunning(true);
    capture(s, true);
    return true;
}

// Sets the ramps for the next 100 frames, aimed at the values due at the block's end. The range is
// tested here and not per frame, so a block begun in range plays out unless a hop fails.
bool FFTVoice::controlBlock() noexcept
{
    SVFFTRenderState& st = _state;
    const double t = _pass.renderTime;
    if (t < _segment.getEffectiveStart() || t > _segment.getEffectiveEnd()) {
        _segment.setIsRunning(false);
        return false;
    }
    const double ahead = kBlockFrames * _pass.songSecondsPerFrame;
    const double tAhead = t + ahead;
    const double sAhead = segmentTimeAt(tAhead);
    const int32_t count = noteCount();
    if (_pass.direction >= 0) {
        // The block that reaches the next note changes to it.
        if (tAhead >= st.nextNoteStart && st.noteIndex + 1 < count) {
            ++st.noteIndex;
            st.noteStart = noteStart(st.noteIndex);
            st.nextNoteStart = st.noteIndex + 1 < count ? noteStart(st.noteIndex + 1) : kNever;
            st.noteChangePending = true;
            // The restart waits for the block whose source reaches the new
            // note's onset: its first frame then starts before the onset and
            // holds it whole.
            st.restartPoint = noteOnset(st.noteIndex);
        }
    } else if (t < st.noteStart && st.noteIndex > 0) {
        --st.noteIndex;
        st.noteStart = noteStart(st.noteIndex);
        st.nextNoteStart = noteStart(st.noteIndex + 1);
    }

    float pitch = 1.0f;
    float formant = 1.0f;
    SVRenderKernels::noteFactors(
        _segment.getMelodyValues(), _pass.playSettings, noteFrequency(st.noteIndex), 0.0f, &pitch, &formant);
    const float portamento = _pass.playSettings
        ? _pass.playSettings->getValue(SVArrangementPlaySettings::kPortamentoTime)
        : 0.0f;
    SVRenderKernels::glideFactors(&st.glide, pitch, formant, static_cast<float>(_pass.sampleRate),
        _pass.controlBlockFrames, portamento);

    const float edge = SVRenderKernels::edgeGain(t + ahead, _segment.getEffectiveStart(),
        _segment.getEffectiveFadeInEnd(), _segment.getEffectiveFadeOutStart(), _segment.getEffectiveEnd());
    if (edge < 0.1f)
        st.nextNoteStart = std::max(st.nextNoteStart, tAhead);

    // The distance is measured from the position really reached, so rounding does not build up:
    // 150 source samples ahead at a controlPeriod of 1/100 make 1.5 per output frame.
    const double sourceAhead = sourceAt(sAhead);
    st.sourceIncrement = (sourceAhead - st.sourcePosition) * _pass.controlPeriod;
    // Needs the glide already moved by glideFactors() above, since the step aims at the glided
    // pitch and not at the note's final one.
    st.readStepStep = (readStepFor(sAhead, st.glide.pitch) - st.readStep) * _pass.controlPeriod;
    const double amplitude
        = SVRenderKernels::curveAt(_amplitudes, _frames, std::max(sAhead, 0.0) * _frameRate);
    const float target = static_cast<float>(amplitude) * edge * _gainFactor * (_midSide ? 0.5f : 1.0f);
    st.gainStep = (target - st.gain) * _pass.controlStep;

    capture(sAhead, false);

    if (st.noteChangePending && sourceAhead >= static_cast<double>(st.restartPoint)) {
        // After a single change of note the marks still point at the note just entered, because
        // marksFollowCurrentNote() last ran when the note before it was current. The kind must be
        // read, and the restart done, before the marks move on. Without marks, propagation or
        // forward play the change passes without a restart.
        const uint8_t kind = onsetKind();
        if (kind != 0 && st.propagating && _pass.direction > 0 && !restart(kind))
            return false;
        marksFollowCurrentNote();
        st.noteChangePending = false;
        st.onsetPending = false;
    }
    st.blockFramesLeft = kBlockFrames;
    return true;
}

bool FFTVoice::restart(uint8_t kind) noexcept
{
    SVFFTRenderState& st = _state;
    // The old output is saved from one sample before the read position, since synthesis is offset
    // by one from the view; the new buffer starts at the same place, so the two line up in the
    // fade.
    const auto from = static_cast<int32_t>(st.readPosition);
    const int32_t saved = std::min(kCrossFadeFrames, _size + 1 - from);
    for (int32_t c = 0; c < _channels; ++c) {
        const float* synthesis = st.channels[static_cast<size_t>(c)].synthesis;
        float* scratch = _work.channels[static_cast<size_t>(c)].crossFade;
        for (int32_t i = 0; i < kCrossFadeFrames; ++i)
            scratch[i] = i < saved ? synthesis[from + i] : 0.0f;
    }
    // Taken before readPosition is overwritten: 256 samples into a quarter of 512 gives 0.5, the
    // part of a hop softRestart() turns the phases by.
    _restartFraction = static_cast<float>(from) / static_cast<float>(_quarter);
    st.gridBase = static_cast<int64_t>(st.sourcePosition);
    st.lastAnalysed = st.gridBase;
    st.readPosition = st.sourcePosition - std::trunc(st.sourcePosition);
    st.previousValid = st.currentValid = st.synthesisValid = false;
    // Kind 3 plays the source frame itself and ends propagation, so plain hops can follow. Other
    // kinds rebuild the buffer by transform and go on propagating.
    if (kind == kHardRestart) {
        if (!writeSourceFrame(st.gridBase))
            return false;
        st.propagating = st.propagatingAtLastHop = st.countersSettled = false;
    } else if (!softRestart()) {
        return false;
    }
    ++st.restarts;
    const int32_t fade = std::min(kCrossFadeFrames, _size + 1);
    for (int32_t c = 0; c < _channels; ++c) {
        float* synthesis = st.channels[static_cast<size_t>(c)].synthesis;
        const float* scratch = _work.channels[static_cast<size_t>(c)].crossFade;
        for (int32_t i = 0; i < fade; ++i) {
            // The new signal's weight runs from 0.01 at the first sample to 1 at the hundredth.
            // The fade counts buffer samples, so at a read step of 2 it lasts 50 output frames.
            const float w = 0.01f * static_cast<float>(i + 1);
            synthesis[i] = synthesis[i] * w + scratch[i] * (1.0f - w);
        }
    }
    return true;
}

// Fills the synthesis buffer anew while carrying the phases over the seam: marked bins take the
// phase of the source at the onset, unmarked bins below a quarter of the size keep turning from
// their old phase, and bins above keep the analysed spectrum. One frame at the new position and
// the tails of three earlier ones make up the overlap.
bool FFTVoice::softRestart() noexcept
{
    SVFFTRenderState& st = _state;
    const uint8_t* m = marks();
    const double* halfPi = SVSonavireProcessor::getHalfPiMultiples();
    const float r = _restartFraction;
    float* analysed[2] = { st.channels[0].analysedPhasors, st.channels[1].analysedPhasors };
    float* magnitudes[2] = { st.channels[0].magnitudes, st.channels[1].magnitudes };
    if (!analyse(st.gridBase, analysed, magnitudes))
        return false;
    for (int32_t c = 0; c < _channels; ++c) {
        SVFFTRenderState::Channel& channel = st.channels[static_cast<size_t>(c)];
        float* spectrum = _work.channels[static_cast<size_t>(c)].spectrum;
        spectrum[0] = spectrum[1] = 0.0f;
        for (int32_t k = 1; k < _quarter; ++k) {
            float* p = channel.synthesisPhasors + 2 * k;
            const float* a = channel.analysedPhasors + 2 * k;
            if (m && m[k]) {
                p[0] = a[0];
                p[1] = a[1];
                st.counters[k] = 0;
                st.countersSettled = false;
                continue;  // keeps its analysed bin
            }
            // The transformer's phases run opposite to the advance's angle
            // convention: the measured advance is +arg(u), and the phasor
            // turns forward by the fraction r of it.
            const float* u = channel.phaseAdvances + 2 * k;
            const double x = std::atan2(u[1], u[0]);
            const double e = halfPi[k];
            const double y = x - e;
            // The measured angle is known only up to whole turns, so the expected e picks the
            // turn. For e = 2.5 pi and x = 0.6 pi, y is -1.9 pi and n goes from -1 to the even -2,
            // giving a full advance of 2.6 pi. Half of that is 1.3 pi, whereas half of the raw 0.6
            // pi would be off by pi.
            auto n = static_cast<int64_t>(y / std::numbers::pi);
            if (n % 2 != 0)
                n += n > 0 ? 1 : -1;
            const double angle = r * (e + (y - static_cast<double>(n) * std::numbers::pi));
            const float turn[2] = { static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)) };
            multiplyInPlace(p, turn);
            spectrum[2 * k] = p[0] * channel.magnitudes[k];
            spectrum[2 * k + 1] = p[1] * channel.magnitudes[k];
        }
        float* frame = _work.channels[static_cast<size_t>(c)].frame;
        _transformer->computeInverseTransform(spectrum, frame);
        float* v = view(c);
        for (int32_t i = 0; i < _size; ++i)
            v[i] = frame[i] * _synthesisWindow[i];
        // The walk back through earlier frames turns a copy; synthesisPhasors must stay at the new
        // frame, from which propagate() continues.
        std::copy(channel.synthesisPhasors, channel.synthesisPhasors + _size, _work.channels[static_cast<size_t>(c)].workingPhasors);
    }
    _state.inverseTransforms += _channels;
    // Three hops back: the frames that would have overlapped the new one.
    for (int32_t j = 1; j <= 3; ++j) {
        for (int32_t c = 0; c < _channels; ++c)
            std::copy(st.channels[static_cast<size_t>(c)].analysedPhasors,
                st.channels[static_cast<size_t>(c)].analysedPhasors + _size,
                _work.channels[static_cast<size_t>(c)].previousPhasors);
        // After this call the analysed phasors are the frame j hops back and previousPhasors the
        // one after it, so their quotient turns the working phasors back by one hop. A position
        // before the file reads from the file's start.
        if (!analyse(st.gridBase - j * _hop, analysed, magnitudes))
            return false;
        for (int32_t c = 0; c < _channels; ++c) {
            SVFFTRenderState::Channel& channel = st.channels[static_cast<size_t>(c)];
            SVFFTWorkBuffers::Channel& scratch = _work.channels[static_cast<size_t>(c)];
            float* spectrum = scratch.spectrum;
            for (int32_t k = 1; k < _quarter; ++k) {
                if (m && m[k])
                    continue;  // keeps its analysed bin
                const float* a = channel.analysedPhasors + 2 * k;
                const float* previous = scratch.previousPhasors + 2 * k;
                float ratio[2];
                SVRenderKernels::divideComplex(a[0], a[1], previous[0], previous[1], &ratio[0], &ratio[1]);
                float* w = scratch.workingPhasors + 2 * k;
                multiplyInPlace(w, ratio);
                spectrum[2 * k] = w[0] * channel.magnitudes[k];
                spectrum[2 * k + 1] = w[1] * channel.magnitudes[k];
            }
            spectrum[0] = spectrum[1] = 0.0f;
            _transformer->computeInverseTransform(spectrum, scratch.frame);
            float* v = view(c);
            // A frame starting j quarters before the view gives it only its tail: with size 2048
            // and j = 3, samples 1536 to 2047 land on 0 to 511.
            for (int32_t i = j * _quarter; i < _size; ++i)
                v[i - j * _quarter] += scratch.frame[i] * _synthesisWindow[i];
        }
        _state.inverseTransforms += _channels;
    }
    st.synthesisValid = true;
    return true;
}

// Keeps magnitudes and phase advances from before the onset, which propagate() then holds in the
// marked bins until the new note begins.
bool FFTVoice::captureOnset() noexcept
{
    SVFFTRenderState& st = _state;
    if (_pass.bestQuality || !st.currentValid) {
        // These frames end at the onset and one hop earlier, so they contain none of the attack:
        // for an onset at 50000 with a span of 2048 and a hop of 512 they start at 47952 and
        // 47440. Their phasors go to scratch, leaving those of the running analysis alone.
        float* before[2] = { _work.channels[0].previousPhasors, _work.channels[1].previousPhasors };
        float* at[2] = { _work.channels[0].workingPhasors, _work.channels[1].workingPhasors };
        float* magnitudes[2] = { st.channels[0].onsetMagnitudes, st.channels[1].onsetMagnitudes };
        if (!analyse(st.onsetPosition - _span - _hop, before, nullptr)
            || !analyse(st.onsetPosition - _span, at, magnitudes))
            return false;
        for (int32_t c = 0; c < _channels; ++c) {
            SVFFTRenderState::Channel& channel = st.channels[static_cast<size_t>(c)];
            for (int32_t k = 1; k < _quarter; ++k) {
                const float* x = at[c] + 2 * k;
                const float* y = before[c] + 2 * k;
                SVRenderKernels::divideComplex(x[0], x[1], y[0], y[1], &channel.onsetPhaseAdvances[2 * k],
                    &channel.onsetPhaseAdvances[2 * k + 1]);
            }
        }
    } else {
        for (int32_t c = 0; c < _channels; ++c) {
            SVFFTRenderState::Channel& channel = st.channels[static_cast<size_t>(c)];
            std::copy(channel.magnitudes, channel.magnitudes + _bins, channel.onsetMagnitudes);
            std::copy(channel.phaseAdvances, channel.phaseAdvances + _size, channel.onsetPhaseAdvances);
        }
    }
    st.onsetPending = true;
    st.propagating = true;
    return true;
}

bool FFTVoice::propagate(int64_t a) noexcept
{
    SVFFTRenderState& st = _state;
    float* analysed[2] = { st.channels[0].analysedPhasors, st.channels[1].analysedPhasors };
    float* magnitudes[2] = { st.channels[0].magnitudes, st.channels[1].magnitudes };
    // An advance of exactly one hop finds the frame before a in the analysed phasors and needs one
    // analysis; after a jump both frames are analysed; with an unchanged position the advances
    // still hold and none is.
    bool analyseCurrent = true;
    if (!st.previousValid) {
        if (!analyse(a - _hop, analysed, nullptr))
            return false;
        st.previousValid = true;
    } else if (st.currentValid) {
        analyseCurrent = false;
    }
    const uint8_t* m = marks();
    const bool keepOnset = st.onsetPending && m && m[0] != 0;
    if (analyseCurrent) {
        for (int32_t c = 0; c < _channels; ++c)
            std::copy(analysed[c], analysed[c] + _size, _work.channels[static_cast<size_t>(c)].previousPhasors);
        if (!analyse(a, analysed, magnitudes))
            return false;
        for (int32_t c = 0; c < _channels; ++c) {
            SVFFTRenderState::Channel& channel = st.channels[static_cast<size_t>(c)];
            const float* previous = _work.channels[static_cast<size_t>(c)].previousPhasors;
            for (int32_t k = 1; k < _quarter; ++k)
                SVRenderKernels::divideComplex(channel.analysedPhasors[2 * k], channel.analysedPhasors[2 * k + 1],
                    previous[2 * k], previous[2 * k + 1], &channel.phaseAdvances[2 * k],
                    &channel.phaseAdvances[2 * k + 1]);
            // While the onset is held, the upper bins keep the spectrum from before it, so the
            // attack does not come through early there.
            if (!keepOnset) {
                const float* spectrum = _work.channels[static_cast<size_t>(c)].spectrum;
                std::copy(spectrum + _bins, spectrum + _size, channel.upperSpectrum + _bins);
            }
        }
        st.currentValid = true;
    }
    // The output phases begin as the source phases of lastAnalysed, the frame last put into the
    // buffer, so that one advance leads to the new frame. It may be the current frame, the one
    // before, or a third that needs an analysis of its own.
    if (!st.synthesisValid) {
        for (int32_t c = 0; c < _channels; ++c) {
            const float* from = nullptr;
            if (a == st.lastAnalysed)
                from = analysed[c];
            else if (a - _hop == st.lastAnalysed)
                from = _work.channels[static_cast<size_t>(c)].previousPhasors;
            if (from)
                std::copy(from, from + _size, st.channels[static_cast<size_t>(c)].synthesisPhasors);
        }
        if (a != st.lastAnalysed && a - _hop != st.lastAnalysed) {
            float* fresh[2] = { _work.channels[0].workingPhasors, _work.channels[1].workingPhasors };
            if (!analyse(st.lastAnalysed, fresh, nullptr))
                return false;
            for (int32_t c = 0; c < _channels; ++c)
                std::copy(fresh[c], fresh[c] + _size, st.channels[static_cast<size_t>(c)].synthesisPhasors);
        }
        st.synthesisValid = true;
    }

    // With size 2048, reading at step 2 doubles the frequencies, so of 1024 bins those from 512 up
    // would pass half the sample rate and alias; they stay zero. At step 1 the limit is 1024: 512
    // bins are propagated and the upper 512 copied.
    const int32_t limit = std::min(_bins, static_cast<int32_t>(static_cast<double>(_bins) / st.readStep));
    const int32_t propagated = std::min(limit, _quarter);
    const float* ratioSteps = SVSonavireProcessor::getRatioSteps();
    for (int32_t c = 0; c < _channels; ++c) {
        SVFFTRenderState::Channel& channel = st.channels[static_cast<size_t>(c)];
        SVFFTWorkBuffers::Channel& scratch = _work.channels[static_cast<size_t>(c)];
        float* spectrum = scratch.spectrum;
        std::fill(spectrum, spectrum + _size, 0.0f);
        for (int32_t k = 0; k < propagated; ++k) {
            const float g = ratioSteps[std::min<int32_t>(st.counters[k], 4)];
            float* p = channel.synthesisPhasors + 2 * k;
            const bool onset = keepOnset && m[k] != 0;
            // Each hop turns a phasor by the advance measured over one source hop, however far the
            // source has moved. This keeps the frequencies while the timing stretches; marked bins
            // use the stored onset advance until the onset is passed.
            multiplyInPlace(p, onset ? channel.onsetPhaseAdvances + 2 * k : channel.phaseAdvances + 2 * k);
            const float magnitude = g * (onset ? channel.onsetMagnitudes[k] : channel.magnitudes[k]);
            spectrum[2 * k] = p[0] * magnitude;
            spectrum[2 * k + 1] = p[1] * magnitude;
        }
        std::copy(channel.upperSpectrum + 2 * propagated, channel.upperSpectrum + 2 * limit, spectrum + 2 * propagated);
        _transformer->computeInverseTransform(spectrum, scratch.frame);
    }
    _state.inverseTransforms += _channels;
    return true;
}

bool FFTVoice::hop() noexcept
{
    SVFFTRenderState& st = _state;
    for (int32_t c = 0; c < _channels; ++c) {
        float* synthesis = st.channels[static_cast<size_t>(c)].synthesis;
        // The regions overlap, hence memmove. For size 2048 the view's samples from 512 on move to
        // 0 and its last 512 are cleared for the new frame alone; the sample ahead of the view
        // moves along.
        std::memmove(synthesis, synthesis + _quarter, sizeof(float) * static_cast<size_t>(_size + 1 - _quarter));
        std::fill(synthesis + 1 + 3 * _quarter, synthesis + 1 + _size, 0.0f);
    }
    const auto position = static_cast<int64_t>(st.sourcePosition);
    int64_t a = position;
    // The nearest grid point is taken: with base 1000 and hop 512, position 1800 gives 1000 + 512
    // * 2 = 2024. Near normal speed this makes successive advances exactly one hop and saves
    // transforms; slow propagating play and scrubbing follow the position itself.
    if (!(st.propagating && (_pass.speed < 0.5f || _pass.scrubbing)))
        a = st.gridBase + _hop * ((position + _hop / 2 - st.gridBase) / _hop);

    if (st.lookAheadArmed && _pass.speed > 0.0f && st.onsetPosition < a + _lookAhead) {
        st.lookAheadArmed = false;
        // Compares where the onset would come out of the buffer with where it lies in the frame.
        // At position and a of 10000, onset 11000, and speed, time scale and pitch unchanged, the
        // result is 0. At speed 0.5 it is 2000 - 1000 = 1000, beyond the tolerance, so the onset
        // is captured.
        const double untilOnset = static_cast<double>(st.onsetPosition) - st.sourcePosition;
        const auto misalignment = static_cast<int64_t>(untilOnset / (_pass.speed * _timeScale)
                                      * (st.readStep / _naturalStep))
            + a - st.onsetPosition;
        if ((st.propagating || std::llabs(misalignment) > _tolerance) && !captureOnset())
            return false;
    }
    if (_pass.direction < 0)
        st.onsetPending = false;

    // A distance of one hop keeps the last frame as the previous one; 0 keeps the current one; any
    // other distance drops both. Anything but one hop also turns propagation on, as plain
    // overlap-add needs evenly spaced frames.
    const int64_t d = a - st.lastAnalysed;
    if (d != 0) {
        st.currentValid = false;
        if (d != _hop)
            st.previousValid = false;
    }
    if (d != _hop)
        st.propagating = true;
    // Plain hops leave no phasors behind, so a change of method throws out what is cached.
    if (st.propagating != st.propagatingAtLastHop)
        st.previousValid = st.currentValid = st.synthesisValid = false;
    st.propagatingAtLastHop = st.propagating;

    if (st.propagating && !st.countersSettled) {
        st.countersSettled = true;
        for (int32_t k = 0; k < _quarter && k < SVFFTRenderState::kCounterCount; ++k) {
            if (st.counters[k] < 4)
                ++st.counters[k];
            else
                st.countersSettled = false;
        }
    }

    // A plain hop passes the source through the same analysis and synthesis windows as a
    // propagated one, but without transforms. A failure leaves the buffer shifted and readPosition
    // not; the stopped segment's next start() rewrites both.
    if (!st.propagating) {
        if (!fetch(a, _analysisWindow))
            return false;
    } else if (!propagate(a)) {
        return false;
    }
    for (int32_t c = 0; c < _channels; ++c) {
        float* v = view(c);
        const float* frame = _work.channels[static_cast<size_t>(c)].frame;
        for (int32_t i = 0; i < _size; ++i)
            v[i] += frame[i] * _synthesisWindow[i];
    }
    st.readPosition -= _quarter;
    st.lastAnalysed = a;
    return true;
}

void FFTVoice::render() noexcept
{
    SVFFTRenderState& st = _state;
    if (!_segment.isRunning() && !start())
        return;
    const float* views[2] = { view(0), view(1) };
    const bool best = _pass.bestQuality;
    float* left = _pass.left;
    float* right = _pass.right;
    while (_pass.framesLeft > 0) {
        if (st.blockFramesLeft <= 0) {
            // The local pointers are written back before a step that may end the call, so the pass
            // says where the output stands.
            _pass.left = left;
            _pass.right = right;
            if (!controlBlock())
                return;
        }
        const int32_t count = std::min(st.blockFramesLeft, _pass.framesLeft);
        for (int32_t k = 0; k < count; ++k) {
            float values[2] = { 0.0f, 0.0f };
            if (best)
                SVRenderKernels::readChannelsLagrange(st.readPosition, views, _channels, values);
            else
                SVRenderKernels::readChannelsLinear(st.readPosition, views, _channels, values);
            float l = values[0];
            float r = _channels > 1 ? values[1] : values[0];
            if (_midSide) {
                l = values[0] + values[1];
                r = values[0] - values[1];
            }
            l *= st.gain;
            r *= st.gain;
            // Propagated phases no longer add up to the source's waveform, so sums may overshoot
            // its peaks; plain overlap-add is passed unlimited.
            if (_clip && st.propagating) {
                l = SVSoftLimit(l);
                r = SVSoftLimit(r);
            }
            *left++ += l;
            if (right)
                *right++ += r;
            st.sourcePosition += st.sourceIncrement;
            st.readPosition += st.readStep;
            st.gain += st.gainStep;
            st.readStep += st.readStepStep;
            _pass.renderTime += _pass.songSecondsPerFrame;
            // A loop, as one output frame can cross several quarters: with size 16 a position of
            // 3.5 and a step of 8 reach 11.5, and two hops bring it back to 3.5.
            while (st.readPosition >= _quarter) {
                if (!hop()) {
                    _pass.left = left;
                    _pass.right = right;
                    // Frame k was written before the hop failed, so it counts as done: k + 1
                    // frames.
                    _pass.framesLeft -= k + 1;
                    st.blockFramesLeft -= k + 1;
                    return;
                }
            }
        }
        _pass.framesLeft -= count;
        st.blockFramesLeft -= count;
    }
    _pass.left = left;
    _pass.right = right;
}

} // namespace

void SVRenderFFT(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    SVFFTRenderState* state = segment.getFFTState();
    SVFFTWorkBuffers* work = engine.getFFTWorkBuffers();
    // The state belongs to the segment, the work buffers to the engine; without either the frames
    // pass in silence.
    if (!state || !work) {
        SVRenderSilence(engine, pass, segment);
        return;
    }
    FFTVoice voice(engine, pass, segment, *state, *work);
    if (!voice.prepare()) {
        SVRenderSilence(engine, pass, segment);
        return;
    }
    voice.render();
    // The engine reports the segment's position from the render state.
    segment.getRenderState().segmentTime = (pass.renderTime - segment.getPlayStart()) * segment.getTimeRatio();
}
