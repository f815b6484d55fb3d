/*
 * Gives parse the data byte counts that tell it when a message is complete, and clears the state
 * it carries between calls.
 */
#include "Platform/PlatformMidiStreamParser.h"

int PlatformMidiStreamParser::getDataByteCount(uint8_t status)
{
    // The low four bits don't matter here: 0xC5 masks to 0xC0, one data byte.
    if (status < 0xF0) {
        switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 1;
        default: return 2;
        }
    }
    switch (status) {
    case 0xF0: return -1;
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

void PlatformMidiStreamParser::reset()
{
    _runningStatus = 0;
    _firstData = 0;
    _dataCount = 0;
    _inSystemExclusive = false;
    _exclusive.clear();
}
