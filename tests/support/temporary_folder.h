// Test support: a fresh folder of a test's own in the system's temporary one, removed with all it holds when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace seeker_test {

class TemporaryFolder {
public:
    // seeker-<what>-XXXXXX in the temporary folder; path() is empty when it could not be made.
    explicit TemporaryFolder(const std::string& what)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("seeker-" + what + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // Removes it and what it holds; a link inside goes, never what it points to.
    ~TemporaryFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace seeker_test
