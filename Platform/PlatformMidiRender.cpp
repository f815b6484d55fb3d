/*
 * Turns the bytes handed to write into text lines, one per parsed message. Under the lock, write
 * feeds the port's own parser, whose two callbacks both end in writeLineLocked, and then flushes
 * the file. The parsers, the line buffer and the file position are shared by all callers, so they
 * are used only while the mutex is held.
 */
#include "Platform/PlatformMidiRender.h"

#include "Platform/PlatformClock.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

// A negative port count becomes zero parsers, and write then rejects every port.
PlatformMidiRender::PlatformMidiRender(const std::string& path, int32_t portCount)
    : _parsers(static_cast<size_t>(std::max(portCount, 0)))
{
    _file = std::fopen(path.c_str(), "we");
    if (!_file)
        std::fprintf(stderr, "PlatformMidiRender: cannot write the MIDI render %s: %s\n", path.c_str(),
            std::strerror(errno));
}

PlatformMidiRender::~PlatformMidiRender()
{
    if (_file)
        std::fclose(_file);
}

void PlatformMidiRender::write(int32_t port, double dueSeconds, const uint8_t* bytes, int32_t length)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_file || port < 0 || port >= static_cast<int32_t>(_parsers.size()) || length <= 0)
        return;
    // The clock is read once per call, so all messages cut from these bytes carry the same time.
    if (dueSeconds <= 0.0)
        dueSeconds = PlatformClock::getMonotonicSeconds();
    _parsers[port].parse(
        bytes, length,
        [&](uint8_t status, uint8_t first, uint8_t second) {
            // The parser pads missing data bytes with 0. For C0 05 it passes second = 0, and the
            // count of 1 gives a length of 2, so the padding is not written.
            const uint8_t message[3] = { status, first, second };
            writeLineLocked(port, dueSeconds, message, 1 + PlatformMidiStreamParser::getDataByteCount(status));
        },
        [&](const uint8_t* exclusive, int32_t count) { writeLineLocked(port, dueSeconds, exclusive, count); });
    // A test outside the program reads the file while the program runs.
    std::fflush(_file);
}

void PlatformMidiRender::writeLineLocked(int32_t port, double dueSeconds, const uint8_t* bytes, int32_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // In the C locale's form whatever locale the toolkit has set.
    char head[64];
    // Stopping at 48 leaves 16 characters for the space and the port, which needs at most 10
    // digits because write refuses negative ports.
    std::to_chars_result due = std::to_chars(head, head + 48, dueSeconds, std::chars_format::fixed, 6);
    if (due.ec != std::errc())
        due = std::to_chars(head, head + 48, 0);  // no time this clock could have read
    char* end = due.ptr;
    *end++ = ' ';
    end = std::to_chars(end, head + sizeof head, port).ptr;
    _line.assign(head, end);
    for (int32_t i = 0; i < length; ++i) {
        _line += ' ';
        _line += kDigits[bytes[i] >> 4];
        _line += kDigits[bytes[i] & 0x0F];
    }
    _line += '\n';
    std::fwrite(_line.data(), 1, _line.size(), _file);
}
