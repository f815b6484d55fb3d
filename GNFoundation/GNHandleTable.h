#pragma once

#include <cstdint>

class GNObject;

// The process's table of object handles. Where bytes outside the object
// graph must name a live object of this process (a font, colour or image in
// an archive, an object reference on a pasteboard), they carry a 64-bit
// handle from here, never the object's address: the handle holds a slot
// index and a generation, so a handle whose object has left the table, or a
// forged one, finds nothing instead of a stale pointer. A registered object
// is retained until its handle is unregistered. Safe from any thread.
class GNHandleTable {
public:
    // The object's handle, registering it (and retaining it) when it has
    // none; 0 for null.
    static uint64_t registerObject(GNObject* object);
    // The object's handle while it is registered, else 0; registers nothing.
    static uint64_t getHandleForObject(GNObject* object);
    // The registered object, or null for 0, unknown or unregistered handles.
    // The caller does not own it.
    static GNObject* getObjectForHandle(uint64_t handle);
    // Releases the object; the handle finds nothing from then on.
    static void unregisterHandle(uint64_t handle);
    static int32_t getCount();
};
