#pragma once

#include <filesystem>
#include <string>

#include <stdlib.h>

// A folder of its own under the system's temporary folder, named from the
// prefix, removed with everything in it at the end. Its path is empty when
// it could not be made.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            _path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!_path.empty())
            std::filesystem::remove_all(_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};
