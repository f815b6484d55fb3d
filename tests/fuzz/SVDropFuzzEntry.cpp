/*
 * Decodes the input front to back into a region text, time signatures, notes and view settings,
 * then passes them through the drag calculations and checks each result. The region found first
 * selects the notes, and whether any note was selected decides the offset used later. A broken
 * check raises an exception. The order and width of the reads define the input format, so changing
 * them gives existing seeds another meaning.
 */
#include "tests/fuzz/SVDropFuzzEntry.h"

#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNote.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVFormatterReading.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool holds, const char* what)
{
    if (!holds)
        GNException::raiseWithFormat("GNInternalInconsistencyException", "%s", what);
}

// Takes the input a field at a time; zeros once it runs out.
class Fields {
public:
    Fields(const uint8_t* data, size_t size)
        : _data(data)
        , _size(size)
    {
    }
    uint8_t byte() { return _at < _size ? _data[_at++] : 0; }
    template <typename T>
    T value()
    {
        // Stays zero if too few bytes are left. Otherwise the bytes are copied as they are, so a
        // double can be NaN, infinite or huge; memcpy is used because the position need not be
        // aligned.
        T read {};
        if (_size - _at >= sizeof read) {
            std::memcpy(&read, _data + _at, sizeof read);
            _at += sizeof read;
        } else {
            // Drops a tail too short for the value: with 5 bytes left, a double reads as 0 and so
            // does everything after it.
            _at = _size;
        }
        return read;
    }
    // Hands out a pointer into the input, with no terminator. The caller must use taken, which is
    // less than count when the input ends early.
    const uint8_t* bytes(size_t count, size_t* taken)
    {
        *taken = std::min(count, _size - _at);
        const uint8_t* start = _data + _at;
        _at += *taken;
        return start;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

// The duration of the dragged file, in seconds.
constexpr double kFileDuration = 12.0;

} // namespace

bool SVDropFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    Fields fields(data, size);
    size_t textLength = 0;
    // The length byte is read before the text and gives 0 to 64: a byte of 70 asks for 5
    // characters.
    const uint8_t* textBytes = fields.bytes(fields.byte() % 65, &textLength);
    GNString* text = GNString::createWithBytesAndEncoding(textBytes, static_cast<int32_t>(textLength),
        GNStringEncodingWindowsLatin1);
    double start = -1;
    double length = 0;
    const bool region = SVReadSoundFileRegionText(text, kFileDuration, &start, &length);
    // The small slack allows for rounding when start and length are added.
    if (region)
        require(start >= 0 && length > 0 && start + length <= kFileDuration + 1e-6, "a region outside the file");

    GNList* signatures = GNList::create();
    for (int32_t i = fields.byte() % 9; i > 0; --i) {
        // Separate variables fix the order of the reads; as call arguments they could be evaluated
        // in any order.
        const double position = fields.value<double>();
        const double numerator = fields.value<double>();
        const double denominator = fields.value<double>();
        signatures->addObject(RKPosValue2::createWithPositionAndValues(position, numerator, denominator));
    }
    GNList* notes = GNList::create();
    for (int32_t i = fields.byte() % 17; i > 0; --i) {
        const double quarters = fields.value<double>();
        const double seconds = fields.value<double>();
        SVRawNote* note = SVRawNote::createWithTimes(quarters, seconds, fields.byte() % 128, 0);
        note->setLengthSeconds(fields.value<double>());
        notes->addObject(note);
    }
    const int32_t snap = fields.value<int32_t>();
    const int32_t barQuanta = fields.value<int32_t>();
    const double tempo = fields.value<double>();
    const double position = fields.value<double>();
    const double offset = fields.value<double>();

    GNList* dragged = SVDazuView::getDraggedNotes(notes, region ? start : -1, region ? length : 0, offset);
    require(dragged->getCount() <= notes->getCount(), "more notes dragged than the file has");

    const double barStart = SVDazuView::getBarStartInQuarters(position, signatures);
    // A position that is NaN or infinite has no bar to check, though it still goes through the
    // calls. Bar start 0 is accepted even before the beginning, as for position -2.
    if (std::isfinite(position)) {
        require(std::isfinite(barStart), "a bar start that is no number");
        require(barStart <= position || barStart == 0, "a bar start beyond the position");
    }
    const SVDazuView::DragOffsets offsets
        = SVDazuView::getDragOffsets(position, dragged->getCount() > 0 ? offset : 0, snap, barQuanta, barStart, tempo);
    // Holds for every input, including an infinite tempo or position.
    require(std::isfinite(offsets.seconds), "a drag offset in seconds that is no number");
    // Snap -1 selects the bar length as the grid: with barQuanta 1920 the offset may be at most
    // 1920 either way. A grid of 0 or less, such as snap 0 or -5, must give no offset in quanta.
    const int64_t grid = snap == -1 ? barQuanta : snap;
    if (grid > 0)
        require(std::llabs(offsets.quanta) <= grid, "a drag offset beyond its grid");
    else
        require(offsets.quanta == 0, "a drag offset without a grid");
    return region;
}
