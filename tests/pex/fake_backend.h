// SPDX-License-Identifier: BSD-2-Clause
// A backend table for testing the pipeline layer without starting processes.
//
// Every operation is recorded. Descriptors are fake numbers from 100 upward,
// tracked while open: a close of a descriptor that is not open (twice, never
// handed out, or 0/1/2) is recorded as a fault, and so is a spawn given a
// descriptor that is not open. A successful spawn "closes" the parent's
// copies of in/out/err as the real backend does. Streams are real streams on
// /dev/null that adopt the fake descriptor. Any operation can be made to fail
// on its Nth call with a chosen errno through a fail_plan guard. fclose is
// wrapped at link time so tests see which streams the pipeline closed.
#pragma once

#include "pex/pex.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

enum class fake_op {
    open_input,
    open_output,
    spawn,
    close_fd,
    reap,
    make_pipe,
    stream_read,
    stream_write,
    count
};

struct fake_spawn_call {
    int flags;
    std::string executable;
    char *const *env;
    int in, out, err, close_in_child;
};

struct fake_reap_call {
    pid_t pid;
    bool usage;
    int force;
};

struct fake_open_call {
    std::string name;
    int binary;
    int append; // open_output only
    int fd;     // what was handed out, -1 on failure
};

struct fake_backend {
    int calls[static_cast<int>(fake_op::count)] = {};
    std::map<std::pair<fake_op, int>, int> failures; // (op, nth call) -> errno

    int next_fd = 100;
    pid_t next_pid = 1000;
    std::set<int> open_fds;
    std::vector<int> closed; // close_fd calls, in order
    std::vector<std::string> faults;
    std::vector<fake_open_call> inputs, outputs;
    std::vector<std::pair<int, int>> pipes;
    std::vector<fake_spawn_call> spawns;
    std::vector<fake_reap_call> reaps;
    std::vector<FILE *> streams_made;
    int finish_calls = 0;

    int count(fake_op op) const { return calls[static_cast<int>(op)]; }
};

// The state behind fake_ops; fake_reset() clears it.
fake_backend &fake();
void fake_reset();
extern const pex_backend_ops fake_ops;

// What reap stores for a child, so tests can tell children apart.
constexpr int fake_status_of(pid_t pid)
{
    return (pid - 999) << 8;
}
constexpr pex_cpu_usage fake_usage_of(pid_t pid)
{
    return {pid, 1, pid, 2};
}

// Streams passed to fclose since the last reset, in order.
const std::vector<FILE *> &fclosed_streams();
// fclose calls on `stream` since watch_fclose(stream). A test watches a
// stream from the moment the code under test hands it over: until then its
// address may have belonged to a stream closed earlier, such as a file
// stream of the test's own when the C++ library closes those through this
// same wrapped fclose.
void watch_fclose(FILE *stream);
int times_fclosed(FILE *stream);

// Makes `op` fail on its nth call (1-based, counted since the last reset)
// with `err`; spawn and reap store "fake spawn"/"fake reap" and `err`.
class fail_plan {
  public:
    fail_plan(fake_op op, int nth, int err) : key_(op, nth) { fake().failures[key_] = err; }
    ~fail_plan() { fake().failures.erase(key_); }
    fail_plan(const fail_plan &) = delete;
    fail_plan &operator=(const fail_plan &) = delete;

  private:
    std::pair<fake_op, int> key_;
};
