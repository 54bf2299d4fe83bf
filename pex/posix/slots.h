// SPDX-License-Identifier: BSD-2-Clause
// The nine operations behind pex_posix_ops, one per slot of pex_backend_ops,
// and the descriptor lift they share.
//
// Each slot keeps the contract written in pex/pex.h. Every descriptor these
// slots create (opened files, pipe ends, the spawn error pipe) is numbered 3
// or above, so that it can never be taken for the parent's standard streams
// by the pipeline layer, nor be clobbered by a child's moves onto 0, 1 and 2.
// What the parent keeps while later children start is close-on-exec: a
// pipe's read end, and every descriptor under a stream. A child therefore
// holds nothing of the pipeline's beyond its own 0, 1 and 2.
#pragma once

#include "pex/pex.h"

#include <cstdio>
#include <sys/types.h>

int pex_posix_open_input(pex_pipeline *pex, const char *name, int binary);
int pex_posix_open_output(pex_pipeline *pex, const char *name, int binary, int append);
pid_t pex_posix_spawn(pex_pipeline *pex, int flags, const char *executable, char *const *argv,
                      char *const *env, int in, int out, int err, int close_in_child,
                      const char **errmsg, int *errnum);
int pex_posix_close_fd(pex_pipeline *pex, int fd);
int pex_posix_reap(pex_pipeline *pex, pid_t pid, int *status, pex_cpu_usage *usage, int force,
                   const char **errmsg, int *errnum);
int pex_posix_make_pipe(pex_pipeline *pex, int fds[2], int binary);
FILE *pex_posix_stream_read(pex_pipeline *pex, int fd, int binary);
FILE *pex_posix_stream_write(pex_pipeline *pex, int fd, int binary);
void pex_posix_finish(pex_pipeline *pex);

// Returns `fd` itself when it is negative or 3 and above. A descriptor on 0,
// 1 or 2 (the parent started with that stream closed) is duplicated to the
// lowest free number from 3 up, close-on-exec when `cloexec`, and the low one
// is closed. -1 with errno set when the duplicate fails; `fd` is closed then.
int pex_posix_lift_fd(int fd, int cloexec);
