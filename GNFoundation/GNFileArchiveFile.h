#pragma once

#include "GNFoundation/GNFile.h"

class GNFileArchiveFilePath;

// A file opened on a path inside an archive. Reading a read-only archive
// streams the entry's bytes from the archive's shared file, seeking there and
// back under the archive's lock, so several readers (on several threads) read
// independently. Otherwise the file works on its bytes in memory, and a file
// opened for writing or appending stores them in the archive when it is
// closed, as a new entry or over its entry's old bytes.
class GNFileArchiveFile : public GNFile {
    GN_DECLARE_CLASS(GNFileArchiveFile)
public:
    ~GNFileArchiveFile() override;

    // Autoreleased; the caller holds the archive's lock and has resolved the
    // path (a file for reading).
    static GNFileArchiveFile* createStreaming(GNFileArchiveFilePath* path);
    static GNFileArchiveFile* createInMemory(GNFileArchiveFilePath* path, GNData* data, bool writing, bool appending);

    // Stores written bytes; raises "GNFileArchiveCannotWriteArchiveException"
    // when the archive refuses them (an empty file among them).
    void close() override;
    GNFilePath* getFilePath() override;
    bool readBytes(void* buffer, int64_t* length) override;
    void synchronize() override;
    int64_t getPosition() override;
    int64_t seekToEnd() override;
    int64_t setPosition(int64_t position) override;

protected:
    void releaseObjects() override;

private:
    bool _writing = false;
    GNRef<GNFileArchiveFilePath> _fileArchiveFilePath;
    int64_t _position = 0;
    bool _shared = false;
};
