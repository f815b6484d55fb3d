/*
 * Feeds arbitrary bytes to the archive and typed-stream readers and reports what came back.
 * Archive input is routed by its first four bytes: chunk files go through a temporary file and the
 * readers for each tag, the rest from memory straight to the object-graph reader. Typed-stream
 * input is read twice, from memory and through a file object. Each entry opens its autorelease
 * pool before it makes any other object.
 */
#include "tests/fuzz/GNArchiveFuzzEntry.h"
#include "tests/fuzz/FuzzReadGraph.h"
#include "tests/fuzz/FuzzScratchFolder.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

GNUnarchiver* createReader()
{
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->allowClassname("GNNotification");
    reader->allowClassname("GNClassDescription");
    reader->allowClassname("GNAttributeType");
    reader->allowClassnameAndSubclasses("GNProperty");
    return reader;
}

// The chunk readers work on files: the bytes go to one of this process's own.
GNFilePath* writeTemporaryFile(const uint8_t* data, size_t size)
{
    // Built once per process; the process id keeps fuzzers running side by side off each other's
    // file.
    static const std::string path = fuzzScratchFolder() + "/gn-archive-fuzz-" + std::to_string(getpid()) + ".mar";
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
        static_cast<std::streamsize>(size));
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

} // namespace

bool GNArchiveFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(size));
    GNUnarchiver* reader = createReader();
    // The size is tested first, so that the comparison cannot read past a shorter input.
    if (size < 4 || std::string(reinterpret_cast<const char*>(data), 4) != "GNOA") {
        GNObject* root = reader->getRootObjectForData(bytes);
        if (root)
            letGoOfReadGraph(root);
        return root != nullptr;
    }
    GNFilePath* path = writeTemporaryFile(data, size);
    bool found = false;
    for (const char* name : { "VRSN", "INFO", "DATA", "MIDI" }) {
        GNString* tag = GNString::createWithCString(name);
        // The answers of these four calls are dropped: they run for how they cope with damage, and
        // only a root object counts as found.
        reader->hasTag(tag, path);
        reader->readNumberForTag(tag, path);
        reader->readStringForTag(tag, path);
        reader->readDataForTag(tag, path);
        GNObject* root = reader->readObjectsFromFile(tag, path);
        if (root)
            letGoOfReadGraph(root);
        found = root != nullptr || found;
    }
    path->deleteFile();
    return found;
}

int GNTypedStreamFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNData* bytes = GNData::createWithBytes(data, static_cast<int64_t>(size));
    // Each mode on its own copy: a memory stream keeps its data locked.
    GNFile* file = GNFile::create();
    file->openDataForReading(GNData::createWithData(bytes));
    GNOwned<GNTypedStream> memory = GNTypedStream::allocAndInit();
    memory->initForReadingWithData(bytes);
    GNOwned<GNTypedStream> onFile = GNTypedStream::allocAndInit();
    onFile->initForReadingWithFile(file);
    int read = 0;
    for (GNTypedStream* stream : { memory.get(), onFile.get() }) {
        int count = 0;
        // The first kind that reads ends the chain and counts as one value. The loop stops after a
        // round in which nothing reads, so it relies on each success using up input.
        for (bool progress = true; progress;) {
            int32_t i = 0;
            float f = 0;
            double d = 0;
            char c = 0;
            int32_t length = 0;
            uint8_t small[8];
            GNString* text = GNString::create();
            void* block = nullptr;
            progress = stream->readInt(&i) || stream->readFloat(&f) || stream->readDouble(&d) || stream->readChar(&c)
                || stream->readString(text) || stream->readBytes(small, 8)
                || (block = stream->readAllocatedBytes(&length)) != nullptr;
            // Null unless the last reader in the chain succeeded; the block is the caller's to
            // free.
            GNFree(block);
            count += progress ? 1 : 0;
        }
        if (stream == memory.get())
            read = count;
    }
    file->close();
    return read;
}
