// Automatic note separation: a note cut at the turning points of a trill or
// along a pitch slide, read from its source wave's pitch, voicing and level
// curves, and runs of notes cut at the grid lines or beat time stamps of
// the time line. A refused trill or slide separation changes nothing.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVCurveReader.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVParameters.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioTimeStamp.h"

#include "GNFoundation/GNList.h"

#include <cmath>
#include <vector>

using namespace SVTimeEditSupport;

namespace {

// A cut keeps at least this much of a part on either side, seconds.
constexpr double kShortestPart = 0.015;
constexpr float kUnvoiced = 1.0e-6f;
// The analysis frame rate the smoothing lengths are given for.
constexpr double kStandardFrameRate = 441.0;
constexpr int32_t kQuantaPerQuarter = 3072;

// The note to separate: the first of the selection, not a silence, in a
// segment whose source wave has curves.
SVMelodyNote* noteToSeparate(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    SVMelodyNote* note = noteIn(notes, 0);
    if (note->isSilent() || !note->getWaveSegment() || !note->getWaveSegment()->getSourceWave())
        return nullptr;
    return note;
}

// Stamps from outside may lack either clock, whose getters would raise.
bool holdsSongTimesAndBeats(GNList* stamps)
{
    for (int32_t i = 0; i < stamps->getCount(); ++i) {
        auto* stamp = dynamic_cast<GNAudioTimeStamp*>(stamps->getObjectAtIndex(i));
        if (!stamp || !stamp->isSongTimeValid() || !stamp->isBeatValid())
            return false;
    }
    return true;
}

// The note's frames in its segment: from its start, `count` of them.
struct NoteFrames {
    int32_t first = 0;
    int32_t count = 0;
};

NoteFrames framesOf(SVMelodyNote* note)
{
    SVWaveSegment* segment = note->getWaveSegment();
    NoteFrames frames;
    frames.first = segment->getFrameForTime(note->getStartInSourceWave());
    frames.count = segment->getFrameForTime(note->getEndInSourceWave()) - frames.first;
    return frames;
}

// The spacing filter: a turning point closer to its predecessor than half
// the neighbouring distances goes, as does a last point that lies closer to
// the end than half its own distance.
void filterSpacing(std::vector<int32_t>& points, int32_t end)
{
    for (size_t i = 0; i < points.size();) {
        const int32_t p = points[i];
        const int32_t d = i > 0 ? points[i - 1] : 0;
        const bool last = i + 1 == points.size();
        const int32_t e = last ? end : points[i + 1];
        const int32_t g = i == 0 ? e - p : d - (i > 1 ? points[i - 2] : 0);
        const bool tooClose = 2 * (p - d) < std::min(g, e - p) || (last && 2 * (e - p) < p - d);
        if (tooClose)
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

struct SectionMeans {
    double pitch = 0.0;
    double level = 0.0;
    double voicing = 0.0;
};

// The means over the middle third of the section [from, to).
SectionMeans middleThirdMeans(const SVCurveReader& pitch, const SVCurveReader& level, const SVCurveReader& voicing,
    int32_t base, int32_t from, int32_t to)
{
    const int32_t third = (to - from) / 3;
    int32_t first = from + third;
    int32_t end = to - third;
    if (end <= first)
        end = first + 1;
    SectionMeans means;
    for (int32_t k = first; k < end; ++k) {
        means.pitch += pitch[base + k];
        means.level += level[base + k];
        means.voicing += voicing[base + k];
    }
    const double count = end - first;
    means.pitch /= count;
    means.level /= count;
    means.voicing /= count;
    return means;
}

// Adds split points inside long sections of a slide, each before the
// section's end point; the part before a new point is examined again, then
// the part after it.
void fillLongSteps(std::vector<int32_t>& points, const std::vector<float>& c, int32_t start, int32_t end, int32_t t)
{
    const int32_t length = end - start;
    const double step = std::fabs(c[end] - c[start]);
    if (length <= 2 * t || step <= 170.0)
        return;
    for (int32_t l = start + t; l <= end - t - 1; ++l) {
        if (std::fabs(c[l] - c[start]) > 100.0 && std::fabs(c[l] - c[l - 1]) > 0.5 * step / length) {
            points.insert(std::lower_bound(points.begin(), points.end(), l), l);
            fillLongSteps(points, c, start, l, t);
            fillLongSteps(points, c, l, end, t);
            return;
        }
    }
}

// The trill's turning points in the note's frames (from `base`, `f` of
// them): where the pitch, smoothed lightly, crosses the pitch smoothed over
// a longer stretch, thinned by spacing and by what the sections between
// them sound like. False when the curves do not reach over the note.
bool findTrillPoints(SVMelodyNote* note, int32_t base, int32_t f, int32_t h, std::vector<int32_t>& points)
{
    SVWaveSegment* segment = note->getWaveSegment();
    SVSourceWave* wave = segment->getSourceWave();
    const int32_t offset = segment->getFrameOffset();
    const SVCurveReader pitch(wave, SVSourceWave::PitchCentsCurve, offset);
    const SVCurveReader voicing(wave, SVSourceWave::PitchQualityCurve, offset);
    const SVCurveReader level(wave, SVSourceWave::LevelCurve, offset);
    if (base < 0 || base + f > std::min({ pitch.limit(), voicing.limit(), level.limit() }))
        return false;

    std::vector<float> signal(static_cast<size_t>(f));
    for (int32_t k = 0; k < f; ++k)
        signal[static_cast<size_t>(k)] = pitch[base + k];
    std::vector<float> coarse = signal;
    const float centre = note->getOrigPitchCenter();
    const double scale = segment->getSourceFrameRate() / kStandardFrameRate;
    SVSmoothValuesBetweenLevels(f, signal.data(), static_cast<float>(scale * 5.0), centre, centre);
    SVSmoothValuesBetweenLevels(f, coarse.data(), static_cast<float>(scale * 80.0), centre, centre);
    for (size_t k = 0; k < signal.size(); ++k)
        signal[k] -= coarse[k];

    for (int32_t n = h; n <= f - h - 1;) {
        const float before = signal[static_cast<size_t>(n - 1)];
        const float at = signal[static_cast<size_t>(n)];
        if ((before < 0.0f && at >= 0.0f) || (before > 0.0f && at <= 0.0f)) {
            points.push_back(std::fabs(before) > std::fabs(at) ? n : n - 1);
            n += h;
        } else {
            ++n;
        }
    }
    filterSpacing(points, f);

    // Sections that differ too little in pitch from the last kept one, or
    // are too quiet or too unvoiced, join the section before them.
    const double silence = wave->getLevelThreshold();
    if (!points.empty()) {
        SectionMeans reference = middleThirdMeans(pitch, level, voicing, base, 0, points.front());
        for (size_t i = 0; i < points.size();) {
            const int32_t to = i + 1 < points.size() ? points[i + 1] : f;
            const SectionMeans means = middleThirdMeans(pitch, level, voicing, base, points[i], to);
            const bool kept = std::fabs(means.pitch - reference.pitch) > 40.0 && means.level > 0.2 * reference.level
                && means.level > silence && means.voicing > 0.05 * reference.voicing;
            if (kept) {
                reference = means;
                ++i;
            } else {
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    filterSpacing(points, f);
    return true;
}

// The slide's split points, counted from its first voiced frame (answered
// in `firstVoiced`): at the peaks of the pitch's step size, and inside
// sections that still climb far. None for a slide shorter than three
// steps' time or of less than 250 cents.
void findSlidePoints(SVMelodyNote* note, int32_t first, int32_t count, std::vector<int32_t>& points,
    int32_t* firstVoiced)
{
    SVWaveSegment* segment = note->getWaveSegment();
    SVSourceWave* wave = segment->getSourceWave();
    const int32_t offset = segment->getFrameOffset();
    const SVCurveReader pitch(wave, SVSourceWave::PitchCentsCurve, offset);
    const SVCurveReader voicing(wave, SVSourceWave::PitchQualityCurve, offset);
    if (first < 0 || count <= 0 || first + count > std::min(pitch.limit(), voicing.limit()))
        return;
    int32_t voicedStart = first;
    int32_t voicedEnd = first + count - 1;
    while (voicedStart <= voicedEnd && voicing[voicedStart] < kUnvoiced)
        ++voicedStart;
    while (voicedEnd >= voicedStart && voicing[voicedEnd] < kUnvoiced)
        --voicedEnd;
    *firstVoiced = voicedStart;
    const int32_t n = voicedEnd - voicedStart;
    const double rate = segment->getSourceFrameRate();
    const auto t = static_cast<int32_t>(rate * 0.025);
    double change = 0.0;
    if (n - 5 > 5)
        for (int32_t k = 6; k <= n - 5; ++k)
            change += pitch[voicedStart + k] - pitch[voicedStart + k - 1];
    if (n < 2 || n < 3 * t || std::fabs(change) < 250.0)
        return;

    // The pitch held at the first frame's where it goes against the slide.
    std::vector<float> c(static_cast<size_t>(n));
    c[0] = pitch[voicedStart];
    for (int32_t k = 1; k < n; ++k) {
        const float value = pitch[voicedStart + k];
        const bool against = change > 0.0 ? value < c[0] : value > c[0];
        c[static_cast<size_t>(k)] = against ? c[0] : value;
    }
    std::vector<float> s(static_cast<size_t>(n));
    for (size_t k = 1; k < s.size(); ++k)
        s[k] = std::fabs(c[k] - c[k - 1]);
    s[0] = s[1];
    const double length = rate / kStandardFrameRate * 10.0;
    if (length >= 1.0)
        SVSmoothValuesInPlace(n, s.data(), static_cast<float>(std::exp(-2.5 / length)), 3, 0.0f, 0.0f, true);

    int32_t m = 0;
    for (int32_t j = 2; j <= n - t - 1; ++j) {
        const auto u = static_cast<size_t>(j);
        const bool peak = s[u] < s[u - 1] && s[u - 1] >= s[u - 2];
        if (peak && std::fabs(c[u] - c[static_cast<size_t>(m)]) > 70.0 && j - m > t) {
            points.push_back(j - 1);
            m = j - 1;
        }
    }
    const std::vector<int32_t> peaks = points;
    int32_t sectionStart = 0;
    for (size_t i = 0; i <= peaks.size(); ++i) {
        const int32_t sectionEnd = i < peaks.size() ? peaks[i] : n - 1;
        fillLongSteps(points, c, sectionStart, sectionEnd, t);
        sectionStart = sectionEnd;
    }
}

} // namespace

GNList* SVMelody::cutNoteAtFrames(SVMelodyNote* note, const int32_t* frames, int32_t count, int32_t base,
    int32_t grid)
{
    if (count == 0)
        return nullptr;
    SVWaveSegment* segment = note->getWaveSegment();
    prepareNoteForCutting(note);
    const double end = note->getEndInSourceWave();
    SVMelodyNote* following = nextInMelody(note);
    GNList* parts = GNList::createWithObjects(note);
    for (int32_t i = 0; i < count; ++i) {
        SVMelodyNote* last = lastNoteIn(parts);
        const double start = segment->getTimeForFrame(base + frames[i]);
        // Points that snapping would put onto or before the last part's
        // start, or too near the end, make no part.
        if (start - last->getStartInSourceWave() < kShortestPart || end - start < kShortestPart)
            continue;
        parts->addObject(insertPartOfNote(last, start, end, false));
    }
    for (int32_t i = 0; i < parts->getCount(); ++i) {
        SVMelodyNote* part = noteIn(parts, i);
        part->detectSilentNoteType();
        part->analyzeDetectedNote();
        part->updateTimeHandleTempoCompensation();
    }
    if (following)
        following->updateTimeHandleTempoCompensation();
    _pitchRangeIsFixed = false;
    notesDidChange(GNList::createWithList(parts), NoteChangeStructure, InvalidatePlayData | UpdateDisplay);
    updateScorePositionsOfNotes(GNList::createWithList(parts), grid);
    return parts;
}


GNList* SVMelody::separateTrill(GNList* notes, SVMelody* melody, int32_t grid)
{
    SVMelodyNote* note = noteToSeparate(notes);
    if (!note || !melody)
        return nullptr;
    const auto h = static_cast<int32_t>(note->getWaveSegment()->getSourceFrameRate() * 0.0625 / 3.0);
    const NoteFrames frames = framesOf(note);
    if (h < 1 || 3 * h > frames.count)
        return nullptr;
    std::vector<int32_t> points;
    if (!findTrillPoints(note, frames.first, frames.count, h, points))
        return nullptr;
    return melody->cutNoteAtFrames(note, points.data(), static_cast<int32_t>(points.size()), frames.first, grid);
}

GNList* SVMelody::separateSlide(GNList* notes, SVMelody* melody, int32_t grid)
{
    SVMelodyNote* note = noteToSeparate(notes);
    if (!note || !melody)
        return nullptr;
    const NoteFrames frames = framesOf(note);
    std::vector<int32_t> points;
    int32_t firstVoiced = frames.first;
    findSlidePoints(note, frames.first, frames.count, points, &firstVoiced);
    return melody->cutNoteAtFrames(note, points.data(), static_cast<int32_t>(points.size()), firstVoiced, grid);
}

bool SVMelody::separateNotesToBeats(int32_t grid, SVMelody* melody, GNList* notes, float fraction)
{
    if (!melody || !notes || notes->getCount() == 0)
        return false;
    SVTimeTrack* track = melody->getTimeTrack();
    if (grid < 0)
        grid = kQuantaPerQuarter;
    // Free placement has no grid lines to cut at.
    if (!track || grid == 0)
        return false;
    const int32_t first = track->getQuantaForTime(noteIn(notes, 0)->getStartTime(), grid);
    const int32_t last = track->getQuantaForTime(lastNoteIn(notes)->getEndTime(), grid);
    GNList* stamps = GNList::create();
    for (int64_t q = static_cast<int64_t>(first) + grid; q <= static_cast<int64_t>(last) - grid; q += grid) {
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::timeStampWithSongTime(track->getTimeForQuanta(static_cast<int32_t>(q)));
        stamp->setBeat(static_cast<double>(q) / kQuantaPerQuarter);
        stamps->addObject(stamp);
    }
    if (stamps->getCount() == 0)
        return false;
    return separateNotesAtBeats(notes, melody, stamps, fraction);
}

bool SVMelody::separateNotesAtTimeStamps(GNList* givenStamps, SVMelody* melody, GNList* givenNotes, float fraction)
{
    if (!melody || melody->getNotes()->getCount() == 0 || !givenNotes || givenNotes->getCount() == 0 || !givenStamps
        || givenStamps->getCount() < 2)
        return false;
    auto timeOf = [](GNList* list, int32_t index) {
        return static_cast<GNAudioTimeStamp*>(list->getObjectAtIndex(index))->getSongTime();
    };
    if (!holdsSongTimesAndBeats(givenStamps))
        return false;
    GNList* stamps = GNList::createWithList(givenStamps);
    GNList* notes = GNList::createWithList(givenNotes);
    const double e0 = timeOf(stamps, 0);
    const double e1 = timeOf(stamps, 1);
    const double eLast = timeOf(stamps, stamps->getCount() - 1);
    while (notes->getCount() > 0 && noteIn(notes, 0)->getEndTime() < e0 - (e1 - e0) / 2.0)
        notes->removeObjectAtIndex(0);
    while (notes->getCount() > 0 && lastNoteIn(notes)->getStartTime() > eLast)
        notes->removeLastObject();
    if (notes->getCount() == 0)
        return false;
    while (stamps->getCount() > 0 && timeOf(stamps, 0) < noteIn(notes, 0)->getStartTime())
        stamps->removeObjectAtIndex(0);
    while (stamps->getCount() > 0 && timeOf(stamps, stamps->getCount() - 1) > lastNoteIn(notes)->getEndTime())
        stamps->removeLastObject();
    if (stamps->getCount() < 2)
        return false;
    const double b = timeOf(stamps, 0);
    const double half = (timeOf(stamps, 1) - b) / 2.0;
    if (noteIn(notes, 0)->getStartTime() > b - half) {
        if (SVMelodyNote* previous = previousInMelody(noteIn(notes, 0)))
            notes->insertObjectAtIndex(previous, 0);
    } else {
        stamps->removeObjectAtIndex(0);
    }
    if (stamps->getCount() > 0 && lastNoteIn(notes)->getEndTime() < timeOf(stamps, stamps->getCount() - 1) + half) {
        if (SVMelodyNote* next = nextInMelody(lastNoteIn(notes)))
            notes->addObject(next);
    } else if (stamps->getCount() > 0) {
        stamps->removeLastObject();
    }
    if (stamps->getCount() < 2)
        return false;
    return separateNotesAtBeats(notes, melody, stamps, fraction);
}

bool SVMelody::separateNotesAtBeats(GNList* notes, SVMelody* melody, GNList* stamps, float fraction)
{
    if (!melody || !notes || notes->getCount() == 0 || !stamps || stamps->getCount() == 0
        || !holdsSongTimesAndBeats(stamps))
        return false;
    SVParameters::getSharedInstance();
    const int32_t firstScorePosition = noteIn(notes, 0)->getCurrentScorePositionQuanta();
    SVMelodyNote* joined = melody->joinNotes(notes, 0);
    if (!joined)
        return false;
    prepareNoteForCutting(joined);
    joined->_setIsGroupedWithNextNote(false);
    const double end = joined->getEndInSourceWave();
    SVMelodyNote* following = nextInMelody(joined);

    const double startTime = joined->getStartTime();
    const double endTime = joined->getEndTime();
    auto timeOf = [stamps](int32_t index) {
        return static_cast<GNAudioTimeStamp*>(stamps->getObjectAtIndex(index))->getSongTime();
    };
    GNList* parts = GNList::create();
    double previousInterval = timeOf(0) - startTime;
    SVMelodyNote* last = joined;
    for (int32_t i = 0; i < stamps->getCount(); ++i) {
        const double time = timeOf(i);
        const double nextInterval = i + 1 < stamps->getCount() ? timeOf(i + 1) - time : endTime - time;
        const double window = std::min(nextInterval, previousInterval);
        previousInterval = nextInterval;
        const double cut = last->findSeparationTimeForSplit(time, window * fraction);
        if (cut < 0.0 || cut - last->getStartInSourceWave() < kShortestPart
            || last->getEndInSourceWave() - cut < kShortestPart)
            break;
        last = melody->insertPartOfNote(last, cut, end, false);
        parts->addObject(last);
    }
    if (parts->getCount() > 0)
        melody->updateScorePositionsOfNotes(GNList::createWithList(parts), 1536);

    for (int32_t i = 0; i < parts->getCount(); ++i) {
        SVMelodyNote* part = noteIn(parts, i);
        part->detectSilentNoteType();
        part->findNoteAverages();
        part->findFinalPitchPosition();
        part->decideWantsPitchTransition(true);
    }
    for (int32_t i = 0; i < parts->getCount(); ++i) {
        SVMelodyNote* part = noteIn(parts, i);
        part->getTimeHandle()->moveStartPointByTime(part->getStartInSourceWave() - part->getTimeAnchorInSourceWave());
        part->limitTimeHandles(true);
        part->updateTimeHandleTempoCompensation();
        const double beat = static_cast<GNAudioTimeStamp*>(stamps->getObjectAtIndex(i))->getBeat();
        part->setCurrentScorePosition(static_cast<int32_t>(beat * kQuantaPerQuarter + 0.01), true);
    }
    if (following)
        following->updateTimeHandleTempoCompensation();
    melody->_pitchRangeIsFixed = false;
    if (parts->getCount() > 0 && firstScorePosition >= noteIn(parts, 0)->getCurrentScorePositionQuanta())
        melody->updateScorePositionsOfNotes(GNList::createWithObjects(joined), 1536);
    else
        joined->setCurrentScorePosition(firstScorePosition, false);
    parts->insertObjectAtIndex(joined, 0);
    melody->notesDidChange(GNList::createWithList(parts), NoteChangeStructure, InvalidatePlayData | UpdateDisplay);
    return true;
}
