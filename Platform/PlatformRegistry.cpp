/*
 * Keeps two trees of named values and answers each request by loading a whole tree through the
 * chosen backend, working on that local copy and, for a change, saving the whole tree again. The
 * file backend turns a tree into lines of text and back with formatTree and parseTree; the memory
 * backend copies it. Key paths are normalised before every lookup, so the spellings "A/B" and
 * "\A\B\" meet in one entry. The backend in use and the application name are process-wide and
 * share one mutex.
 */
#include "Platform/PlatformRegistry.h"

#include "Platform/PlatformFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Guards gRegistry and gApplicationName, not the contents of the trees. It is not recursive, so
// makeBackend, which runs under it, must not reach getApplicationName.
std::mutex gMutex;
std::unique_ptr<PlatformRegistry> gRegistry;
std::string gApplicationName = "Orvo";

constexpr const char* kFileHeader = "GNRegistry 1";
// 64 << 20 is 67,108,864 bytes; load refuses a larger file before allocating memory for it.
constexpr int64_t kMaximumTreeFile = 64 << 20;

// Every byte outside the printable ASCII range, the space and "%" become
// "%XX", so that every field is one word without blanks.
std::string escape(const std::string& text)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned, so that bytes of 0x80 and above pass the 0x7F test and give a shift within
    // kHex. "a b%" becomes "a%20b%25".
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    // No other text can yield a lone "%", since a real percent sign comes out as "%25". Without
    // the marker, an empty name would leave an empty field.
    return out.empty() ? "%" : out;  // a lone "%" stands for the empty text
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reverses escape; a "%" without two hex digits after it fails, and text then holds only what was
// decoded so far.
bool unescape(const std::string& field, std::string* text)
{
    text->clear();
    if (field == "%")
        return true;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            text->push_back(field[i]);
            continue;
        }
        // For "%41", i is 0 and 2 is still inside the size of 3; for "%4" it is not, so the field
        // is refused.
        if (i + 2 >= field.size())
            return false;
        int high = hexValue(field[i + 1]);
        int low = hexValue(field[i + 2]);
        if (high < 0 || low < 0)
            return false;
        text->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// Each single blank separates, so two in a row give an empty field instead of being merged; one
// blank at the very end adds no field.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        result.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

// A parent of "" is the top of the tree, whose children carry no leading separator.
std::string joinKey(const std::string& parent, const std::string& child)
{
    return parent.empty() ? child : parent + "\\" + child;
}

// Every key on the way exists too, so that listings find it. Answers the
// values of the key itself.
std::map<std::string, PlatformRegistryValue>& addKeyWithParents(PlatformRegistry::Tree* tree,
    const std::string& keyPath)
{
    std::string key = PlatformRegistry::normaliseKeyPath(keyPath);
    std::string walked;
    size_t at = 0;
    while (at < key.size()) {
        size_t end = key.find('\\', at);
        if (end == std::string::npos)
            end = key.size();
        walked = joinKey(walked, key.substr(at, end - at));
        // Indexing the map inserts the key when it is missing and leaves existing values alone.
        // "A\B\C" thus lists "A", "A\B" and "A\B\C".
        tree->keys[walked];
        at = end + 1;
    }
    // For the empty path the loop above never runs, and this lists the top key "" itself.
    return tree->keys[key];
}

class FileRegistry final : public PlatformRegistry {
public:
    bool load(PlatformRegistryRoot root, Tree* tree) override
    {
        tree->keys.clear();
        std::string path = pathOf(root);
        int error = 0;
        int fd = PlatformFileSystem::open(path, PlatformFileSystem::Read, false, false, &error);
        // A file that does not exist counts as an empty tree, so the first setValue can create it;
        // any other failure to open is an error.
        if (fd < 0)
            return PlatformFileSystem::isMissingError(error);
        PlatformFileInfo info;
        std::string text;
        bool ok = PlatformFileSystem::getInfo(path, &info, true) && info.size <= kMaximumTreeFile;
        if (ok) {
            text.resize(static_cast<size_t>(info.size));
            // A short read fails the load rather than passing a cut text to the parser.
            ok = PlatformFileSystem::read(fd, text.data(), info.size) == info.size;
        }
        PlatformFileSystem::close(fd);
        return ok && parseTree(text, tree);
    }

    bool save(PlatformRegistryRoot root, const Tree& tree) override
    {
        if (root == PlatformRegistryRoot::LocalMachine)
            return false;
        std::string folder = PlatformFileSystem::getConfigurationDirectory();
        // The configuration folder comes first because the application's folder lies inside it.
        // Neither result is checked: the write below decides whether the save succeeded.
        PlatformFileSystem::createDirectory(folder, nullptr, 0700);
        folder += "/" + getApplicationName();
        PlatformFileSystem::createDirectory(folder, nullptr, 0700);
        std::string text = formatTree(tree);
        return PlatformFileSystem::writeFileAtomically(pathOf(root), text.data(), static_cast<int64_t>(text.size()),
            nullptr, 0600);
    }

private:
    static std::string pathOf(PlatformRegistryRoot root)
    {
        if (root == PlatformRegistryRoot::LocalMachine) {
            std::string testRoot = PlatformFileSystem::getTestRoot();
            std::string base = testRoot.empty() ? "/etc/xdg" : testRoot + "/config/machine";
            return base + "/" + getApplicationName() + "/LocalMachine.registry";
        }
        return PlatformFileSystem::getConfigurationDirectory() + "/" + getApplicationName() + "/CurrentUser.registry";
    }
};

class MemoryRegistry final : public PlatformRegistry {
public:
    bool load(PlatformRegistryRoot root, Tree* tree) override
    {
        *tree = _trees[index(root)];
        return true;
    }

    bool save(PlatformRegistryRoot root, const Tree& tree) override
    {
        // Unlike the file backend, this accepts the machine tree too, which setMachineValue relies
        // on; the public changing methods refuse that root before they get here.
        _trees[index(root)] = tree;
        return true;
    }

private:
    static int index(PlatformRegistryRoot root) { return root == PlatformRegistryRoot::LocalMachine ? 1 : 0; }
    Tree _trees[2];
};

// Only the exact name "memory" picks the memory backend; null, as from an unset GN_REGISTRY, and
// any other name pick the files.
std::unique_ptr<PlatformRegistry> makeBackend(const char* name)
{
    if (name && std::strcmp(name, "memory") == 0)
        return std::make_unique<MemoryRegistry>();
    return std::make_unique<FileRegistry>();
}

} // namespace

PlatformRegistry::PlatformRegistry() = default;
PlatformRegistry::~PlatformRegistry() = default;

PlatformRegistry* PlatformRegistry::get()
{
    std::lock_guard<std::mutex> guard(gMutex);
    if (!gRegistry)
        gRegistry = makeBackend(std::getenv("GN_REGISTRY"));
    return gRegistry.get();
}

void PlatformRegistry::useBackend(const char* name)
{
    std::lock_guard<std::mutex> guard(gMutex);
    // The former backend is destroyed here, so pointers that get handed out earlier must no longer
    // be used. Choosing "memory" again starts with two empty trees.
    gRegistry = makeBackend(name);
}

void PlatformRegistry::setApplicationName(const std::string& name)
{
    std::lock_guard<std::mutex> guard(gMutex);
    // The name becomes one folder: nothing that would lead elsewhere.
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos)
        gApplicationName = name;
}

std::string PlatformRegistry::getApplicationName()
{
    std::lock_guard<std::mutex> guard(gMutex);
    return gApplicationName;
}

// Drops empty pieces and joins the rest with "\": "/A//B\" becomes "A\B", and a path of separators
// alone becomes "", the top.
std::string PlatformRegistry::normaliseKeyPath(const std::string& keyPath)
{
    std::string result;
    size_t at = 0;
    while (at <= keyPath.size()) {
        size_t end = keyPath.find_first_of("\\/", at);
        if (end == std::string::npos)
            end = keyPath.size();
        if (end > at)
            result = joinKey(result, keyPath.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

// A header line, then a "key" line for each key, followed by its "value" lines. The maps are
// sorted, so equal trees give equal text.
std::string PlatformRegistry::formatTree(const Tree& tree)
{
    std::string text = std::string(kFileHeader) + "\n";
    static const char* kHex = "0123456789ABCDEF";
    for (const auto& [key, values] : tree.keys) {
        text += "key " + escape(key) + "\n";
        for (const auto& [name, value] : values) {
            text += "value " + escape(name) + " ";
            switch (value.kind) {
            case PlatformRegistryValue::String:
                text += "s " + escape(value.text);
                break;
            case PlatformRegistryValue::Number:
                text += "n " + std::to_string(value.number);
                break;
            case PlatformRegistryValue::Binary:
                text += "b ";
                // Two digits a byte without separators: 0x0A, 0xFF is written as "0AFF". No bytes
                // are written as "%", which keeps the line at four fields.
                for (uint8_t byte : value.bytes) {
                    text.push_back(kHex[byte >> 4]);
                    text.push_back(kHex[byte & 15]);
                }
                if (value.bytes.empty())
                    text += "%";
                break;
            }
            text += "\n";
        }
    }
    return text;
}

// Stops at the first line it cannot accept; the tree may then already hold the entries before it,
// so a caller must not use it after false.
bool PlatformRegistry::parseTree(const std::string& text, Tree* tree)
{
    tree->keys.clear();
    size_t at = 0;
    bool first = true;
    std::string currentKey;
    bool inKey = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;  // every line ends in a line feed: a cut file is damaged
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            if (line != kFileHeader)
                return false;
            first = false;
            continue;
        }
        std::vector<std::string> fields = words(line);
        if (fields.size() == 2 && fields[0] == "key") {
            if (!unescape(fields[1], &currentKey))
                return false;
            currentKey = normaliseKeyPath(currentKey);
            // Lists the key even if no value line follows, as an empty key exists too.
            tree->keys[currentKey];
            inKey = true;
            continue;
        }
        // Value lines belong to the last key line, so one that comes before any key is damage.
        if (fields.size() != 4 || fields[0] != "value" || !inKey)
            return false;
        std::string name;
        if (!unescape(fields[1], &name))
            return false;
        PlatformRegistryValue value;
        if (fields[2] == "s") {
            value.kind = PlatformRegistryValue::String;
            if (!unescape(fields[3], &value.text))
                return false;
        } else if (fields[2] == "n") {
            value.kind = PlatformRegistryValue::Number;
            // strtoll reports overflow only through errno and never resets it, so an older error
            // would otherwise be taken for this number's.
            errno = 0;
            char* stop = nullptr;
            long long number = std::strtoll(fields[3].c_str(), &stop, 10);
            // The whole field must be used up: "12x" stops at "x". An empty field needs its own
            // test, as stop would then point at the end of the text as well.
            if (errno != 0 || !stop || *stop != '\0' || fields[3].empty())
                return false;
            value.number = number;
        } else if (fields[2] == "b") {
            value.kind = PlatformRegistryValue::Binary;
            const std::string& hex = fields[3];
            if (hex != "%") {
                if (hex.size() % 2 != 0)
                    return false;
                for (size_t i = 0; i < hex.size(); i += 2) {
                    int high = hexValue(hex[i]);
                    int low = hexValue(hex[i + 1]);
                    if (high < 0 || low < 0)
                        return false;
                    value.bytes.push_back(static_cast<uint8_t>(high * 16 + low));
                }
            }
        } else {
            return false;
        }
        // When a name occurs twice under one key, the later line wins.
        tree->keys[currentKey][name] = std::move(value);
    }
    // Empty text never reached the header check, so a file of zero bytes counts as damaged, unlike
    // a missing one.
    return !first;
}

bool PlatformRegistry::readValue(PlatformRegistryRoot root, const std::string& keyPath, const std::string& name,
    PlatformRegistryValue* value)
{
    Tree tree;
    if (!load(root, &tree))
        return false;
    auto key = tree.keys.find(normaliseKeyPath(keyPath));
    if (key == tree.keys.end())
        return false;
    auto found = key->second.find(name);
    if (found == key->second.end())
        return false;
    // A null value pointer turns the call into a test of whether the value exists.
    if (value)
        *value = found->second;
    return true;
}

bool PlatformRegistry::setValue(PlatformRegistryRoot root, const std::string& keyPath, const std::string& name,
    const PlatformRegistryValue& value)
{
    Tree tree;
    // Stopping when the load fails also keeps an unreadable or damaged file from being overwritten
    // by a nearly empty tree.
    if (root == PlatformRegistryRoot::LocalMachine || !load(root, &tree))
        return false;
    addKeyWithParents(&tree, keyPath)[name] = value;
    return save(root, tree);
}

bool PlatformRegistry::deleteValue(PlatformRegistryRoot root, const std::string& keyPath, const std::string& name)
{
    Tree tree;
    if (root == PlatformRegistryRoot::LocalMachine || !load(root, &tree))
        return false;
    auto key = tree.keys.find(normaliseKeyPath(keyPath));
    // A missing key or name answers false without a save. The key stays listed even after its last
    // value is gone.
    if (key == tree.keys.end() || key->second.erase(name) == 0)
        return false;
    return save(root, tree);
}

bool PlatformRegistry::createKey(PlatformRegistryRoot root, const std::string& keyPath)
{
    Tree tree;
    if (root == PlatformRegistryRoot::LocalMachine || !load(root, &tree))
        return false;
    addKeyWithParents(&tree, keyPath);
    return save(root, tree);
}

bool PlatformRegistry::deleteKey(PlatformRegistryRoot root, const std::string& keyPath, const std::string& subkey)
{
    Tree tree;
    std::string name = normaliseKeyPath(subkey);
    // An empty subkey is refused, so the key at keyPath cannot itself be deleted through this
    // call.
    if (root == PlatformRegistryRoot::LocalMachine || name.empty() || !load(root, &tree))
        return false;
    std::string key = joinKey(normaliseKeyPath(keyPath), name);
    if (tree.keys.erase(key) == 0)
        return false;
    // The trailing "\" limits the sweep to real descendants: deleting "A\B" removes "A\B\C" but
    // spares "A\BC". In the sorted map they stand side by side from lower_bound on, so the loop
    // ends at the first path without the prefix.
    std::string below = key + "\\";
    for (auto it = tree.keys.lower_bound(below); it != tree.keys.end() && it->first.compare(0, below.size(), below) == 0;)
        it = tree.keys.erase(it);
    return save(root, tree);
}

bool PlatformRegistry::getSubkeys(PlatformRegistryRoot root, const std::string& keyPath,
    std::vector<std::string>* names)
{
    Tree tree;
    names->clear();
    std::string key = normaliseKeyPath(keyPath);
    // The top always counts as existing, even in an empty tree; any other key must be listed.
    if (!load(root, &tree) || (!key.empty() && tree.keys.count(key) == 0))
        return false;
    std::string prefix = key.empty() ? std::string() : key + "\\";
    for (const auto& entry : tree.keys) {
        const std::string& path = entry.first;
        if (path.empty() || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = path.substr(prefix.size());
        // Only direct children have no further separator: below "A", the path "A\B" gives "B"
        // while "A\B\C" is passed over. A child is found through its own entry, which is why
        // addKeyWithParents lists every step.
        if (!rest.empty() && rest.find('\\') == std::string::npos)
            names->push_back(rest);
    }
    return true;
}

bool PlatformRegistry::getValueNames(PlatformRegistryRoot root, const std::string& keyPath,
    std::vector<std::string>* names)
{
    Tree tree;
    names->clear();
    if (!load(root, &tree))
        return false;
    auto key = tree.keys.find(normaliseKeyPath(keyPath));
    // The top key gets no exception here, unlike in getSubkeys: it must have been listed.
    if (key == tree.keys.end())
        return false;
    for (const auto& entry : key->second)
        names->push_back(entry.first);
    return true;
}

void PlatformRegistry::setMachineValue(const std::string& keyPath, const std::string& name,
    const PlatformRegistryValue& value)
{
    Tree tree;
    // Goes straight to load and save, past the refusal in setValue. Results are ignored; with the
    // file backend the save answers false and nothing changes.
    load(PlatformRegistryRoot::LocalMachine, &tree);
    addKeyWithParents(&tree, keyPath)[name] = value;
    save(PlatformRegistryRoot::LocalMachine, tree);
}
