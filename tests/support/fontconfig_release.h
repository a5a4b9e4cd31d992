#pragma once

// The editor finds its fonts through fontconfig, which keeps its configuration for the life of the process
// (a plug-in never ends it: the host may use it too). A test process that opens editors owns fontconfig,
// so it lets it go at exit and the leak checker sees only what the editor itself leaves behind. Include
// this in one file of such a test binary and link it with fontconfig.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace undula::testing {

class FontconfigRelease final : public ::testing::Environment {
public:
    void TearDown() override { FcFini(); }
};

inline ::testing::Environment* const kFontconfigRelease =
    ::testing::AddGlobalTestEnvironment(new FontconfigRelease);

} // namespace undula::testing
