#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNFileArchive;
class GNFilePath;
class GNFileType;
class GNString;

// One installed soundbank of the instrument: a "GNFA" archive (extension
// "tessel") holding "/Info.plist" (the bank's "identifier", "title" and
// "color"), "agreement.txt" at its root and folders of phrases. The bank
// knows the archive's path and opens the archive on first use; the info
// dictionary it then reads gives identifier, title and colour, and a bank
// without one is identified by its path and titled by its file name.
//
// Everything the bank reads resolves inside its archive: entry names cannot
// climb out with "..", an archive holds no links, and a sound file inside
// the bank finds its melody definition inside the same archive, never at
// the same path on the disk.
//
// User-interface thread only.
class OVSoundbank : public GNObject {
    GN_DECLARE_CLASS(OVSoundbank)
public:
    ~OVSoundbank() override;

    // "Tessel Soundbank", "com.quintara.tessel.soundbank", "tessel"; made once.
    static GNFileType* getFileType();

    // The alert for a soundbank file that cannot be loaded: the message and
    // the one button's title. The application installs one at start-up and
    // shows it under its own title; without one the message is logged.
    using AlertFunction = void (*)(GNString* message, GNString* buttonTitle);
    static void setAlertFunction(AlertFunction function);

    // The bank for a file the user adds, opened (autoreleased). Null for a
    // null path and, silently, for a file of another extension; null with
    // the alert "The soundbank '<path>' is not loadable !" when the file
    // gives no identifier (it cannot be opened or is damaged).
    static OVSoundbank* createSoundbankForFilePath(GNFilePath* filePath);

    GNString* getIdentifier() const { return _identifier; }
    // Stores an immutable copy of a mutable string.
    void setIdentifier(GNString* identifier);
    GNString* getTitle() const { return _title; }
    void setTitle(GNString* title);
    // The "color" value of the info dictionary, unchanged.
    GNObject* getColor() const { return _color; }
    GNString* getSourceFilePosixPath() const { return _sourceFilePosixPath; }
    // Drops the open archive, so the next openArchive reads the new file.
    void setSourceFilePosixPath(GNString* path);
    GNFilePath* getRootFilePath() const { return _rootFilePath; }

    // The archive, opened on first use: its info dictionary sets identifier,
    // title and colour, and what it leaves unset becomes the file's
    // '/'-path (identifier) and its name without extension (title). The
    // archive open before, or null when the file is missing or cannot be
    // opened as an archive.
    GNFileArchive* openArchive();
    // "agreement.txt" is read only up to this size: a longer file is no
    // text a user reads through, and reading it whole would let a damaged
    // bank take the memory.
    static constexpr int64_t kAgreementSizeLimit = 1 << 20;
    // Whether the archive's root holds "agreement.txt", readable or not:
    // such a bank waits for the user's agreement before it is installed.
    bool hasAgreement();
    // The text of "agreement.txt" at the archive's root; null without an
    // archive, without that file, for a file longer than
    // kAgreementSizeLimit and for one that cannot be read.
    GNString* getAgreementText();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void readInfoDictionary(GNFilePath* archiveFile);
    // "agreement.txt" at the archive's root when it is a file, else null.
    GNFilePath* getAgreementFilePath();

    GNRef<GNString> _title;
    GNRef<GNString> _identifier;
    GNRef<GNString> _sourceFilePosixPath;
    GNRef<GNFilePath> _rootFilePath;
    GNRef<GNFileArchive> _archive;
    GNRef<GNObject> _color;
};
