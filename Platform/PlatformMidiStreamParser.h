#pragma once

#include <cstdint>
#include <vector>

// Cuts a stream of MIDI bytes into messages as a driver reads the wire:
// real-time bytes are messages wherever they fall, system exclusive runs
// from its start byte to the next status byte other than real time (the end
// byte included), running status is resolved, and data bytes without a
// status are dropped. The state carries over from one call of parse to the
// next, so a message may arrive in parts.
class PlatformMidiStreamParser {
public:
    // Data bytes that follow a status byte; -1 for system exclusive.
    static int getDataByteCount(uint8_t status);

    // Calls shortMessage(status, first, second) for each short message (the
    // data bytes it lacks are 0) and exclusive(bytes, length) for each run
    // of system exclusive in these bytes: a whole message, or a part of one
    // that the next bytes continue.
    template <typename ShortMessage, typename Exclusive>
    void parse(const uint8_t* bytes, int32_t length, ShortMessage shortMessage, Exclusive exclusive);

    // Forgets a message in progress.
    void reset();

private:
    uint8_t _runningStatus = 0;
    uint8_t _firstData = 0;
    int _dataCount = 0;
    bool _inSystemExclusive = false;
    std::vector<uint8_t> _exclusive;
};

template <typename ShortMessage, typename Exclusive>
void PlatformMidiStreamParser::parse(const uint8_t* bytes, int32_t length, ShortMessage shortMessage,
    Exclusive exclusive)
{
    auto flushExclusive = [&] {
        if (!_exclusive.empty())
            exclusive(_exclusive.data(), static_cast<int32_t>(_exclusive.size()));
        _exclusive.clear();
    };
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= 0xF8) {
            flushExclusive();
            shortMessage(byte, uint8_t(0), uint8_t(0));
            continue;
        }
        if (_inSystemExclusive) {
            if (byte < 0x80 || byte == 0xF7) {
                _exclusive.push_back(byte);
                if (byte == 0xF7) {
                    _inSystemExclusive = false;
                    flushExclusive();
                }
                continue;
            }
            _inSystemExclusive = false;
            flushExclusive();
        }
        if (byte == 0xF0) {
            _inSystemExclusive = true;
            _runningStatus = 0;
            _exclusive.push_back(byte);
            continue;
        }
        if (byte & 0x80) {
            // A system common message ends the running status; one with data
            // bytes keeps its status until they have come.
            _dataCount = 0;
            _runningStatus = getDataByteCount(byte) > 0 ? byte : 0;
            if (!_runningStatus)
                shortMessage(byte, uint8_t(0), uint8_t(0));
            continue;
        }
        if (!_runningStatus)
            continue;
        const int needed = getDataByteCount(_runningStatus);
        if (_dataCount == 0 && needed == 1) {
            shortMessage(_runningStatus, byte, uint8_t(0));
        } else if (_dataCount == 0) {
            _firstData = byte;
            _dataCount = 1;
        } else {
            shortMessage(_runningStatus, _firstData, byte);
            _dataCount = 0;
        }
        if (_runningStatus >= 0xF0 && _dataCount == 0)
            _runningStatus = 0;  // system common messages have no running status
    }
    // An unfinished message of system exclusive goes on as a part.
    flushExclusive();
}
