#pragma once

// Where tests leave pictures for a look by eye.

#include <filesystem>
#include <string>
#include <system_error>

namespace undula::testing {

// Pictures go next to the test binary (build/tests/pictures/), never into the source tree, whatever the
// working directory.
inline std::string pictureFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto dir = (ec ? std::filesystem::current_path() : exe.parent_path()) / "pictures";
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

} // namespace undula::testing
