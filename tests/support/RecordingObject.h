#pragma once

#include "GNFoundation/GNObject.h"

#include <string>
#include <vector>

// An object that writes its releaseObjects and its destruction into a shared
// event list, for checking order and exactly-once deletion.
class RecordingObject : public GNObject {
    GN_DECLARE_CLASS(RecordingObject)
public:
    static std::vector<std::string>& events();
    static RecordingObject* createNamed(const char* name);  // +1

    ~RecordingObject() override;
    void setName(const char* name) { _name = name; }
    // Runs once, when the object is released for the last time.
    void setOnRelease(void (*callback)(RecordingObject*)) { _onRelease = callback; }

protected:
    void releaseObjects() override;

private:
    std::string _name;
    void (*_onRelease)(RecordingObject*) = nullptr;
};
