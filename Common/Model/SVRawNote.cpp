/*
 * Makes raw notes whose two lengths stay at -1, so isOpen() holds until the caller has set both.
 */
#include "Common/Model/SVRawNote.h"

GN_DEFINE_CLASS(SVRawNote, GNObject) { }

SVRawNote* SVRawNote::createWithTimes(double startQuarters, double startSeconds, int32_t key, int32_t channel)
{
    GNOwned<SVRawNote> note = allocAndInit();
    note->_startQuarters = startQuarters;
    note->_startSeconds = startSeconds;
    note->_key = key;
    note->_channel = channel;
    return note.autorelease();
}
