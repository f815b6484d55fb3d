// Score positions of notes (quanta, 3072 a quarter note): the quantize mode
// that fills a grid from coarse to fine, the free mode that gives every note
// a grid of its own length, and the silent notes between their neighbours.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// 3072 is 1024 times 3, so halving it stays whole down to 3, and triplet values such as 2048 and
// 1024 are whole numbers too.
constexpr int32_t kQuarter = 3072;
constexpr int32_t kWholeNote = 12288;
// A grid may be up to a third longer than the note it is chosen for: 2400 quanta allow 3192, so a
// quarter grid fits, while 2300 allow only 3059.
constexpr double kLengthAllowance = 1.33;

SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// Silence and noise are treated alike: neither competes for a grid slot, and both are placed by
// setSilentNoteQuanta after the sounding notes.
bool isSilentNote(SVMelodyNote* note)
{
    return note->getNoteType() == SVMelodyNote::TypeSilence || note->getNoteType() == SVMelodyNote::TypeNoise;
}

bool isTripletGrid(int32_t grid)
{
    // Grids halved from a quarter keep the factor 3 (1536, 768, 3), while 2048 and 1024 lack it.
    // Grid 1 also counts as a triplet grid here.
    return grid % 3 != 0;
}

// The values a mode works on (see the original flag).
struct Mode {
    SVTimeTrack* track;
    // True works on times and neighbours in the source wave, false on the note's current ones. The
    // accessors pass it on or branch on it, so code that goes through Mode does not mix the two.
    bool original;
    bool passThrough;

    int32_t position(SVMelodyNote* note) const { return note->getScorePositionForTimeBase(original); }
    void setPosition(SVMelodyNote* note, int32_t quanta) const
    {
        note->setScorePositionForTimeBase(original, quanta, track, passThrough);
    }
    double time(SVMelodyNote* note) const { return note->getTimeAnchorForTimeBase(original); }
    double length(SVMelodyNote* note) const { return note->getDistanceToNextNonSilentNoteForTimeBase(original); }
    double end(SVMelodyNote* note) const { return original ? note->getEndInSourceWave() : note->getEndTime(); }
    double start(SVMelodyNote* note) const { return original ? note->getStartInSourceWave() : note->getStartTime(); }
    SVMelodyNote* previousNonSilent(SVMelodyNote* note) const
    {
        return note->getPreviousNonSilentNoteForTimeBase(original);
    }
    SVMelodyNote* nextNonSilent(SVMelodyNote* note) const { return note->getNextNonSilentNoteForTimeBase(original); }
    SVMelodyNote* previous(SVMelodyNote* note) const { return note->getPreviousNoteForTimeBase(original); }
    SVMelodyNote* next(SVMelodyNote* note) const
    {
        return dynamic_cast<SVMelodyNote*>(original ? note->getNextNoteInWaveSegment() : note->getNextNote());
    }
    int32_t index(SVMelodyNote* note) const { return note->getIndexForTimeBase(original); }
    // Seconds to the next sounding note, turned into quanta: 0.5 s at tempo 120 is one quarter,
    // 3072. Only the tempo at the note itself counts, so a tempo change before the next note has
    // no influence.
    double quantaLength(SVMelodyNote* note) const
    {
        return length(note) * kQuarter * track->getTempoAtTime(time(note)) / 60.0;
    }
};

// The coarsest grid a position lies on: from a quarter for multiples of 3,
// else from 2048, halved while it does not divide the position.
int32_t ownGrid(int32_t position)
{
    // The halving ends at 3 for multiples of 3 and at 1 for the rest, and these divide whatever is
    // left. Position 0 gives 3072, 4608 gives 1536 and 5120 gives 1024.
    for (int32_t grid = position % 3 == 0 ? kQuarter : 2048;; grid /= 2) {
        if (position % grid == 0)
            return grid;
        if (grid % 2 != 0)
            return 1;
    }
}

int32_t adaptedGrid(int32_t grid, int32_t requested)
{
    // Moves a binary grid below a requested triplet grid over to the triplet series: 1536 with
    // 2048 requested becomes 1024. A request of 0 leaves the grid as it is.
    if (requested != 0 && isTripletGrid(requested) && !isTripletGrid(grid) && grid < requested)
        return 2 * grid / 3;
    return grid;
}

// With a request, the step goes straight to it when it is two thirds or one third of the grid
// (2048 or 1024 from 3072), else to half. Without one the bar's definition decides. A null
// definition then returns the same grid, so a loop waiting for a smaller one needs a definition.
int32_t finerGrid(int32_t grid, int32_t requested, SVBarTimeDefinition* definition)
{
    if (requested != 0) {
        if (requested == 2 * grid / 3 || requested == grid / 3)
            return requested;
        return grid / 2;
    }
    return definition ? definition->getSubquantaForQuanta(grid) : grid;
}

// Compound metres group three beats: 6/8 has a beat of 1536 and gives 4608, while 3/4 is exempt
// and gives 3072. The lower bound of 1 on the denominator keeps the division from failing on 0.
int32_t groupingStep(SVBarTimeDefinition* definition)
{
    const int32_t beat = kWholeNote / std::max(definition->getSignatureDenom(), 1);
    const int32_t numerator = definition->getSignatureNum();
    return numerator % 3 == 0 && numerator != 3 ? 3 * beat : beat;
}

// The notes of `all` that are in `notes`, in the order of `all`.
std::vector<SVMelodyNote*> inOrderOf(GNList* all, GNList* notes)
{
    std::vector<SVMelodyNote*> ordered;
    for (int32_t i = 0; i < all->getCount(); ++i)
        if (notes->containsObjectIdenticalTo(all->getObjectAtIndex(i)))
            ordered.push_back(noteAt(all, i));
    return ordered;
}

GNList* listOf(const std::vector<SVMelodyNote*>& notes)
{
    GNList* list = GNList::create();
    for (SVMelodyNote* note : notes)
        list->addObject(note);
    return list;
}

} // namespace

void SVSourceWave::findScoreNotePositions(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack, int32_t grid,
    bool original, bool passThrough)
{
    if (!allNotes || !notes)
        return;
    if (grid < 0)
        grid = kQuarter;
    // Both modes take the first and last entries as the ends of the stretch to place. Free mode
    // does not sort for itself, so the order must be made here. Notes that allNotes lacks drop
    // out.
    GNList* ordered = listOf(inOrderOf(allNotes, notes));
    if (grid == 0)
        findScoreNotePositionsInFreeMode(allNotes, ordered, timeTrack, original, passThrough);
    else
        findScoreNotePositionsInQuantizeMode(allNotes, ordered, timeTrack, grid, original, passThrough);
}

// Without notes, all of allNotes are placed; without a track, the wave's own is used. Positions go
// to the source wave's time base, as original is fixed to true. If no track is found either way,
// both modes return without a change.
void SVSourceWave::findScorePositionsInTimeTrack(SVSourceWave* wave, SVTimeTrack* timeTrack, GNList* notes,
    GNList* allNotes, int32_t grid, bool passThrough)
{
    if (!timeTrack && wave)
        timeTrack = wave->getTimeTrack();
    findScoreNotePositions(allNotes, notes ? notes : allNotes, timeTrack, grid, true, passThrough);
}

void SVSourceWave::findScorePositionsForNotes(SVSourceWave* wave, GNList* allNotes, GNList* notes)
{
    if (!wave)
        return;
    SVTimeTrack* timeTrack = wave->getTimeTrack();
    int32_t grid = 1536;
    const NoteEditorHooks& hooks = getNoteEditorHooks();
    SVTimeTrack* editorTrack = nullptr;
    int32_t editorGrid = 0;
    // The editor's track and grid replace the eighth-note default only together, and not while the
    // wave is still detecting. An editor grid of 0 leads on to free mode.
    if (!wave->isDetecting() && hooks.getGridPlacement && hooks.getGridPlacement(wave, &editorTrack, &editorGrid)
        && editorTrack) {
        timeTrack = editorTrack;
        grid = editorGrid;
    }
    findScorePositionsInTimeTrack(wave, timeTrack, notes, allNotes, grid, true);
}

// On each grid a slot goes to the note nearest to it, and the losers try again on the next finer
// grid. If two notes round to 0 on 3072, the closer one gets 0 and the other competes on 1536. If
// the result runs into a neighbour outside the list, the list takes that neighbour in and starts
// over.
void SVSourceWave::findScoreNotePositionsInQuantizeMode(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack,
    int32_t grid, bool original, bool passThrough)
{
    if (!allNotes || !notes || allNotes->getCount() == 0 || notes->getCount() == 0 || !timeTrack || grid == 0)
        return;
    const Mode mode { timeTrack, original, passThrough };
    std::vector<SVMelodyNote*> list = inOrderOf(allNotes, notes);
    if (list.empty())
        return;
    std::vector<SVMelodyNote*> work;
    for (;;) {
        work.clear();
        for (SVMelodyNote* note : list)
            if (!isSilentNote(note))
                work.push_back(note);
        // A list of silent notes alone returns here with no position changed.
        if (work.empty())
            return;
        // Each pass places the whole list anew, but the undo registrations
        // of every pass stay: replayed backwards, the later passes' restore
        // what the earlier ones set and the first pass's the values from
        // before the edit. Dropping the earlier passes' registrations would
        // leave undo restoring the first pass's positions instead.

        // 3. First positions on grid 3.
        for (SVMelodyNote* note : list) {
            // These provisional positions serve the collision test of step 7, and a note that
            // finds no free slot in the descent keeps its one.
            const double t = mode.time(note);
            SVBarTimeDefinition* definition = timeTrack->getBarTimeDefinitionAtTime(t);
            mode.setPosition(note, definition ? definition->getQuantaForTime(3, t) : timeTrack->getQuantaForTime(t, 3));
        }

        // 4. The list end and its neighbours.
        const double listEnd = mode.end(list.back());
        SVMelodyNote* before = mode.previousNonSilent(list.front());
        SVMelodyNote* after = mode.nextNonSilent(list.back());

        // 5. Offsets on a triplet grid: later in the middle of a cycle.
        std::vector<double> offsets(work.size(), 0.0);
        if (isTripletGrid(grid)) {
            for (size_t i = 0; i < work.size(); ++i) {
                const double t = mode.time(work[i]);
                const int32_t p = timeTrack->getQuantaForTime(t, 1);
                // The shift is at most a quarter of the grid, weighted from 0 at the start of a
                // three-step cycle to 1 in its middle. With grid 1024, position 1536 moves by 256
                // to 1792, nearer to 2048 than to 1024, and position 768 moves by 128. Half the
                // note's length caps it, so short notes move less.
                const double span = timeTrack->getTimeForQuanta(p + grid / 4) - timeTrack->getTimeForQuanta(p);
                const double weight = 1.0 - std::fabs(static_cast<double>(p % (3 * grid)) / (1.5 * grid) - 1.0);
                offsets[i] = std::min(span * weight, mode.length(work[i]) / 2.0);
            }
        }

        // 6. Grid descent.
        std::set<int32_t> placed;
        for (int32_t k = grid; k != 0;) {
            SVBarTimeDefinition* last = timeTrack->getBarTimeDefinitionAtTime(listEnd);
            const int32_t beat = last ? kWholeNote / std::max(last->getSignatureDenom(), 1) : kQuarter;
            const int32_t bar = last ? last->getSignatureNum() * beat : 4 * kQuarter;
            // A grid longer than a beat that does not divide the bar would round the list end off
            // the metre, so the beat is used: in 3/4 the bar is 9216, and grid 6144 falls back to
            // 3072.
            const int32_t endGrid = k > beat && bar % k != 0 ? beat : k;
            const int32_t endPosition = timeTrack->getQuantaForTime(listEnd, endGrid);

            std::vector<bool> done(work.size(), false);
            int32_t current = 0;
            int winner = -1;
            double winnerDistance = 0.0;
            // Gives the current slot to its best candidate. Resetting the winner makes a second
            // call harmless, and slots without a candidate are passed over.
            const auto settle = [&] {
                if (winner < 0)
                    return;
                mode.setPosition(work[static_cast<size_t>(winner)], current);
                placed.insert(current);
                done[static_cast<size_t>(winner)] = true;
                winner = -1;
            };
            for (size_t i = 0; i < work.size(); ++i) {
                double rounded = 0.0;
                const double t = mode.time(work[i]) + offsets[i];
                const int32_t position = timeTrack->getQuantaForTime(t, k, &rounded);
                // A new slot closes the one before. Notes come in list order, so equal slots
                // normally lie side by side; if an offset sends a later note back to a filled
                // slot, the set of placed slots turns it away.
                if (i == 0 || position != current) {
                    settle();
                    current = position;
                }
                // The slot at the list's end stays free, because a note there would have no room
                // before whatever follows. Such notes wait for a finer grid.
                if (position == endPosition || placed.count(position) != 0)
                    continue;
                const double distance = std::fabs(t - rounded);
                // The strict comparison lets the earlier note win a tie.
                if (winner < 0 || distance < winnerDistance) {
                    winner = static_cast<int>(i);
                    winnerDistance = distance;
                }
            }
            settle();
            std::vector<SVMelodyNote*> left;
            std::vector<double> leftOffsets;
            // Notes and offsets are filtered in the same loop, since the next grid pairs them by
            // index.
            for (size_t i = 0; i < work.size(); ++i)
                if (!done[i]) {
                    left.push_back(work[i]);
                    leftOffsets.push_back(offsets[i]);
                }
            work.swap(left);
            offsets.swap(leftOffsets);
            // Halves down to 3 and then goes to 1: 12, 6, 3, 1, or 8, 4, 1 on a triplet grid. From
            // 1 the result is 0, which ends the loop.
            k = k / 3 == 1 ? k / 3 : k / 2;
            if (work.empty())
                break;
        }

        // 7. A list that now collides with its neighbours grows and is placed again.
        bool extended = false;
        // The list grows back to the sounding neighbour, silent notes between included. Another
        // round follows only if a note was really added, so the repetition cannot go on with an
        // unchanged list.
        if (before && mode.position(before) >= mode.position(list.front())) {
            std::vector<SVMelodyNote*> front;
            for (SVMelodyNote* note = mode.previous(list.front()); note; note = mode.previous(note)) {
                front.insert(front.begin(), note);
                if (note == before)
                    break;
            }
            list.insert(list.begin(), front.begin(), front.end());
            extended = !front.empty();
        }
        if (after && mode.position(list.back()) >= mode.position(after)) {
            for (SVMelodyNote* note = mode.next(list.back()); note; note = mode.next(note)) {
                list.push_back(note);
                extended = true;
                if (note == after)
                    break;
            }
        }
        if (!extended)
            break;
    }

    // 8. and 9.
    if (!work.empty()) {
        GNLog("SVSourceWave::findScoreNotePositionsInQuantizeMode : Note beat assignment for was not successful! "
              "Unassigned notes:");
        for (SVMelodyNote* note : work)
            GNLog("   %d", mode.index(note));
    }
    // Must come last, as silent notes are interpolated between the final positions of their
    // sounding neighbours.
    setSilentNoteQuanta(allNotes, listOf(list), timeTrack, original, passThrough);
}

// Walks forward from the first listed note, choosing each grid from the note's length. When a note
// lands on or before its predecessor, the walk goes back to that predecessor with a finer limit.
// Only the first and last entries of notes are read, so they must stand in the order of allNotes.
void SVSourceWave::findScoreNotePositionsInFreeMode(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack,
    bool original, bool passThrough)
{
    if (!allNotes || !notes || allNotes->getCount() == 0 || notes->getCount() == 0 || !timeTrack)
        return;
    const Mode mode { timeTrack, original, passThrough };
    const int32_t first = allNotes->getIndexOfObjectIdenticalTo(notes->getFirstObject());
    const int32_t lastOfList = allNotes->getIndexOfObjectIdenticalTo(notes->getLastObject());
    if (first < 0 || lastOfList < 0)
        return;

    // A note's grid: its start grid refined while longer than the allowed
    // grid of its length.
    const auto startGrid = [&](SVMelodyNote* note, SVBarTimeDefinition* definition) {
        // In the source time base the metre sets the start; otherwise the note's present position
        // does, so it has to be read before the new one is stored.
        return original ? groupingStep(definition) : ownGrid(mode.position(note));
    };
    const auto allowedGrid = [&](SVMelodyNote* note) {
        return std::trunc(std::trunc(mode.quantaLength(note)) * kLengthAllowance);
    };

    // Means no limit: the largest start grid, three whole notes, is 36864.
    int32_t limit = 100000;
    if (first > 0) {
        SVMelodyNote* before = noteAt(allNotes, first - 1);
        SVBarTimeDefinition* definition = timeTrack->getBarTimeDefinitionAtTime(mode.time(before));
        // A sounding note just before the list passes its grid on as the limit, so the first
        // listed note is not placed more coarsely than its predecessor.
        if (!isSilentNote(before) && definition) {
            const double allowed = allowedGrid(before);
            int32_t g = adaptedGrid(startGrid(before, definition), 0);
            while (g > allowed && g >= 2)
                g = finerGrid(g, 0, definition);
            limit = g;
        }
    }

    int32_t collisionIndex = first;
    int32_t smallest = first;
    int32_t largest = first;
    const int32_t count = allNotes->getCount();
    // Stepping back revisits notes, so the number of visits is bounded: 704 for 10 notes.
    int32_t guard = 64 * count + 64;
    for (int32_t index = first; index < count && guard-- > 0; ++index) {
        SVMelodyNote* note = noteAt(allNotes, index);
        if (isSilentNote(note) || note->getTimeHandleDurationForTimeBase(original) <= 0.0)
            continue;
        smallest = std::min(smallest, index);
        largest = std::max(largest, index);
        const double t = mode.time(note);
        SVBarTimeDefinition* definition = timeTrack->getBarTimeDefinitionAtTime(t);
        if (!definition)
            continue;
        const double allowed = mode.quantaLength(note) * kLengthAllowance;
        int32_t q = startGrid(note, definition);
        while (q > allowed && q >= 2)
            q = finerGrid(q, 0, definition);
        // q follows from the note's own length, r is q brought under the limit and is what the
        // note is placed on.
        int32_t r = q;
        while (r > limit && r >= 2)
            r = finerGrid(r, 0, definition);
        // While the walk is catching up to the last collision, the tightened limit stays. From the
        // colliding note on, each note's own q limits the next one.
        if (index >= collisionIndex)
            limit = q;

        double rounded = 0.0;
        int32_t position = timeTrack->getQuantaForTime(t, r, &rounded);
        // On grids coarser than a sixteenth a note that would be shifted too far takes the next
        // finer grid. If that is 768, the threshold is about 507 quanta.
        if (r >= 769 && r % 3 == 0) {
            const int32_t finer = finerGrid(r, 0, definition);
            const double distance = std::fabs(t - rounded) * kQuarter * definition->getTempo() / 60.0;
            if (distance > 0.66 * finer) {
                r = finer;
                position = timeTrack->getQuantaForTime(t, r, &rounded);
            }
        }
        mode.setPosition(note, position);

        SVMelodyNote* previous = mode.previousNonSilent(note);
        if (previous && mode.position(previous) >= position) {
            limit = finerGrid(r, 0, definition);
            collisionIndex = index;
            if (r != 1) {
                const int32_t back = allNotes->getIndexOfObjectIdenticalTo(previous);
                if (back >= 0) {
                    // One less than the target, because the loop's increment follows. The target
                    // may lie before the list, which is why smallest is tracked.
                    index = back - 1;
                    continue;
                }
            } else {
                GNLog("Note %d: position error!", mode.index(note));
            }
        }
        // Past the list the walk goes on until the next sounding note is at least half a grid
        // away, so following notes are moved only while they are too close.
        if (index >= lastOfList) {
            SVMelodyNote* next = mode.nextNonSilent(note);
            if (!next || mode.position(next) >= position + r / 2)
                break;
        }
    }

    // Takes in a silent note just before the placed stretch and up to two notes after it, since
    // their neighbours may have moved. Sounding notes in the range are left alone by the call
    // below.
    int32_t from = smallest;
    if (from > 0 && isSilentNote(noteAt(allNotes, from - 1)))
        --from;
    const int32_t to = std::min(largest + 2, count - 1);
    GNList* range = GNList::create();
    for (int32_t i = from; i <= to; ++i)
        range->addObject(allNotes->getObjectAtIndex(i));
    setSilentNoteQuanta(allNotes, range, timeTrack, original, passThrough);
}

void SVSourceWave::setSilentNoteQuanta(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack, bool original,
    bool passThrough)
{
    if (!notes || !timeTrack)
        return;
    const Mode mode { timeTrack, original, passThrough };
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteAt(notes, i);
        if (!isSilentNote(note))
            continue;
        SVMelodyNote* p = mode.previousNonSilent(note);
        SVMelodyNote* q = mode.nextNonSilent(note);
        int32_t position = 0;
        if (p && q) {
            const double span = mode.time(q) - mode.time(p);
            // The silent note keeps its relative place between its neighbours: a quarter of the
            // way in time from position 0 to 6144 gives 1536. Neighbours at the same time give 0
            // instead of a division by zero.
            const double fraction = span != 0.0 ? (mode.start(note) - mode.time(p)) / span : 0.0;
            position = mode.position(p)
                + static_cast<int32_t>(std::trunc(fraction * (mode.position(q) - mode.position(p)) + 0.5));
            // Keeps at least 3 quanta to both sides. The lower bound is applied last and wins when
            // the gap is under 6.
            if (position > mode.position(q) - 3)
                position = mode.position(q) - 3;
            if (position < mode.position(p) + 3)
                position = mode.position(p) + 3;
        } else if (p) {
            // With nothing sounding behind it, the note starts where the preceding one ends in the
            // score. That one may be silent and placed earlier in this loop, so the list has to be
            // in time order.
            SVMelodyNote* r = mode.previous(note);
            const double t = r ? timeTrack->getTimeForQuanta(mode.position(r)) + r->getTimeHandleDurationForTimeBase(original)
                               : mode.time(note);
            position = timeTrack->getQuantaForTime(t, 1);
        } else if (q) {
            // Keeps the distance in seconds to the following sounding note, measured back from
            // that note's score position.
            position = timeTrack->getQuantaForTime(
                timeTrack->getTimeForQuanta(mode.position(q)) - (mode.time(q) - mode.time(note)), 1);
        } else {
            position = timeTrack->getQuantaForTime(mode.time(note), 1);
        }
        // Rounds to the nearest multiple of 3. Adding 3 before the second remainder makes negative
        // positions work: -1 gives 2 and moves up to 0.
        const int32_t remainder = ((position % 3) + 3) % 3;
        if (remainder == 1)
            position -= 1;
        else if (remainder == 2)
            position += 1;
        mode.setPosition(note, position);
    }

    // The order of every note of the list's source.
    GNList* order = allNotes;
    if (original && notes->getCount() > 0)
        if (SVSourceWave* wave = noteAt(notes, 0)->getSourceWave())
            order = wave->getNotes();
    // This check only logs; it moves nothing.
    for (int32_t i = 1; order && i < order->getCount(); ++i) {
        const int32_t before = mode.position(noteAt(order, i - 1));
        const int32_t here = mode.position(noteAt(order, i));
        if (here <= before) {
            GNLog("SVSourceWave::setSilentNoteQuanta: NOTES AT SAME POS!");
            GNLog("    %d :   %d       %d :   %d ", i - 1, before, i, here);
        }
    }
}
