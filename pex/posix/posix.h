// SPDX-License-Identifier: BSD-2-Clause
// The POSIX process backend.
//
// pex_posix_ops fills the backend table with open(2), pipe(2), fdopen(3),
// vfork(2) + execv/execvp and wait4/waitpid. It keeps no state and allocates
// nothing; the only global it touches is `environ`, switched in a vfork child
// and restored by the parent as soon as it resumes. pex_create() makes a
// pipeline that uses it (never null).
//
// Binding: a program that links this backend binds every symbol it imports
// before its first start: link it with -z now (the build does, for every
// program that links kesh_pex). The vfork child calls C library functions
// (spawn_child.h lists them) that a lazily bound program resolves on first
// use, possibly in the child, where the dynamic linker takes its lock and
// writes the parent's memory; if another thread of the caller holds that
// lock (a dlopen, its own first call), the child waits for it, and the
// spawning thread with the child. glibc calls its own functions directly,
// so -z now is enough there. FreeBSD's libc.so.7 is itself bound lazily:
// its inner calls (execv reaching _execve, a failed call reaching __error)
// still bind on their first use, which is harmless in a single-threaded
// program such as kesh-ar, kesh-nm and kesh-ranlib; a threaded caller there
// sets LD_BIND_NOW in the environment it starts with, so that the dynamic
// linker binds every object as it loads it.
#pragma once

#include "pex/pex.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern const pex_backend_ops pex_posix_ops;

pex_pipeline *pex_create(uint32_t flags, const char *prog_name, const char *temp_stem);

// What a started child sends back through the close-on-exec report pipe.
// It travels as its memory image: the `step` pointer means the same to the
// reader because writer and reader are one program image (the child writes
// before any exec replaces it). `tag` says what a record is; the child sends,
// in this order and each at most once:
// - a death notice (PEX_END_WITH_PARENT_IF_ABLE, parent_death.h): the
//   best-effort request named by `step` was refused with `errnum`, and the
//   start goes on;
// - the exec record, right before the exec: every call that could fail or
//   kill the child short of the exec itself is behind it, so a child that
//   ends without it never reached its program;
// - a failure: `step` ("dup2", "close", "execvp", "execv", "write"; with
//   PEX_END_WITH_PARENT alone also the refused request, "prctl" or
//   "procctl") failed with `errnum`, and the child has ended with 255.
// A child whose parent died first sends nothing: nobody reads.
enum class pex_report_tag : uint32_t {
    none = 0, // a record not (yet) filled: the child's own, before a failure
    failure = 1,
    death_notice = 2,
    exec = 3,
};

struct pex_spawn_failure {
    const char *step; // null: no failure
    int32_t errnum;
    // Bytes 12-15 of the 64-bit image. A departure from the record as first
    // laid out, where those bytes carried nothing and were neither set nor
    // read: with the kind in each record, the reader needs neither the
    // identity of a step's address nor the order of the reads to tell a
    // notice, the exec record and a failure apart.
    pex_report_tag tag;
};
// One write of at most PIPE_BUF bytes reaches a pipe whole or not at all, so
// the reader never sees half a record.
static_assert(sizeof(pex_spawn_failure) <= PIPE_BUF);
// Where pointers are 8 bytes the image is fixed: 16 bytes, the pointer at 0,
// the error number at 8 and the tag at 12. Elsewhere it is whatever the
// compiler lays out, which both ends of the pipe share.
static_assert(sizeof(void *) != 8 || sizeof(pex_spawn_failure) == 16);
static_assert(sizeof(void *) != 8 || offsetof(pex_spawn_failure, step) == 0);
static_assert(sizeof(void *) != 8 || offsetof(pex_spawn_failure, errnum) == 8);
static_assert(sizeof(void *) != 8 || offsetof(pex_spawn_failure, tag) == 12);
