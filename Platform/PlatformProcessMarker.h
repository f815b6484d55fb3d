#pragma once

#include <string>

// A marker that says a process is there: a lock on a file in the user's
// runtime folder, which the system drops when the holder closes it, exits or
// dies, so no marker outlives its process. Others can ask whether anyone
// holds it without taking it.
class PlatformProcessMarker {
public:
    // An exclusive marker has one holder at a time; shared markers have any
    // number. Null when the marker is held in a way that excludes this one, or
    // the runtime folder cannot be had.
    static PlatformProcessMarker* acquire(const std::string& name, bool exclusive);
    // Whether any holder, in this process or another, has the marker.
    static bool isHeld(const std::string& name);
    // The lock file's path, for tests; empty without a runtime folder.
    static std::string getPath(const std::string& name);

    ~PlatformProcessMarker();
    PlatformProcessMarker(const PlatformProcessMarker&) = delete;
    PlatformProcessMarker& operator=(const PlatformProcessMarker&) = delete;

private:
    explicit PlatformProcessMarker(int fd)
        : _fd(fd)
    {
    }

    int _fd;
};
