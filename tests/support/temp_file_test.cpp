// SPDX-License-Identifier: BSD-2-Clause
// Creating temporary files. As in temp_dir_test.cpp, the directory is chosen
// only in forked children, each with TMPDIR pointing into a scratch directory.
#include "child_run.h"
#include "fs_wrap.h"
#include "scratch_dir.h"
#include "support/temp_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lowest free descriptor: unchanged across a call that closes what it opens.
int lowest_free_descriptor()
{
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

const std::string prefix_100(100, 'p');
const std::string suffix_100(100, 's');
const std::string prefix_200(200, 'p');
const std::string suffix_200(200, 's');

struct name_case {
    const char *name;
    const char *prefix; // null: the default "cc"
    const char *suffix; // null: none
    bool default_form;  // through temp_file_create_default(suffix)
};

// Shown in test names and failure messages instead of a byte dump.
void PrintTo(const name_case &c, std::ostream *os)
{
    *os << c.name;
}

const name_case name_cases[] = {
    {"Defaults", nullptr, nullptr, false},
    {"TwoCharacterPrefixAndSuffix", "ab", "xy", false},
    {"EmptyPrefixAndSuffix", "", "", false},
    {"SuffixOfTemplateLetters", "XX", "XXXXXX", false},
    {"LongPrefixAndSuffix", prefix_100.c_str(), suffix_100.c_str(), false},
    {"DefaultFormWithSuffix", nullptr, ".o", true},
    {"DefaultFormWithoutSuffix", nullptr, nullptr, true},
};

class TempFileName : public testing::TestWithParam<name_case> {};

// Two files from one child: both laid out as directory, prefix, six unique
// characters, suffix; both exist, empty and closed.
TEST_P(TempFileName, LayoutAndAnEmptyClosedFile)
{
    const name_case &c = GetParam();
    scratch_dir scratch;
    const std::string dir = scratch.path() + "/";
    child_result r = run_in_child([&] {
        setenv("TMPDIR", scratch.path().c_str(), 1);
        const int free_fd = lowest_free_descriptor();
        for (int i = 0; i < 2; ++i) {
            char *name = c.default_form ? temp_file_create_default(c.suffix)
                                        : temp_file_create(c.prefix, c.suffix);
            printf("%s\n", name);
            free(name);
        }
        return lowest_free_descriptor() == free_fd ? 0 : 3;
    });
    ASSERT_TRUE(exited_with(r, 0)) << "3: a descriptor was left open";

    const std::string prefix = c.prefix != nullptr ? c.prefix : "cc";
    const std::string suffix = c.suffix != nullptr ? c.suffix : "";
    std::set<std::string> names;
    for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string name = r.out.substr(start, end - start);
        names.insert(name);
        ASSERT_EQ(name.size(), dir.size() + prefix.size() + 6 + suffix.size()) << name;
        // The C library fills in at least the six placeholders; a BSD libc
        // also replaces any 'X' of the prefix that runs into them.
        const std::string kept = dir + prefix.substr(0, prefix.find_last_not_of('X') + 1);
        EXPECT_EQ(name.substr(0, kept.size()), kept);
        EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
        const std::string unique = name.substr(dir.size() + prefix.size(), 6);
        EXPECT_NE(unique, "XXXXXX");
        EXPECT_EQ(unique.find('/'), std::string::npos);

        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
    }
    EXPECT_EQ(names.size(), 2u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(scratch.path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TempFileName, testing::ValuesIn(name_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(TempFile, CreatedInCurrentDirectoryWhenNothingElseIsUsable)
{
    scratch_dir scratch;
    child_result r = run_in_child([&] {
        if (chdir(scratch.path().c_str()) != 0)
            return 4;
        unsetenv("TMPDIR");
        unsetenv("TMP");
        unsetenv("TEMP");
        fs_seen.refused[0] = "/tmp/";
        fs_seen.refused[1] = "/var/tmp";
        fs_seen.refused[2] = "/tmp";
        (void)fputs(temp_file_create(nullptr, ".s"), stdout);
        return 0;
    });
    ASSERT_TRUE(exited_with(r, 0));
    ASSERT_EQ(r.out.size(), strlen("./cc") + 6 + strlen(".s")) << r.out;
    EXPECT_EQ(r.out.substr(0, 4), "./cc");
    struct stat st;
    EXPECT_EQ(stat((scratch / r.out.substr(2)).c_str(), &st), 0) << r.out;
}

struct failure_case {
    const char *name;
    int error;         // errno the creation fails with
    bool unprivileged; // root would be allowed anyway
    const char *prefix;
    const char *suffix;
    void (*spoil)(const char *dir); // after the choice, before the creation
};

// Shown in test names and failure messages instead of a byte dump.
void PrintTo(const failure_case &c, std::ostream *os)
{
    *os << c.name;
}

const failure_case failure_cases[] = {
    {"DirectoryRemovedAfterChoice", ENOENT, false, nullptr, nullptr,
     [](const char *dir) { rmdir(dir); }},
    {"DirectoryReadOnlyAfterChoice", EACCES, true, nullptr, nullptr,
     [](const char *dir) { chmod(dir, 0500); }},
    {"NameLongerThanTheFileSystemAllows", ENAMETOOLONG, false, prefix_200.c_str(),
     suffix_200.c_str(), [](const char *) {}},
};

class TempFileFailure : public testing::TestWithParam<failure_case> {};

TEST_P(TempFileFailure, NamesDirectoryAndErrorThenAborts)
{
    const failure_case &c = GetParam();
    if (c.unprivileged && geteuid() == 0)
        GTEST_SKIP() << "root may create files in a read-only directory";
    scratch_dir scratch;
    const std::string dir = scratch / "d";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    child_result r = run_in_child([&] {
        setenv("TMPDIR", dir.c_str(), 1);
        temp_dir_choose();
        c.spoil(dir.c_str());
        temp_file_create(c.prefix, c.suffix);
        return 0;
    });
    EXPECT_TRUE(killed_by(r, SIGABRT));
    EXPECT_EQ(r.err, "Cannot create temporary file in " + dir + "/: " + strerror(c.error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, TempFileFailure, testing::ValuesIn(failure_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(TempFile, FailedCloseAbortsWithoutMessage)
{
    scratch_dir scratch;
    child_result r = run_in_child([&] {
        setenv("TMPDIR", scratch.path().c_str(), 1);
        fs_seen.fail_next_close = true;
        temp_file_create(nullptr, nullptr);
        return 0;
    });
    EXPECT_TRUE(killed_by(r, SIGABRT));
    EXPECT_EQ(r.err, "");
}

} // namespace
