// SPDX-License-Identifier: BSD-2-Clause
// Temporary names, waiting for children, status and time queries, and
// destruction.

#include "pipeline_fixture.h"

#include "support/temp_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Found by argument lookup, so it lives beside pex_cpu_usage.
inline bool operator==(const pex_cpu_usage &a, const pex_cpu_usage &b)
{
    return a.user_sec == b.user_sec && a.user_usec == b.user_usec && a.sys_sec == b.sys_sec &&
           a.sys_usec == b.sys_usec;
}

namespace {

TEST_F(PipelineTest, TempNameByArguments)
{
    const std::string tmp = temp_dir_choose();
    const std::string stem = dir_.file("st");
    static const char given[] = "given.o";
    struct row {
        const char *name;
        const char *arg;
        std::string prefix, suffix;
        int flags;
        bool with_stem;
        bool same_pointer; // the given name comes back as it is
        bool file_made;
    };
    const row rows[] = {
        {"name", given, given, "", 0, true, true, false},
        {"suffix, no stem", given, tmp, given, PEX_OUTNAME_IS_SUFFIX, false, false, true},
        {"suffix, stem", given, stem + given, "", PEX_OUTNAME_IS_SUFFIX, true, false, false},
        {"nothing", nullptr, tmp, "", 0, false, false, true},
        {"stem", nullptr, stem, "", 0, true, false, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        make(0, r.with_stem ? stem.c_str() : nullptr);
        char *got = pex_temp_name(pex_, r.flags, r.arg);
        ASSERT_NE(got, nullptr);
        std::string s = got;
        EXPECT_EQ(got == given, r.same_pointer);
        EXPECT_EQ(s.rfind(r.prefix, 0), 0u) << s;
        EXPECT_TRUE(s.size() >= r.suffix.size() &&
                    s.compare(s.size() - r.suffix.size(), r.suffix.size(), r.suffix) == 0)
            << s;
        EXPECT_EQ(fs::exists(s), r.file_made) << s;
        if (r.file_made)
            fs::remove(s);
        if (got != given)
            free(got);
        destroy();
    }
}

// The six placeholders are added only when the stem does not end in them.
// Relative stems, so that short ones are tried too.
TEST_F(PipelineTest, TempNameStemTemplate)
{
    struct cwd_guard {
        fs::path home = fs::current_path();
        ~cwd_guard() { fs::current_path(home); }
    } back_home;
    fs::current_path(dir_.path());
    struct row {
        const char *stem;
        size_t added;
    };
    const row rows[] = {{"aXXXXXX", 0}, {"XXXXXX", 0}, {"XXXXX", 6},
                        {"st", 6},      {"", 6},       {"XXXXXXa", 6}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.stem);
        const std::string stem = r.stem;
        make(0, r.stem);
        char *got = pex_temp_name(pex_, 0, nullptr);
        ASSERT_NE(got, nullptr);
        std::string s = got;
        free(got);
        EXPECT_EQ(s.size(), stem.size() + r.added);
        // mkstemps replaced the six placeholders and, with a BSD libc, every
        // 'X' running into them; the stem before that run is untouched.
        const size_t kept = stem.find_last_not_of('X') + 1;
        EXPECT_EQ(s.substr(0, kept), stem.substr(0, kept));
        EXPECT_TRUE(fs::exists(s));
        destroy();
    }
}

TEST_F(PipelineTest, TempNameReportsAStemThatCannotMakeAFile)
{
    make(0, dir_.file("missing/st").c_str());
    errno = 0;
    EXPECT_EQ(pex_temp_name(pex_, 0, nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// A failed wait does not stop the others; the last failure is reported.
TEST_F(PipelineTest, ReapChildrenWaitsForAllAfterAFailure)
{
    make(PEX_CREATE_PIPES);
    for (int i = 0; i < 3; ++i)
        run_ok(i == 2 ? PEX_FINAL_STAGE : 0);
    const char *msg = nullptr;
    int err = 0;
    {
        fail_plan plan(fake_op::reap, 2, EINTR);
        EXPECT_EQ(pex_reap_children(pex_, 0, &msg, &err), 0);
    }
    EXPECT_STREQ(msg, "fake reap");
    EXPECT_EQ(err, EINTR);
    EXPECT_EQ(pex_->reaped_count, 3);
    ASSERT_EQ(fake().reaps.size(), 3u);
    EXPECT_EQ(fake().reaps[2].pid, 1002);
    EXPECT_EQ(pex_->child_statuses[2], fake_status_of(1002));
    EXPECT_EQ(pex_->child_statuses[1], 0) << "never left unset";
    EXPECT_EQ(pex_->child_usage, nullptr);
    EXPECT_FALSE(fake().reaps[0].usage);

    int *statuses = pex_->child_statuses;
    EXPECT_EQ(pex_reap_children(pex_, 0, &msg, &err), 1);
    EXPECT_EQ(pex_->child_statuses, statuses) << "nothing reallocated";
    EXPECT_EQ(fake().reaps.size(), 3u);
}

TEST_F(PipelineTest, ReapChildrenWithNoChildAllocatesNothing)
{
    make(PEX_CREATE_TIMES);
    const char *msg = nullptr;
    int err = 0;
    EXPECT_EQ(pex_reap_children(pex_, 1, &msg, &err), 1);
    EXPECT_EQ(pex_->child_statuses, nullptr);
    EXPECT_EQ(pex_->child_usage, nullptr);
}

TEST_F(PipelineTest, GetStatusCopiesInStartOrderAndZeroesTheRest)
{
    make(PEX_CREATE_PIPES);
    run_ok(0);
    run_ok(PEX_FINAL_STAGE);
    int st[4] = {-1, -1, -1, -1};
    EXPECT_EQ(pex_get_status(pex_, 4, st), 1);
    EXPECT_THAT(st, ElementsAre(fake_status_of(1000), fake_status_of(1001), 0, 0));
    int one[2] = {-1, -1};
    EXPECT_EQ(pex_get_status(pex_, 1, one), 1);
    EXPECT_THAT(one, ElementsAre(fake_status_of(1000), -1));
    EXPECT_EQ(fake().reaps.size(), 2u) << "collected once";

    destroy();
    EXPECT_EQ(fake().reaps.size(), 2u) << "no second wait, no signal";
}

TEST_F(PipelineTest, GetStatusWithoutChildrenIsAllZero)
{
    make(0);
    int st[3] = {7, 7, 7};
    EXPECT_EQ(pex_get_status(pex_, 3, st), 1);
    EXPECT_THAT(st, ElementsAre(0, 0, 0));
}

TEST_F(PipelineTest, GetStatusFailureLeavesTheArrayAlone)
{
    make(0);
    run_ok(PEX_FINAL_STAGE);
    int st[1] = {-7};
    {
        fail_plan plan(fake_op::reap, 1, ECHILD);
        EXPECT_EQ(pex_get_status(pex_, 1, st), 0);
    }
    EXPECT_EQ(st[0], -7);
}

TEST_F(PipelineTest, CollectTimesNeedsTheTimesFlagButStillWaits)
{
    make(0);
    run_ok(PEX_FINAL_STAGE);
    pex_cpu_usage u[1] = {{9, 9, 9, 9}};
    EXPECT_EQ(pex_collect_times(pex_, 1, u), 0);
    EXPECT_EQ(pex_->reaped_count, 1);
    EXPECT_EQ(u[0], (pex_cpu_usage{9, 9, 9, 9}));
}

TEST_F(PipelineTest, CollectTimesCopiesUsageAndZeroesTheRest)
{
    make(PEX_CREATE_TIMES | PEX_CREATE_PIPES);
    run_ok(0);
    run_ok(PEX_FINAL_STAGE);
    pex_cpu_usage u[3];
    std::memset(u, 0xff, sizeof u);
    EXPECT_EQ(pex_collect_times(pex_, 3, u), 1);
    EXPECT_TRUE(fake().reaps[0].usage);
    EXPECT_THAT(u, ElementsAre(fake_usage_of(1000), fake_usage_of(1001), pex_cpu_usage{}));
}

// A wait that failed leaves a zero in its entry, which is no status: every
// later query fails too and leaves the caller's array alone, whichever comes
// first, and whether the wait failed in a query or in a temporary-file launch.
TEST_F(PipelineTest, AFailedWaitFailsEveryLaterQuery)
{
    enum class query { status, times };
    struct Case {
        const char *what;
        bool in_launch; // the wait fails in the second launch, else in the first query
        query order[3];
    };
    const Case cases[] = {
        {"status first", false, {query::status, query::times, query::status}},
        {"times first", false, {query::times, query::status, query::times}},
        {"launch, then status first", true, {query::status, query::times, query::status}},
        {"launch, then times first", true, {query::times, query::status, query::times}},
    };
    for (const Case &c : cases) {
        fake_reset();
        if (c.in_launch) {
            make(PEX_CREATE_TIMES, dir_.file("st").c_str());
            run_ok(0);
            fail_plan plan(fake_op::reap, 1, ECHILD);
            EXPECT_STREQ(run(PEX_FINAL_STAGE), "fake reap") << c.what;
        } else {
            make(PEX_CREATE_TIMES | PEX_CREATE_PIPES);
            run_ok(0);
            run_ok(PEX_FINAL_STAGE);
        }
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<fail_plan> plan;
            if (!c.in_launch && i == 0)
                plan = std::make_unique<fail_plan>(fake_op::reap, 1, ECHILD);
            int st[2] = {-7, -7};
            pex_cpu_usage u[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
            if (c.order[i] == query::status) {
                EXPECT_EQ(pex_get_status(pex_, 2, st), 0) << c.what << ", query " << i;
                EXPECT_THAT(st, ElementsAre(-7, -7)) << c.what << ", query " << i;
            } else {
                EXPECT_EQ(pex_collect_times(pex_, 2, u), 0) << c.what << ", query " << i;
                EXPECT_THAT(u, ElementsAre(pex_cpu_usage{9, 9, 9, 9}, pex_cpu_usage{9, 9, 9, 9}))
                    << c.what << ", query " << i;
            }
        }
        EXPECT_EQ(fake().count(fake_op::reap), c.in_launch ? 1 : 2) << c.what << ": no wait again";
        destroy();
    }
}

// In temporary-file mode the second launch waits for the first child only;
// the later child must still be waited for and reported, never read unfilled.
TEST_F(PipelineTest, LaterChildrenOfATempFilePipelineAreWaitedForByTheQueries)
{
    make(PEX_CREATE_TIMES, dir_.file("st").c_str());
    run_ok(0);
    run_ok(PEX_FINAL_STAGE);
    ASSERT_EQ(pex_->reaped_count, 1);
    int st[2] = {};
    EXPECT_EQ(pex_get_status(pex_, 2, st), 1);
    EXPECT_THAT(st, ElementsAre(fake_status_of(1000), fake_status_of(1001)));
    pex_cpu_usage u[2] = {};
    EXPECT_EQ(pex_collect_times(pex_, 2, u), 1);
    EXPECT_THAT(u, ElementsAre(fake_usage_of(1000), fake_usage_of(1001)));
    destroy();
    EXPECT_EQ(fake().reaps.size(), 2u);
}

// Destroying such a pipeline ends the later child; its usage record, if any,
// lies inside the grown usage array (the sanitizer build checks the bound).
TEST_F(PipelineTest, DestroyEndsLaterChildrenOfATempFilePipeline)
{
    make(PEX_CREATE_TIMES, dir_.file("st").c_str());
    run_ok(0);
    run_ok(PEX_FINAL_STAGE);
    destroy();
    ASSERT_EQ(fake().reaps.size(), 2u);
    EXPECT_EQ(fake().reaps[0].force, 0);
    EXPECT_EQ(fake().reaps[1].pid, 1001);
    EXPECT_EQ(fake().reaps[1].force, 1);
}

TEST_F(PipelineTest, DestroyEndsChildrenNeverWaitedForWithoutUsage)
{
    make(PEX_CREATE_TIMES | PEX_CREATE_PIPES);
    run_ok(0);
    run_ok(PEX_FINAL_STAGE);
    destroy();
    ASSERT_EQ(fake().reaps.size(), 2u);
    for (const fake_reap_call &r : fake().reaps) {
        EXPECT_EQ(r.force, 1);
        EXPECT_FALSE(r.usage);
    }
    EXPECT_EQ(fake().reaps[0].pid, 1000);
    EXPECT_EQ(fake().finish_calls, 1);
}

// pex_destroy closes the parent's read ends and streams (before it waits),
// removes the temporary files, and leaves an unconsumed input stream alone.
TEST_F(PipelineTest, DestroyReleasesWhatThePipelineHolds)
{
    make(PEX_CREATE_PIPES);
    std::string in_name = dir_.file("in");
    FILE *in = pex_open_input_file(pex_, 0, in_name.c_str());
    ASSERT_NE(in, nullptr);
    watch_fclose(in);
    destroy();
    EXPECT_EQ(times_fclosed(in), 0);
    EXPECT_EQ(std::fclose(in), 0);

    fake_reset();
    make(PEX_CREATE_PIPES);
    run_ok(PEX_STDERR_TO_PIPE);
    const int out_r = pex_->next_in_fd;
    const int err_r = pex_->err_pipe_fd;
    destroy();
    EXPECT_THAT(fake().closed, ElementsAre(out_r, err_r));
    EXPECT_EQ(fake().reaps.size(), 1u);
    EXPECT_EQ(fake().finish_calls, 1);
}

TEST_F(PipelineTest, DestroyToleratesATableWithoutFinish)
{
    pex_backend_ops ops = fake_ops;
    ops.finish = nullptr;
    pex_pipeline *pex = pex_create_with_backend(0, "prog", nullptr, &ops);
    pex_destroy(pex);
    EXPECT_EQ(fake().finish_calls, 0);
}

} // namespace
