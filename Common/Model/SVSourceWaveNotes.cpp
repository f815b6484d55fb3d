// The notes of a detected SVSourceWave from its separations: the boundary
// choice by separation mode and sensitivity, and the merges and splits by
// pitch, voicing, level and gate that follow.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float kNoVoicing = 1e-6f;
constexpr int32_t kNoiseKinds = 0x70;

SVRawNoteSeparation* separationAt(GNList* list, int32_t index)
{
    return static_cast<SVRawNoteSeparation*>(list->getObjectAtIndex(index));
}

// The records of the list that the predicate keeps, in a new list.
template <typename Keep>
GNList* filtered(GNList* list, Keep keep)
{
    GNList* result = GNList::create();
    for (int32_t i = 0; list && i < list->getCount(); ++i)
        if (keep(separationAt(list, i)))
            result->addObject(list->getObjectAtIndex(i));
    return result;
}

// A note list entry with the separation that started it (or none).
struct NoteEntry {
    SVMelodyNote* note;
    SVRawNoteSeparation* separation;
};

} // namespace

void SVSourceWave::buildNotesFromSeparations()
{
    if (!_detectParameters)
        return;
    const double duration = _duration;
    float sensitivity = _detectParameters->getSeparationPeakLimit();
    if (!(sensitivity >= 0.0f))
        sensitivity = 1.0f;
    sensitivity = std::min(sensitivity, 2.0f);
    const double a = (2.0 - sensitivity) * (2.0 - sensitivity);
    const auto b = static_cast<float>(0.1 * a);
    const auto c = static_cast<float>(0.1 * a);
    auto d = static_cast<float>(0.1 * std::pow(a, 0.4));
    const auto pitchTolerance = static_cast<float>(70.0 * a);
    const int32_t mode = _detectParameters->getNoteSeparationMode();
    GNList* separations = _separations[0] ? _separations[0].get() : GNList::create();
    GNList* copies = _separations[1] ? _separations[1].get() : GNList::create();

    // 2. Boundary choice.
    GNList* chosen = nullptr;
    if (mode == SVDetectSoundfileParameters::SeparationPolyphonic) {
        d = std::max(d, 0.1f);
        GNList* secondOnsets = filtered(copies, [](SVRawNoteSeparation* s) { return (s->getKind() & 0x2) != 0; });
        GNList* forced = SVChooseSeparationPositions(secondOnsets, nullptr, b, 0.0f, c, 0.1f, d, false, 0.0f, 0.0f,
            duration);
        GNList* candidates = filtered(copies, [a](SVRawNoteSeparation* s) {
            return (s->getKind() & 0x2) != 0 || s->getValue() > 0.2 * a;
        });
        chosen = SVChooseSeparationPositions(candidates, forced, b / 2.0f, 0.0f, c, 0.1f, d, false, 0.0f, 0.0f,
            duration);
    } else if (mode == SVDetectSoundfileParameters::SeparationMelodic) {
        d = std::max(d, 0.05f);
        GNList* marked = filtered(separations, [](SVRawNoteSeparation* s) { return (s->getKind() & 0x50) != 0; });
        GNList* first = SVChooseSeparationPositions(separations, marked, 0.15f, 0.8f, 1.2f * c, 0.05f, d, false, 0.0f,
            0.0f, duration);
        chosen = GNList::createWithList(SVChooseSeparationPositions(separations, first, b, 0.0f, c, 0.05f, d, true,
            4.0f * b, 0.7f, duration));
        for (int32_t i = 0; i < chosen->getCount(); ++i) {
            SVRawNoteSeparation* separation = separationAt(chosen, i);
            if ((separation->getKind() & 0x40) == 0)
                continue;
            if (separation->getAuxiliaryCode() == -1) {
                chosen->removeObjectAtIndex(i);
                --i;
            } else if (separation->getAuxiliaryCode() == 1 && i + 1 < chosen->getCount()) {
                chosen->removeObjectAtIndex(i + 1);
            }
        }
        // Of two separations closer than 0.05 s the later one goes, but for
        // a rest's (a noise that belongs to neither neighbour) before a
        // note's: the note would start at the rest's start otherwise.
        const auto startsRest = [](SVRawNoteSeparation* separation) {
            return (separation->getKind() & 0x40) != 0 && separation->getAuxiliaryCode() == 0;
        };
        for (int32_t i = 1; i < chosen->getCount(); ++i) {
            SVRawNoteSeparation* earlier = separationAt(chosen, i - 1);
            SVRawNoteSeparation* later = separationAt(chosen, i);
            if (later->getSecondTime() >= earlier->getTime() + 0.05)
                continue;
            if (startsRest(earlier) && !startsRest(later)) {
                chosen->removeObjectAtIndex(i - 1);
                i = std::max(i - 2, 0);
            } else {
                chosen->removeObjectAtIndex(i);
                --i;
            }
        }
    } else {
        d = std::max(d, 0.03f);
        chosen = SVChooseSeparationPositions(copies, nullptr, b, 0.0f, c, 0.03f, d, false, 0.0f, 0.0f, duration);
    }

    // 3. One note per boundary.
    _notes->removeAllObjects();
    std::vector<NoteEntry> entries;
    const auto addNote = [&](double start, SVRawNoteSeparation* separation) {
        GNOwned<SVMelodyNote> note = SVMelodyNote::allocAndInit();
        note->setSourceWave(this);
        _notes->addObject(note.get());
        note->setStartInSourceWave(start);
        entries.push_back({ note.get(), separation });
    };
    addNote(0.0, nullptr);
    for (int32_t i = 0; i < chosen->getCount(); ++i) {
        SVRawNoteSeparation* separation = separationAt(chosen, i);
        if (i == 0 && separation->getSecondTime() <= 0.1)
            continue;
        addNote(separation->getSecondTime(), separation);
    }
    entries.back().note->_setEndInSourceWave(duration);
    for (const NoteEntry& entry : entries) {
        entry.note->findNoteAverages();
        entry.note->findFinalPitchPosition();
    }

    const int32_t n = _frameCount + 1;
    const auto frameOf = [this, n](double time) {
        return std::clamp(static_cast<int32_t>(time * _frameRate + 0.5), 0, n - 1);
    };
    const auto removeEntry = [&](size_t index) {
        _notes->removeObjectIdenticalTo(entries[index].note);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    };
    // The earlier note takes the later one's end; the later one goes.
    const auto mergeInto = [&](size_t earlier, size_t later) {
        const double end = entries[later].note->getEndInSourceWave();
        removeEntry(later);
        entries[earlier].note->_setEndInSourceWave(end);
        entries[earlier].note->findFinalPitchPosition();
    };

    GNData* voicingData = _curves[PitchQualityCurve];
    voicingData->lock();
    const auto* voicing = static_cast<const float*>(voicingData->bytes());
    if (mode == SVDetectSoundfileParameters::SeparationMelodic) {
        // 4. Pitch merge.
        GNData* modulationData = getPitchModulationCurve();
        modulationData->lock();
        const auto* modulation = static_cast<const float*>(modulationData->bytes());
        for (size_t i = 0; i + 1 < entries.size();) {
            SVRawNoteSeparation* p = entries[i + 1].separation;
            bool merge = false;
            if (p) {
                const float difference = std::fabs(entries[i].note->getPitch() - entries[i + 1].note->getPitch());
                const bool marked = (p->getKind() & kNoiseKinds) != 0;
                const float strength = p->getValue();
                const float wobble = modulation[frameOf(p->getTime())];
                merge = (difference < pitchTolerance && (p->getKind() & 0x8) != 0 && strength < 1.0f)
                    || (difference < pitchTolerance && !marked && strength < 0.4f)
                    || (wobble > 0.3f && !marked && difference < 500.0f * wobble && strength < 1.5f);
            }
            if (merge)
                mergeInto(i, i + 1);
            else
                ++i;
        }
        modulationData->unlock();
        // 5. Unvoiced notes join their predecessor. A note's frames end
        // before the frame nearest its end, which is the first frame of the
        // note after it: a rest before a tone is not voiced by the tone's
        // first frame.
        for (size_t i = 1; i < entries.size();) {
            SVRawNoteSeparation* p = entries[i].separation;
            SVMelodyNote* note = entries[i].note;
            const int32_t first = frameOf(note->getStartInSourceWave());
            const int32_t end = i + 1 < entries.size() ? std::max(frameOf(note->getEndInSourceWave()), first + 1)
                                                       : frameOf(note->getEndInSourceWave()) + 1;
            bool voiced = false;
            for (int32_t f = first; f < end && !voiced; ++f)
                voiced = voicing[f] > kNoVoicing;
            if ((!p || p->getValue() <= 1.5f) && !voiced)
                mergeInto(i - 1, i);
            else
                ++i;
        }
    }
    voicingData->unlock();

    // 6. Silences inside notes.
    GNData* levelData = getLevelCurve();
    const int32_t* gate = getGateCurve();
    levelData->lock();
    const auto* level = static_cast<const float*>(levelData->bytes());
    voicingData->lock();
    const auto minimumGap = static_cast<int32_t>(_frameRate * 0.2);
    const auto trimLimit = static_cast<int32_t>(_frameRate * 0.05);
    for (size_t i = 0; i < entries.size(); ++i) {
        SVMelodyNote* note = entries[i].note;
        const int32_t s = frameOf(note->getStartInSourceWave());
        const int32_t e = frameOf(note->getEndInSourceWave());
        const int32_t trim = std::min(static_cast<int32_t>((e - s) * 0.1), trimLimit);
        int32_t peak = s + trim;
        float highest = 0.0f;
        bool sounding = false;
        for (int32_t f = s + trim; f < e - trim; ++f) {
            if (level[f] > highest) {
                highest = level[f];
                peak = f;
            }
            sounding = sounding || gate[f] == 1;
        }
        if (!sounding) {
            if (i == 0 || e - s >= minimumGap)
                note->_setNoteType(SVMelodyNote::TypeSilence);
            continue;
        }
        int32_t silentFrom = -1;
        int32_t silentTo = -1;
        for (int32_t f = peak; f < e - trim; ++f) {
            if (gate[f] == 0) {
                if (silentFrom < 0)
                    silentFrom = f;
                continue;
            }
            if (silentFrom >= 0 && f - silentFrom >= minimumGap) {
                silentTo = f;
                break;
            }
            silentFrom = -1;
        }
        if (silentFrom >= 0 && silentTo < 0 && e - trim - silentFrom < minimumGap)
            silentFrom = -1;
        if (silentFrom < 0)
            continue;
        GNOwned<SVMelodyNote> silence(static_cast<SVMelodyNote*>(note->copy()));
        silence->setSourceWave(this);
        _notes->insertObjectAtIndex(silence.get(), _notes->getIndexOfObjectIdenticalTo(note) + 1);
        silence->setStartInSourceWave(silentFrom / _frameRate);
        silence->_setNoteType(SVMelodyNote::TypeSilence);
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, { silence.get(), nullptr });
        ++i;
        if (silentTo >= 0) {
            GNOwned<SVMelodyNote> rest(static_cast<SVMelodyNote*>(note->copy()));
            rest->setSourceWave(this);
            _notes->insertObjectAtIndex(rest.get(), _notes->getIndexOfObjectIdenticalTo(silence.get()) + 1);
            rest->setStartInSourceWave(silentTo / _frameRate);
            bool voiced = false;
            for (int32_t f = silentTo; f <= e && !voiced; ++f)
                voiced = voicing[f] > kNoVoicing;
            rest->_setNoteType(voiced ? note->getNoteType() : SVMelodyNote::TypeNoise);
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, { rest.get(), nullptr });
            ++i;
        }
    }
    // Silence at the recording's ends. A note cannot begin before the sound
    // does nor run on after it has died away, yet the rule above splits
    // off only silences of at least g frames after a note's loudest frame:
    // a phrase that starts 0.1 s in, or ends 0.15 s before the end of the
    // file, would give a first note starting in silence or a last note
    // lasting through it. So a quiet run from the start of the recording,
    // or one that reaches its end, becomes a note of its own once it lasts
    // the trim limit (shorter runs are the level frames' own settling at
    // the file's edges). Quiet is a shut gate, and for tonal material also
    // sound without voicing (the hiss a noisy recording starts and ends
    // with, which holds the gate open, or an attack or release): the shut
    // gate becomes a silence note and the unvoiced sound a noise note (a
    // first note before others or a last note that is quiet throughout
    // takes the type itself: the breath noise before a phrase is a rest).
    const bool tonal = mode == SVDetectSoundfileParameters::SeparationMelodic;
    const auto quiet = [&](int32_t f) { return gate[f] == 0 || (tonal && voicing[f] <= kNoVoicing); };
    if (SVMelodyNote* first = entries.front().note; first->getNoteType() != SVMelodyNote::TypeSilence) {
        const int32_t s = frameOf(first->getStartInSourceWave());
        const int32_t e = frameOf(first->getEndInSourceWave());
        int32_t shutTo = s;
        while (shutTo < e && gate[shutTo] == 0)
            ++shutTo;
        int32_t quietTo = shutTo;
        while (quietTo < e && quiet(quietTo))
            ++quietTo;
        if ((quietTo < e || entries.size() > 1) && quietTo - s >= trimLimit) {
            // The first note keeps the start and becomes the quiet; copies
            // take the unvoiced sound and the sound itself.
            SVRawNoteSeparation* separation = entries.front().separation;
            size_t at = 0;
            const auto insertCopy = [&](int32_t from, int32_t type) {
                GNOwned<SVMelodyNote> split(static_cast<SVMelodyNote*>(first->copy()));
                split->setSourceWave(this);
                _notes->insertObjectAtIndex(split.get(), _notes->getIndexOfObjectIdenticalTo(entries[at].note) + 1);
                split->setStartInSourceWave(from / _frameRate);
                split->_setNoteType(type);
                entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(++at), { split.get(), nullptr });
                return split.get();
            };
            const int32_t type = first->getNoteType();
            first->_setNoteType(shutTo > s ? SVMelodyNote::TypeSilence : SVMelodyNote::TypeNoise);
            entries.front().separation = nullptr;
            if (shutTo > s && shutTo < quietTo)
                insertCopy(shutTo, SVMelodyNote::TypeNoise);
            if (quietTo < e) {
                SVMelodyNote* sounding = insertCopy(quietTo, type);
                entries[at].separation = separation;
                sounding->findNoteAverages();
                sounding->findFinalPitchPosition();
            }
        }
    }
    if (SVMelodyNote* last = entries.back().note;
        entries.size() > 1 && last->getNoteType() != SVMelodyNote::TypeSilence) {
        const int32_t s = frameOf(last->getStartInSourceWave());
        const int32_t e = frameOf(last->getEndInSourceWave());
        int32_t shutFrom = e;
        while (shutFrom > s && gate[shutFrom - 1] == 0)
            --shutFrom;
        int32_t quietFrom = shutFrom;
        while (quietFrom > s && quiet(quietFrom - 1))
            --quietFrom;
        // The unvoiced sound, then the shut gate, each from its first frame.
        const auto splitOff = [&](int32_t from, int32_t type) {
            SVMelodyNote* note = entries.back().note;
            if (from == frameOf(note->getStartInSourceWave())) {
                note->_setNoteType(type);
                return;
            }
            GNOwned<SVMelodyNote> rest(static_cast<SVMelodyNote*>(note->copy()));
            rest->setSourceWave(this);
            _notes->insertObjectAtIndex(rest.get(), _notes->getIndexOfObjectIdenticalTo(note) + 1);
            rest->setStartInSourceWave(from / _frameRate);
            rest->_setNoteType(type);
            entries.push_back({ rest.get(), nullptr });
            note->findNoteAverages();
            note->findFinalPitchPosition();
        };
        if (e - quietFrom >= trimLimit) {
            if (quietFrom < shutFrom)
                splitOff(quietFrom, SVMelodyNote::TypeNoise);
            if (shutFrom < e)
                splitOff(shutFrom, SVMelodyNote::TypeSilence);
        }
    }
    voicingData->unlock();
    levelData->unlock();

    // 7. Short notes before silence.
    for (size_t i = 1; i + 1 < entries.size();) {
        SVMelodyNote* note = entries[i].note;
        SVMelodyNote* next = entries[i + 1].note;
        if (next->getNoteType() == SVMelodyNote::TypeSilence && note->getDurationInSourceWave() < 0.07) {
            if (entries[i - 1].note->getNoteType() == SVMelodyNote::TypeSilence) {
                const double end = next->getEndInSourceWave();
                removeEntry(i + 1);
                removeEntry(i);
                entries[i - 1].note->_setEndInSourceWave(end);
                continue;
            }
            if (mode == SVDetectSoundfileParameters::SeparationMelodic) {
                mergeInto(i - 1, i);
                continue;
            }
        }
        ++i;
    }
    // 8. Consecutive silences become one.
    for (size_t i = 1; i < entries.size();) {
        if (entries[i].note->getNoteType() == SVMelodyNote::TypeSilence
            && entries[i - 1].note->getNoteType() == SVMelodyNote::TypeSilence) {
            const double end = entries[i].note->getEndInSourceWave();
            removeEntry(i);
            entries[i - 1].note->_setEndInSourceWave(end);
        } else {
            ++i;
        }
    }
}
