/*
 * Checks how a melody note is written to an archive and read back. One half writes notes in the
 * present format, version 30, and compares every listed value by its bits, both after a round trip
 * and as raw entries in the stream. The other half forges archives of older versions entry by
 * entry and checks what the reader converts, drops or fills in. The stream is read purely by
 * position, so one entry too many or too few shifts whatever follows; the forged lists must match
 * the reader's layout for their version exactly.
 */
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVSourceWave.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class NoteArchive : public PoolTest { };

using P = RKBezierPoint;

// Only the three named classes may appear in the archive. The result is null if reading fails, and
// also if the root object is of another class, so callers assert it before use.
SVMelodyNote* readNote(GNData* data)
{
    return dynamic_cast<SVMelodyNote*>(
        unarchivedGraph(data, { "SVMelodyNote", "SVBezierTimeHandle", "RKBezierSegment" }));
}

// Compares the stored bytes instead of using ==, so 0.0 and -0.0 count as different and two equal
// NaN patterns as the same. Both arguments have one type T, so a value that went through a
// narrower type is not hidden by a conversion here.
template <typename T>
bool sameBits(T first, T second)
{
    return std::memcmp(&first, &second, sizeof(T)) == 0;
}

// A note with a value of its own in every member: fractions that floats
// and doubles hold only approximately, so that a value read through another
// width would differ in its last bits.
SVMelodyNote* noteWithEveryValueSet()
{
    // The note runs from 1/3 to 5/3 s. The handle points set at the end of this function use the
    // same two values as the y of their first and last point, so note and handle agree.
    SVMelodyNote* note = noteSpanning(1.0 / 3.0, 2.0 / 3.0 + 1.0);
    int32_t seed = 0;
    // Another value than the default, of the member's type.
    auto another = [&seed](auto initial) {
        using T = decltype(initial);
        // The counter grows with each call, so two numeric members of one type never get the same
        // value and a swap between them is noticed. The first member gets 1007 as an integer or 1
        // / 7 + 0.1 = 0.242857... as a fraction. A bool can only be turned over from its default.
        ++seed;
        if constexpr (std::is_same_v<T, bool>)
            return !initial;
        else if constexpr (std::is_same_v<T, int32_t>)
            return static_cast<T>(1000 + 7 * seed);
        else
            return static_cast<T>(seed / 7.0 + 0.1);
    };
// Expands to one setter call for each entry of the note's value list. The cast gives the default
// the member's own type, by which the lambda picks its branch. A member added to that list is
// covered here and in the round trip without a change to either.
#define SV_SET_VALUE(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    note->setter(another(static_cast<type>(initial)));
    SV_MELODY_NOTE_VALUES(SV_SET_VALUE)
#undef SV_SET_VALUE
    note->setHandleLimits(0.1f / 3.0f, 0.2f / 3.0f, 0.7f / 3.0f, 0.5f / 3.0f);
    // The x and y of these points differ, so exchanged coordinates would show up in the end point
    // compared after reading.
    note->getTimeHandle()->getBezierSegment()->setPoints({ 0.1, 1.0 / 3.0 }, { 0.2, 0.4 }, { 0.9, 1.6 }, { 1.1, 5.0 / 3.0 });
    return note;
}

// The values of the archive of a note, read back in order through the typed
// stream: which kind each is (i int or object, f float, d double, c bool)
// and its bits.
struct WrittenValue {
    const char* name;
    char kind;
    // One return type serves all kinds: a double holds each float and each 32-bit integer exactly,
    // so converting back to the written type loses no bits. A bool arrives as 0 or 1.
    std::function<double(SVMelodyNote*)> value;
};

} // namespace

// The comparison goes through the same value list that filled the note. The arm limits and ratios
// are compared one by one below it, since they were set by a call of their own.
TEST_F(NoteArchive, Version30RoundTripsBitForBit)
{
    SVMelodyNote* note = noteWithEveryValueSet();
    SVMelodyNote* read = readNote(archivedGraph(note));
    ASSERT_NE(read, nullptr);
#define SV_EXPECT_SAME(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    EXPECT_TRUE(sameBits(note->getter(), read->getter())) << #getter << ": " << note->getter() << " " << read->getter();
    SV_MELODY_NOTE_VALUES(SV_EXPECT_SAME)
#undef SV_EXPECT_SAME
    EXPECT_TRUE(sameBits(note->getMaxStartHandleLength(), read->getMaxStartHandleLength()));
    EXPECT_TRUE(sameBits(note->getMaxEndHandleLength(), read->getMaxEndHandleLength()));
    EXPECT_TRUE(sameBits(note->getStartHandleRatio(), read->getStartHandleRatio()));
    EXPECT_TRUE(sameBits(note->getEndHandleRatio(), read->getEndHandleRatio()));
    // A note of the present version has its final start already; only old notes ask to be snapped
    // to a zero crossing.
    EXPECT_FALSE(read->needsZeroCrossingSnap());
    ASSERT_NE(read->getTimeHandle(), nullptr);
    // The handle refers back to its note. The link must lead to the note that was read, not to the
    // one that was written.
    EXPECT_EQ(read->getTimeHandle()->getSuperobject(), read);
    EXPECT_EQ(read->getTimeHandle()->getBezierSegment()->getEndPoint(), (P { 1.1, 5.0 / 3.0 }));
    // Not archived: the kept analysis values of old versions.
    note->_setBestPitchPosition(0.5);
    // The value 0.5 was set just before, so 0.0 shows that the reader got nothing from the archive
    // and kept the default.
    EXPECT_EQ(readNote(archivedGraph(note))->getBestPitchPosition(), 0.0);
}

// A round trip alone would still pass if writer and reader swapped the same two entries. Reading
// the raw values pins the order and the width of each one, which archives already written depend
// on.
TEST_F(NoteArchive, TheValuesAreWrittenInTheirOrder)
{
    SVMelodyNote* note = noteWithEveryValueSet();
    GraphStreamHead head = readGraphStreamHead(archivedGraph(note));
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.versions["SVMelodyNote"], 30);
    ASSERT_GE(head.objectClasses.size(), 2u);
    // The list counts from 0 and the references in the stream from 1, where 0 stands for no
    // object. The note is therefore object 1 and its handle object 2, the number expected for the
    // third entry below.
    EXPECT_EQ(head.objectClasses[1], "SVBezierTimeHandle");
    using N = SVMelodyNote;
    // The table gives the order of the format and must not be sorted or regrouped. The note
    // belongs to no melody and no segment, so its first two references are 0.
    const WrittenValue order[] = {
        { "melody reference", 'i', [](N*) { return 0.0; } },
        { "wave segment", 'i', [](N*) { return 0.0; } },
        { "time handle (object 2)", 'i', [](N*) { return 2.0; } },
        { "start", 'd', [](N* n) { return n->getStartInSourceWave(); } },
        { "end", 'd', [](N* n) { return n->getStoredEndInSourceWave(); } },
        { "start arm limit", 'f', [](N* n) { return n->getMaxStartHandleLength(); } },
        { "end arm limit", 'f', [](N* n) { return n->getMaxEndHandleLength(); } },
        { "start arm ratio", 'f', [](N* n) { return n->getStartHandleRatio(); } },
        { "end arm ratio", 'f', [](N* n) { return n->getEndHandleRatio(); } },
        { "assigned manually", 'c', [](N* n) { return n->isNoteAssignedManually(); } },
        { "maximum energy", 'f', [](N* n) { return n->getMaximumEnergy(); } },
        { "average energy", 'f', [](N* n) { return n->getAverageEnergy(); } },
        { "average quality", 'f', [](N* n) { return n->getAverageQuality(); } },
        { "average tonality", 'f', [](N* n) { return n->getAverageTonality(); } },
        { "pitch hold quality", 'f', [](N* n) { return n->getPitchHoldQuality(); } },
        { "pitch quality", 'f', [](N* n) { return n->getPitchQuality(); } },
        { "assign correction", 'f', [](N* n) { return n->getAssignCorrection(); } },
        { "detect correction", 'f', [](N* n) { return n->getPitchDetectCorrection(); } },
        { "centre edited", 'c', [](N* n) { return n->wasOrigPitchCenterEditedManually(); } },
        { "beat edited", 'c', [](N* n) { return n->wasBeatAssignmentEditedManually(); } },
        { "centre", 'f', [](N* n) { return n->getOrigPitchCenter(); } },
        { "offset", 'f', [](N* n) { return n->getPitchOffset(); } },
        { "correction", 'f', [](N* n) { return n->getPitchCorrection(); } },
        { "amplitude", 'f', [](N* n) { return n->getAmplitude(); } },
        { "formant", 'f', [](N* n) { return n->getFormant(); } },
        { "pitch transition", 'f', [](N* n) { return n->getPitchTransition(); } },
        { "amplitude transition", 'f', [](N* n) { return n->getAmpTransition(); } },
        { "formant transition", 'f', [](N* n) { return n->getFormantTransition(); } },
        { "align rate", 'f', [](N* n) { return n->getNoteCurveAlignRate(); } },
        { "wide align rate", 'f', [](N* n) { return n->getNoteCurveWideAlignRate(); } },
        { "wants transition", 'c', [](N* n) { return n->getWantsPitchTransition(); } },
        { "rhythm separation", 'i', [](N* n) { return n->getRhythmSeparationState(); } },
        { "muted", 'c', [](N* n) { return n->isMuted(); } },
        { "source position", 'i', [](N* n) { return n->getOrigScorePositionQuanta(); } },
        { "source anchor", 'd', [](N* n) { return n->getOrigScoreQuantaSourceWaveAnchor(); } },
        { "current position", 'i', [](N* n) { return n->getCurrentScorePositionQuanta(); } },
        { "current position in bar", 'i', [](N* n) { return n->getCurrentQuantaPositionInBar(); } },
        { "current numerator", 'i', [](N* n) { return n->getCurrentSignatureNum(); } },
        { "current denominator", 'i', [](N* n) { return n->getCurrentSignatureDenom(); } },
        { "source tempo", 'd', [](N* n) { return n->getOrigTempo(); } },
        { "quantize ratio", 'd', [](N* n) { return n->getQuantizeRatio(); } },
        { "master offset", 'd', [](N* n) { return n->getOffsetSetByQuantizeMaster(); } },
        { "current tempo", 'd', [](N* n) { return n->getCurrentTempo(); } },
        { "current anchor", 'd', [](N* n) { return n->getCurrentScoreQuantaSourceWaveAnchor(); } },
        { "source position in bar", 'i', [](N* n) { return n->getOrigQuantaPositionInBar(); } },
        { "source numerator", 'i', [](N* n) { return n->getOrigSignatureNum(); } },
        { "source denominator", 'i', [](N* n) { return n->getOrigSignatureDenom(); } },
        { "unquantized distance", 'd', [](N* n) { return n->getUnquantizedDistToQuantizedPosInQuarters(); } },
        { "maximum energy time", 'd', [](N* n) { return n->getMaximumEnergyTime(); } },
        { "grouped with next", 'c', [](N* n) { return n->getIsGroupedWithNextNote(); } },
        { "group main note", 'c', [](N* n) { return n->getIsNoteGroupMainNote(); } },
        { "pitch difference", 'f', [](N* n) { return n->getCurrentPitchDiffToAssignedPitch(); } },
        { "wanted tempo compensation", 'd', [](N* n) { return n->getWantedTempoCompensation(); } },
        { "note type", 'i', [](N* n) { return n->getNoteType(); } },
        { "display centre", 'f', [](N* n) { return n->getOrigDisplayPitchCenter(); } },
    };
    // Guards against an entry dropped from the table by mistake: the loop would otherwise stop
    // early or go on out of step.
    ASSERT_EQ(std::size(order), 55u);
    // Each read moves the stream on by one value. A read that fails ends the test at once, because
    // all later values would be compared with the wrong entries.
    for (const WrittenValue& v : order) {
        SCOPED_TRACE(v.name);
        switch (v.kind) {
        case 'i': {
            int32_t value = 0;
            ASSERT_TRUE(head.values->readInt(&value));
            EXPECT_EQ(value, static_cast<int32_t>(v.value(note)));
            break;
        }
        case 'f': {
            float value = 0;
            ASSERT_TRUE(head.values->readFloat(&value));
            // The getter's value was widened to double for the table. Narrowing it again restores
            // the same float, so its bits can be compared.
            EXPECT_TRUE(sameBits(value, static_cast<float>(v.value(note))));
            break;
        }
        case 'd': {
            double value = 0;
            ASSERT_TRUE(head.values->readDouble(&value));
            EXPECT_TRUE(sameBits(value, v.value(note)));
            break;
        }
        default: {
            char value = 0;
            ASSERT_TRUE(head.values->readChar(&value));
            // A bool is stored as the character Y or N, not as 1 or 0.
            EXPECT_EQ(value, v.value(note) != 0.0 ? 'Y' : 'N');
            break;
        }
        }
    }
}

// Each case lists the entries of one version and then checks what became of them. The values are
// chosen to be exact or easily recognised, and entries marked as dropped must be consumed without
// reaching any member.
TEST_F(NoteArchive, OlderVersionsReadAsTheyWereWritten)
{
    // The handle of every old note: (1, 1) to (2, 2), tempo compensation 1.25.
    auto handle = [] {
        // Each forged note gets a handle of its own, since a handle has just one owner. The
        // compensation of 1.25 differs from 1, so it is visible when a note takes it over.
        SVBezierTimeHandle* timeHandle = SVBezierTimeHandle::create();
        timeHandle->getBezierSegment()->setLine(1.0, 1.0, 2.0, 2.0);
        timeHandle->_setTempoCompensation(1.25);
        return timeHandle;
    };
    // The values common to every version, in the places they keep: the
    // energies and qualities, then the centre, offset, correction, amplitude
    // and formant.
    auto energies = [](ForgedObject* f) {
        // In order: assigned manually, maximum energy, average energy, average quality, average
        // tonality.
        f->addBool(true)->addFloat(0.75f)->addFloat(0.5f)->addFloat(0.25f)->addFloat(0.125f);
    };
    // In order: pitch hold quality, pitch quality, assign correction, detect correction.
    auto qualities = [](ForgedObject* f) { f->addFloat(0.9f)->addFloat(0.8f)->addFloat(12.0f)->addFloat(-3.0f); };
    auto pitches = [](ForgedObject* f) {
        // The sixth value is the pitch transition, which reads as 2.0 in every case here,
        // including version 2, where the two transitions after it are in samples.
        f->addFloat(6000.0f)->addFloat(50.0f)->addFloat(-20.0f)->addFloat(0.5f)->addFloat(1.5f)->addFloat(2.0f);
    };

    struct Case {
        const char* name;
        int32_t version;
        // The lambdas call the helpers above by reference. That holds because the table is used
        // only inside this test, while the helpers still exist.
        std::function<void(ForgedObject*)> values;
        std::function<void(SVMelodyNote*)> check;
    } const cases[] = {
        { "version 2: times in samples at 44100 Hz", 2,
            [&](ForgedObject* f) {
                // Versions 2 and 7 have four references, with the handle as the last; from version
                // 20 on these tests write three. The silence flag follows directly.
                f->addObject(nullptr)->addObject(nullptr)->addObject(nullptr)->addObject(handle());
                f->addBool(true)->addBool(false);                   // silent; a dropped flag
                // Divided by 44100 samples a second these are 1.0 and 2.0 s. The getters return
                // seconds whatever the version was.
                f->addFloat(44100.0f)->addFloat(88200.0f);          // start, end
                energies(f);
                f->addFloat(7.0f);                                  // dropped
                qualities(f);
                f->addBool(false)->addBool(true);                   // dropped; centre edited
                pitches(f);
                // Converted in the same way: 2205 / 44100 = 0.05 s for the amplitude and 4410 /
                // 44100 = 0.1 s for the formant. The checks allow a tiny tolerance because the
                // division takes place while reading.
                f->addFloat(2205.0f)->addFloat(4410.0f);            // transitions in samples
                f->addFloat(0.7f);                                  // align rate
                f->addFloat(9.0f);                                  // dropped
                f->addFloat(0.25f)->addFloat(0.5f);                 // best position, integral scale
                f->addInt(3)->addBool(true);                        // rhythm state, muted
            },
            [](SVMelodyNote* n) {
                EXPECT_EQ(n->getNoteType(), SVMelodyNote::TypeSilence);
                EXPECT_EQ(n->getStartInSourceWave(), 1.0);
                EXPECT_EQ(n->getStoredEndInSourceWave(), 2.0);
                EXPECT_NEAR(n->getAmpTransition(), 0.05f, 1e-9);
                EXPECT_NEAR(n->getFormantTransition(), 0.1f, 1e-9);
                EXPECT_TRUE(n->getWantsPitchTransition());
                EXPECT_EQ(n->getBestPitchPosition(), 0.25);
                EXPECT_EQ(n->getTransitionIntegralScale(), 0.5f);
                EXPECT_EQ(n->getRhythmSeparationState(), 3);
                EXPECT_TRUE(n->isMuted());
                // From here on the members have no entry in version 2. The tempo becomes 60, the
                // time of the maximum energy the note's start of 1.0, and the wanted compensation
                // comes from the handle. The start itself is still to be snapped to a zero
                // crossing.
                EXPECT_EQ(n->getOrigTempo(), 60.0);
                EXPECT_EQ(n->getMaximumEnergyTime(), 1.0);  // the start
                EXPECT_TRUE(n->needsZeroCrossingSnap());
                EXPECT_EQ(n->getWantedTempoCompensation(), 1.25);  // the handle's
            } },
        { "version 7: the source side copies the current one", 7,
            [&](ForgedObject* f) {
                f->addObject(nullptr)->addObject(nullptr)->addObject(nullptr)->addObject(handle());
                f->addBool(false);
                // By version 7 times are in seconds, though still stored as floats; 1.5 and 2.5
                // are exact in both widths, so the checks can use equality.
                f->addFloat(1.5f)->addFloat(2.5f);
                energies(f);
                f->addFloat(7.0f);
                qualities(f);
                f->addBool(false)->addBool(true);
                pitches(f);
                f->addFloat(0.02f)->addFloat(0.03f);
                f->addFloat(0.7f);
                f->addFloat(0.25f)->addFloat(0.5f);                 // best position (a float), integral scale
                f->addInt(3)->addBool(false);
                // Version 7 stores the position, anchor and tempo of the source side, but the
                // position in the bar and the signature only of the current side. The reader fills
                // each gap from the side it has.
                f->addInt(6144)->addFloat(1.5f);                    // source position and anchor
                f->addInt(9216);                                    // current position
                f->addInt(1536)->addInt(3)->addInt(8);              // current position in bar, signature
                f->addFloat(96.0f)->addFloat(0.5f);                 // source tempo, quantize ratio
            },
            [](SVMelodyNote* n) {
                EXPECT_EQ(n->getNoteType(), SVMelodyNote::TypeTonal);
                EXPECT_EQ(n->getStartInSourceWave(), 1.5);
                EXPECT_EQ(n->getAmpTransition(), 0.02f);
                EXPECT_EQ(n->getOrigScorePositionQuanta(), 6144);
                EXPECT_EQ(n->getCurrentScorePositionQuanta(), 9216);
                EXPECT_EQ(n->getOrigTempo(), 96.0);
                EXPECT_EQ(n->getQuantizeRatio(), 0.5);
                // The current tempo and anchor are copied from the source side, the position in
                // the bar and the signature the other way round.
                EXPECT_EQ(n->getCurrentTempo(), 96.0);
                EXPECT_EQ(n->getCurrentScoreQuantaSourceWaveAnchor(), 1.5);
                EXPECT_EQ(n->getOrigQuantaPositionInBar(), 1536);
                EXPECT_EQ(n->getOrigSignatureNum(), 3);
                // The distance is not stored either and is computed from the handle, which starts
                // at 1.0 s although the note starts at 1.5. A tempo of 96 means 1.6 quarters a
                // second, so -0.5 s make -0.8.
                EXPECT_EQ(n->getOrigSignatureDenom(), 8);
                // Played 1 - 1.5 s = -0.5 s from the source anchor: -0.8 quarters at 96 bpm.
                EXPECT_NEAR(n->getUnquantizedDistToQuantizedPosInQuarters(), -0.8, 1e-12);
            } },
        { "version 27: the silence flag becomes the type", 27,
            [&](ForgedObject* f) {
                f->addObject(nullptr)->addObject(nullptr)->addObject(handle());
                f->addBool(true);
                // Times are doubles now and the arm limits and ratios follow them. The silence
                // flag still stands before the start, which is what separates this layout from
                // version 29.
                f->addDouble(1.25)->addDouble(2.75);
                f->addFloat(0.2f)->addFloat(0.1f)->addFloat(0.25f)->addFloat(0.15f);  // arm limits and ratios
                energies(f);
                qualities(f);
                f->addBool(true)->addBool(true);                    // centre and beat edited
                pitches(f);
                f->addFloat(0.02f)->addFloat(0.03f);
                f->addFloat(0.7f)->addFloat(0.6f);                  // align rates
                f->addFloat(9.0f);                                  // dropped (versions 19 to 28)
                f->addBool(false);                                  // wants a transition
                f->addInt(3)->addBool(false);
                f->addInt(6144)->addDouble(1.5);
                f->addInt(9216);
                f->addInt(1536)->addInt(3)->addInt(8);
                f->addDouble(96.0)->addDouble(0.5);
                f->addDouble(0.25);                                 // master offset
                // Current tempo and anchor, then the position in the bar and the signature of the
                // source side. They differ from their counterparts above (100 against 96, 5/4
                // against 3/8), so a value copied from the other side, as in version 7, would be
                // noticed.
                f->addDouble(100.0)->addDouble(1.75)->addInt(0)->addInt(5)->addInt(4);
                f->addDouble(0.125);                                // unquantized distance
                f->addDouble(2.0);                                  // maximum energy time
                f->addBool(true)->addBool(false);                   // grouped, main note
                f->addFloat(15.0f);                                 // pitch difference
                f->addDouble(1.5);                                  // wanted tempo compensation
            },
            [](SVMelodyNote* n) {
                EXPECT_EQ(n->getNoteType(), SVMelodyNote::TypeSilence);
                EXPECT_EQ(n->getStoredEndInSourceWave(), 2.75);
                EXPECT_EQ(n->getEndHandleRatio(), 0.15f);
                EXPECT_EQ(n->getNoteCurveWideAlignRate(), 0.6f);
                EXPECT_FALSE(n->getWantsPitchTransition());
                EXPECT_EQ(n->getCurrentTempo(), 100.0);
                EXPECT_EQ(n->getOrigSignatureNum(), 5);
                EXPECT_EQ(n->getUnquantizedDistToQuantizedPosInQuarters(), 0.125);
                EXPECT_EQ(n->getMaximumEnergyTime(), 2.0);
                EXPECT_TRUE(n->getIsGroupedWithNextNote());
                EXPECT_EQ(n->getCurrentPitchDiffToAssignedPitch(), 15.0f);
                // The stored value wins over the handle's 1.25, which is used only for versions
                // without this entry.
                EXPECT_EQ(n->getWantedTempoCompensation(), 1.5);
                // The display centre has no entry before version 30 and reads as -12000, the value
                // that marks it as unset.
                EXPECT_EQ(n->getOrigDisplayPitchCenter(), -12000.0f);
                EXPECT_FALSE(n->needsZeroCrossingSnap());
            } },
        { "version 29: the type near the end, the display centre unset", 29,
            [&](ForgedObject* f) {
                // Two entries are gone compared with version 27: the silence flag before the start
                // and the dropped float after the align rates. In their place the note type is
                // added as the last value.
                f->addObject(nullptr)->addObject(nullptr)->addObject(handle());
                f->addDouble(1.25)->addDouble(2.75);
                f->addFloat(0.2f)->addFloat(0.1f)->addFloat(0.25f)->addFloat(0.15f);
                energies(f);
                qualities(f);
                f->addBool(true)->addBool(true);
                pitches(f);
                f->addFloat(0.02f)->addFloat(0.03f);
                f->addFloat(0.7f)->addFloat(0.6f);
                f->addBool(true);
                f->addInt(3)->addBool(false);
                f->addInt(6144)->addDouble(1.5);
                f->addInt(9216);
                f->addInt(1536)->addInt(3)->addInt(8);
                f->addDouble(96.0)->addDouble(0.5);
                f->addDouble(0.25);
                f->addDouble(100.0)->addDouble(1.75)->addInt(0)->addInt(5)->addInt(4);
                f->addDouble(0.125);
                f->addDouble(2.0);
                f->addBool(false)->addBool(true);
                f->addFloat(15.0f);
                f->addDouble(1.5);
                f->addInt(SVMelodyNote::TypeTrill);
            },
            [](SVMelodyNote* n) {
                EXPECT_EQ(n->getNoteType(), SVMelodyNote::TypeTrill);
                EXPECT_TRUE(n->getWantsPitchTransition());
                EXPECT_TRUE(n->getIsNoteGroupMainNote());
                EXPECT_EQ(n->getOrigDisplayPitchCenter(), -12000.0f);
                EXPECT_EQ(n->getOrigPitchCenter(), 6000.0f);
                EXPECT_EQ(n->getPitchOffset(), 50.0f);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The class name and version are claimed by the forged object, and the entries are written
        // just as listed. The reader then chooses its layout by that number.
        ForgedObject* forged = ForgedObject::createAs("SVMelodyNote", c.version);
        c.values(forged);
        SVMelodyNote* read = readNote(archiveForgedGraph(forged));
        ASSERT_NE(read, nullptr);
        // The common values, whatever the version.
        EXPECT_TRUE(read->isNoteAssignedManually());
        EXPECT_EQ(read->getMaximumEnergy(), 0.75f);
        EXPECT_EQ(read->getAverageTonality(), 0.125f);
        EXPECT_EQ(read->getPitchDetectCorrection(), -3.0f);
        EXPECT_TRUE(read->wasOrigPitchCenterEditedManually());
        // The pitch is the sum of centre, offset and correction: 6000 + 50 - 20 = 6030, so this
        // one check covers three entries.
        EXPECT_EQ(read->getPitch(), 6030.0f);
        EXPECT_EQ(read->getPitchTransition(), 2.0f);
        EXPECT_EQ(read->getNoteCurveAlignRate(), 0.7f);
        ASSERT_NE(read->getTimeHandle(), nullptr);
        EXPECT_EQ(read->getTimeHandle()->getSuperobject(), read);
        c.check(read);
    }
}

TEST_F(NoteArchive, NewerVersionsAreRefused)
{
    // A newer program may have added values anywhere: read as version 30,
    // they would be misread.
    for (int32_t version : { 31, 1000, -1 }) {
        SCOPED_TRACE(version);
        // Two empty references are all this note holds. That is enough, because it must be refused
        // for its version before missing values can matter.
        ForgedObject* forged = ForgedObject::createAs("SVMelodyNote", version)->addObject(nullptr)->addObject(nullptr);
        GNUnarchiver* reader = GNUnarchiver::create();
        // The class is allowed, so a null result cannot come from the class filter. The message
        // has to name the version, which ties the failure to the right cause.
        reader->allowClassname("SVMelodyNote");
        LogCapture log;
        EXPECT_EQ(reader->getRootObjectForData(archiveForgedGraph(forged)), nullptr);
        EXPECT_NE(textOf(reader->getErrorMessage()).find("the archive is of version " + std::to_string(version)),
            std::string::npos)
            << textOf(reader->getErrorMessage());
    }
}

// The values below follow the order of version 30, with plain numbers where the test does not
// depend on them. Only the third reference matters: it is empty, and the note must still end up
// with a handle that belongs to it.
TEST_F(NoteArchive, ANoteWithoutHandleGetsTheDefaultHandle)
{
    ForgedObject* forged = ForgedObject::createAs("SVMelodyNote", 30)->addObject(nullptr)->addObject(nullptr);
    forged->addObject(nullptr);  // no handle
    forged->addDouble(1.0)->addDouble(2.0);
    // The four arm limits and ratios, ahead of the flag for manual assignment.
    for (int32_t i = 0; i < 4; ++i)
        forged->addFloat(0.1f);
    forged->addBool(false);
    // Four values from maximum energy to average tonality, then four from the pitch hold quality
    // to the detect correction.
    for (int32_t i = 0; i < 8; ++i)
        forged->addFloat(0.5f);
    forged->addBool(false)->addBool(false);
    // Ten values from the centre to the wide align rate, with the two edit flags before them.
    for (int32_t i = 0; i < 10; ++i)
        forged->addFloat(1.0f);
    forged->addBool(true)->addInt(0)->addBool(false);
    forged->addInt(0)->addDouble(0.0)->addInt(0)->addInt(0)->addInt(4)->addInt(4);
    forged->addDouble(60.0)->addDouble(0.0)->addDouble(0.0)->addDouble(60.0)->addDouble(0.0);
    forged->addInt(0)->addInt(4)->addInt(4)->addDouble(0.0)->addDouble(1.0);
    forged->addBool(false)->addBool(false)->addFloat(0.0f)->addDouble(1.0)->addInt(0)->addFloat(-12000.0f);
    SVMelodyNote* read = readNote(archiveForgedGraph(forged));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getTimeHandle(), nullptr);
    EXPECT_EQ(read->getTimeHandle()->getSuperobject(), read);
    EXPECT_EQ(read->getStartInSourceWave(), 1.0);
    // The handle works: the note's anchor moves.
    EXPECT_TRUE(read->moveTimeAnchorBy(0.25));
}

// Reading cannot snap the start, because the note has no source wave yet. It only marks the note,
// and the shift happens on a later call. The test follows the mark from the reader through that
// call until it is cleared.
TEST_F(NoteArchive, OldNotesSnapTheirStartOnceTheyHaveASourceWave)
{
    // A wave whose samples change sign at sample 100 (2.27 ms), with a
    // pitch period of 200 samples everywhere.
    SVSourceWave* wave = sourceWaveWithFrames(1.0, 100.0);
    // The sign changes in just one place, so there is a single crossing to find. The start of 4 ms
    // is sample 176.4, about 76 samples behind it and thus less than one pitch period of 200 away.
    std::vector<float> samples(44100, 1.0f);
    for (size_t i = 100; i < samples.size(); ++i)
        samples[i] = -1.0f;
    wave->setSamples(floatCurve(samples), 44100.0);
    // 101 entries for 100 frames, one more than the frames, as for the other curves of a wave.
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatCurve(std::vector<float>(101, 200.0f)));

    SVMelodyNote* note = noteSpanning(0.004, 0.5);
    GNData* data = archivedGraph(note);
    ASSERT_NE(data, nullptr);
    // Version 20 of the same note: everything up to version 20's values.
    ForgedObject* forged = ForgedObject::createAs("SVMelodyNote", 20)->addObject(nullptr)->addObject(nullptr);
    // The handle of the note above is used, so note and handle describe the same span.
    forged->addObject(note->getTimeHandle());
    forged->addBool(false)->addDouble(0.004)->addDouble(0.5);
    // The arm limits and ratios have entries in this version already, after a start and end in
    // double precision.
    forged->addFloat(0.28284f)->addFloat(0.14142f)->addFloat(0.3f)->addFloat(0.2f);
    forged->addBool(false)->addFloat(1.0f)->addFloat(0.0f)->addFloat(0.0f)->addFloat(1.0f);
    forged->addFloat(0.0f);  // dropped before version 27
    forged->addFloat(1.0f)->addFloat(0.0f)->addFloat(0.0f)->addFloat(0.0f);
    forged->addBool(false)->addBool(false)->addBool(false);  // dropped before 24; two edit flags
    for (float value : { 6000.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.05f, 0.05f, 1.0f, 0.0f, 0.0f })
        forged->addFloat(value);  // centre .. wide align rate, and the float dropped from 19 to 28
    forged->addBool(true)->addInt(0)->addBool(false);
    forged->addInt(0)->addDouble(0.0)->addInt(0)->addInt(0)->addInt(4)->addInt(4);
    forged->addDouble(60.0)->addDouble(0.0)->addDouble(0.0)->addDouble(60.0)->addDouble(0.0);
    // Version 20 ends with the signature of the source side. The unquantized distance, the time of
    // the maximum energy and the later entries are missing, so the reader has to supply them.
    forged->addInt(0)->addInt(4)->addInt(4);
    SVMelodyNote* read = readNote(archiveForgedGraph(forged));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->needsZeroCrossingSnap());
    // Right after reading the start is still the stored one: the mark alone must not move it.
    EXPECT_EQ(read->getStartInSourceWave(), 0.004);
    // The wave has to be set before the call, since the search needs its samples and its pitch
    // periods.
    read->setSourceWave(wave);
    read->snapStartToZeroCrossingIfNeeded();
    EXPECT_FALSE(read->needsZeroCrossingSnap());
    // The start lands on the first sample after the sign change, 100 / 44100 = 2.27 ms, with no
    // interpolation between samples, so an exact comparison is possible.
    EXPECT_EQ(read->getStartInSourceWave(), 100.0 / 44100.0);
    // Once only.
    wave->setSamples(floatCurve(std::vector<float>(44100, 1.0f)), 44100.0);
    read->_setStartInSourceWave(0.004);
    read->snapStartToZeroCrossingIfNeeded();
    EXPECT_EQ(read->getStartInSourceWave(), 0.004);
}
