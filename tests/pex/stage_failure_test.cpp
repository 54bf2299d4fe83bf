// SPDX-License-Identifier: BSD-2-Clause
// Every failure of a launch: its message and error number, which descriptors
// the launch closes (each once, never the parent's 0/1/2), and the pipeline
// it leaves. The fixture's tear-down then destroys the pipeline and checks
// that no descriptor was closed twice or left open.

#include "pipeline_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <unistd.h>

using ::testing::IsEmpty;

namespace {

// One launch failure as a table row: how the pipeline is made, which stages run first, which fake
// operation fails and with what errno, the launch's own arguments, and what the launch must
// report, close and leave behind.
struct failure_row {
    const char *name;
    uint32_t create_flags;
    bool stem_in_missing_dir;        // temp_stem whose mkstemps must fail
    void (*prepare)(PipelineTest *); // earlier stages, run before the plan
    fake_op fail_op;
    int fail_nth; // 0: no planned failure
    int fail_errno;
    int flags;
    const char *outname;
    const char *errname;
    const char *message;
    int errnum;
    // Counted as growth of fake().closed across the failing launch alone, so the closes made by
    // the prepare stages do not count.
    size_t closes; // close_fd calls made by the failing launch
    void (*check)(const pex_pipeline *);
};

// Prints only the row's name, so gtest messages name the failing row and do not dump its function
// pointers.
void PrintTo(const failure_row &r, std::ostream *os)
{
    *os << r.name;
}

// The stage helpers are public because the rows hold plain function pointers that reach them by
// casting the fixture.
class StageFailure : public PipelineTest, public ::testing::WithParamInterface<failure_row> {
  public:
    void stage_ok(int flags, const char *outname = nullptr) { run_ok(flags, outname); }
    void named_stage_ok() { run_ok(0, first_out_.c_str()); }

    // one_temp_stage writes here, and pending_unchanged expects the pending input path to end in
    // this file's name.
    std::string first_out_ = dir_.file("a.tmp");
};

// The cast holds because every row runs under the StageFailure fixture and never under a bare
// PipelineTest.
void one_pipe_stage(PipelineTest *t)
{
    static_cast<StageFailure *>(t)->stage_ok(0);
}
void one_temp_stage(PipelineTest *t)
{
    static_cast<StageFailure *>(t)->named_stage_ok();
}
void final_stage(PipelineTest *t)
{
    static_cast<StageFailure *>(t)->stage_ok(PEX_FINAL_STAGE);
}
void stderr_pipe_stage(PipelineTest *t)
{
    static_cast<StageFailure *>(t)->stage_ok(PEX_STDERR_TO_PIPE);
}

// The launch failed before it took the earlier stage's output, so the pending input is still
// a.tmp, and the check expects reaped_count to equal child_count.
void pending_unchanged(const pex_pipeline *pex)
{
    EXPECT_THAT(pex->pending_in_path, ::testing::EndsWith("/a.tmp"));
    EXPECT_EQ(pex->reaped_count, pex->child_count);
}
void complete(const pex_pipeline *pex)
{
    EXPECT_EQ(pex->next_in_fd, -1);
}
void input_consumed(const pex_pipeline *pex)
{
    EXPECT_EQ(pex->pending_in_path, nullptr);
}
// temp_files[1] is the second temporary name, made by the failing launch, and the pipeline does
// not own it as pending input.
void new_name_pending(const pex_pipeline *pex)
{
    ASSERT_EQ(pex->temp_file_count, 2);
    EXPECT_EQ(pex->pending_in_path, pex->temp_files[1]);
    EXPECT_EQ(pex->pending_in_owned, 0);
}
void new_read_end_kept(const pex_pipeline *pex)
{
    EXPECT_GT(pex->next_in_fd, 2);
}
void err_pipe_kept(const pex_pipeline *pex)
{
    EXPECT_GT(pex->err_pipe_fd, 2);
    EXPECT_EQ(pex->child_count, 1);
}
void no_err_pipe(const pex_pipeline *pex)
{
    EXPECT_EQ(pex->err_pipe_fd, -1);
}

constexpr uint32_t pipes = PEX_CREATE_PIPES;

// The fail_nth counts in these rows include calls made by the prepare stages. In error_pipe, the
// earlier stage's pipe is call 1, this launch's output pipe is call 2, and its error pipe is call
// 3, which fails.
const failure_row rows[] = {
    {"wait_for_earlier", 0, false, one_temp_stage, fake_op::reap, 1, EINTR, 0, nullptr, nullptr,
     "fake reap", EINTR, 0, pending_unchanged},
    {"open_pending_input", 0, false, one_temp_stage, fake_op::open_input, 1, ENOENT, 0, nullptr,
     nullptr, "open temporary file", ENOENT, 0, pending_unchanged},
    {"already_complete", 0, false, final_stage, fake_op::count, 0, 0, PEX_FINAL_STAGE, nullptr,
     nullptr, "pipeline already complete", 0, 0, complete},
    // The input came from next_in_fd: closed once here, not again by pex_destroy.
    {"output_pipe", pipes, false, one_pipe_stage, fake_op::make_pipe, 2, EMFILE, 0, nullptr,
     nullptr, "pipe", EMFILE, 1, complete},
    {"output_pipe_first_stage", pipes, false, nullptr, fake_op::make_pipe, 1, ENFILE, 0, nullptr,
     nullptr, "pipe", ENFILE, 0, nullptr},
    {"temp_name", 0, true, one_temp_stage, fake_op::count, 0, 0, 0, nullptr, nullptr,
     "could not create temporary file", 0, 1, input_consumed},
    {"open_output_joined_name", 0, false, nullptr, fake_op::open_output, 1, EACCES,
     PEX_FINAL_STAGE | PEX_OUTNAME_IS_SUFFIX, ".o", nullptr, "open temporary output file", EACCES,
     0, complete},
    {"open_output_temp_file", 0, false, one_temp_stage, fake_op::open_output, 2, ENOSPC, 0, nullptr,
     nullptr, "open temporary output file", ENOSPC, 1, new_name_pending},
    {"errname_and_pipe_flag", pipes, false, one_pipe_stage, fake_op::count, 0, 0,
     PEX_STDERR_TO_PIPE, nullptr, "e.txt", "both ERRNAME and PEX_STDERR_TO_PIPE specified.", 0, 2,
     new_read_end_kept},
    {"err_pipe_left_open", pipes, false, stderr_pipe_stage, fake_op::count, 0, 0, 0, nullptr,
     nullptr, "PEX_STDERR_TO_PIPE used in the middle of pipeline", 0, 2, new_read_end_kept},
    {"open_error_file", pipes, false, one_pipe_stage, fake_op::open_output, 1, EROFS, 0, nullptr,
     "e.txt", "open error file", EROFS, 2, new_read_end_kept},
    {"error_pipe", pipes, false, one_pipe_stage, fake_op::make_pipe, 3, EMFILE, PEX_STDERR_TO_PIPE,
     nullptr, nullptr, "pipe", EMFILE, 2, no_err_pipe},
    {"spawn", pipes, false, one_pipe_stage, fake_op::spawn, 2, EAGAIN, PEX_STDERR_TO_PIPE, nullptr,
     nullptr, "fake spawn", EAGAIN, 3, err_pipe_kept},
    // Descriptor 1 goes to the child as it is and is never closed.
    {"spawn_to_standard_output", 0, false, nullptr, fake_op::spawn, 1, ENOMEM, PEX_FINAL_STAGE,
     nullptr, nullptr, "fake spawn", ENOMEM, 0, complete},
};

TEST_P(StageFailure, ReportsClosesAndLeavesPipeline)
{
    const failure_row &r = GetParam();
    std::string stem = r.stem_in_missing_dir ? dir_.file("missing/st") : dir_.file("st");
    make(r.create_flags, stem.c_str());
    if (r.prepare != nullptr)
        r.prepare(this);
    ASSERT_FALSE(HasFatalFailure());
    // Taken before the launch, so a failed launch can be shown to record no child and to keep the
    // same child_pids array.
    const int children = pex_->child_count;
    const pid_t *pids = pex_->child_pids;
    const size_t closes_before = fake().closed.size();

    const char *msg;
    // The plan is scoped to this branch, so the injected failure ends before the checks and before
    // the fixture's tear-down destroys the pipeline.
    if (r.fail_nth != 0) {
        fail_plan plan(r.fail_op, r.fail_nth, r.fail_errno);
        msg = run(r.flags, r.outname, r.errname);
    } else {
        msg = run(r.flags, r.outname, r.errname);
    }

    EXPECT_STREQ(msg, r.message);
    EXPECT_EQ(errnum_, r.errnum);
    EXPECT_EQ(fake().closed.size() - closes_before, r.closes);
    EXPECT_EQ(pex_->child_count, children) << "no child recorded";
    EXPECT_EQ(pex_->child_pids, pids);
    // Whatever the launch did not close, the pipeline still holds.
    for (int fd : fake().open_fds)
        EXPECT_TRUE(fd == pex_->next_in_fd || fd == pex_->err_pipe_fd) << "leaked " << fd;
    if (r.check != nullptr)
        r.check(pex_);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, StageFailure, ::testing::ValuesIn(rows),
                         [](const auto &row_info) { return std::string(row_info.param.name); });

// fclose releases a stream even when it fails: the launch must forget it and
// no later launch may close it again (a second fclose is a use after free).
TEST_F(PipelineTest, FailedCloseOfInputStreamIsReportedOnceAndForgotten)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "needs /dev/full, a Linux device whose writes fail with ENOSPC";
    make(0);
    FILE *in = pex_open_input_file(pex_, 0, "/dev/full");
    ASSERT_NE(in, nullptr);
    // Registers the stream so that times_fclosed can count every fclose made on it, including one
    // on an already freed stream.
    watch_fclose(in);
    ASSERT_GE(std::fputs("data", in), 0) << "buffered, so the close is what fails";

    EXPECT_STREQ(run(PEX_FINAL_STAGE), "closing pipeline input file");
    EXPECT_EQ(errnum_, ENOSPC);
    EXPECT_EQ(pex_->in_stream, nullptr);
    EXPECT_THAT(fake().spawns, IsEmpty());

    // This result is not checked. What matters is that the second launch does not fclose the
    // forgotten stream again.
    run(PEX_FINAL_STAGE);
    EXPECT_EQ(times_fclosed(in), 1);
}

// The input pipe is the first make_pipe call, so failing call 2 hits the launch's output pipe
// after it has taken the input's read end.
TEST_F(PipelineTest, PipeInputIsClosedOnceWhenTheOutputPipeFails)
{
    make(PEX_CREATE_PIPES);
    FILE *feed = pex_open_input_pipe(pex_, 0);
    ASSERT_NE(feed, nullptr);
    // Saved now because the failed launch marks the pipeline complete, and complete rows expect
    // next_in_fd to be -1 afterwards.
    const int read_end = pex_->next_in_fd;
    {
        fail_plan plan(fake_op::make_pipe, 2, EMFILE);
        EXPECT_STREQ(run(0), "pipe");
    }
    EXPECT_EQ(std::count(fake().closed.begin(), fake().closed.end(), read_end), 1);
    EXPECT_STREQ(run(PEX_FINAL_STAGE), "pipeline already complete");
    // After destroy, the count must still be 1, so the pipeline kept no second reference to the
    // read end it had already closed.
    destroy();
    EXPECT_EQ(std::count(fake().closed.begin(), fake().closed.end(), read_end), 1);
    // The write end belongs to the caller's stream and is still valid, so fclose succeeds.
    EXPECT_EQ(std::fclose(feed), 0);
}

} // namespace
