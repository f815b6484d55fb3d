#pragma once

#include <cstddef>
#include <cstdint>

// Which addresses hold live objects, with each object's creation serial, and
// which addresses held objects released lately. The validity test and every
// weak reference answer from here and never read the pointer itself, so
// asking about freed memory is safe, and a new object at a freed object's
// address is told apart from it by its serial.
//
// Questions are lock-free and allocate nothing (they may come from the audio
// thread). Objects enter and leave with a few plain loads and one store,
// without a lock, hashing or a read-modify-write; only an object on a page
// of memory the registry has not met yet enters under a short lock (never
// done on the audio thread).
namespace GNLiveObjectRegistry {

enum class State { Live, Released, Unknown };

// A serial no object has had; never 0.
uint64_t takeSerial();

// Gives the calling thread its reader slot now rather than on its first
// question, which may then come from real-time work: taking the slot may
// allocate (the C library registers its release at the thread's end).
void prepareThread();

void add(const void* object, uint64_t serial);
// The object's teardown has ended but references made during it still hold
// its memory: it is no longer live, and reads as released, until remove.
void markTornDown(const void* object);
void remove(const void* object);
// The same for an object the registry holds live or torn down, entered with
// that serial: its entry is written without being read first.
void removeObject(const void* object, uint64_t serial);

// Released covers objects marked torn down.
State stateOf(const void* object);
// Whether the object at that address is the one created with that serial
// and has not been torn down.
bool isLive(const void* object, uint64_t serial);
// Whether that object's memory is still there, torn down or not: a holder of
// a counted reference may still release it.
bool isAllocated(const void* object, uint64_t serial);

// The bytes its tables take now, replaced ones still held by readers
// included; and the most they took since the last call, which starts the
// next count from now.
size_t getTableMemory();
size_t takePeakTableMemory();
// The bytes of replaced or emptied tables that wait for readers that may
// hold them.
size_t getOutgrownTableMemory();
// Frees the replaced tables no reader can hold any more, as every object
// entering the registry does.
void freeOutgrownTables();
// Gives back at once the tables of pages that hold no live object, which
// the registry otherwise does only once its tables have doubled, and frees
// those no reader holds. A caller that has just let go of all it made (a
// fuzz input's end) calls it so that the tables its objects took go with
// them: where freed memory is not reused soon (the address sanitizer keeps
// it in quarantine) each batch of objects takes pages, and tables, anew.
void giveBackEmptiedTablesNow();

// Holds the registry's lock, as an object on a new page of memory does, so
// that a test can show which work goes on without it.
void lockAllForTesting();
void unlockAllForTesting();
// Copies the table holding that address into a new one, as giving back the
// tables of emptied memory does, so that a test can race removals and
// questions against replacing a table.
void rebuildForTesting(const void* object);
// Has every removal that goes without the lock call pause between finding
// the object's entry and emptying it; null stops it.
void setRemovalPauseForTesting(void (*pause)(const void* object));
// Has every question call pause between loading its shard's table and
// reading it; null stops it.
void setQuestionPauseForTesting(void (*pause)(const void* object));

} // namespace GNLiveObjectRegistry
