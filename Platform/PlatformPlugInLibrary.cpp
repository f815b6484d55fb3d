/*
 * Loads plug-in libraries and finds their entry function, and can tell beforehand from the file's
 * bytes whether such an entry is defined. The load path goes through dlopen and dlsym and runs
 * library code; the check reads the file into memory and walks ELF header, section headers,
 * dynamic symbols and their string table. Both use the same list of entry names.
 */
#include "Platform/PlatformPlugInLibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace PlatformPlugInLibrary {

namespace {

// The order counts for findEntry, which takes the first name that resolves.
const char* const kEntryNames[] = { "main", "MAIN", "VSTPluginMain" };

// No plug-in library comes near these; larger files are not read.
constexpr uint64_t kMaximumFileSize = uint64_t(1) << 30;
constexpr uint64_t kMaximumSectionCount = 65535;

bool rangeFits(uint64_t offset, uint64_t size, uint64_t total)
{
    // Subtracting avoids the overflow of offset + size: with offset 100, total 200 and a size near
    // the 64-bit maximum the sum would wrap to a small number and pass.
    return offset <= total && size <= total - offset;
}

}  // namespace

void* load(const std::string& path, std::string* error)
{
    // Drops any message left by an earlier call.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here rather than at their first call. RTLD_LOCAL
    // keeps one plug-in's symbols from resolving references in libraries loaded later, which
    // matters as many export the same names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        // Read once into a variable, because dlerror clears the message it returns.
        const char* message = dlerror();
        *error = message ? message : "the library could not be loaded";
    }
    return handle;
}

PlatformPlugIn::EntryFunction findEntry(void* handle)
{
    if (!handle)
        return nullptr;
    for (const char* name : kEntryNames)
        if (void* symbol = dlsym(handle, name))
            return reinterpret_cast<PlatformPlugIn::EntryFunction>(symbol);
    return nullptr;
}

void unload(void* handle)
{
    if (handle)
        dlclose(handle);
}

bool hasPlugInEntry(const unsigned char* bytes, size_t size)
{
    if (!bytes || size < sizeof(Elf64_Ehdr))
        return false;
    Elf64_Ehdr header;
    // Records are copied out instead of cast in place, since an offset from the file need not be
    // aligned for the struct.
    std::memcpy(&header, bytes, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN || header.e_machine != EM_X86_64)
        return false;
    // The whole header table is checked here, so the section reader below needs only an index
    // under e_shnum. A library stripped of its section headers answers false.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shnum > kMaximumSectionCount
        || !rangeFits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr), size))
        return false;
    auto section = [&](uint32_t index) {
        Elf64_Shdr result;
        std::memcpy(&result, bytes + header.e_shoff + uint64_t(index) * sizeof(Elf64_Shdr), sizeof result);
        return result;
    };
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // sh_link is the index of the section holding the symbol names, so it is checked before it
        // is used to read one.
        if (symbols.sh_entsize != sizeof(Elf64_Sym) || symbols.sh_link >= header.e_shnum
            || !rangeFits(symbols.sh_offset, symbols.sh_size, size))
            return false;
        const Elf64_Shdr strings = section(symbols.sh_link);
        if (strings.sh_type != SHT_STRTAB || !rangeFits(strings.sh_offset, strings.sh_size, size))
            return false;
        const char* names = reinterpret_cast<const char*>(bytes + strings.sh_offset);
        // A partial record at the end of the table is left out by the division.
        const uint64_t count = symbols.sh_size / sizeof(Elf64_Sym);
        for (uint64_t s = 0; s < count; ++s) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes + symbols.sh_offset + s * sizeof(Elf64_Sym), sizeof symbol);
            // Undefined symbols are imports, and local ones cannot be found by dlsym; only
            // functions the library itself offers count.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC
                || (ELF64_ST_BIND(symbol.st_info) != STB_GLOBAL && ELF64_ST_BIND(symbol.st_info) != STB_WEAK)
                || symbol.st_name >= strings.sh_size)
                continue;
            // The name must end inside the string table.
            const char* name = names + symbol.st_name;
            const size_t room = strings.sh_size - symbol.st_name;
            const size_t length = strnlen(name, room);
            // No terminator was found in the room left, so strcmp would run past the table.
            if (length == room)
                continue;
            for (const char* entry : kEntryNames)
                if (std::strcmp(name, entry) == 0)
                    return true;
        }
        // The first dynamic symbol table decides; later sections are not searched.
        return false;
    }
    return false;
}

bool hasPlugInEntry(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    std::vector<unsigned char> bytes;
    bool readWhole = false;
    // Directories, devices and empty files are turned away before the buffer is sized from
    // st_size.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
        && uint64_t(status.st_size) <= kMaximumFileSize) {
        bytes.resize(size_t(status.st_size));
        size_t done = 0;
        // One pread may deliver less than asked, so reading goes on from the bytes done. A file
        // that shrank meanwhile ends the loop early and counts as unread.
        while (done < bytes.size()) {
            const ssize_t got = pread(descriptor, bytes.data() + done, bytes.size() - done, off_t(done));
            if (got <= 0)
                break;
            done += size_t(got);
        }
        readWhole = done == bytes.size();
    }
    close(descriptor);
    return readWhole && hasPlugInEntry(bytes.data(), bytes.size());
}

}  // namespace PlatformPlugInLibrary
