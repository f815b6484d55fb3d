#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The two registry trees: the user's own, which the program changes, and the
// machine's, which it only reads.
enum class PlatformRegistryRoot { CurrentUser, LocalMachine };

struct PlatformRegistryValue {
    enum Kind { String, Number, Binary };
    Kind kind = String;
    std::string text;              // UTF-8
    int64_t number = 0;
    std::vector<uint8_t> bytes;

    bool operator==(const PlatformRegistryValue& other) const = default;
};

// Keys holding named string, number and binary values, in two trees. Key paths
// separate their keys with "\" or "/"; names compare exactly. Listings come
// back sorted by name. The machine tree is read-only: every change to it is
// refused with false.
//
// Backends, chosen at run time (GN_REGISTRY=memory at the first request, or
// useBackend): "files" keeps one file per tree, the user's tree in
// $XDG_CONFIG_HOME/<application>/, written atomically at every change, the
// machine's in /etc/xdg/<application>/; "memory" keeps both trees in the
// process, for tests, which fill the machine tree with setMachineValue.
class PlatformRegistry {
public:
    static PlatformRegistry* get();
    static void useBackend(const char* name);
    // The folder name under the configuration folders; "Orvo" unless set.
    static void setApplicationName(const std::string& name);
    static std::string getApplicationName();

    virtual ~PlatformRegistry();

    bool readValue(PlatformRegistryRoot root, const std::string& keyPath, const std::string& name,
        PlatformRegistryValue* value);
    // Creates the missing keys on the way.
    bool setValue(PlatformRegistryRoot root, const std::string& keyPath, const std::string& name,
        const PlatformRegistryValue& value);
    bool deleteValue(PlatformRegistryRoot root, const std::string& keyPath, const std::string& name);
    bool createKey(PlatformRegistryRoot root, const std::string& keyPath);
    // Removes the subkey with everything below it.
    bool deleteKey(PlatformRegistryRoot root, const std::string& keyPath, const std::string& subkey);
    // False when the key does not exist.
    bool getSubkeys(PlatformRegistryRoot root, const std::string& keyPath, std::vector<std::string>* names);
    bool getValueNames(PlatformRegistryRoot root, const std::string& keyPath, std::vector<std::string>* names);

    // Memory backend only: what the system would have put in the machine tree.
    void setMachineValue(const std::string& keyPath, const std::string& name, const PlatformRegistryValue& value);

    // One tree: key paths (normalised, "\" between keys, "" for the top) to
    // their values. A key exists when it is listed, values or not.
    struct Tree {
        std::map<std::string, std::map<std::string, PlatformRegistryValue>> keys;
    };
    // The text form of a tree file; parse answers false for damaged text.
    static std::string formatTree(const Tree& tree);
    static bool parseTree(const std::string& text, Tree* tree);
    static std::string normaliseKeyPath(const std::string& keyPath);

protected:
    PlatformRegistry();
    // Loads a tree; false when it exists but cannot be read or is damaged.
    virtual bool load(PlatformRegistryRoot root, Tree* tree) = 0;
    virtual bool save(PlatformRegistryRoot root, const Tree& tree) = 0;
};
