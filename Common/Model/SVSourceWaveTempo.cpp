// Tempo and bar detection of SVSourceWave: a beat period from the
// autocorrelation of the onset curve, grouped by small-integer ratios, and
// a beat phase from the curve folded onto that period.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVFFTCorrelation.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// In seconds. It is both the length of the stretch searched for periods in a longer file and the
// limit up to which step 11 may fall back to the default tempo.
constexpr double kWindowSeconds = 30.0;
constexpr int32_t kBlock = 2048;
// Lags count steps of two frames, so 1022 is 2044 frames, about 4.6 s at 441 frames a second.
// Staying below kPeriodBins - 1 lets step 6 compare even the last lag with both neighbours.
constexpr int32_t kLastLag = 1022;
constexpr int32_t kMostPeaksPerBlock = 100;
constexpr int32_t kPeriodBins = 1024;
constexpr int32_t kPitchOnsetKinds = 0x8 | 0x10;
constexpr double kSameOnset = 0.05;

struct Onset {
    double time;
    double strength;
};

// The position is in frames, already doubled from the lag, so that it compares directly with fps
// and the folded period.
struct Peak {
    double position;
    double value;
};

// How far value lies from the nearest ratio of small integers (numerator and
// denominator at most 8): the approximation over the value, inverted below 1.
double ratioDeviation(double value, int32_t* numerator = nullptr)
{
    // The result is never below 1, whichever side the value lies on: 1.49 is nearest to 3/2,
    // giving 1.5 / 1.49 = 1.0067, and 0.67 is nearest to 2/3, giving 1.005 after the inversion.
    // The value must not be 0.
    int32_t n = 1;
    int32_t d = 1;
    SVApproximateRatio(&n, &d, value);
    if (numerator)
        *numerator = n;
    double deviation = static_cast<double>(n) / d / value;
    if (deviation < 1.0)
        deviation = 1.0 / deviation;
    return deviation;
}

} // namespace

// Needs the separations to be filled beforehand and hands its result over only through the time
// track's bar positions. Each early return leaves the time track as it was, so a source without
// onsets or a clear period keeps its present tempo.
void SVSourceWave::detectTempoAndBars()
{
    const double fps = _frameRate > 0.0 ? _frameRate : 441.0;
    const double duration = _duration;
    const int32_t frames = _frameCount;
    if (frames < 1 || duration <= 0.0)
        return;

    // 1. Onsets.
    GNList* copies = _separations[1] ? _separations[1].get() : nullptr;
    if (!copies || copies->getCount() == 0)
        return;
    GNList* chosen
        = SVChooseSeparationPositions(copies, nullptr, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f, false, 0.0f, 0.0f, duration);
    std::vector<Onset> onsets;
    for (int32_t i = 0; chosen && i < chosen->getCount(); ++i) {
        auto* separation = static_cast<SVRawNoteSeparation*>(chosen->getObjectAtIndex(i));
        onsets.push_back({ separation->getTime(), separation->getValue() });
    }
    // Notes played legato start where the pitch changes or a stable pitch
    // begins, without an onset of the level: those separations count as
    // onsets too, else a legato line would seem to have no beat.
    GNList* separations = _separations[0] ? _separations[0].get() : nullptr;
    for (int32_t i = 0; separations && i < separations->getCount(); ++i) {
        auto* separation = static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if ((separation->getKind() & kPitchOnsetKinds) == 0)
            continue;
        const double time = separation->getTime();
        // The test also sees pitch onsets added earlier in this loop, so two of them less than 50
        // ms apart count once. The level onset or the earlier entry keeps its strength.
        const bool known = std::any_of(onsets.begin(), onsets.end(),
            [time](const Onset& onset) { return std::fabs(onset.time - time) < kSameOnset; });
        if (!known)
            onsets.push_back({ time, separation->getValue() });
    }
    // The pitch onsets were appended behind the level onsets. The window search below stops at the
    // first onset that is too late, which is right only in time order.
    std::stable_sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.time < b.time; });

    // 2. The analysis window.
    double windowStart = 0.0;
    double windowEnd = duration;
    // Each onset is tried as the window's start and scored by the strengths that follow within 30
    // s. The cap of 10 keeps a few loud hits from outweighing a dense passage. The last factor
    // favours early starts: in a 120 s file, a start at 60 s counts half.
    if (duration > kWindowSeconds) {
        double best = -1.0;
        for (size_t i = 0; i < onsets.size(); ++i) {
            double sum = 0.0;
            for (size_t j = i + 1; j < onsets.size() && onsets[j].time <= onsets[i].time + kWindowSeconds; ++j)
                sum += std::min(onsets[j].strength, 10.0);
            sum *= 1.0 - onsets[i].time / duration;
            if (sum > best) {
                best = sum;
                windowStart = onsets[i].time;
            }
        }
        // A start near the end is pulled back, so the window keeps its full length and still ends
        // within the file.
        if (windowStart + kWindowSeconds > duration)
            windowStart = duration - kWindowSeconds;
        windowEnd = windowStart + kWindowSeconds;
    }

    // 3. The onset curve.
    std::vector<float> curve(static_cast<size_t>(frames) + 1, 0.0f);
    for (const Onset& onset : onsets) {
        const auto frame = static_cast<int64_t>(onset.time * fps);
        if (frame >= 0 && frame <= frames)
            curve[static_cast<size_t>(frame)] = static_cast<float>(onset.strength);
    }
    // The width scales with the frame rate to cover the same time: 15 frames at 441 a second,
    // about 34 ms. Widened onsets still overlap when the playing is slightly uneven, and they
    // survive the reading of every second frame in step 4.
    const double smoothing = fps / 441.0 * 15.0;
    if (smoothing >= 1.0)
        SVSmoothValuesInPlace(frames + 1, curve.data(), static_cast<float>(std::exp(-2.5 / smoothing)), 0, 0.0f, 0.0f,
            true);
    const float highest = *std::max_element(curve.begin(), curve.end());
    if (highest > 0.0f)
        for (float& value : curve)
            value /= highest;

    // 4. Period candidates, one autocorrelation a second.
    const auto valueAt = [&](int64_t frame) {
        return frame >= 0 && frame <= frames ? curve[static_cast<size_t>(frame)] : 0.0f;
    };
    // Both arrays count from 1, as the correlation reads and writes them.
    std::vector<float> block(kBlock + 1);
    std::vector<float> correlation(2 * kBlock + 1);
    GNOwned<GNList> candidates = GNList::allocAndInit();
    const auto step = static_cast<int64_t>(fps);
    // The shortest period is 0.25 s: fps * 0.5 is the number of lag steps a second, so 441 gives
    // lag 55, or 110 frames.
    const auto firstLag = static_cast<int32_t>(fps * 0.5 * 0.25);
    const auto endFrame = static_cast<int64_t>(windowEnd * fps);
    // The test of step prevents an endless loop at a frame rate below 1, where the truncated step
    // is 0.
    for (auto position = static_cast<int64_t>(windowStart * fps); step > 0 && position < endFrame; position += step) {
        double energy = 0.0;
        // The block is centred on the position and takes every second frame, so 2048 values span
        // 4096 frames. It may reach beyond the window, and frames outside the file read as 0.
        for (int32_t j = 0; j < kBlock; ++j) {
            const float value = valueAt(position - kBlock + 2 * j);
            block[static_cast<size_t>(j) + 1] = value;
            energy += static_cast<double>(value) * value;
        }
        std::fill(correlation.begin(), correlation.end(), 0.0f);
        SVCorrelate(block.data(), correlation.data(), kBlock, block.data());
        energy = std::max(energy, 0.00001);
        // The peak enters with the 10th power and the energy with nearly the same, so loudness
        // largely cancels while clear peaks stand out. The floor keeps almost silent blocks from
        // being raised by a division by nearly nothing.
        const double weight = std::max(std::pow(energy, 9.5), 0.00001);
        int32_t peaks = 0;
        for (int32_t lag = std::max(firstLag, 1); lag <= kLastLag && peaks < kMostPeaksPerBlock; ++lag) {
            // Lag 0 sits in element 1, so the value of a lag is at lag + 1 and its neighbours are
            // one to either side.
            const float before = correlation[static_cast<size_t>(lag)];
            const float value = correlation[static_cast<size_t>(lag) + 1];
            const float after = correlation[static_cast<size_t>(lag) + 2];
            // The uneven comparisons let a flat top count once, at its last lag.
            if (before <= value && value > 0.0f && after < value) {
                const double scaled = value / static_cast<double>(kBlock);
                candidates->addObject(RKPosValue::createWithPositionAndValue(lag, std::pow(scaled, 10.0) / weight * lag));
                ++peaks;
            }
        }
    }

    // 5. Candidates relative to the strongest.
    double strongest = 0.0;
    for (int32_t i = 0; i < candidates->getCount(); ++i)
        strongest = std::max(strongest, static_cast<RKPosValue*>(candidates->getObjectAtIndex(i))->getValue());
    GNOwned<GNList> kept = GNList::allocAndInit();
    for (int32_t i = 0; strongest > 0.0 && i < candidates->getCount(); ++i) {
        auto* candidate = static_cast<RKPosValue*>(candidates->getObjectAtIndex(i));
        const double value = candidate->getValue() / strongest;
        // Because of the 10th power this limit is milder than it looks: at equal lag and energy, a
        // correlation 0.4 times the strongest gives about 0.000105 and is just kept.
        if (value >= 0.0001)
            kept->addObject(RKPosValue::createWithPositionAndValue(candidate->getPosition(), value));
    }
    if (kept->getCount() == 0)
        return;

    // 6. The period curve and its peaks, in frames, strongest first.
    std::vector<float> periods(kPeriodBins, 0.0f);
    SVSpreadPeaks(periods.data(), kPeriodBins, 10.0f, kept.get());
    std::vector<Peak> peaks;
    for (int32_t i = 1; i + 1 < kPeriodBins; ++i)
        if (periods[static_cast<size_t>(i - 1)] < periods[static_cast<size_t>(i)]
            && periods[static_cast<size_t>(i + 1)] < periods[static_cast<size_t>(i)] && periods[static_cast<size_t>(i)] > 0.2f)
            peaks.push_back({ 2.0 * i, periods[static_cast<size_t>(i)] });
    std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.value > b.value; });
    if (peaks.empty())
        return;

    // 7. Groups of peaks in small-integer ratios to their leader.
    const auto groupScore = [&](size_t leader, size_t from, std::vector<size_t>& members) {
        double score = 0.0;
        for (size_t i = from; i < peaks.size(); ++i) {
            if (i == leader)
                continue;
            const double deviation = ratioDeviation(peaks[leader].position / peaks[i].position);
            if (deviation <= 1.01) {
                members.push_back(i);
                score += (1.02 - deviation) * peaks[i].value;
            }
        }
        return score;
    };
    std::vector<size_t> firstMembers;
    const double firstScore = groupScore(0, 1, firstMembers);
    size_t leader = 0;
    std::vector<size_t> members = firstMembers;
    // The second peak may lead only when it is unrelated to the first; otherwise it is already a
    // member of the first group. On a tie the stronger peak stays leader.
    if (peaks.size() > 1 && ratioDeviation(peaks[0].position / peaks[1].position) > 1.01) {
        std::vector<size_t> secondMembers;
        const double secondScore = groupScore(1, 2, secondMembers);
        if (secondScore > firstScore + 1e-7) {
            leader = 1;
            members = secondMembers;
        }
    }

    // 8. The multiplier from the members' ratios.
    int32_t h = 1;
    for (size_t member : members) {
        int32_t n = 1;
        ratioDeviation(peaks[leader].position / peaks[member].position, &n);
        switch (n) {
        case 2:
            if (h == 1 || h == 3)
                h *= 2;
            break;
        case 3:
            if (h == 1 || h == 2 || h == 4)
                h *= 3;
            break;
        case 4:
            if (h == 1 || h == 3)
                h *= 4;
            else if (h == 2)
                h = 4;
            break;
        case 5:
            if (h == 1)
                h = 5;
            break;
        case 6:
            if (h == 1 || h == 2 || h == 3)
                h = 6;
            break;
        case 7:
            if (h == 1)
                h = 7;
            break;
        case 8:
            if (h == 1 || h == 2 || h == 4)
                h = 8;
            break;
        default:
            break;
        }
    }

    // 9. The beat period, folded into 0.375 .. 0.75 s.
    double period = peaks[leader].position / h;
    // Halving and doubling bring the tempo to 80 .. 160 beats a minute. At 441 frames a second,
    // 882 frames become 441 and then 220.5, which is 120.
    while (period > fps * 0.75)
        period /= 2.0;
    while (period < fps * 0.75 / 2.0)
        period *= 2.0;

    // 10. The phase: the onset curve folded onto the period.
    const auto t = static_cast<int32_t>(period + 0.5);
    double phase = 0.0;
    if (t >= 1) {
        // Three copies in a row let the smoothing run across the seam between the end and the
        // start of the period, where a beat near phase 0 would otherwise be cut in two.
        std::vector<float> folded(static_cast<size_t>(3 * t), 0.0f);
        for (int32_t frame = 0; frame <= frames; ++frame)
            folded[static_cast<size_t>(frame % t)] += curve[static_cast<size_t>(frame)];
        for (int32_t k = 0; k < t; ++k) {
            folded[static_cast<size_t>(k + t)] = folded[static_cast<size_t>(k)];
            folded[static_cast<size_t>(k + 2 * t)] = folded[static_cast<size_t>(k)];
        }
        const double phaseSmoothing = fps / 441.0 * 20.0;
        if (phaseSmoothing >= 1.0)
            SVSmoothValuesInPlace(3 * t, folded.data(), static_cast<float>(std::exp(-2.5 / phaseSmoothing)), 0, 0.0f,
                0.0f, true);
        // Searches one whole period from the middle of the first copy, away from the array's ends.
        // Equal maxima keep the earliest.
        int32_t best = t / 2;
        for (int32_t d = t / 2; d < t + t / 2; ++d)
            if (folded[static_cast<size_t>(d)] > folded[static_cast<size_t>(best)])
                best = d;
        int32_t index = best % t;
        // The phase becomes the offset nearest to 0, possibly negative: with t = 221 at 441 frames
        // a second, best = 300 gives 79 frames or 0.179 s, and best = 200 gives -21 frames or
        // -0.048 s.
        if (index > t / 2)
            index -= t;
        phase = index / fps;
    }

    // 11. The tempo; a whole number of beats in a short file keeps its
    // default tempo.
    double tempo = 60.0 / (period / fps);
    if (duration <= kWindowSeconds) {
        const double standard = getDefaultTempo();
        // The larger tempo over the smaller, so 2 % counts alike in both directions. With a
        // default of 120, a measured 118.5 gives 1.013 and becomes 120.0 with the beat at time 0.
        const double factor = standard > tempo ? standard / tempo : tempo / standard;
        if (factor < 1.02) {
            tempo = std::trunc(standard * 10.0 + 0.5) / 10.0;
            phase = 0.0;
        }
    }

    // 12. A single 4/4 definition.
    SVTimeTrack* timeTrack = getTimeTrack();
    // Two or more bar positions are kept as they are; none or a single one is replaced by the
    // detected definition.
    if (timeTrack->getBarPositions()->getCount() >= 2)
        return;
    GNOwned<SVBarTimeDefinition> definition = SVBarTimeDefinition::allocAndInit();
    definition->setSignatureTempoAndTime(4, 4, std::clamp(tempo, 15.0, 960.0), phase);
    timeTrack->_setBarPositions(GNList::createWithObjects(definition.get()));
}
