// SPDX-License-Identifier: BSD-2-Clause
#include "pex/fake_backend.h"

#include <cerrno>
#include <string>

// With the linker's fclose wrap in place, calls to fclose reach __wrap_fclose, and __real_fclose
// reaches the C library's own fclose.
extern "C" int __real_fclose(FILE *stream);
extern "C" int __wrap_fclose(FILE *stream);

namespace {

// Shared by every fake operation and by fake(). fake_reset() replaces it as a whole.
fake_backend state;
// Kept outside fake_backend, so fake_reset() has to clear it separately.
std::vector<FILE *> fclosed;

// Counts the call; true (with errno set) when the plan says it fails.
bool planned_failure(fake_op op, int *err)
{
    // The count goes up before the lookup, so nth is 1-based and failed calls count too. With
    // fail_plan(reap, 2, EINTR), the first reap gets n=1 and passes, and the second gets n=2 and
    // fails.
    int n = ++state.calls[static_cast<int>(op)];
    auto it = state.failures.find({op, n});
    if (it == state.failures.end())
        return false;
    *err = it->second;
    // Set as a failing system call would, for callers that read errno after a -1 or null result.
    errno = it->second;
    return true;
}

int hand_out_fd()
{
    // Numbers only grow from 100 and are never reused. A stale descriptor therefore can't be
    // mistaken for a newly opened one.
    int fd = state.next_fd++;
    state.open_fds.insert(fd);
    return fd;
}

// Closes a fake descriptor; anything not open is a fault of the caller.
void release_fd(int fd, const char *who)
{
    // erase returns 0 for anything not in the set, including 0, 1 and 2, which are never added.
    if (state.open_fds.erase(fd) == 0)
        state.faults.push_back(std::string(who) + " of descriptor " + std::to_string(fd) +
                               " that is not open");
}

int fake_open_input(pex_pipeline *, const char *name, int binary)
{
    int err = 0;
    // A failed open hands out nothing but is still recorded, with fd -1.
    int fd = planned_failure(fake_op::open_input, &err) ? -1 : hand_out_fd();
    state.inputs.push_back({name, binary, 0, fd});
    return fd;
}

int fake_open_output(pex_pipeline *, const char *name, int binary, int append)
{
    int err = 0;
    int fd = planned_failure(fake_op::open_output, &err) ? -1 : hand_out_fd();
    state.outputs.push_back({name, binary, append, fd});
    return fd;
}

// A standard descriptor passes only in its own slot; 0 given as out is checked against the open
// set.
bool usable(int fd, int standard)
{
    return fd == standard || state.open_fds.count(fd) != 0;
}

pid_t fake_spawn(pex_pipeline *, int flags, const char *executable, char *const *, char *const *env,
                 int in, int out, int err, int close_in_child, const char **errmsg, int *errnum)
{
    state.spawns.push_back({flags, executable, env, in, out, err, close_in_child});
    if (!usable(in, 0) || !usable(out, 1) || !usable(err, 2))
        state.faults.push_back("spawn given a descriptor that is not open");
    // -1 means there is nothing to close in the child.
    if (close_in_child != -1 && state.open_fds.count(close_in_child) == 0)
        state.faults.push_back("spawn asked to close a descriptor that is not open");
    int e = 0;
    // Failure is decided after recording and checking. A failed spawn leaves in/out/err open for
    // the caller to close.
    if (planned_failure(fake_op::spawn, &e)) {
        *errmsg = "fake spawn";
        *errnum = e;
        return -1;
    }
    // The real backend closes the parent's copies once the child runs.
    if (in != 0)
        release_fd(in, "spawn's close");
    if (out != 1)
        release_fd(out, "spawn's close");
    if (err != 2)
        release_fd(err, "spawn's close");
    // Children get 1000, 1001, and so on, in start order.
    return state.next_pid++;
}

int fake_close_fd(pex_pipeline *, int fd)
{
    int err = 0;
    // Recorded and released before the planned failure, so a failing close still counts as closed.
    state.closed.push_back(fd);
    release_fd(fd, "close_fd");
    return planned_failure(fake_op::close_fd, &err) ? -1 : 0;
}

int fake_reap(pex_pipeline *, pid_t pid, int *status, pex_cpu_usage *usage, int force,
              const char **errmsg, int *errnum)
{
    state.reaps.push_back({pid, usage != nullptr, force});
    int e = 0;
    if (planned_failure(fake_op::reap, &e)) {
        *errmsg = "fake reap";
        *errnum = e;
        return -1;
    }
    *status = fake_status_of(pid);
    if (usage != nullptr)
        *usage = fake_usage_of(pid);
    return 0;
}

int fake_make_pipe(pex_pipeline *, int fds[2], int)
{
    int err = 0;
    // On failure fds is left untouched and no descriptor is handed out.
    if (planned_failure(fake_op::make_pipe, &err))
        return -1;
    fds[0] = hand_out_fd();
    fds[1] = hand_out_fd();
    state.pipes.emplace_back(fds[0], fds[1]);
    return 0;
}

// The stream owns the descriptor from now on, as fdopen's would.
FILE *adopt(fake_op op, int fd, const char *mode)
{
    int err = 0;
    if (planned_failure(op, &err))
        return nullptr;
    // A real stream, so fgets and the wrapped fclose work. The fake descriptor is only
    // bookkeeping.
    FILE *stream = fopen("/dev/null", mode);
    if (stream != nullptr) {
        // Only on success; after a failed adoption the caller still owns fd.
        release_fd(fd, "stream adoption");
        state.streams_made.push_back(stream);
    }
    return stream;
}

FILE *fake_stream_read(pex_pipeline *, int fd, int)
{
    return adopt(fake_op::stream_read, fd, "r");
}
FILE *fake_stream_write(pex_pipeline *, int fd, int)
{
    return adopt(fake_op::stream_write, fd, "w");
}

void fake_finish(pex_pipeline *)
{
    ++state.finish_calls;
}

} // namespace

int __wrap_fclose(FILE *stream)
{
    // Records the address before closing. The address may later be reused by another stream.
    fclosed.push_back(stream);
    return __real_fclose(stream);
}

// Positional, so the order has to follow the member order of pex_backend_ops.
const pex_backend_ops fake_ops = {
    fake_open_input, fake_open_output, fake_spawn,        fake_close_fd, fake_reap,
    fake_make_pipe,  fake_stream_read, fake_stream_write, fake_finish,
};

fake_backend &fake()
{
    return state;
}

void fake_reset()
{
    // Also clears failure plans and call counts, and restarts descriptors at 100 and pids at 1000.
    state = fake_backend{};
    fclosed.clear();
}

const std::vector<FILE *> &fclosed_streams()
{
    return fclosed;
}

void watch_fclose(FILE *stream)
{
    // Drops earlier closes of this address, so only closes from now on count.
    std::erase(fclosed, stream);
}

int times_fclosed(FILE *stream)
{
    int n = 0;
    for (FILE *f : fclosed)
        n += f == stream ? 1 : 0;
    return n;
}
