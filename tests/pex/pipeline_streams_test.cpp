// SPDX-License-Identifier: BSD-2-Clause
// Streams for feeding the first stage and reading the last stage's output
// and standard error.

#include "pipeline_fixture.h"

#include "support/temp_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

using ::testing::IsEmpty;

namespace {

// The first stage's input can be chosen only while nothing has started or
// been chosen.
TEST_F(PipelineTest, InputStreamsRefusedOnceInputIsChosenOrStarted)
{
    // What the pipeline has done before the second input request.
    enum class before { stage, input_file, input_pipe };
    struct row {
        const char *name;
        before what;
        bool pipe_wanted;
    };
    const row rows[] = {
        {"file after stage", before::stage, false},
        {"pipe after stage", before::stage, true},
        {"file after file", before::input_file, false},
        {"pipe after file", before::input_file, true},
        {"file after pipe", before::input_pipe, false},
        {"pipe after pipe", before::input_pipe, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from fresh counts and descriptors; the scratch directory is shared.
        fake_reset();
        make(PEX_CREATE_PIPES);
        std::string in_name = dir_.file("in");
        FILE *first = nullptr;
        switch (r.what) {
        case before::stage:
            run_ok(0);
            break;
        case before::input_file:
            first = pex_open_input_file(pex_, 0, in_name.c_str());
            break;
        case before::input_pipe:
            first = pex_open_input_pipe(pex_, 0);
            break;
        }
        // Zeroed so that the EINVAL checked below can only come from the refusal.
        errno = 0;
        FILE *second = r.pipe_wanted ? pex_open_input_pipe(pex_, 0)
                                     : pex_open_input_file(pex_, 0, dir_.file("other").c_str());
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(errno, EINVAL);
        destroy();
        // The pipeline does not close the first input stream even on destroy, so the test closes
        // it.
        if (first != nullptr) {
            EXPECT_EQ(std::fclose(first), 0); // never closed by the pipeline before a launch
        }                                     // never closed by the pipeline before a launch
    }
}

TEST_F(PipelineTest, InputPipeNeedsPipeMode)
{
    make(0);
    errno = 0;
    // Refused before any pipe is made, as the make_pipe count of 0 shows.
    EXPECT_EQ(pex_open_input_pipe(pex_, 1), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fake().count(fake_op::make_pipe), 0);
}

TEST_F(PipelineTest, InputPipeFeedsTheFirstStage)
{
    make(PEX_CREATE_PIPES);
    FILE *feed = pex_open_input_pipe(pex_, 1);
    ASSERT_NE(feed, nullptr);
    // The first pipe's read end becomes the next stage's input, and its write end goes to the feed
    // stream.
    auto [r, w] = fake().pipes.at(0);
    EXPECT_EQ(pex_->next_in_fd, r);
    run_ok(PEX_FINAL_STAGE);
    EXPECT_EQ(fake().spawns[0].in, r);
    // The feed stream belongs to the caller, who must close it.
    EXPECT_EQ(std::fclose(feed), 0);
}

TEST_F(PipelineTest, InputPipeStreamFailureClosesBothEndsAndKeepsErrno)
{
    make(PEX_CREATE_PIPES);
    {
        // make_pipe succeeds and wrapping the write end fails, so both ends must be closed, read
        // end first.
        fail_plan plan(fake_op::stream_write, 1, EBADF);
        EXPECT_EQ(pex_open_input_pipe(pex_, 0), nullptr);
        EXPECT_EQ(errno, EBADF);
    }
    auto [r, w] = fake().pipes.at(0);
    EXPECT_EQ(fake().closed, (std::vector<int>{r, w}));
    // 0 means the first stage reads standard input again.
    EXPECT_EQ(pex_->next_in_fd, 0);

    // This is the second make_pipe call since the reset, because the earlier attempt counted as
    // the first.
    fail_plan plan(fake_op::make_pipe, 2, EMFILE);
    EXPECT_EQ(pex_open_input_pipe(pex_, 0), nullptr);
    EXPECT_EQ(errno, EMFILE);
}

TEST_F(PipelineTest, InputFileIsConsumedByTheFirstStage)
{
    make(0);
    std::string name = dir_.file("input");
    FILE *in = pex_open_input_file(pex_, PEX_OUTPUT_BINARY, name.c_str());
    ASSERT_NE(in, nullptr);
    watch_fclose(in);
    // Pointer equality: the pipeline keeps the caller's pointer instead of a copy.
    EXPECT_EQ(pex_->pending_in_path, name.c_str()) << "a given name stays borrowed";
    EXPECT_EQ(pex_->pending_in_owned, 0);
    EXPECT_EQ(pex_->in_stream, in);

    run_ok(PEX_FINAL_STAGE);
    // The launch closes the input stream exactly once and drops its path.
    EXPECT_EQ(times_fclosed(in), 1);
    EXPECT_EQ(pex_->in_stream, nullptr);
    EXPECT_EQ(pex_->pending_in_path, nullptr);
    ASSERT_EQ(fake().inputs.size(), 1u);
    EXPECT_EQ(fake().inputs[0].name, name);
    // The first stage reads from the descriptor opened on that file.
    EXPECT_EQ(fake().spawns[0].in, fake().inputs[0].fd);
    destroy();
    EXPECT_TRUE(fs::exists(name)) << "an input file is not a temporary file";
}

TEST_F(PipelineTest, InputFileWithoutNameOrStemIsMadeInTheTemporaryDirectory)
{
    make(0);
    FILE *in = pex_open_input_file(pex_, 0, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(pex_->pending_in_path, nullptr);
    std::string made = pex_->pending_in_path;
    // The made name starts with the chosen temporary directory.
    EXPECT_EQ(made.rfind(temp_dir_choose(), 0), 0u);
    EXPECT_EQ(pex_->pending_in_owned, 1);
    run_ok(PEX_FINAL_STAGE); // frees the owned name
    destroy();
    // The made input file outlives the pipeline, so the test removes it.
    EXPECT_TRUE(fs::exists(made));
    fs::remove(made);
}

TEST_F(PipelineTest, InputFileOpenFailureLeavesTheCallersNameAlone)
{
    make(0, dir_.file("st").c_str());
    char name[PATH_MAX]; // not heap memory: freeing it would be caught
    const std::string path = dir_.file("no-such-dir/in");
    ASSERT_LT(path.size(), sizeof name);
    std::memcpy(name, path.c_str(), path.size() + 1);
    errno = 0;
    // The directory is missing, so opening fails with ENOENT and nothing is left pending.
    EXPECT_EQ(pex_open_input_file(pex_, 0, name), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(pex_->pending_in_path, nullptr);
    EXPECT_EQ(pex_->in_stream, nullptr);

    // A stem-made name that cannot be opened is freed (the leak check sees it).
    EXPECT_EQ(pex_open_input_file(pex_, PEX_OUTNAME_IS_SUFFIX, "/no-such-dir/in"), nullptr);
    // The stem joined with this suffix names a missing directory too.
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(PipelineTest, OutputStreamNeedsALastStage)
{
    make(PEX_CREATE_PIPES);
    errno = 0;
    // With no stage started, nothing is returned, errno stays 0 and no stream is attempted.
    EXPECT_EQ(pex_open_output_stream(pex_, 0), nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(fake().count(fake_op::stream_read), 0);
}

TEST_F(PipelineTest, OutputStreamInPipeModeTakesTheReadEnd)
{
    make(PEX_CREATE_PIPES);
    run_ok(0);
    // The read end of the first stage's output pipe.
    const int r = pex_->next_in_fd;
    FILE *out = pex_open_output_stream(pex_, 1);
    ASSERT_NE(out, nullptr);
    watch_fclose(out);
    EXPECT_EQ(pex_->out_stream, out);
    // -1 marks the read end as taken by the stream.
    EXPECT_EQ(pex_->next_in_fd, -1);
    EXPECT_EQ(pex_open_output_stream(pex_, 1), nullptr) << "handed out once";
    // Once the output is handed out, no later stage may start.
    EXPECT_STREQ(run(PEX_FINAL_STAGE), "pipeline already complete");
    destroy();
    EXPECT_EQ(times_fclosed(out), 1);
    // No close_fd is expected: the stream adopted the read end, and fclose releases it.
    EXPECT_THAT(fake().closed, IsEmpty()) << r << " belongs to the stream";
}

// A read end that no stream could take is closed, or the child writing into
// it could block for ever and pex_destroy would wait for ever.
TEST_F(PipelineTest, ReadEndsThatNoStreamTookAreClosed)
{
    for (bool error_pipe : {false, true}) {
        SCOPED_TRACE(error_pipe ? "error stream" : "output stream");
        fake_reset();
        make(PEX_CREATE_PIPES);
        run_ok(error_pipe ? PEX_STDERR_TO_PIPE : 0);
        const int r = error_pipe ? pex_->err_pipe_fd : pex_->next_in_fd;
        // The first stream_read fails, so neither stream can be made.
        fail_plan plan(fake_op::stream_read, 1, EMFILE);
        errno = 0;
        EXPECT_EQ(error_pipe ? pex_open_error_stream(pex_, 0) : pex_open_output_stream(pex_, 0),
                  nullptr);
        EXPECT_EQ(errno, EMFILE);
        // Only the untaken read end is closed, exactly once.
        EXPECT_EQ(fake().closed, (std::vector<int>{r}));
        EXPECT_EQ(error_pipe ? pex_->err_pipe_fd : pex_->next_in_fd, -1);
        destroy();
    }
}

TEST_F(PipelineTest, OutputStreamInTempFileModeWaitsThenReadsTheFile)
{
    // No pipe flag and a stem, so stages pass data through temporary files that are kept.
    make(PEX_CREATE_KEEP_TEMPS, dir_.file("st").c_str());
    run_ok(0);
    run_ok(0);
    std::string last = pex_->pending_in_path;
    // Fake children write nothing, so the test fills the file the last stage writes to.
    std::ofstream(last) << "result"; // the last child's output
    FILE *out = pex_open_output_stream(pex_, 1);
    ASSERT_NE(out, nullptr);
    watch_fclose(out);
    // Both children are waited for before the last output file is opened.
    EXPECT_EQ(pex_->reaped_count, 2) << "every child waited for before reading";
    char buf[16] = {};
    EXPECT_NE(std::fgets(buf, sizeof buf, out), nullptr);
    EXPECT_STREQ(buf, "result");
    EXPECT_EQ(pex_->pending_in_path, nullptr); // the owned name is freed
    // The next stage would have no input file left, so it is refused.
    EXPECT_STREQ(run(0), "pipeline already complete") << "must not read standard input";
    EXPECT_EQ(pex_open_output_stream(pex_, 1), nullptr);
    destroy();
    EXPECT_EQ(times_fclosed(out), 1);
}

TEST_F(PipelineTest, OutputStreamInTempFileModeReportsWaitAndOpenFailures)
{
    make(0, dir_.file("st").c_str());
    run_ok(0);
    // The first stage's output file, which is the input of the next stage.
    const char *pending = pex_->pending_in_path;
    {
        fail_plan plan(fake_op::reap, 1, ECHILD);
        errno = 0;
        EXPECT_EQ(pex_open_output_stream(pex_, 0), nullptr);
        EXPECT_EQ(errno, ECHILD);
        // A failed wait keeps the pending name, so a later call can still use it.
        EXPECT_EQ(pex_->pending_in_path, pending);
    }
    // Removed, so the next attempt waits without trouble but fails to open the file.
    fs::remove(pending);
    errno = 0;
    EXPECT_EQ(pex_open_output_stream(pex_, 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // After the failed open the name is released and no stream is set.
    EXPECT_EQ(pex_->pending_in_path, nullptr);
    EXPECT_EQ(pex_->out_stream, nullptr);
}

TEST_F(PipelineTest, ErrorStreamIsHandedOutOnceAndFreesThePipeline)
{
    make(PEX_CREATE_PIPES);
    // No stage has sent its standard error to a pipe yet.
    EXPECT_EQ(pex_open_error_stream(pex_, 0), nullptr) << "no error pipe yet";
    run_ok(PEX_STDERR_TO_PIPE);
    FILE *err = pex_open_error_stream(pex_, 0);
    ASSERT_NE(err, nullptr);
    watch_fclose(err);
    EXPECT_EQ(pex_->err_stream, err);
    // -1 marks the error pipe as taken.
    EXPECT_EQ(pex_->err_pipe_fd, -1);
    EXPECT_EQ(pex_open_error_stream(pex_, 0), nullptr);
    // The taken pipe no longer holds back the next stage.
    run_ok(PEX_FINAL_STAGE); // the taken pipe no longer blocks the next stage
    destroy();
    EXPECT_EQ(times_fclosed(err), 1);
}

// Each stage may send its standard error to a pipe of its own once the one
// before has been taken; every stream handed out stays readable until
// pex_destroy, which closes each one exactly once.
TEST_F(PipelineTest, DestroyClosesEveryErrorStreamHandedOut)
{
    make(PEX_CREATE_PIPES);
    std::vector<FILE *> streams;
    for (int i = 0; i < 3; ++i) {
        // Each stage pipes its standard error, and the third one ends the pipeline.
        run_ok(PEX_STDERR_TO_PIPE | (i == 2 ? PEX_FINAL_STAGE : 0));
        FILE *err = pex_open_error_stream(pex_, 0);
        ASSERT_NE(err, nullptr) << i;
        streams.push_back(err);
    }
    // The streams stay with the pipeline until destroy.
    EXPECT_THAT(fclosed_streams(), IsEmpty()) << "none closed before pex_destroy";
    destroy();
    for (FILE *err : streams)
        EXPECT_EQ(times_fclosed(err), 1);
}

} // namespace
