// SPDX-License-Identifier: BSD-2-Clause
#include "pex/pex.h"

#include "support/alloc.h"
#include "support/str_join.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// What a launch holds between its steps; -1 while a descriptor is unset.
struct stage {
    int in = -1;
    int out = -1;
    int err = -1;
    char *joined_out = nullptr; // stem + suffix, ours to free
};

int bit(int flags, int mask)
{
    return (flags & mask) != 0 ? 1 : 0;
}

// The failure exit: releases what the launch itself holds and nothing else.
// The parent's standard descriptors are only ever borrowed.
const char *stage_failed(pex_pipeline *pex, stage *st, const char *msg)
{
    if (st->in > STDIN_FILENO)
        pex->ops->close_fd(pex, st->in);
    if (st->out >= 0 && st->out != STDOUT_FILENO)
        pex->ops->close_fd(pex, st->out);
    if (st->err >= 0 && st->err != STDERR_FILENO)
        pex->ops->close_fd(pex, st->err);
    free(st->joined_out);
    return msg;
}

// Returns null with st->in set, or the message of a failure that the launch
// reports at once (nothing is held yet).
const char *take_input(pex_pipeline *pex, int flags, stage *st, int *errnum)
{
    if (pex->in_stream != nullptr) {
        // fclose releases the stream even when it fails, so the pipeline
        // forgets it first: no later launch may close it again.
        FILE *stream = pex->in_stream;
        pex->in_stream = nullptr;
        if (fclose(stream) != 0) {
            *errnum = errno;
            return "closing pipeline input file";
        }
    }

    if (pex->pending_in_path != nullptr) {
        const char *msg = nullptr;
        if (pex_reap_children(pex, 0, &msg, errnum) == 0)
            return msg != nullptr ? msg : "wait"; // a failed wait is never success
        st->in = pex->ops->open_input(pex, pex->pending_in_path, bit(flags, PEX_INPUT_BINARY));
        if (st->in < 0) {
            *errnum = errno;
            return "open temporary file";
        }
        if (pex->pending_in_owned != 0)
            free(pex->pending_in_path);
        pex->pending_in_path = nullptr;
        pex->pending_in_owned = 0;
        return nullptr;
    }

    if (pex->next_in_fd < 0) {
        *errnum = 0;
        return "pipeline already complete";
    }
    st->in = pex->next_in_fd;
    // A pipe's read end now belongs to this launch, which closes it on
    // failure: the pipeline lets go of it so pex_destroy cannot close it twice.
    if (st->in > STDIN_FILENO)
        pex->next_in_fd = -1;
    return nullptr;
}

// Enters a stage's output file in temp_files (unless kept) and makes it the
// next stage's pending input.
void note_temp_output(pex_pipeline *pex, char *name, const char *outname)
{
    int owned = 0;
    if ((pex->create_flags & PEX_CREATE_KEEP_TEMPS) != 0) {
        owned = name != outname ? 1 : 0;
    } else {
        const size_t n = static_cast<size_t>(pex->temp_file_count) + 1;
        pex->temp_files = static_cast<char **>(safe_realloc(pex->temp_files, n * sizeof(char *)));
        // The caller's string may die before pex_destroy: it is copied.
        pex->temp_files[n - 1] = name != outname ? name : safe_strdup(outname);
        pex->temp_file_count = static_cast<int>(n);
    }
    pex->pending_in_path = name;
    pex->pending_in_owned = owned;
}

// Sets st->out, or returns a failure message.
const char *route_output(pex_pipeline *pex, int flags, const char *outname, stage *st, int *errnum)
{
    if ((flags & PEX_FINAL_STAGE) != 0) {
        if (outname == nullptr) {
            st->out = STDOUT_FILENO;
        } else if ((flags & PEX_OUTNAME_IS_SUFFIX) != 0) {
            // Without a stem the suffix alone names the file, as if the stem
            // were empty, rather than opening an empty path.
            const char *stem = pex->temp_stem != nullptr ? pex->temp_stem : "";
            st->joined_out = str_join(stem, outname, nullptr);
            outname = st->joined_out;
        }
        pex->next_in_fd = -1;
    } else if ((pex->create_flags & PEX_CREATE_PIPES) != 0) {
        int fds[2];
        if (pex->ops->make_pipe(pex, fds, bit(flags, PEX_OUTPUT_BINARY)) < 0) {
            *errnum = errno;
            return "pipe";
        }
        st->out = fds[1];
        pex->next_in_fd = fds[0];
    } else {
        char *name = pex_temp_name(pex, flags, outname);
        if (name == nullptr) {
            *errnum = 0;
            return "could not create temporary file";
        }
        note_temp_output(pex, name, outname);
        outname = name;
    }

    if (st->out < 0) {
        st->out = pex->ops->open_output(pex, outname, bit(flags, PEX_OUTPUT_BINARY),
                                        bit(flags, PEX_OUTPUT_APPEND));
        if (st->out < 0) {
            *errnum = errno;
            return "open temporary output file";
        }
        free(st->joined_out);
        st->joined_out = nullptr;
    }
    return nullptr;
}

// Sets st->err, or returns a failure message.
const char *route_error(pex_pipeline *pex, int flags, const char *errname, stage *st, int *errnum)
{
    if (errname != nullptr && (flags & PEX_STDERR_TO_PIPE) != 0) {
        *errnum = 0;
        return "both ERRNAME and PEX_STDERR_TO_PIPE specified.";
    }
    if (pex->err_pipe_fd != -1) {
        *errnum = 0;
        return "PEX_STDERR_TO_PIPE used in the middle of pipeline";
    }
    if (errname != nullptr) {
        st->err = pex->ops->open_output(pex, errname, bit(flags, PEX_ERROR_BINARY),
                                        bit(flags, PEX_ERROR_APPEND));
        if (st->err < 0) {
            *errnum = errno;
            return "open error file";
        }
    } else if ((flags & PEX_STDERR_TO_PIPE) != 0) {
        int fds[2];
        if (pex->ops->make_pipe(pex, fds, bit(flags, PEX_ERROR_BINARY)) < 0) {
            *errnum = errno;
            return "pipe";
        }
        pex->err_pipe_fd = fds[0];
        st->err = fds[1];
    } else {
        st->err = STDERR_FILENO;
    }
    return nullptr;
}

} // namespace

const char *pex_run_stage_env(pex_pipeline *pex, int flags, const char *executable,
                              char *const *argv, char *const *env, const char *outname,
                              const char *errname, int *errnum)
{
    stage st;
    const char *msg = take_input(pex, flags, &st, errnum);
    if (msg != nullptr)
        return msg;
    msg = route_output(pex, flags, outname, &st, errnum);
    if (msg == nullptr)
        msg = route_error(pex, flags, errname, &st, errnum);
    if (msg != nullptr)
        return stage_failed(pex, &st, msg);

    // In pipe mode the child must not keep the read end that the parent
    // holds for the next stage, or that stage would never see end of file.
    const int close_in_child = (pex->create_flags & PEX_CREATE_PIPES) != 0 ? pex->next_in_fd : -1;
    const char *spawn_msg = nullptr;
    pid_t pid = pex->ops->spawn(pex, flags, executable, argv, env, st.in, st.out, st.err,
                                close_in_child, &spawn_msg, errnum);
    if (pid < 0)
        return stage_failed(pex, &st, spawn_msg != nullptr ? spawn_msg : "spawn");

    // The backend has closed the parent's copies of in, out and err.
    const size_t n = static_cast<size_t>(pex->child_count) + 1;
    pex->child_pids = static_cast<pid_t *>(safe_realloc(pex->child_pids, n * sizeof(pid_t)));
    pex->child_pids[n - 1] = pid;
    pex->child_count = static_cast<int>(n);
    return nullptr;
}

const char *pex_run_stage(pex_pipeline *pex, int flags, const char *executable, char *const *argv,
                          const char *outname, const char *errname, int *errnum)
{
    return pex_run_stage_env(pex, flags, executable, argv, nullptr, outname, errname, errnum);
}
