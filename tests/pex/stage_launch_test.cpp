// SPDX-License-Identifier: BSD-2-Clause
// Successful launches: the initial pipeline, where a stage's output and
// standard error go, and how stages hand their output on.

#include "pipeline_fixture.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A pipeline made straight from the fake backend starts with no children, no temp files and no
// error pipe, with descriptor 0 as the first stage's input.
TEST_F(PipelineTest, CreateStartsEmptyReadingStandardInput)
{
    static const char prog[] = "prog";
    pex_ = pex_create_with_backend(PEX_CREATE_PIPES | PEX_CREATE_TIMES, prog, "stem", &fake_ops);
    EXPECT_EQ(pex_->create_flags, PEX_CREATE_PIPES | PEX_CREATE_TIMES);
    // EXPECT_EQ on two pointers compares addresses, so the handle must keep the caller's prog
    // pointer itself, while temp_stem is checked only by its text.
    EXPECT_EQ(pex_->prog_name, prog);
    EXPECT_STREQ(pex_->temp_stem, "stem");
    // next_in_fd 0 means the next stage reads standard input; err_pipe_fd -1 means no earlier
    // stage holds an error pipe.
    EXPECT_EQ(pex_->next_in_fd, 0);
    EXPECT_EQ(pex_->pending_in_path, nullptr);
    EXPECT_EQ(pex_->pending_in_owned, 0);
    EXPECT_EQ(pex_->err_pipe_fd, -1);
    EXPECT_EQ(pex_->child_count, 0);
    EXPECT_EQ(pex_->reaped_count, 0);
    EXPECT_EQ(pex_->temp_file_count, 0);
    EXPECT_EQ(pex_->child_pids, nullptr);
    EXPECT_EQ(pex_->child_statuses, nullptr);
    EXPECT_EQ(pex_->child_usage, nullptr);
    EXPECT_EQ(pex_->in_stream, nullptr);
    EXPECT_EQ(pex_->out_stream, nullptr);
    EXPECT_EQ(pex_->err_stream, nullptr);
    EXPECT_EQ(pex_->temp_files, nullptr);
    EXPECT_EQ(pex_->ops, &fake_ops);
    EXPECT_EQ(pex_->backend_data, nullptr);
}

// With no output or error name, the final stage gets descriptors 0, 1 and 2, and its flags and
// environment reach the backend unchanged.
TEST_F(PipelineTest, FinalStageToStandardOutputPassesFlagsAndCompletes)
{
    make(0);
    char env0[] = "A=1";
    char *env[] = {env0, nullptr};
    const int flags = PEX_FINAL_STAGE | PEX_USE_PATH | PEX_MERGE_STDERR;
    ASSERT_EQ(pex_run_stage_env(pex_, flags, "tool", argv_, env, nullptr, nullptr, &errnum_),
              nullptr);

    ASSERT_EQ(fake().spawns.size(), 1u);
    const fake_spawn_call &s = fake().spawns[0];
    EXPECT_EQ(s.flags, flags);
    EXPECT_EQ(s.executable, "tool");
    // Compared by address: the env array is handed through, not rebuilt.
    EXPECT_EQ(s.env, env);
    EXPECT_EQ(s.in, 0);
    EXPECT_EQ(s.out, 1);
    EXPECT_EQ(s.err, 2);
    // -1 means the child has no pipe end of its own to close.
    EXPECT_EQ(s.close_in_child, -1);
    // After a final stage no further stage has an input, so next_in_fd drops to -1.
    EXPECT_EQ(pex_->next_in_fd, -1);
    EXPECT_EQ(pex_->child_count, 1);
    EXPECT_EQ(pex_->child_pids[0], 1000);
    // The standard descriptors given to the child are not closed by the pipeline.
    EXPECT_THAT(fake().closed, IsEmpty());
}

// Where a final stage's named output goes, and with which open arguments.
TEST_F(PipelineTest, FinalStageOutputFileName)
{
    // One final-stage launch: the stem given to make, extra flags, the output name passed in, the
    // name the backend must open and the binary and append arguments it must get.
    struct row {
        const char *stem;
        int flags;
        const char *outname;
        const char *opened;
        int binary, append;
    };
    // With PEX_OUTNAME_IS_SUFFIX the opened name is stem plus outname, so "st" and ".o" give
    // "st.o".
    const row rows[] = {
        {nullptr, 0, "out.txt", "out.txt", 0, 0},
        {"st", PEX_OUTPUT_BINARY | PEX_OUTPUT_APPEND, "out.txt", "out.txt", 1, 1},
        {"st", PEX_OUTNAME_IS_SUFFIX, ".o", "st.o", 0, 0},
        // No stem: the suffix alone names the file (never an empty path).
        {nullptr, PEX_OUTNAME_IS_SUFFIX | PEX_OUTPUT_APPEND, ".o", ".o", 0, 1},
        // Input and error binary flags say nothing about the output.
        {nullptr, PEX_INPUT_BINARY | PEX_ERROR_BINARY | PEX_ERROR_APPEND, "o", "o", 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.opened);
        // Each row starts from a fresh fake and a fresh pipeline, destroyed at the end, so no
        // calls or temp files carry over.
        fake_reset();
        make(0, r.stem);
        run_ok(PEX_FINAL_STAGE | r.flags, r.outname);
        ASSERT_EQ(fake().outputs.size(), 1u);
        EXPECT_EQ(fake().outputs[0].name, r.opened);
        EXPECT_EQ(fake().outputs[0].binary, r.binary);
        EXPECT_EQ(fake().outputs[0].append, r.append);
        // The child's standard output is the descriptor the backend returned for the opened file.
        EXPECT_EQ(fake().spawns.at(0).out, fake().outputs[0].fd);
        EXPECT_EQ(pex_->next_in_fd, -1);
        // A named final output is not a temporary, so nothing is queued for removal.
        EXPECT_EQ(pex_->temp_file_count, 0);
        destroy();
    }
}

// In pipe mode a middle stage's output name is not opened; a pipe is made instead, whose write end
// becomes the child's output and whose read end the parent keeps for the next stage.
TEST_F(PipelineTest, PipeModeConnectsStagesAndChildClosesTheReadEnd)
{
    make(PEX_CREATE_PIPES);
    run_ok(PEX_OUTPUT_BINARY, "ignored");
    ASSERT_EQ(fake().pipes.size(), 1u);
    // Each pipe is recorded as a (read end, write end) pair.
    auto [r1, w1] = fake().pipes[0];
    EXPECT_THAT(fake().outputs, IsEmpty());
    EXPECT_EQ(fake().spawns[0].out, w1);
    // The child must close the read end, which the parent keeps as the next stage's input.
    EXPECT_EQ(fake().spawns[0].close_in_child, r1);
    EXPECT_EQ(pex_->next_in_fd, r1);

    run_ok(PEX_FINAL_STAGE);
    // The second stage reads the first stage's pipe and, having no pipe of its own, closes
    // nothing.
    EXPECT_EQ(fake().spawns[1].in, r1);
    EXPECT_EQ(fake().spawns[1].close_in_child, -1);
    EXPECT_EQ(pex_->next_in_fd, -1);
    EXPECT_EQ(pex_->child_count, 2);
    EXPECT_THAT(fake().closed, IsEmpty()) << "the backend closes what a started child got";
}

// Routing of standard error, in the order the tests run.
TEST_F(PipelineTest, StandardErrorRouting)
{
    // The outcome a row expects: rejection with one of two messages, or standard error sent to
    // descriptor 2, a file or a new pipe.
    enum class err_to { stderr_fd, file, pipe, fails_both, fails_middle };
    struct row {
        const char *name;
        bool pipe_left_open; // an earlier stage still holds an error pipe
        const char *errname;
        int flags;
        err_to expect;
    };
    // The first two rows show that naming a file together with PEX_STDERR_TO_PIPE is rejected
    // before any held pipe is looked at; after that, any held error pipe rejects the stage.
    const row rows[] = {
        {"name and pipe flag", false, "e.txt", PEX_STDERR_TO_PIPE, err_to::fails_both},
        {"name and pipe flag, pipe open", true, "e.txt", PEX_STDERR_TO_PIPE, err_to::fails_both},
        {"name, pipe open", true, "e.txt", 0, err_to::fails_middle},
        {"name", false, "e.txt", PEX_ERROR_BINARY | PEX_ERROR_APPEND, err_to::file},
        {"pipe open", true, nullptr, 0, err_to::fails_middle},
        {"pipe open, pipe flag", true, nullptr, PEX_STDERR_TO_PIPE, err_to::fails_middle},
        {"pipe flag", false, nullptr, PEX_STDERR_TO_PIPE | PEX_ERROR_BINARY, err_to::pipe},
        {"nothing", false, nullptr, PEX_ERROR_APPEND, err_to::stderr_fd},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        fake_reset();
        make(PEX_CREATE_PIPES);
        // A non-final stage with PEX_STDERR_TO_PIPE leaves its pipe's read end in err_pipe_fd for
        // the later rows to run into.
        if (r.pipe_left_open)
            run_ok(PEX_STDERR_TO_PIPE);
        // Recorded so a rejected stage can be shown to leave the held pipe and the spawn count as
        // they were.
        const int held_err_pipe = pex_->err_pipe_fd;
        const size_t spawns = fake().spawns.size();

        const char *msg = run(PEX_FINAL_STAGE | r.flags, nullptr, r.errname);
        switch (r.expect) {
        case err_to::fails_both:
            EXPECT_STREQ(msg, "both ERRNAME and PEX_STDERR_TO_PIPE specified.");
            break;
        case err_to::fails_middle:
            EXPECT_STREQ(msg, "PEX_STDERR_TO_PIPE used in the middle of pipeline");
            break;
        case err_to::stderr_fd:
            ASSERT_EQ(msg, nullptr);
            EXPECT_EQ(fake().spawns.back().err, 2);
            break;
        case err_to::file:
            ASSERT_EQ(msg, nullptr);
            ASSERT_EQ(fake().outputs.size(), 1u);
            EXPECT_EQ(fake().outputs[0].name, "e.txt");
            // PEX_ERROR_BINARY and PEX_ERROR_APPEND reach the backend as binary 1 and append 1 for
            // the error file.
            EXPECT_EQ(fake().outputs[0].binary, 1);
            EXPECT_EQ(fake().outputs[0].append, 1);
            EXPECT_EQ(fake().spawns.back().err, fake().outputs[0].fd);
            break;
        case err_to::pipe:
            ASSERT_EQ(msg, nullptr);
            // The child writes to the new pipe's write end, and the pipeline keeps its read end in
            // err_pipe_fd.
            EXPECT_EQ(fake().spawns.back().err, fake().pipes.back().second);
            EXPECT_EQ(pex_->err_pipe_fd, fake().pipes.back().first);
            break;
        }
        if (msg != nullptr) {
            // A rejection is reported as a message only: errnum_ stays 0 and no child is spawned.
            EXPECT_EQ(errnum_, 0);
            EXPECT_EQ(fake().spawns.size(), spawns);
            EXPECT_EQ(pex_->err_pipe_fd, held_err_pipe);
        }
        destroy();
    }
}

// Without PEX_CREATE_PIPES the first stage writes to a file generated from the stem, and the
// second stage must reap the first child before opening that file as its input.
TEST_F(PipelineTest, TempFileModeSecondStageWaitsThenReadsTheFirstStagesFile)
{
    std::string stem = dir_.file("st");
    make(PEX_CREATE_TIMES, stem.c_str());
    run_ok(0);
    ASSERT_EQ(pex_->temp_file_count, 1);
    std::string first_out = pex_->temp_files[0];
    // rfind at position 0 returns 0 only when the generated name begins with the stem.
    EXPECT_EQ(first_out.rfind(stem, 0), 0u);
    EXPECT_TRUE(fs::exists(first_out)) << "the generated name is a file made for it";
    // Same address: the pending input is the string held in temp_files, so it is not owned
    // separately and must not be freed twice.
    EXPECT_EQ(pex_->pending_in_path, pex_->temp_files[0]) << "temp_files holds the name";
    EXPECT_EQ(pex_->pending_in_owned, 0);
    EXPECT_EQ(fake().outputs.at(0).name, first_out);
    EXPECT_EQ(fake().spawns[0].close_in_child, -1);
    EXPECT_EQ(pex_->next_in_fd, 0);

    run_ok(PEX_FINAL_STAGE | PEX_INPUT_BINARY);
    // The wait comes before the open: the first child is reaped and its status stored before the
    // file is read.
    ASSERT_EQ(fake().reaps.size(), 1u);
    EXPECT_EQ(fake().reaps[0].pid, 1000);
    EXPECT_EQ(pex_->reaped_count, 1);
    EXPECT_EQ(pex_->child_statuses[0], fake_status_of(1000));
    ASSERT_EQ(fake().inputs.size(), 1u);
    EXPECT_EQ(fake().inputs[0].name, first_out);
    EXPECT_EQ(fake().inputs[0].binary, 1);
    EXPECT_EQ(fake().spawns[1].in, fake().inputs[0].fd);
    // Once consumed, the pending input is cleared so no later stage reads it again.
    EXPECT_EQ(pex_->pending_in_path, nullptr);
    EXPECT_EQ(pex_->child_count, 2);

    destroy();
    // Destroying the pipeline removes every file in temp_files.
    EXPECT_FALSE(fs::exists(first_out));
}

// Names given without the suffix flag are the caller's: pending input points
// at the caller's string, while temp_files keeps its own copy for removal.
TEST_F(PipelineTest, TempFileModeGivenNameIsBorrowedAndCopiedForRemoval)
{
    make(0);
    std::string name = dir_.file("between");
    // Made beforehand so that its absence after destroy shows the pipeline removed it.
    std::ofstream(name) << "";
    run_ok(PEX_OUTPUT_BINARY, name.c_str());
    EXPECT_EQ(pex_->pending_in_path, name.c_str());
    EXPECT_EQ(pex_->pending_in_owned, 0);
    ASSERT_EQ(pex_->temp_file_count, 1);
    // Different address, same text: temp_files holds a copy that it frees on removal, independent
    // of the caller's string.
    EXPECT_NE(pex_->temp_files[0], name.c_str());
    EXPECT_STREQ(pex_->temp_files[0], name.c_str());
    EXPECT_EQ(fake().outputs[0].binary, 1);
    destroy();
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(PipelineTest, KeepTempsLeavesFilesBetweenStagesInPlace)
{
    // With PEX_CREATE_KEEP_TEMPS a generated name is owned by the pending input instead of being
    // queued in temp_files, so destroy leaves the file in place.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "removed");
        fake_reset();
        std::string stem = dir_.file(keep ? "keep" : "drop");
        make(keep ? uint32_t{PEX_CREATE_KEEP_TEMPS} : 0u, stem.c_str());
        run_ok(0);
        ASSERT_NE(pex_->pending_in_path, nullptr);
        // Copied now, because the next run consumes the pending name.
        std::string made = pex_->pending_in_path;
        EXPECT_EQ(pex_->pending_in_owned, keep ? 1 : 0);
        EXPECT_EQ(pex_->temp_file_count, keep ? 0 : 1);
        run_ok(0); // consumes (and, when owned, frees) the first name
        run_ok(PEX_FINAL_STAGE);
        // Without keeping, each of the two middle stages queued one file: two in all.
        EXPECT_EQ(pex_->temp_file_count, keep ? 0 : 2);
        destroy();
        EXPECT_EQ(fs::exists(made), keep);
    }
}

} // namespace
