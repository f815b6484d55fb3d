#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// One note read from a standard MIDI file: its start and length in quarter
// notes and in seconds, its key and channel. A length of -1 marks a note
// whose note-off has not come yet. The import fills a list of them.
class SVRawNote : public GNObject {
    GN_DECLARE_CLASS(SVRawNote)
public:
    // Autoreleased; both lengths open (-1).
    static SVRawNote* createWithTimes(double startQuarters, double startSeconds, int32_t key, int32_t channel);

    double getStartQuarters() const { return _startQuarters; }
    double getLengthQuarters() const { return _lengthQuarters; }
    void setLengthQuarters(double length) { _lengthQuarters = length; }
    double getStartSeconds() const { return _startSeconds; }
    double getLengthSeconds() const { return _lengthSeconds; }
    void setLengthSeconds(double length) { _lengthSeconds = length; }
    int32_t getKey() const { return _key; }
    int32_t getChannel() const { return _channel; }
    bool isOpen() const { return _lengthQuarters < 0.0 || _lengthSeconds < 0.0; }

    // The start and length in seconds of the same note in a second and a
    // third timing of it (a melody definition's other note tracks); -1 until
    // set.
    double getSecondStartSeconds() const { return _secondStartSeconds; }
    double getSecondLengthSeconds() const { return _secondLengthSeconds; }
    void setSecondSeconds(double start, double length)
    {
        _secondStartSeconds = start;
        _secondLengthSeconds = length;
    }
    double getThirdStartSeconds() const { return _thirdStartSeconds; }
    double getThirdLengthSeconds() const { return _thirdLengthSeconds; }
    void setThirdSeconds(double start, double length)
    {
        _thirdStartSeconds = start;
        _thirdLengthSeconds = length;
    }

private:
    double _startQuarters = 0.0;
    double _lengthQuarters = -1.0;
    double _startSeconds = 0.0;
    double _lengthSeconds = -1.0;
    double _secondStartSeconds = -1.0;
    double _secondLengthSeconds = -1.0;
    double _thirdStartSeconds = -1.0;
    double _thirdLengthSeconds = -1.0;
    int32_t _key = 0;
    int32_t _channel = 0;
};
