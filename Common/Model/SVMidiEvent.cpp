/*
 * Gives bounds-checked access to an event's data bytes and the two-key comparison for sorting; the
 * comparator casts its arguments without a check, so the list being sorted must hold nothing but
 * SVMidiEvent objects.
 */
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

int SVMidiEvent::compareByTime(GNObject* first, GNObject* second, void*)
{
    const auto* a = static_cast<SVMidiEvent*>(first);
    const auto* b = static_cast<SVMidiEvent*>(second);
    if (a->_position != b->_position)
        return a->_position < b->_position ? -1 : 1;
    return a->_data[0] < b->_data[0] ? -1 : (a->_data[0] > b->_data[0] ? 1 : 0);
}
