// SPDX-License-Identifier: BSD-2-Clause
// Pipelines of child processes.
//
// A caller creates a pex_pipeline, starts its stages in order (each one at
// once, reading the previous stage's output through a pipe or a temporary
// file), then collects wait statuses and CPU times and destroys the pipeline.
// Everything that touches the operating system goes through the backend
// table `ops`; this layer holds no system-specific code.
//
// Errors: an operation that can fail returns a static message naming the
// failed step (null on success) and stores an error number through its `int *`
// out-parameter: the errno of the failed call, or 0 where no system error
// applies. The stream operations report through errno instead.
//
// Ownership: the pipeline owns its child table, status and usage arrays, the
// names it generates, the output and error streams it hands out and the list
// of temporary files; pex_destroy() releases all of them, ends and waits for
// children never waited for, and removes the temporary files. It borrows the
// program name and temp stem for its whole life, and the executable, vectors
// and error name for one call. An output name may be kept as the next
// stage's pending input, so the caller keeps it alive until the next launch
// or pex_open_output_stream(). Memory exhaustion ends the process.
//
// A final stage's output suffix with no temp stem names the file by itself.
// The status and time queries, and pex_destroy, wait for every child not yet
// waited for (a temporary-file pipeline waits for earlier children only when
// a later stage starts). Once any wait has failed, in a query or in a launch,
// every later query fails too: that child's status is lost for good. Taking
// the last stage's output completes the pipeline: no stage can start after
// pex_open_output_stream().
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

static_assert(sizeof(pid_t) == 4 && static_cast<pid_t>(-1) < 0, "process ids are signed 32-bit");

// Creation flags.
enum : uint32_t {
    PEX_CREATE_TIMES = 0x1,      // keep a pex_cpu_usage per child
    PEX_CREATE_PIPES = 0x2,      // connect stages with pipes, not temporary files
    PEX_CREATE_KEEP_TEMPS = 0x4, // leave temporary files between stages in place
};

// Stage flags; the whole word also goes to the backend's spawn.
enum : int {
    PEX_FINAL_STAGE = 0x1,
    PEX_USE_PATH = 0x2,
    PEX_OUTNAME_IS_SUFFIX = 0x4,
    PEX_MERGE_STDERR = 0x8,
    PEX_INPUT_BINARY = 0x10,
    PEX_OUTPUT_BINARY = 0x20,
    PEX_STDERR_TO_PIPE = 0x40,
    PEX_ERROR_BINARY = 0x80,
    PEX_OUTPUT_APPEND = 0x100,
    PEX_ERROR_APPEND = 0x200,
    // SIGKILL, which no mask or disposition stops, ends the child when its
    // starter dies, and a child whose starter died first never runs its
    // program. The system drops the request for a set-user-ID or
    // set-group-ID program, on Linux also in its other cases (secure-mode
    // exec, the program's own credential change or reset), and the program's
    // children never carry it; no request where the system has none
    // (pex/posix/parent_death.h). A request the system refuses (a seccomp
    // filter failing the call, say) fails the start with the call's name
    // ("prctl", "procctl") and its errno: the program never runs.
    PEX_END_WITH_PARENT = 0x400,
    // With PEX_END_WITH_PARENT: the request is best-effort. A refused one
    // is no failure: the program runs without it (it then does not end
    // with its starter) and the refusal comes back as a notice beside the
    // successful start: spawn returns the pid with the error pair set to
    // the call's name and errno; pex_run_stage and pex_run_once return null
    // with that errno in *errnum. Without a refusal the pair and *errnum are
    // left as they were, so a caller sets *errnum to 0 first and reads it
    // after a start. A start that had no report pipe (descriptors used up)
    // cannot send the notice: the program runs and nothing tells of the
    // refusal. Alone, this flag asks for nothing.
    PEX_END_WITH_PARENT_IF_ABLE = 0x800,
};
constexpr int pex_stage_flags_before_death_signal =
    PEX_FINAL_STAGE | PEX_USE_PATH | PEX_OUTNAME_IS_SUFFIX | PEX_MERGE_STDERR | PEX_INPUT_BINARY |
    PEX_OUTPUT_BINARY | PEX_STDERR_TO_PIPE | PEX_ERROR_BINARY | PEX_OUTPUT_APPEND |
    PEX_ERROR_APPEND;
static_assert((PEX_END_WITH_PARENT & pex_stage_flags_before_death_signal) == 0 &&
                  (PEX_END_WITH_PARENT_IF_ABLE &
                   (pex_stage_flags_before_death_signal | PEX_END_WITH_PARENT)) == 0,
              "each stage flag has a bit of its own");

struct pex_cpu_usage {
    int64_t user_sec;
    int64_t user_usec;
    int64_t sys_sec;
    int64_t sys_usec;
};
static_assert(sizeof(pex_cpu_usage) == 32);

struct pex_pipeline;

// The operating-system seam: every slot takes the pipeline first.
struct pex_backend_ops {
    // Descriptor open for reading; negative with errno set on failure.
    int (*open_input)(pex_pipeline *pex, const char *name, int binary);
    // Created if missing; appended to when `append`, else truncated.
    int (*open_output)(pex_pipeline *pex, const char *name, int binary, int append);
    // Child's pid, or negative with the error pair stored. On success the
    // parent's copies of in/out/err have been closed unless they are 0/1/2,
    // and the pair is stored only for a notice (PEX_END_WITH_PARENT_IF_ABLE).
    pid_t (*spawn)(pex_pipeline *pex, int flags, const char *executable, char *const *argv,
                   char *const *env, int in, int out, int err, int close_in_child,
                   const char **errmsg, int *errnum);
    int (*close_fd)(pex_pipeline *pex, int fd);
    // 0 when waited for; negative with the error pair stored. `force` ends
    // the child first. `usage` may be null.
    int (*reap)(pex_pipeline *pex, pid_t pid, int *status, pex_cpu_usage *usage, int force,
                const char **errmsg, int *errnum);
    // fds[0] read end, fds[1] write end; negative with errno set.
    int (*make_pipe)(pex_pipeline *pex, int fds[2], int binary);
    FILE *(*stream_read)(pex_pipeline *pex, int fd, int binary);
    FILE *(*stream_write)(pex_pipeline *pex, int fd, int binary);
    void (*finish)(pex_pipeline *pex); // may be null
};

struct pex_pipeline {
    uint32_t create_flags;
    const char *prog_name; // borrowed
    const char *temp_stem; // borrowed, may be null
    int next_in_fd;        // 0 at first; -1 once a final stage is set up
    char *pending_in_path; // next stage's input file; wins over next_in_fd
    int pending_in_owned;  // pending_in_path is ours to free
    int err_pipe_fd;       // read end of a stage's stderr pipe, or -1
    int child_count;
    pid_t *child_pids;          // child_count entries, start order
    int *child_statuses;        // reaped_count entries filled
    pex_cpu_usage *child_usage; // only with PEX_CREATE_TIMES
    int reaped_count;
    FILE *in_stream;  // closed by the next launch
    FILE *out_stream; // closed by pex_destroy
    FILE *err_stream; // closed by pex_destroy
    int temp_file_count;
    char **temp_files;          // removed and freed by pex_destroy
    const pex_backend_ops *ops; // static, not owned
    void *backend_data;
    int wait_failed;        // a wait failed: the status and time queries fail
    int old_err_count;      // entries in old_err_streams
    FILE **old_err_streams; // streams handed out before err_stream; closed by pex_destroy
};

pex_pipeline *pex_create_with_backend(uint32_t flags, const char *prog_name, const char *temp_stem,
                                      const pex_backend_ops *ops);

const char *pex_run_stage_env(pex_pipeline *pex, int flags, const char *executable,
                              char *const *argv, char *const *env, const char *outname,
                              const char *errname, int *errnum);
const char *pex_run_stage(pex_pipeline *pex, int flags, const char *executable, char *const *argv,
                          const char *outname, const char *errname, int *errnum);

// Internal, shared with the stream operations: the file for a stage's output
// (the given name itself, or a new string owned by the caller), or null.
char *pex_temp_name(pex_pipeline *pex, int flags, const char *name);
// Waits for every child not yet waited for; 1 when all waits succeeded.
int pex_reap_children(pex_pipeline *pex, int force, const char **errmsg, int *errnum);

FILE *pex_open_input_file(pex_pipeline *pex, int flags, const char *name);
FILE *pex_open_input_pipe(pex_pipeline *pex, int binary);
FILE *pex_open_output_stream(pex_pipeline *pex, int binary);
FILE *pex_open_error_stream(pex_pipeline *pex, int binary);

int pex_get_status(pex_pipeline *pex, int count, int *statuses);
int pex_collect_times(pex_pipeline *pex, int count, pex_cpu_usage *usages);
void pex_destroy(pex_pipeline *pex);

// Runs one program with the POSIX backend and waits for it: null with
// *status stored, or a message with *errnum stored. On success *errnum is
// written only to hand up a refused best-effort death-signal request
// (PEX_END_WITH_PARENT_IF_ABLE).
const char *pex_run_once(int flags, const char *executable, char *const *argv,
                         const char *prog_name, const char *outname, const char *errname,
                         int *status, int *errnum);

// The call behind PEX_END_WITH_PARENT in the POSIX backend, for messages
// about a refused request: "prctl" on Linux, "procctl" on FreeBSD, null on
// a system that has no such request.
extern const char *const pex_end_with_parent_call;

// The step a start reports when a signal ended the child after it was made
// and before it could exec (a seccomp filter whose action is to kill, or a
// kill aimed at the new process): the program never ran. The start fails
// with this step and *errnum holds that signal's number, not an errno value;
// the child has been collected. A signal that ends the exec itself is seen
// later, as the program's own death, and so is any such signal in a start
// that had no report pipe (descriptors used up).
extern const char *const pex_start_killed_step;
