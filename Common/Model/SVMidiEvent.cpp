#include "Common/Model/SVMidiEvent.h"

GN_DEFINE_CLASS(SVMidiEvent, GNObject) { }

uint8_t SVMidiEvent::getDataByte(int32_t index) const
{
    return index >= 0 && index < 4 ? _data[index] : 0;
}

void SVMidiEvent::setDataByte(int32_t index, uint8_t value)
{
    if (index >= 0 && index < 4)
        _data[index] = value;
}

int SVMidiEvent::compareByPosition(GNObject* first, GNObject* second, void*)
{
    const int32_t a = static_cast<SVMidiEvent*>(first)->_position;
    const int32_t b = static_cast<SVMidiEvent*>(second)->_position;
    return a < b ? -1 : (a > b ? 1 : 0);
}
