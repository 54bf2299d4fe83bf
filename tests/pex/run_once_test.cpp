// SPDX-License-Identifier: BSD-2-Clause
// The one-shot run on the POSIX backend: a real child, its wait status, and
// the two ways it fails (a program that cannot start, a wait that fails).

#include "pex/pex.h"

#include "support/temp_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/types.h>
#include <sys/wait.h>

extern "C" pid_t __real_waitpid(pid_t pid, int *status, int options);
extern "C" pid_t __wrap_waitpid(pid_t pid, int *status, int options);

namespace {

bool fail_waits = false;

} // namespace

// When told to, collects the child anyway (no zombie) and reports failure.
pid_t __wrap_waitpid(pid_t pid, int *status, int options)
{
    if (!fail_waits)
        return __real_waitpid(pid, status, options);
    int ignored = 0;
    (void)__real_waitpid(pid, &ignored, options);
    errno = ECHILD;
    return -1;
}

namespace {

class RunOnce : public ::testing::Test {
  protected:
    void TearDown() override { fail_waits = false; }

    const char *run(int flags, const char *exe, const char *script)
    {
        char *argv[] = {sh_, c_, const_cast<char *>(script), nullptr};
        return pex_run_once(flags, exe, argv, "kesh-test", nullptr, nullptr, &status_, &errnum_);
    }

    char sh_[3] = "sh";
    char c_[3] = "-c";
    int status_ = -7;
    int errnum_ = -7;
};

TEST_F(RunOnce, ReturnsTheWaitStatus)
{
    EXPECT_EQ(run(PEX_FINAL_STAGE | PEX_USE_PATH, "sh", "exit 3"), nullptr);
    ASSERT_TRUE(WIFEXITED(status_));
    EXPECT_EQ(WEXITSTATUS(status_), 3);
}

TEST_F(RunOnce, ProgramThatCannotStartGivesTheSpawnError)
{
    EXPECT_STREQ(run(PEX_FINAL_STAGE, "/nonexistent/tool", "exit 0"), "execv");
    EXPECT_EQ(errnum_, ENOENT);
    EXPECT_EQ(status_, -7);
}

TEST_F(RunOnce, FailedWaitIsReportedWithoutAStatus)
{
    fail_waits = true;
    EXPECT_STREQ(run(PEX_FINAL_STAGE | PEX_USE_PATH, "sh", "exit 0"), "pex_get_status failed");
    EXPECT_EQ(errnum_, 0);
    EXPECT_EQ(status_, -7);
}

// A lone non-final stage writes a new temporary file, which pex_destroy removes.
TEST_F(RunOnce, NonFinalStageOutputGoesToARemovedTemporaryFile)
{
    namespace fs = std::filesystem;
    const fs::path tmp = temp_dir_choose();
    auto count = [&] {
        return std::distance(fs::directory_iterator(tmp), fs::directory_iterator());
    };
    const auto before = count();
    EXPECT_EQ(run(PEX_USE_PATH, "sh", "echo hello; test -s /dev/stdin || exit 0"), nullptr);
    EXPECT_TRUE(WIFEXITED(status_));
    EXPECT_EQ(count(), before);
}

} // namespace
