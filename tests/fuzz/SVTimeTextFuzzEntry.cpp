/*
 * Runs one text through each formatter in turn and checks the values that come out, then reads it
 * as a region of a sound file. The times are read twice, without a time track and with one of two
 * tempos. Many results are dropped on purpose: those calls only have to return without an
 * exception. The formatters are made anew in each helper, so settings such as the offset mode do
 * not leak from one input to the next.
 */
#include "tests/fuzz/SVTimeTextFuzzEntry.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVBeatPosFormatter.h"
#include "Common/UserInterface/SVCentFormatter.h"
#include "Common/UserInterface/SVFormatterReading.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"
#include "Common/UserInterface/SVSecondsFormatter.h"
#include "Common/UserInterface/SVSignatureDenomFormatter.h"
#include "Common/UserInterface/SVSignatureNumFormatter.h"
#include "Common/UserInterface/SVSmpteFormatter.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cmath>

namespace {

// Turns a broken rule into an exception that carries the given text, which ends the run at the
// first failure.
void require(bool holds, const char* what)
{
    if (!holds)
        GNException::raiseWithFormat("GNInternalInconsistencyException", "%s", what);
}

// Two definitions, the second starting late, so that bar texts cross them.
SVTimeTrack* twoTempoTrack()
{
    SVTimeTrack* track = SVTimeTrack::create();
    GNList* list = GNList::create();
    SVBarTimeDefinition* first = SVBarTimeDefinition::create();
    first->setSignatureTempoAndTime(4, 4, 100.0, 1.5);
    SVBarTimeDefinition* second = SVBarTimeDefinition::create();
    // The first definition lasts 9.6 s, from 1.5 to 11.1; at 100 beats a minute that is 16 beats,
    // so the change falls on a bar line after four 4/4 bars.
    second->setSignatureTempoAndTime(7, 8, 137.0, 11.1);
    list->addObject(first);
    list->addObject(second);
    track->_setBarPositions(list);
    return track;
}

// The track may be null. Each value read is also formatted back, but the new text is not compared
// with the input, since many spellings can mean one time.
void readTimes(GNString* text, SVTimeTrack* track)
{
    SVBeatPosFormatter* beats = SVBeatPosFormatter::create();
    beats->setTimeTrack(track);
    const float beatTime = beats->getFloatValueForString(text);
    require(std::isfinite(beatTime), "a bar position read as no time");
    require(beats->getStringForFloatValue(beatTime) != nullptr, "a bar position shows no text");

    SVSecondsFormatter* seconds = SVSecondsFormatter::create();
    seconds->setTimeTrack(track);
    const float clock = seconds->getFloatValueForString(text);
    require(std::isfinite(clock), "a clock time read as no time");
    seconds->getStringForFloatValue(clock);

    SVSmpteFormatter* smpte = SVSmpteFormatter::create();
    for (int32_t type = -1; type <= 6; ++type) {
        smpte->setSmpteType(type);
        const float code = smpte->getFloatValueForString(text);
        require(std::isfinite(code), "a time code read as no time");
        smpte->getStringForFloatValue(code);
    }
}

void readSignatures(GNString* text)
{
    SVSignatureNumFormatter* numerator = SVSignatureNumFormatter::create();
    const int32_t count = numerator->getIntValueForString(text);
    require(count >= 1 && count <= 99, "a numerator outside 1..99");
    SVSignatureDenomFormatter* denominator = SVSignatureDenomFormatter::create();
    const int32_t unit = denominator->getIntValueForString(text);
    // A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4 and fails. The lower bound
    // is needed as well, because 0 would pass the bit test.
    require(unit >= 1 && unit <= 64 && (unit & (unit - 1)) == 0, "a denominator that is no power of two in 1..64");
    // The two extreme steps would overflow a plain 32-bit addition to most values.
    for (int32_t steps : { 1, -1, 25, INT32_MAX, INT32_MIN }) {
        numerator->getStringByIncrementing(text, steps);
        denominator->getStringByIncrementing(text, steps);
    }
}

void readPitches(GNString* text)
{
    SVNoteNameFormatter* notes = SVNoteNameFormatter::create();
    const int32_t note = notes->getIntValueForString(text);
    require(note >= 0 && note <= 127, "a note outside 0..127");
    notes->isValidString(text);
    notes->getStringByIncrementing(text, 7);
    // Reads what the formatter remembers from the stepping just before, so no other call may come
    // between.
    require(notes->getLastValue() >= 0 && notes->getLastValue() <= 127, "a stepped note outside 0..127");
    // Switches the same formatter from notes to offsets, so the checks against 0..127 have to be
    // done before this.
    notes->setIsOffsetMode(true);
    const int32_t offset = notes->getIntValueForString(text);
    require(offset >= -60 && offset <= 60, "an offset outside -60..60");
    notes->getStringByIncrementing(text, INT32_MIN);

    SVCentFormatter* cents = SVCentFormatter::create();
    const float ratio = cents->getFloatValueForString(text);
    require(std::isfinite(ratio) && ratio >= 0.0f, "cents read as no ratio");
    cents->getStringForFloatValue(ratio);
    // Ratios from 0.25 to 4 are two octaves down to two up, or -2400 to 2400 cents.
    cents->setMinValue(0.25f);
    cents->setMaxValue(4.0f);
    // Stepping answers a text, so it is read once more to get a number to check.
    const float stepped = cents->getFloatValueForString(cents->getStringByIncrementing(text, 3));
    require(std::isfinite(stepped), "stepped cents read as no ratio");
}

} // namespace

bool SVTimeTextFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // At 4096 bytes the length always fits the 32-bit argument, and longer inputs are cut there.
    GNString* text = GNString::createWithBytesAndEncoding(data, static_cast<int32_t>(std::min<size_t>(size, 4096)),
        GNStringEncodingWindowsLatin1);
    readTimes(text, nullptr);
    readTimes(text, twoTempoTrack());
    readSignatures(text);
    readPitches(text);
    // Starting at -1 makes the check below fail if the reader answers true without filling in both
    // values.
    double start = -1.0;
    double length = -1.0;
    const bool region = SVReadSoundFileRegionText(text, kTimeTextFuzzFileDuration, &start, &length);
    // The small allowance absorbs rounding in the sum when a region reaches exactly to the end of
    // the file; an empty region is not accepted.
    if (region)
        require(start >= 0.0 && length > 0.0 && start + length <= kTimeTextFuzzFileDuration + 1e-6,
            "a region outside the file");
    return region;
}
