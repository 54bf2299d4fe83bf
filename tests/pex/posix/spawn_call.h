// SPDX-License-Identifier: BSD-2-Clause
// One backend spawn as a test sees it, through the pex_posix_ops table.
#pragma once

#include "pex/posix/posix.h"

#include <initializer_list>
#include <vector>

#ifndef KESH_HELPER_PEX_CHILD
#error "the test needs the pex_child helper"
#endif

constexpr const char *pex_child_path = KESH_HELPER_PEX_CHILD;

// A pipeline record as the pipeline layer would pass it: the backend reads
// only prog_name.
inline pex_pipeline backend_record()
{
    pex_pipeline pex{};
    pex.prog_name = "pex-test";
    pex.err_pipe_fd = -1;
    pex.ops = &pex_posix_ops;
    return pex;
}

struct Argv {
    std::vector<char *> words;
    Argv(std::initializer_list<const char *> list)
    {
        for (const char *word : list)
            words.push_back(const_cast<char *>(word));
        words.push_back(nullptr);
    }
    char *const *get() const { return words.data(); }
};

struct SpawnResult {
    pid_t pid;
    const char *errmsg;
    int errnum;
};

struct Stdio {
    int in = 0, out = 1, err = 2, close_in_child = -1;
};

inline SpawnResult spawn_child(pex_pipeline *pex, int flags, const char *executable,
                               const Argv &argv, const Stdio &io, char *const *env = nullptr)
{
    SpawnResult r{-1, nullptr, 0};
    r.pid = pex_posix_ops.spawn(pex, flags, executable, argv.get(), env, io.in, io.out, io.err,
                                io.close_in_child, &r.errmsg, &r.errnum);
    return r;
}

inline int reap_status(pex_pipeline *pex, pid_t pid, pex_cpu_usage *usage = nullptr)
{
    int status = -1;
    const char *errmsg = nullptr;
    int errnum = 0;
    if (pex_posix_ops.reap(pex, pid, &status, usage, 0, &errmsg, &errnum) != 0)
        return -1;
    return status;
}

// A PATH of directories that do not exist, for searches that must fail with
// ENOENT on any machine: with an inherited PATH holding a directory that
// cannot be searched, execvp reports EACCES instead.
constexpr const char *missing_program_path = "/nonexistent/kesh-bin:/nonexistent/kesh-sbin";
