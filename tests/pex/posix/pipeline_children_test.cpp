// SPDX-License-Identifier: BSD-2-Clause
// The whole library with real children: pipelines on the POSIX backend.
#include "child_io.h"
#include "spawn_call.h"

#include "relocate/temp_tree.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t mib = 1024 * 1024;

// Not periodic on any power-of-two boundary, so a lost or repeated buffer
// shows.
constexpr unsigned char pattern_byte(size_t offset)
{
    // The odd multiplier 131 makes neighbouring bytes differ: offset 1 gives 131 and offset 2
    // gives 262 mod 256 = 6. The shifts add 1 at every 8 KiB (2^13) and every 2 MiB (2^21), so
    // offset 8192 gives 1 where offset 0 gives 0.
    return static_cast<unsigned char>(offset * 131 + (offset >> 13) + (offset >> 21));
}

std::string pattern(size_t size, unsigned char add)
{
    // `add` lifts every byte mod 256. The tests expect copy stages with arguments 1, 2 and 3 to
    // turn pattern(n, 0) into pattern(n, 6).
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(pattern_byte(i) + add);
    return data;
}

// Offset of the first byte that differs, or "equal"; a plain EXPECT_EQ
// would print megabytes.
std::string first_difference(const std::string &got, const std::string &want)
{
    // The four-iterator form stops at the shorter string. A got of 10 bytes that is a prefix of a
    // 12-byte want gives "differs at offset 10 of 10 (want 12)".
    auto where = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (where.first == got.end() && where.second == want.end())
        return "equal";
    return "differs at offset " + std::to_string(where.first - got.begin()) + " of " +
           std::to_string(got.size()) + " (want " + std::to_string(want.size()) + ")";
}

std::vector<int> statuses_of(pex_pipeline *pex, int count)
{
    // Filled with -1, so a status that pex_get_status did not store shows as -1. A return other
    // than 1 is reported here; the statuses are returned anyway.
    std::vector<int> statuses(static_cast<size_t>(count), -1);
    EXPECT_EQ(pex_get_status(pex, count, statuses.data()), 1);
    return statuses;
}

// A wait status of 0 means the child exited with code 0.
constexpr int exited_ok = 0;

// Pipe mode end to end: the parent feeds 16 MiB through the input pipe
// from a second thread while it reads the last stage through the output
// stream, so a stage or a parent that does not drain would deadlock. Each
// copy stage fails if it holds any descriptor beyond 0, 1 and 2 (another
// stage's pipe end, the error pipe, the input stream's write end).
TEST(PexPipeline, PipeStagesCarry16MiBByteForByteAndHoldNoStrayDescriptor)
{
    // Without this, a descriptor the runner holds would make every copy stage fail its
    // stray-descriptor check.
    keep_own_descriptors_from_children();
    const std::string input = pattern(16 * mib, 0);
    pex_pipeline *pex = pex_create(PEX_CREATE_PIPES, "pex-test", nullptr);
    // Taken before the first stage runs, so that stage reads what the second thread writes.
    FILE *feed = pex_open_input_pipe(pex, 1);
    ASSERT_NE(feed, nullptr);
    int err = 0;
    // The first stage's standard error goes to a pipe whose read end the
    // parent holds while the later stages start.
    EXPECT_EQ(pex_run_stage(pex, PEX_STDERR_TO_PIPE, pex_child_path,
                            Argv{pex_child_path, "copy", "1"}.get(), nullptr, nullptr, &err),
              nullptr);
    // Opened between stages, so the second and third stages start while the parent holds this read
    // end. They must not inherit it.
    FILE *errors = pex_open_error_stream(pex, 0);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(pex_run_stage(pex, 0, pex_child_path, Argv{pex_child_path, "copy", "2"}.get(),
                            nullptr, nullptr, &err),
              nullptr);
    // Only this stage's standard error goes to /dev/null; its output goes to the stream taken
    // below.
    EXPECT_EQ(pex_run_stage(pex, 0, pex_child_path, Argv{pex_child_path, "copy", "3"}.get(),
                            nullptr, "/dev/null", &err),
              nullptr);
    FILE *output = pex_open_output_stream(pex, 1);
    ASSERT_NE(output, nullptr);

    std::string got;
    bool fed = false;
    {
        // The guard's block ends after join, so SIGPIPE stays ignored until the writer is done.
        SigpipeIgnored sigpipe; // a stage that quits early must fail the test, not kill it
        // Writing and reading on one thread would block once the pipe buffers filled. fclose gives
        // the first stage its end of file; without it, read_stream would never return.
        std::thread writer([&] {
            bool written = fwrite(input.data(), 1, input.size(), feed) == input.size();
            // `fed` is written only by the thread and read only after join.
            fed = fclose(feed) == 0 && written;
        });
        got = read_stream(output);
        writer.join();
    }
    EXPECT_TRUE(fed);
    // 1 + 2 + 3 from the three copy stages gives the 6.
    EXPECT_EQ(first_difference(got, pattern(16 * mib, 6)), "equal");
    EXPECT_EQ(read_stream(errors), "");
    EXPECT_EQ(statuses_of(pex, 3), std::vector<int>(3, exited_ok));
    pex_destroy(pex);
    // pex_destroy must have collected every child, or a zombie would still answer waitpid.
    EXPECT_TRUE(no_children_left());
}

// Temporary-file mode: the parent writes the input file, each stage runs
// after the one before has finished, and pex_destroy removes the files in
// between unless the pipeline keeps them.
TEST(PexPipeline, TemporaryFileStagesCarryDataAndLeaveOnlyWhatTheyShould)
{
    keep_own_descriptors_from_children();
    struct Case {
        uint32_t flags;
        size_t files_left; // input, output, and kept temporaries
    };
    // Without keeping, only the input and output files remain. With PEX_CREATE_KEEP_TEMPS, the two
    // temporaries between the three stages remain as well, making 4.
    const Case cases[] = {{0, 2}, {PEX_CREATE_KEEP_TEMPS, 4}};
    const std::string input = pattern(1 * mib, 0);
    for (const Case &c : cases) {
        TempDir dir;
        std::string stem = dir.file("stage");
        std::string in_name = dir.file("input");
        std::string out_name = dir.file("output");
        // The stem lies inside the temporary directory, so any kept temporaries are counted in the
        // listing below.
        pex_pipeline *pex = pex_create(c.flags, "pex-test", stem.c_str());
        FILE *feed = pex_open_input_file(pex, 0, in_name.c_str());
        ASSERT_NE(feed, nullptr);
        ASSERT_EQ(fwrite(input.data(), 1, input.size(), feed), input.size());
        int err = 0;
        const char *args[][3] = {{"copy", "1"}, {"copy", "2"}, {"copy", "3"}};
        for (int i = 0; i < 3; ++i) {
            // Only the last stage is final, and only it writes to out_name; the earlier ones pass
            // data through temporaries.
            int flags = i == 2 ? PEX_FINAL_STAGE : 0;
            EXPECT_EQ(pex_run_stage(pex, flags, pex_child_path,
                                    Argv{pex_child_path, args[i][0], args[i][1]}.get(),
                                    i == 2 ? out_name.c_str() : nullptr, nullptr, &err),
                      nullptr)
                << "stage " << i << ": " << strerror(err);
        }
        EXPECT_EQ(statuses_of(pex, 3), std::vector<int>(3, exited_ok));
        pex_destroy(pex);
        EXPECT_EQ(first_difference(read_file(out_name), pattern(1 * mib, 6)), "equal");
        // Only the size is compared: the input file must survive pex_destroy.
        EXPECT_EQ(read_file(in_name).size(), input.size()) << "the input file stays";
        // closedir is the deleter, so each case's listing is closed when its iteration ends.
        std::unique_ptr<DIR, int (*)(DIR *)> listing(opendir(dir.path().c_str()), closedir);
        size_t entries = 0;
        while (dirent *entry = readdir(listing.get()))
            entries += entry->d_name[0] != '.' ? 1 : 0;
        EXPECT_EQ(entries, c.files_left) << "create flags " << c.flags;
    }
}

TEST(PexPipeline, StandardErrorGoesWhereTheStageSays)
{
    enum class Err { parent, file, pipe };
    struct Case {
        const char *what;
        int flags;
        Err err;
        const char *out, *errors;
    };
    // Every case writes "O" to standard output and "E" to standard error. The append case keeps
    // the "old\n" written below, truncation drops it, and merging puts both letters in the output
    // file and nothing on the parent's stderr.
    const Case cases[] = {
        {"parent's stderr", 0, Err::parent, "O", "E"},
        {"file, truncated", 0, Err::file, "O", "E"},
        {"file, appended", PEX_ERROR_APPEND, Err::file, "O", "old\nE"},
        {"pipe", PEX_STDERR_TO_PIPE, Err::pipe, "O", "E"},
        {"merged into stdout", PEX_MERGE_STDERR, Err::parent, "OE", ""},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string out_name = dir.file("out");
        std::string err_name = dir.file("err");
        // Written in every case, so truncation and appending give different files.
        write_file(err_name, "old\n");
        pex_pipeline *pex = pex_create(0, "pex-test", nullptr);
        int err = 0;
        const char *msg;
        std::string errors;
        {
            // The stage inherits the parent's descriptor 2 in the "parent" cases, so it is sent to
            // a file the test can read. The end of the block puts the real stderr back before any
            // assertion.
            Redirected parent_err(2, dir.file("parent-err"));
            msg = pex_run_stage(pex, PEX_FINAL_STAGE | c.flags, pex_child_path,
                                Argv{pex_child_path, "say", "O", "E"}.get(), out_name.c_str(),
                                c.err == Err::file ? err_name.c_str() : nullptr, &err);
            if (c.err == Err::pipe) {
                FILE *stream = pex_open_error_stream(pex, 0);
                // A marker string, so a missing stream fails the comparison instead of passing as
                // empty.
                errors = stream != nullptr ? read_stream(stream) : "<no stream>";
            }
            // Waits for the stage before pex_destroy; the statuses themselves are not compared.
            statuses_of(pex, 1);
            pex_destroy(pex);
        }
        EXPECT_EQ(msg, nullptr) << c.what;
        // The pipe case already read its text inside the block.
        if (c.err == Err::file)
            errors = read_file(err_name);
        else if (c.err == Err::parent)
            errors = read_file(dir.file("parent-err"));
        EXPECT_EQ(read_file(out_name), c.out) << c.what;
        EXPECT_EQ(errors, c.errors) << c.what;
    }
}

TEST(PexPipeline, StatusesComeBackInStageOrder)
{
    pex_pipeline *pex = pex_create(PEX_CREATE_PIPES, "pex-test", nullptr);
    int err = 0;
    // 250 checks that a code near the top of the range comes back whole.
    const char *codes[] = {"3", "0", "250"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pex_run_stage(pex, i == 2 ? PEX_FINAL_STAGE : 0, pex_child_path,
                                Argv{pex_child_path, "exit", codes[i]}.get(), nullptr, nullptr,
                                &err),
                  nullptr);
    }
    std::vector<int> statuses = statuses_of(pex, 3);
    pex_destroy(pex);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(WIFEXITED(statuses[i])) << i;
        EXPECT_EQ(WEXITSTATUS(statuses[i]), atoi(codes[i])) << i;
    }
}

TEST(PexRunOnce, EveryExitCodeAndSignalComesBackAsTheWaitStatus)
{
    // Every code from 0 to 255. ASSERT stops at the first wrong one instead of printing up to 256
    // failures.
    for (int code = 0; code <= 255; ++code) {
        std::string arg = std::to_string(code);
        int status = -1, err = 0;
        ASSERT_EQ(pex_run_once(PEX_FINAL_STAGE, pex_child_path,
                               Argv{pex_child_path, "exit", arg.c_str()}.get(), "pex-test", nullptr,
                               nullptr, &status, &err),
                  nullptr);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == code) << code << " " << status;
    }
    // The stage asked for signal n must end by that signal, SIGKILL included, and its status must
    // say so.
    for (int sig : {SIGHUP, SIGINT, SIGKILL, SIGTERM}) {
        std::string arg = std::to_string(sig);
        int status = -1, err = 0;
        ASSERT_EQ(pex_run_once(PEX_FINAL_STAGE, pex_child_path,
                               Argv{pex_child_path, "signal", arg.c_str()}.get(), "pex-test",
                               nullptr, nullptr, &status, &err),
                  nullptr);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
    }
    EXPECT_TRUE(no_children_left());
}

TEST(PexPipeline, TimesOfABusyChildAreCollected)
{
    // PEX_CREATE_TIMES is needed for pex_collect_times to report anything.
    pex_pipeline *pex = pex_create(PEX_CREATE_TIMES | PEX_CREATE_PIPES, "pex-test", nullptr);
    int err = 0;
    EXPECT_EQ(pex_run_stage(pex, 0, pex_child_path, Argv{pex_child_path, "spin", "150"}.get(),
                            nullptr, nullptr, &err),
              nullptr);
    EXPECT_EQ(pex_run_stage(pex, PEX_FINAL_STAGE, pex_child_path,
                            Argv{pex_child_path, "exit", "0"}.get(), nullptr, nullptr, &err),
              nullptr);
    pex_cpu_usage times[2];
    ASSERT_EQ(pex_collect_times(pex, 2, times), 1);
    pex_destroy(pex);
    // User time in microseconds. The spinning stage must reach 100000 (0.1 s), and the stage that
    // exits at once must stay under it.
    EXPECT_GE(times[0].user_sec * 1000000 + times[0].user_usec, 100000);
    EXPECT_LT(times[1].user_sec * 1000000 + times[1].user_usec, 100000);
}

TEST(PexPipeline, StageRunsWithTheGivenEnvironment)
{
    TempDir dir;
    std::string out_name = dir.file("env");
    // A null-terminated environment. The expected output shows the stage saw this one entry and
    // nothing of the parent's.
    const char *entries[] = {"KESH_STAGE=1", nullptr};
    pex_pipeline *pex = pex_create(0, "pex-test", nullptr);
    int err = 0;
    EXPECT_EQ(
        pex_run_stage_env(pex, PEX_FINAL_STAGE, pex_child_path, Argv{pex_child_path, "env"}.get(),
                          const_cast<char *const *>(entries), out_name.c_str(), nullptr, &err),
        nullptr);
    EXPECT_EQ(statuses_of(pex, 1), std::vector<int>{exited_ok});
    pex_destroy(pex);
    EXPECT_EQ(read_file(out_name), "KESH_STAGE=1\n");
    // The entry reached only the stage; the test process never had it.
    EXPECT_EQ(getenv("KESH_STAGE"), nullptr);
}

TEST(PexPipeline, DestroyEndsAndCollectsChildrenNeverWaitedFor)
{
    keep_own_descriptors_from_children();
    // PEX_CREATE_PIPES joins the two stages, so the second blocks reading the first, which blocks
    // on the feed.
    pex_pipeline *pex = pex_create(PEX_CREATE_PIPES, "pex-test", nullptr);
    FILE *feed = pex_open_input_pipe(pex, 0);
    ASSERT_NE(feed, nullptr);
    int err = 0;
    // Both stages block until ended: the first waits for input that the
    // parent never closes.
    EXPECT_EQ(pex_run_stage(pex, 0, pex_child_path, Argv{pex_child_path, "copy"}.get(), nullptr,
                            nullptr, &err),
              nullptr);
    EXPECT_EQ(pex_run_stage(pex, PEX_FINAL_STAGE, pex_child_path,
                            Argv{pex_child_path, "copy"}.get(), "/dev/null", nullptr, &err),
              nullptr);
    // No status was ever asked for, so pex_destroy itself must end and collect both stages.
    pex_destroy(pex);
    EXPECT_TRUE(no_children_left());
    // The feed stays the caller's to close after pex_destroy.
    EXPECT_EQ(fclose(feed), 0);
}

TEST(PexRunOnce, HundredFailedSpawnsLeaveNoZombieAndNoDescriptor)
{
    // With PATH pointing where the program is absent, execvp fails with ENOENT on every spawn.
    EnvGuard path("PATH", missing_program_path);
    // Compared to the list after 100 failures, so even one leaked descriptor per spawn shows.
    std::vector<int> before = open_descriptors();
    for (int i = 0; i < 100; ++i) {
        int status = 12345, err = 0;
        const char *msg = pex_run_once(PEX_FINAL_STAGE | PEX_USE_PATH, "kesh-no-such-program",
                                       Argv{"kesh-no-such-program"}.get(), "pex-test", nullptr,
                                       nullptr, &status, &err);
        ASSERT_STREQ(msg, "execvp");
        ASSERT_EQ(err, ENOENT);
        // A failed spawn must leave the caller's status untouched at its sentinel 12345.
        ASSERT_EQ(status, 12345);
    }
    EXPECT_TRUE(no_children_left());
    EXPECT_EQ(open_descriptors(), before);
}

// Sets one signal's disposition for the guard's life.
class SignalDisposition {
  public:
    // signal returns the previous disposition, which the destructor puts back.
    SignalDisposition(int sig, void (*handler)(int)) : sig_(sig), old_(signal(sig, handler)) {}
    SignalDisposition(const SignalDisposition &) = delete;
    SignalDisposition &operator=(const SignalDisposition &) = delete;
    ~SignalDisposition() { (void)signal(sig_, old_); }

  private:
    int sig_;
    void (*old_)(int);
};

// With SIGCHLD ignored the system collects children itself and every wait
// fails: no later query, in either order, may read the failed wait as a
// status ("exited 0" for a child that exited 3).
TEST(PexPipeline, WaitsFailedUnderAnIgnoredSigchldFailEveryQuery)
{
    const bool status_first[] = {true, false};
    for (bool first : status_first) {
        // Declared inside the loop, so SIGCHLD's disposition is restored at the end of each round.
        SignalDisposition ignored(SIGCHLD, SIG_IGN);
        pex_pipeline *pex = pex_create(PEX_CREATE_TIMES, "pex-test", nullptr);
        int err = 0;
        ASSERT_EQ(pex_run_stage(pex, PEX_FINAL_STAGE, pex_child_path,
                                Argv{pex_child_path, "exit", "3"}.get(), nullptr, nullptr, &err),
                  nullptr);
        for (int i = 0; i < 4; ++i) {
            int status = -7;
            // The 9s and -7 are sentinels: a failed query must leave them as set.
            pex_cpu_usage usage = {9, 9, 9, 9};
            // With first true, even rounds ask for the status and odd ones for the times; with
            // false, the reverse. So each query type is tried both before and after a failed query
            // of the other type.
            if ((i % 2 == 0) == first) {
                EXPECT_EQ(pex_get_status(pex, 1, &status), 0) << first << " " << i;
                EXPECT_EQ(status, -7) << first << " " << i;
            } else {
                EXPECT_EQ(pex_collect_times(pex, 1, &usage), 0) << first << " " << i;
                EXPECT_EQ(usage.user_sec, 9) << first << " " << i;
            }
        }
        pex_destroy(pex);
    }
    EXPECT_TRUE(no_children_left());
}

// A stage may send its standard error to a pipe once the earlier stage's
// pipe has been taken as a stream; pex_destroy closes every such stream.
TEST(PexPipeline, HundredPipelinesWithTwoErrorStreamsLeaveNoDescriptor)
{
    const std::vector<int> before = open_descriptors();
    for (int i = 0; i < 100; ++i) {
        pex_pipeline *pex = pex_create(PEX_CREATE_PIPES, "pex-test", nullptr);
        int err = 0;
        ASSERT_EQ(pex_run_stage(pex, PEX_STDERR_TO_PIPE, pex_child_path,
                                Argv{pex_child_path, "say", "", "E1"}.get(), nullptr, nullptr,
                                &err),
                  nullptr);
        // The first stage's pipe is taken as a stream before the second stage asks for its own
        // pipe.
        FILE *first = pex_open_error_stream(pex, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(pex_run_stage(pex, PEX_FINAL_STAGE | PEX_STDERR_TO_PIPE, pex_child_path,
                                Argv{pex_child_path, "say", "", "E2"}.get(), "/dev/null", nullptr,
                                &err),
                  nullptr);
        // Taken after the second stage, this stream carries that stage's "E2".
        FILE *second = pex_open_error_stream(pex, 0);
        ASSERT_NE(second, nullptr);
        // Both streams are read only after both stages have started; the two short messages fit
        // their pipes.
        ASSERT_EQ(read_stream(first), "E1");
        ASSERT_EQ(read_stream(second), "E2");
        // pex_destroy must close both streams, or the descriptor lists at the end differ.
        pex_destroy(pex);
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_TRUE(no_children_left());
}

// No assertion may run while the standard descriptor is closed: gtest
// would print into whatever took its number.
class PexPipelineClosedStd : public testing::TestWithParam<int> {};

TEST_P(PexPipelineClosedStd, EveryStageStillGetsItsData)
{
    keep_own_descriptors_from_children();
    TempDir dir;
    std::string out_name = dir.file("out");
    std::string err_name = dir.file("err");
    const std::string input = pattern(20000, 0);
    // Each entry starts as a failure text. Results are only stored while the descriptor is closed
    // and are checked after the block.
    const char *msgs[4] = {"not run", "not run", "not run", "not run"};
    std::vector<int> statuses(3, -1);
    std::string errors;
    {
        // New descriptors take the lowest free number, so the library's own pipes may land on the
        // closed number (0, 1 or 2). Every stage must still get its data.
        StdFdClosed closed(GetParam());
        pex_pipeline *pex = pex_create(PEX_CREATE_PIPES, "pex-test", nullptr);
        FILE *feed = pex_open_input_pipe(pex, 1);
        int err = 0;
        msgs[0] = pex_run_stage(pex, 0, pex_child_path, Argv{pex_child_path, "copy", "1"}.get(),
                                nullptr, err_name.c_str(), &err);
        msgs[1] = pex_run_stage(pex, PEX_STDERR_TO_PIPE, pex_child_path,
                                Argv{pex_child_path, "copy", "2"}.get(), nullptr, nullptr, &err);
        FILE *errs = pex_open_error_stream(pex, 0);
        msgs[2] =
            pex_run_stage(pex, PEX_FINAL_STAGE, pex_child_path,
                          Argv{pex_child_path, "copy", "3"}.get(), out_name.c_str(), nullptr, &err);
        // Marked as a failure until the whole input is written and the feed closes cleanly.
        msgs[3] = "input not written";
        // Fits the pipe buffers, so writing all before reading is safe.
        if (feed != nullptr) {
            bool written = fwrite(input.data(), 1, input.size(), feed) == input.size();
            if (fclose(feed) == 0 && written)
                msgs[3] = nullptr;
        }
        // A marker string, so a missing error stream shows instead of passing as empty.
        errors = errs != nullptr ? read_stream(errs) : "<no error stream>";
        pex_get_status(pex, 3, statuses.data());
        pex_destroy(pex);
    }
    // On failure, the stored message text is printed beside the check.
    for (const char *msg : msgs)
        EXPECT_EQ(msg, nullptr) << msg;
    EXPECT_EQ(statuses, std::vector<int>(3, exited_ok));
    // The same +6 from the three copy stages, on 20000 bytes.
    EXPECT_EQ(first_difference(read_file(out_name), pattern(20000, 6)), "equal");
    EXPECT_EQ(read_file(err_name), "");
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(no_children_left());
}

// One run for each standard descriptor, 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Descriptor, PexPipelineClosedStd, testing::Values(0, 1, 2));

} // namespace
