#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PlatformDataObject;

// The standard clipboard formats by number; every other format is
// registered by name (PlatformClipboard::registerFormat).
enum : uint32_t {
    PlatformClipboardFormatText = 1,          // "CF_TEXT": Windows Latin 1 bytes and a 0 byte
    PlatformClipboardFormatUnicodeText = 13,  // "CF_UNICODETEXT": UTF-16 units and a 0 unit
    PlatformClipboardFormatFileList = 15,     // "CF_HDROP": see makeFileListBlock
    PlatformClipboardFormatLastStandard = 16,
    PlatformClipboardFormatFirstRegistered = 0xC000,
};

// One target of another program's offer (a MIME type or an X selection
// target such as "UTF8_STRING") and its bytes.
using PlatformClipboardTarget = std::pair<std::string, std::vector<uint8_t>>;

// The system clipboard. The program publishes a data object; it stays the
// clipboard's content, and the layer answers other programs' requests from
// it, until the program publishes again or another program takes the
// clipboard. Formats reach other programs as targets:
//   "CF_UNICODETEXT"  UTF8_STRING and text/plain;charset=utf-8 (UTF-8)
//   "CF_TEXT"         STRING (ISO 8859-1)
//   "CF_HDROP"        text/uri-list (file URIs)
//   any other name N  application/x-gn-N (the bytes as they are)
// and come back the same way: any text target gives both text formats, and
// a URI list gives the file list of its file URIs and absolute paths.
// Reading another program's data waits at most the read time-out.
//
// Backends, chosen at the first request (GN_CLIPBOARD, else the display's:
// "gtk" on the GTK display, "headless" on any other) or by useBackend:
// "gtk" is the GTK clipboard; "headless" keeps the clipboard in the process
// and lets tests script what other programs offer and read.
// User-interface thread only.
class PlatformClipboard {
public:
    static PlatformClipboard* get();
    // Null, and the old backend kept, when the named one cannot start.
    static PlatformClipboard* useBackend(const char* name);

    // --- Formats (the same for every backend) ------------------------------
    // The standard names "CF_TEXT" (1) to "CF_LOCALE" (16) give their
    // numbers; any other name gets a number from 0xC000 on, the same for the
    // whole run. 0 for an empty name, a name longer than 255 bytes or one
    // holding a 0 byte.
    static uint32_t registerFormat(const std::string& name);
    // The name of a standard or registered format; empty for others.
    static std::string getFormatName(uint32_t format);
    // The targets the format is offered under to other programs, the
    // preferred first; empty for format numbers nobody registered.
    static std::vector<std::string> getTargetsForFormat(uint32_t format);
    // The block of the format converted for the target; false when the
    // target does not carry that format or the block cannot be converted.
    static bool exportBlock(uint32_t format, const std::string& target, const std::vector<uint8_t>& block,
        std::vector<uint8_t>* bytes);
    // The formats another program's targets give, in order (text formats
    // first when any text target is there).
    static std::vector<uint32_t> getFormatsForTargets(const std::vector<std::string>& targets);
    // Which of the offered targets the format is read from; empty for none.
    static std::string chooseTargetForFormat(uint32_t format, const std::vector<std::string>& targets);
    // The bytes of a target converted into the format's block; false when
    // they cannot be (a URI list without a file).
    static bool importBlock(uint32_t format, const std::string& target, const std::vector<uint8_t>& bytes,
        std::vector<uint8_t>* block);
    // The block of a file list: each path's UTF-8 bytes and a 0 byte, and a
    // final 0 byte. Empty paths and paths holding a 0 byte are left out.
    static std::vector<uint8_t> makeFileListBlock(const std::vector<std::string>& paths);
    // The paths of a file-list block; whatever follows a missing terminator
    // is dropped, and at most kMaximumFileCount paths are read.
    static std::vector<std::string> readFileListBlock(const std::vector<uint8_t>& block);
    static constexpr size_t kMaximumFileCount = 65536;

    virtual ~PlatformClipboard();
    PlatformClipboard(const PlatformClipboard&) = delete;
    PlatformClipboard& operator=(const PlatformClipboard&) = delete;

    virtual const char* getName() const = 0;
    // Makes the data object the clipboard's content; null empties the
    // clipboard (when the program holds it).
    virtual void publish(std::shared_ptr<PlatformDataObject> data) = 0;
    // Whether the clipboard still holds this data object, published here.
    virtual bool holds(const PlatformDataObject* data) const = 0;
    // The clipboard's content: the data object published here while the
    // clipboard holds it, else one that reads another program's offer;
    // null when the clipboard is empty or its owner does not answer.
    virtual std::shared_ptr<PlatformDataObject> getContents() = 0;

    // How long a read of another program's data waits, in seconds (2 at
    // first).
    void setReadTimeout(double seconds) { _readTimeout = seconds; }
    double getReadTimeout() const { return _readTimeout; }

    // The headless backend's test controls, for a fake other program (the
    // GTK backend ignores them). Another program takes the clipboard and
    // offers the targets:
    virtual void offerForeignData(const std::vector<PlatformClipboardTarget>& targets);
    // What another program sees of the clipboard: the targets offered, and
    // the bytes it gets for one (false when not offered).
    virtual std::vector<std::string> getOfferedTargets();
    virtual bool readOfferedTarget(const std::string& target, std::vector<uint8_t>* bytes);

protected:
    PlatformClipboard();

private:
    double _readTimeout = 2;
};
