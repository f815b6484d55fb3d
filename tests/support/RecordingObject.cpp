/*
 * Logs each object's last release and deletion by name in one program-wide list, which keeps
 * growing until a caller empties it.
 */
#include "tests/support/RecordingObject.h"

GN_DEFINE_CLASS(RecordingObject, GNObject) { }

std::vector<std::string>& RecordingObject::events()
{
    static std::vector<std::string> list;
    return list;
}

RecordingObject* RecordingObject::createNamed(const char* name)
{
    // detach() leaves the reference with the caller, who must release it.
    RecordingObject* object = allocAndInit().detach();
    object->setName(name);
    return object;
}

RecordingObject::~RecordingObject()
{
    events().push_back("delete " + _name);
}

void RecordingObject::releaseObjects()
{
    events().push_back("releaseObjects " + _name);
    if (_onRelease)
        _onRelease(this);
    GNObject::releaseObjects();
}
