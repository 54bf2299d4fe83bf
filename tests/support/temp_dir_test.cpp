// SPDX-License-Identifier: BSD-2-Clause
// Choosing the temporary directory. The choice is made once per process, so
// every choice here happens in a forked child; this binary's own process
// never chooses.
#include "child_run.h"
#include "fs_wrap.h"
#include "scratch_dir.h"
#include "support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool usable_directory(const char *path)
{
    struct stat st;
    return access(path, R_OK | W_OK | X_OK) == 0 && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// a, b, c: directories; file: a regular file; link -> a; filelink -> file.
class TempDirChoice : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *dir : {"a", "b", "c"})
            ASSERT_EQ(mkdir((scratch / dir).c_str(), 0700), 0);
        // Executable, so that access() passes it and only the type check can refuse it.
        FILE *f = fopen((scratch / "file").c_str(), "w");
        ASSERT_NE(f, nullptr);
        (void)fclose(f);
        ASSERT_EQ(chmod((scratch / "file").c_str(), 0700), 0);
        ASSERT_EQ(symlink("a", (scratch / "link").c_str()), 0);
        ASSERT_EQ(symlink("file", (scratch / "filelink").c_str()), 0);
    }

    // nullptr leaves the variable unset; "" sets it empty; anything else
    // names an entry of the scratch directory.
    void set_variable(const char *variable, const char *entry) const
    {
        if (entry == nullptr)
            unsetenv(variable);
        else
            setenv(variable, *entry == '\0' ? "" : (scratch / entry).c_str(), 1);
    }

    // The child's choice, with TMPDIR, TMP and TEMP set as given.
    child_result choose(const char *tmpdir, const char *tmp, const char *temp) const
    {
        return run_in_child([&] {
            set_variable("TMPDIR", tmpdir);
            set_variable("TMP", tmp);
            set_variable("TEMP", temp);
            (void)fputs(temp_dir_choose(), stdout);
            return fs_seen.mode_other_than_rwx ? 2 : 0;
        });
    }

    scratch_dir scratch;
};

struct env_case {
    const char *name;
    const char *tmpdir;
    const char *tmp;
    const char *temp;
    const char *chosen; // absolute, or relative to the scratch directory
};

// Shown in test names and failure messages instead of a byte dump.
void PrintTo(const env_case &c, std::ostream *os)
{
    *os << c.name;
}

const env_case env_cases[] = {
    {"TmpdirWins", "a", "b", "c", "a/"},
    {"TmpdirRegularFileSkipped", "file", "b", "c", "b/"},
    {"TmpdirMissingSkipped", "missing", "b", "c", "b/"},
    {"TmpdirEmptySkipped", "", "b", "c", "b/"},
    {"TmpdirUnsetTmpUsed", nullptr, "b", "c", "b/"},
    {"TmpUnusableTempUsed", nullptr, "file", "c", "c/"},
    {"TmpEmptyTempUsed", "missing", "", "c", "c/"},
    {"TrailingSlashGetsASecondOne", "a/", nullptr, nullptr, "a//"},
    {"SymlinkToDirectoryFollowed", "link", "b", nullptr, "link/"},
    {"SymlinkToFileSkipped", "filelink", "b", nullptr, "b/"},
    {"NothingInEnvironment", nullptr, nullptr, nullptr, "/tmp//"},
    {"NothingUsableInEnvironment", "file", "missing", "", "/tmp//"},
};

class EnvironmentChoice : public TempDirChoice, public testing::WithParamInterface<env_case> {};

TEST_P(EnvironmentChoice, TakesFirstUsableCandidateAndAppendsSlash)
{
    const env_case &c = GetParam();
    const bool absolute = c.chosen[0] == '/';
    if (absolute && !usable_directory("/tmp/"))
        GTEST_SKIP() << "/tmp is not a usable directory here";
    child_result r = choose(c.tmpdir, c.tmp, c.temp);
    EXPECT_TRUE(exited_with(r, 0)) << "2: access() was asked for less than R|W|X";
    EXPECT_EQ(r.out, absolute ? c.chosen : scratch / c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentChoice, testing::ValuesIn(env_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(TempDirChoice, DirectoryMissingAPermissionIsSkipped)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "access() grants everything to root";
    for (mode_t mode : {0000, 0300, 0500, 0600}) {
        ASSERT_EQ(chmod((scratch / "a").c_str(), mode), 0);
        child_result r = choose("a", "b", nullptr);
        EXPECT_TRUE(exited_with(r, 0));
        EXPECT_EQ(r.out, scratch / "b/") << "mode " << std::oct << mode;
    }
}

TEST_F(TempDirChoice, LaterCallsReturnTheFirstChoice)
{
    child_result r = run_in_child([this] {
        set_variable("TMPDIR", "a");
        const char *first = temp_dir_choose();
        set_variable("TMPDIR", "b");
        rmdir((scratch / "a").c_str());
        const char *second = temp_dir_choose();
        printf("%s %s", first == second ? "same" : "different", second);
        return 0;
    });
    EXPECT_TRUE(exited_with(r, 0));
    EXPECT_EQ(r.out, "same " + (scratch / "a/"));
}

// The fixed candidates, made unusable one by one through a refusing access().
TEST_F(TempDirChoice, FixedCandidatesInOrderThenCurrentDirectory)
{
    const struct {
        const char *refused[3];
        const char *chosen;
        const char *needs; // must really be usable for the row to mean anything
    } rows[] = {
        {{nullptr, nullptr, nullptr}, "/tmp//", "/tmp/"},
        {{"/tmp/", nullptr, nullptr}, "/var/tmp/", "/var/tmp"},
        {{"/tmp/", "/var/tmp", nullptr}, "/tmp/", "/tmp"},
        {{"/tmp/", "/var/tmp", "/tmp"}, "./", "."},
    };
    for (const auto &row : rows) {
        if (!usable_directory(row.needs)) {
            std::printf("skipping the row for %s: not usable here\n", row.chosen);
            continue;
        }
        child_result r = run_in_child([&row] {
            unsetenv("TMPDIR");
            unsetenv("TMP");
            unsetenv("TEMP");
            for (size_t i = 0; i < 3; ++i)
                fs_seen.refused[i] = row.refused[i];
            (void)fputs(temp_dir_choose(), stdout);
            return 0;
        });
        EXPECT_TRUE(exited_with(r, 0));
        EXPECT_EQ(r.out, row.chosen);
    }
}

} // namespace
