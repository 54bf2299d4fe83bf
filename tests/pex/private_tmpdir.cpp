// SPDX-License-Identifier: BSD-2-Clause
// Points TMPDIR at a directory of this test run before anything chooses the
// temporary directory (the choice is made once per process), and removes it
// at the end, so files made without a stem never reach the shared /tmp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class private_tmpdir : public ::testing::Environment {
  public:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pex-tmpdir-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        path_ = pattern;
        ASSERT_EQ(setenv("TMPDIR", path_.c_str(), 1), 0);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

  private:
    std::string path_;
};

[[maybe_unused]] ::testing::Environment *const env =
    ::testing::AddGlobalTestEnvironment(new private_tmpdir);

} // namespace
