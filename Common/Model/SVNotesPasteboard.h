#pragma once

#include <cstdint>

class GNData;
class GNDictionary;
class GNString;

// Where the notes record of copy and paste lives: under the pasteboard type
// "SVNotesPboardType" as the bytes of an archived dictionary. The model does
// not reach the user interface, so it goes through a hook: without one an
// in-process store keeps the bytes (headless programs and tests); the
// application connects the hook to its general pasteboard at start-up.
//
// A record is read back only into the classes a notes record holds (the
// values, notes with their time handles and wave segments, play-algorithm
// sets, transformation filters and a tone scale), and only when it has the
// record's shape: every note in a wave segment whose source wave was found,
// in that segment's notes. Anything else, damaged or offered by another
// program, reads as no record. User-interface thread only.
class SVNotesPasteboard {
public:
    // What the application's pasteboard does for the type. getData answers
    // autoreleased bytes or null.
    struct Hook {
        GNData* (*getData)();
        void (*setData)(GNData* data);
        void (*clear)();
        bool (*isPresent)();
    };
    // Null goes back to the in-process store.
    static void setHook(const Hook* hook);
    // The installed hook; null for the in-process store.
    static const Hook* getHook();

    static GNString* getPboardType();  // "SVNotesPboardType"

    // The record replaces whatever the pasteboard held.
    static void writeRecord(GNDictionary* record);
    // The record (autoreleased), or null when there is none or it cannot be
    // a notes record.
    static GNDictionary* readRecord();
    static bool isRecordPresent();
    static void clear();

    // The record's bytes and back; decodeRecord is the reader the fuzz
    // target feeds. Both autoreleased; null on failure.
    static GNData* encodeRecord(GNDictionary* record);
    static GNDictionary* decodeRecord(GNData* data);
    // Records larger than this are not read (bytes).
    static constexpr int64_t kMaximumRecordBytes = 64 * 1024 * 1024;
};
