#pragma once

// A fresh folder in the system's temporary folder for one test, removed with everything in it when the test
// is done, so runs side by side never see each other's files and a failed test leaves nothing behind.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace undula::testing {

class TempFolder {
public:
    // Makes "<temporary folder>/<prefix>-XXXXXX"; path() stays empty when the folder cannot be made.
    explicit TempFolder(const std::string& prefix) {
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
        if (ec) parent = "/tmp";
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full path of a file in the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // The whole content of a file in the folder, byte for byte; empty when there is no such file.
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

} // namespace undula::testing
