/*
 * Translates between numbered clipboard formats, whose data are blocks of bytes, and the named
 * targets under which a desktop exchanges the same data, and keeps the one clipboard backend of
 * the process. exportBlock turns a block into a target's bytes and importBlock does the reverse;
 * both go through lists of code points for Unicode text and through lists of paths for files.
 * Formats without a target of their own travel unchanged under a private prefix plus their
 * registered name. The in-process backend stores either a published data object or a set of
 * foreign targets, and uses the same conversions to present the first as the second.
 */
#include "Platform/PlatformClipboard.h"

#include "Platform/PlatformDataObject.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformOfferedData.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

// Declared ahead of their definitions because makeBackend calls them.
std::unique_ptr<PlatformClipboard> PlatformCreateHeadlessClipboard();
std::unique_ptr<PlatformClipboard> PlatformCreateGtkClipboard();

namespace {

// Null until get or useBackend fills it. Replacing it destroys the former backend, so a pointer
// returned earlier must not be kept across useBackend.
std::unique_ptr<PlatformClipboard> gClipboard;

// Null for a missing or unknown name, which lets get move on to its next choice.
std::unique_ptr<PlatformClipboard> makeBackend(const char* name)
{
    if (name && std::strcmp(name, "gtk") == 0)
        return PlatformCreateGtkClipboard();
    if (name && std::strcmp(name, "headless") == 0)
        return PlatformCreateHeadlessClipboard();
    return nullptr;
}

// The position gives the format number, less one: CF_TEXT at index 0 is format 1, CF_UNICODETEXT
// at index 12 is 13. Reordering the entries would renumber the formats.
const std::array<const char*, 16> kStandardNames = { "CF_TEXT", "CF_BITMAP", "CF_METAFILEPICT", "CF_SYLK", "CF_DIF",
    "CF_TIFF", "CF_OEMTEXT", "CF_DIB", "CF_PALETTE", "CF_PENDATA", "CF_RIFF", "CF_WAVE", "CF_UNICODETEXT",
    "CF_ENHMETAFILE", "CF_HDROP", "CF_LOCALE" };

// The registered names, by number - 0xC000, for the whole run.
struct FormatRegistry {
    // Guards both containers, which have to change together: names[i] and the entry in numbers for
    // the same name describe one format. Entries are not removed, so a number stays valid once
    // given out.
    std::mutex mutex;
    std::vector<std::string> names;
    std::map<std::string, uint32_t> numbers;
};

// Created on first use and never freed, so that it still works while other static objects are
// being destroyed at exit.
FormatRegistry& registry()
{
    static FormatRegistry* shared = new FormatRegistry;
    return *shared;
}

const char kPrivatePrefix[] = "application/x-gn-";
const char kUTF8Target[] = "UTF8_STRING";
const char kUTF8PlainTarget[] = "text/plain;charset=utf-8";
const char kLatin1Target[] = "STRING";
const char kURIListTarget[] = "text/uri-list";

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 0x7F may have.
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Plain text without a charset is read as UTF-8. Upper and lower case are ignored just for the
// name with a charset.
bool isUTF8TextTarget(const std::string& target)
{
    return target == kUTF8Target || equalsIgnoringCase(target, kUTF8PlainTarget) || target == "text/plain";
}

bool isTextTarget(const std::string& target)
{
    return isUTF8TextTarget(target) || target == kLatin1Target;
}

// The Windows Latin 1 characters of the bytes 0x80-0x9F; 0 where the code
// page has none.
const char16_t kWindowsLatin1High[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };

// Code points that Windows Latin 1 lacks become '?', the control characters 0x80-0x9F among them.
// The Euro sign, 0x20AC, stands at index 0 and gives 0x80; 0x2122 at index 25 gives 0x99.
uint8_t windowsLatin1Of(char32_t character)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<uint8_t>(character);
    for (int i = 0; i < 32; ++i) {
        if (kWindowsLatin1High[i] && kWindowsLatin1High[i] == character)
            return static_cast<uint8_t>(0x80 + i);
    }
    return '?';
}

// Expects a code point up to 0x10FFFF that is no surrogate, which is what decodeUnicodeBlock
// delivers. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::vector<uint8_t>* out, char32_t c)
{
    if (c < 0x80) {
        out->push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
        out->push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
        out->push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
        out->push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
}

// The code points of UTF-8 bytes; a byte that starts no valid sequence
// gives U+FFFD and decoding goes on after it.
std::vector<char32_t> decodeUTF8(const std::vector<uint8_t>& bytes)
{
    std::vector<char32_t> characters;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t lead = bytes[i];
        // The length follows from the lead byte's high bits. A continuation byte in lead position
        // gives 0 and is refused below.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length > 0 && i + length <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                c = c << 6 | (bytes[i + k] & 0x3F);
        }
        // The smallest code point that needs each length. Longer spellings are refused, so the
        // bytes C0 80 cannot pass as a 0 and end a text early. Surrogates and values above
        // 0x10FFFF are refused as well.
        static const char32_t kSmallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (valid && (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            characters.push_back(0xFFFD);
            // Steps over one byte, not the whole presumed sequence, so a valid character right
            // after a broken one is kept. A cut-off E2 82 at the end gives two U+FFFD.
            ++i;
            continue;
        }
        characters.push_back(c);
        i += length;
    }
    return characters;
}

// The UTF-16 units of a block up to its first 0 unit, as code points; a
// lone surrogate gives U+FFFD.
std::vector<char32_t> decodeUnicodeBlock(const std::vector<uint8_t>& block)
{
    std::vector<char16_t> units;
    // An odd last byte is ignored. The units are in the machine's byte order and are copied out,
    // as the block need not be aligned for char16_t.
    for (size_t i = 0; i + 1 < block.size(); i += 2) {
        char16_t unit;
        std::memcpy(&unit, &block[i], 2);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    std::vector<char32_t> characters;
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half of the pair carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            characters.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            characters.push_back(0xFFFD);
        } else {
            characters.push_back(unit);
        }
    }
    return characters;
}

// The counterpart of decodeUnicodeBlock: it stops at a 0 character, splits code points from
// 0x10000 up into surrogate pairs and adds the closing 0 unit. An empty list therefore gives two 0
// bytes, not an empty block.
std::vector<uint8_t> unicodeBlockOf(const std::vector<char32_t>& characters)
{
    std::vector<uint8_t> block;
    auto put = [&block](char16_t unit) {
        uint8_t bytes[2];
        std::memcpy(bytes, &unit, 2);
        block.insert(block.end(), bytes, bytes + 2);
    };
    for (char32_t c : characters) {
        if (c == 0)
            break;
        if (c >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    put(0);
    return block;
}

// The bytes of an 8-bit block up to its first 0 byte.
std::vector<uint8_t> bytesBeforeZero(const std::vector<uint8_t>& block)
{
    auto end = std::find(block.begin(), block.end(), uint8_t { 0 });
    return std::vector<uint8_t>(block.begin(), end);
}

// A Latin 1 byte is its own code point, so 0x80-0x9F become control characters here and end up as
// '?' if windowsLatin1Of converts them.
std::vector<char32_t> charactersOfTarget(const std::string& target, const std::vector<uint8_t>& bytes)
{
    if (target == kLatin1Target)
        return std::vector<char32_t>(bytes.begin(), bytes.end());
    return decodeUTF8(bytes);
}

// Must not be asked about byte 0: strchr also finds the string's terminator and would accept it.
// '%', '#' and '?' are absent from the list, so they get escaped and cannot be taken for URI
// syntax.
bool isUnreservedInPath(uint8_t byte)
{
    return std::isalnum(byte) || std::strchr("-._~/!$&'()*+,;=:@", byte) != nullptr;
}

std::string fileURIOf(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char byte : path) {
        if (byte && isUnreservedInPath(byte)) {
            uri += static_cast<char>(byte);
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri;
}

// The local path of a file URI, or of a line that is an absolute path
// already; nothing for other URIs, other hosts, bad escapes and escaped 0
// bytes.
std::optional<std::string> pathOfURIListLine(const std::string& line)
{
    // A plain path is taken literally; a '%' in it is not decoded.
    if (!line.empty() && line[0] == '/')
        return line;
    static const std::string kScheme = "file://";
    if (line.size() <= kScheme.size() || !equalsIgnoringCase(line.substr(0, kScheme.size()), "file://"))
        return std::nullopt;
    std::string rest = line.substr(kScheme.size());
    size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string host = rest.substr(0, slash);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost"))
        return std::nullopt;
    std::string path;
    for (size_t i = slash; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie within the text, so a '%' too close to the end refuses the line.
        // "%41" gives 4 << 4 | 1 = 0x41. An escaped 0 is refused because 0 bytes separate the
        // paths in a file list block.
        int high = i + 2 < rest.size() ? g_ascii_xdigit_value(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? g_ascii_xdigit_value(rest[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        path += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return path;
}

// Keeps the program's clipboard in the process. The test controls stand in
// for another program.
class PlatformHeadlessClipboard : public PlatformClipboard {
public:
    const char* getName() const override { return "headless"; }

    // At most one of _published and _foreign is set; publish and offerForeignData each clear the
    // other. Publishing null empties the clipboard.
    void publish(std::shared_ptr<PlatformDataObject> data) override
    {
        _published = std::move(data);
        _foreign.reset();
    }

    // The null test keeps an empty clipboard from claiming to hold a null object.
    bool holds(const PlatformDataObject* data) const override { return data && _published.get() == data; }

    std::shared_ptr<PlatformDataObject> getContents() override
    {
        if (_published)
            return _published;
        if (!_foreign)
            return nullptr;
        std::vector<std::string> names;
        for (const PlatformClipboardTarget& target : *_foreign)
            names.push_back(target.first);
        // The reader shares ownership of this offer, so an object handed out earlier still reads
        // its own data after another offer or a publish has replaced it.
        auto offer = _foreign;
        return std::make_shared<PlatformOfferedData>(names,
            [offer](const std::string& name, std::vector<uint8_t>* bytes) {
                for (const PlatformClipboardTarget& target : *offer) {
                    if (target.first == name) {
                        *bytes = target.second;
                        return true;
                    }
                }
                return false;
            });
    }

    void offerForeignData(const std::vector<PlatformClipboardTarget>& targets) override
    {
        _published.reset();
        _foreign = std::make_shared<const std::vector<PlatformClipboardTarget>>(targets);
    }

    // Published data shows the targets its formats export to; foreign data shows its names as they
    // were given.
    std::vector<std::string> getOfferedTargets() override
    {
        std::vector<std::string> targets;
        if (_published) {
            for (uint32_t format : _published->getFormats()) {
                for (const std::string& target : getTargetsForFormat(format))
                    targets.push_back(target);
            }
        } else if (_foreign) {
            for (const PlatformClipboardTarget& target : *_foreign)
                targets.push_back(target.first);
        }
        return targets;
    }

    bool readOfferedTarget(const std::string& target, std::vector<uint8_t>* bytes) override
    {
        if (!_published) {
            // With nothing offered, the loop runs over an empty temporary, which lives until the
            // loop ends.
            for (const PlatformClipboardTarget& offered : _foreign ? *_foreign : std::vector<PlatformClipboardTarget> {}) {
                if (offered.first == target) {
                    *bytes = offered.second;
                    return true;
                }
            }
            return false;
        }
        for (uint32_t format : _published->getFormats()) {
            std::vector<std::string> targets = getTargetsForFormat(format);
            if (std::find(targets.begin(), targets.end(), target) == targets.end())
                continue;
            std::vector<uint8_t> block;
            // The first format that has the target settles the answer: if its data cannot be had
            // or converted, later formats are not tried.
            return _published->getData(format, &block) && exportBlock(format, target, block, bytes);
        }
        return false;
    }

private:
    std::shared_ptr<PlatformDataObject> _published;
    std::shared_ptr<const std::vector<PlatformClipboardTarget>> _foreign;
};

} // namespace

std::unique_ptr<PlatformClipboard> PlatformCreateHeadlessClipboard()
{
    return std::make_unique<PlatformHeadlessClipboard>();
}

PlatformClipboard::PlatformClipboard() = default;

PlatformClipboard::~PlatformClipboard() = default;

// The GN_CLIPBOARD variable comes first, then the name of the display in use, then the headless
// backend, so the result is never null. An unknown value in the variable counts as if it were not
// set.
PlatformClipboard* PlatformClipboard::get()
{
    if (!gClipboard) {
        gClipboard = makeBackend(std::getenv("GN_CLIPBOARD"));
        if (!gClipboard)
            gClipboard = makeBackend(PlatformDisplay::getDisplay()->getName());
        if (!gClipboard)
            gClipboard = PlatformCreateHeadlessClipboard();
    }
    return gClipboard.get();
}

// An unknown name returns null and leaves the present backend and its contents in place.
PlatformClipboard* PlatformClipboard::useBackend(const char* name)
{
    std::unique_ptr<PlatformClipboard> clipboard = makeBackend(name);
    if (!clipboard)
        return nullptr;
    gClipboard = std::move(clipboard);
    return gClipboard.get();
}

// Returns 0 on failure, which is no valid format. The same name gives the same number throughout
// the run, and standard names give their fixed numbers without entering the registry. Names are
// compared with case.
uint32_t PlatformClipboard::registerFormat(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos)
        return 0;
    for (size_t i = 0; i < kStandardNames.size(); ++i) {
        if (name == kStandardNames[i])
            return static_cast<uint32_t>(i + 1);
    }
    FormatRegistry& formats = registry();
    std::lock_guard<std::mutex> guard(formats.mutex);
    auto found = formats.numbers.find(name);
    if (found != formats.numbers.end())
        return found->second;
    // Comes after the lookup, so names already known are still found when the registry is full.
    // From 0xC000 on, 0x3FFF names end at 0xFFFE.
    if (formats.names.size() >= 0x3FFF)
        return 0;
    auto number = static_cast<uint32_t>(PlatformClipboardFormatFirstRegistered + formats.names.size());
    formats.names.push_back(name);
    formats.numbers.emplace(name, number);
    return number;
}

// Empty for 0, for numbers between the standard and the registered ranges, and for registered
// numbers not yet given out. The name is returned as a copy, made while the lock is held.
std::string PlatformClipboard::getFormatName(uint32_t format)
{
    if (format >= 1 && format <= kStandardNames.size())
        return kStandardNames[format - 1];
    if (format < PlatformClipboardFormatFirstRegistered)
        return {};
    FormatRegistry& formats = registry();
    std::lock_guard<std::mutex> guard(formats.mutex);
    size_t index = format - PlatformClipboardFormatFirstRegistered;
    return index < formats.names.size() ? formats.names[index] : std::string {};
}

std::vector<std::string> PlatformClipboard::getTargetsForFormat(uint32_t format)
{
    switch (format) {
    case PlatformClipboardFormatUnicodeText: return { kUTF8Target, kUTF8PlainTarget };
    case PlatformClipboardFormatText: return { kLatin1Target };
    case PlatformClipboardFormatFileList: return { kURIListTarget };
    default: break;
    }
    std::string name = getFormatName(format);
    if (name.empty())
        return {};
    // Standard formats without a case above come here too: CF_DIB becomes
    // "application/x-gn-CF_DIB".
    return { kPrivatePrefix + name };
}

// A target that does not belong to the format returns false with bytes untouched; after that check
// the old contents are cleared, even if a file list then proves empty. Text loses its closing 0,
// which the block needs and a target does not.
bool PlatformClipboard::exportBlock(uint32_t format, const std::string& target, const std::vector<uint8_t>& block,
    std::vector<uint8_t>* bytes)
{
    std::vector<std::string> targets = getTargetsForFormat(format);
    if (std::find(targets.begin(), targets.end(), target) == targets.end())
        return false;
    bytes->clear();
    switch (format) {
    case PlatformClipboardFormatUnicodeText:
        for (char32_t c : decodeUnicodeBlock(block))
            appendUTF8(bytes, c);
        return true;
    case PlatformClipboardFormatText:
        // ISO 8859-1 has no characters where Windows Latin 1 has its extras.
        for (uint8_t byte : bytesBeforeZero(block))
            bytes->push_back(byte >= 0x80 && byte < 0xA0 ? '?' : byte);
        return true;
    case PlatformClipboardFormatFileList: {
        std::vector<std::string> paths = readFileListBlock(block);
        if (paths.empty())
            return false;
        for (const std::string& path : paths) {
            // Lines of a URI list end in CR LF, the last one included.
            std::string line = fileURIOf(path) + "\r\n";
            bytes->insert(bytes->end(), line.begin(), line.end());
        }
        return true;
    }
    default: *bytes = block; return true;
    }
}

// Text formats come first, Unicode ahead of 8-bit, whatever the order of the targets. One text
// target is enough for both, because importBlock can convert it to either.
std::vector<uint32_t> PlatformClipboard::getFormatsForTargets(const std::vector<std::string>& targets)
{
    std::vector<uint32_t> formats;
    auto add = [&formats](uint32_t format) {
        // Skips the 0 of a failed registration, and formats that several targets lead to.
        if (format && std::find(formats.begin(), formats.end(), format) == formats.end())
            formats.push_back(format);
    };
    if (std::any_of(targets.begin(), targets.end(), isTextTarget)) {
        add(PlatformClipboardFormatUnicodeText);
        add(PlatformClipboardFormatText);
    }
    for (const std::string& target : targets) {
        if (target == kURIListTarget)
            add(PlatformClipboardFormatFileList);
        else if (target.compare(0, sizeof kPrivatePrefix - 1, kPrivatePrefix) == 0)
            add(registerFormat(target.substr(sizeof kPrivatePrefix - 1)));
    }
    return formats;
}

std::string PlatformClipboard::chooseTargetForFormat(uint32_t format, const std::vector<std::string>& targets)
{
    // Gives the first match in the order the targets are offered, or an empty string for none.
    auto first = [&targets](auto&& accepts) -> std::string {
        auto found = std::find_if(targets.begin(), targets.end(), accepts);
        return found == targets.end() ? std::string {} : *found;
    };
    switch (format) {
    case PlatformClipboardFormatUnicodeText: {
        // Each text format looks for its closest encoding first and falls back on the other:
        // Unicode text prefers UTF-8 and accepts STRING, 8-bit text does the reverse.
        std::string target = first(isUTF8TextTarget);
        return target.empty() ? first([](const std::string& t) { return t == kLatin1Target; }) : target;
    }
    case PlatformClipboardFormatText: {
        std::string target = first([](const std::string& t) { return t == kLatin1Target; });
        return target.empty() ? first(isUTF8TextTarget) : target;
    }
    case PlatformClipboardFormatFileList: return first([](const std::string& t) { return t == kURIListTarget; });
    default: break;
    }
    std::string name = getFormatName(format);
    if (name.empty())
        return {};
    std::string wanted = kPrivatePrefix + name;
    return first([&wanted](const std::string& t) { return t == wanted; });
}

bool PlatformClipboard::importBlock(uint32_t format, const std::string& target, const std::vector<uint8_t>& bytes,
    std::vector<uint8_t>* block)
{
    // Choosing from a list of this one target tests whether it suits the format, by the same rules
    // that picked it; fallback encodings pass as well. On a mismatch block is left untouched.
    if (chooseTargetForFormat(format, { target }) != target)
        return false;
    block->clear();
    switch (format) {
    case PlatformClipboardFormatUnicodeText:
        *block = unicodeBlockOf(charactersOfTarget(target, bytesBeforeZero(bytes)));
        return true;
    case PlatformClipboardFormatText:
        // Incoming text is cut at its first 0 byte, and a single terminator is added after
        // conversion.
        for (char32_t c : charactersOfTarget(target, bytesBeforeZero(bytes)))
            block->push_back(windowsLatin1Of(c));
        block->push_back(0);
        return true;
    case PlatformClipboardFormatFileList: {
        std::vector<std::string> paths;
        std::string text(bytes.begin(), bytes.end());
        size_t start = 0;
        // The limit counts accepted paths; comments, empty lines and URIs without a local path do
        // not use it up.
        while (start < text.size() && paths.size() < kMaximumFileCount) {
            size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A last line without a line feed ends the loop by moving start to the end of the
            // text.
            start = end == std::string::npos ? text.size() : end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            if (std::optional<std::string> path = pathOfURIListLine(line))
                paths.push_back(*path);
        }
        *block = makeFileListBlock(paths);
        // Without a usable path the import fails, although block then holds an empty list.
        return !paths.empty();
    }
    default: *block = bytes; return true;
    }
}

// Each path ends in a 0 byte and one more 0 closes the list: "/a" and "/b" give 2F 61 00 2F 62 00
// 00. An empty path would look like that closing 0, and a 0 inside a path would split it in two,
// so both are left out.
std::vector<uint8_t> PlatformClipboard::makeFileListBlock(const std::vector<std::string>& paths)
{
    std::vector<uint8_t> block;
    for (const std::string& path : paths) {
        if (path.empty() || path.find('\0') != std::string::npos)
            continue;
        block.insert(block.end(), path.begin(), path.end());
        block.push_back(0);
    }
    block.push_back(0);
    return block;
}

std::vector<std::string> PlatformClipboard::readFileListBlock(const std::vector<uint8_t>& block)
{
    std::vector<std::string> paths;
    size_t start = 0;
    // A 0 where a path should start is the end of the list.
    while (start < block.size() && block[start] != 0 && paths.size() < kMaximumFileCount) {
        auto end = std::find(block.begin() + static_cast<std::ptrdiff_t>(start), block.end(), uint8_t { 0 });
        // A last path without its terminator is dropped, since the block may have been cut short.
        if (end == block.end())
            break;
        paths.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(start), end);
        start = static_cast<size_t>(end - block.begin()) + 1;
    }
    return paths;
}

// This and the two methods below are defaults for a backend without test controls: offers are
// ignored, no targets are listed and reads fail.
void PlatformClipboard::offerForeignData(const std::vector<PlatformClipboardTarget>&) { }

std::vector<std::string> PlatformClipboard::getOfferedTargets()
{
    return {};
}

bool PlatformClipboard::readOfferedTarget(const std::string&, std::vector<uint8_t>*)
{
    return false;
}
