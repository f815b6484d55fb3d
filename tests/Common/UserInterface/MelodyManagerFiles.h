#pragma once

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformProcess.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Files the Melody Manager and the Sound Libraries panel are tested on.
namespace MelodyManagerFiles {

inline GNFilePath* filePathOf(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// The bytes of a 16-bit mono WAVE file of silence.
inline std::vector<uint8_t> silentWaveBytes(int32_t frames = 4410, int32_t rate = 44100)
{
    std::vector<uint8_t> bytes;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    const uint32_t dataSize = static_cast<uint32_t>(frames) * 2;
    tag("RIFF");
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataSize);
    bytes.resize(bytes.size() + dataSize, 0);
    return bytes;
}

// Such a file: enough for a reader to open.
inline void writeSilentWave(const std::filesystem::path& path, int32_t frames = 4410, int32_t rate = 44100)
{
    std::filesystem::create_directories(path.parent_path());
    const std::vector<uint8_t> bytes = silentWaveBytes(frames, rate);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
        static_cast<std::streamsize>(bytes.size()));
}

// A soundbank's "Info.plist" with its identifier and title.
inline void writeBankInfo(const std::filesystem::path& file, const std::string& identifier,
    const std::string& title = "Test Bank")
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                                             "<dict>\n<key>identifier</key><string>"
                                          << identifier << "</string>\n<key>title</key><string>" << title
                                          << "</string>\n</dict>\n</plist>\n";
}

// The program's definitions lie in the "Resources" folder beside it; added
// once per program.
inline void searchProgramResources()
{
    static const bool searched = [] {
        const std::string program = PlatformProcess::getProgramPath();
        GNUIDLoader::addSearchPath(filePathOf(program.substr(0, program.rfind('/')) + "/Resources"));
        return true;
    }();
    (void)searched;
}

} // namespace MelodyManagerFiles
