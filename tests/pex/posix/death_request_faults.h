// SPDX-License-Identifier: BSD-2-Clause
// Link-time wrapper of the parent-death request (prctl on Linux, procctl on
// FreeBSD) for the tests of PEX_END_WITH_PARENT. Only that request is
// matched; other calls, and every call while the plan is `pass`, go
// straight through. The wrapper runs in vfork children, which share the
// memory of the process that set the plan, so it counts there too and does
// only what such a child may: getpid, write, read.
#pragma once

enum class death_request_action {
    pass,              // make the request
    fail,              // fail it with `error`, making nothing
    parent_dies_first, // write our pid to `pid_fd`, wait for end of file on
                       // `release_fd` (the test kills our parent first), then
                       // make the request, or fail it with `error` if not 0
};

struct death_request_plan {
    death_request_action action;
    int error;
    int pid_fd;
    int release_fd;
    int calls; // requests seen
};

extern death_request_plan death_request;

// The name the backend gives a failed request on this system.
#if defined(__FreeBSD__)
constexpr const char death_request_step[] = "procctl";
#else
constexpr const char death_request_step[] = "prctl";
#endif
