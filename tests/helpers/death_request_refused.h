// SPDX-License-Identifier: BSD-2-Clause
// For tests that run as a sandbox runs its programs: refuse_death_request()
// installs, in the calling thread and everything it starts from then on, a
// seccomp filter that fails prctl(PR_SET_PDEATHSIG) with `error` and lets
// every other call through, as some container and build sandboxes fail
// prctl (kill_at_death_request() kills the caller there instead).
// refuse_parent_lookup() does the same for getppid and poll (ppoll
// too), the calls that check on the parent after the request. A filter
// cannot be undone, so call these in a forked child with one thread.
// Returns 0, or the errno of the step the system refused: ENOSYS where there
// is no seccomp (off Linux), EINVAL under qemu-user, which keeps its guests
// from filtering the calls it makes for them.
//
// A test filter, not a security boundary: it does not check the calling
// convention (seccomp_data.arch), since the code under test makes only
// native calls.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/seccomp.h>) && __has_include(<linux/filter.h>)
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#define KESH_TEST_HAVE_SECCOMP 1
#endif

#if defined(KESH_TEST_HAVE_SECCOMP)
inline int install_seccomp_filter(sock_filter *code, unsigned short length)
{
    sock_fprog program = {length, code};
    // Without privilege a filter needs no_new_privs, which exec keeps.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0)
        return errno;
    if (prctl(PR_SET_SECCOMP, static_cast<unsigned long>(SECCOMP_MODE_FILTER), &program, 0UL,
              0UL) != 0)
        return errno;
    return 0;
}
#endif

#if defined(KESH_TEST_HAVE_SECCOMP)
// `action` on prctl(PR_SET_PDEATHSIG), everything else let through.
inline int filter_death_request(uint32_t action)
{
    // The option is the low half of the first argument.
    constexpr unsigned option_word =
        offsetof(seccomp_data, args[0]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, option_word),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_PDEATHSIG, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_seccomp_filter(code, sizeof code / sizeof *code);
}
#endif

inline int refuse_death_request(int error)
{
#if defined(KESH_TEST_HAVE_SECCOMP)
    return filter_death_request(SECCOMP_RET_ERRNO |
                                (static_cast<unsigned>(error) & SECCOMP_RET_DATA));
#else
    (void)error;
    return ENOSYS;
#endif
}

// The same request met by a kill (SIGSYS) of the process that made it, as
// systemd's SystemCallFilter= does by default. `unused` only matches the
// probe below.
inline int kill_at_death_request(int unused)
{
    (void)unused;
#if defined(KESH_TEST_HAVE_SECCOMP)
    return filter_death_request(SECCOMP_RET_KILL_PROCESS);
#else
    return ENOSYS;
#endif
}

inline int refuse_parent_lookup(int error)
{
#if defined(KESH_TEST_HAVE_SECCOMP)
#if defined(SYS_poll)
    constexpr unsigned poll_call = SYS_poll;
#else
    constexpr unsigned poll_call = SYS_ppoll; // no poll of its own (AArch64)
#endif
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, poll_call, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ppoll, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
    };
    return install_seccomp_filter(code, sizeof code / sizeof *code);
#else
    (void)error;
    return ENOSYS;
#endif
}

// The system call numbered `call` fails with `error`, every other goes through.
inline int refuse_call(long call, int error)
{
#if defined(KESH_TEST_HAVE_SECCOMP)
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return install_seccomp_filter(code, sizeof code / sizeof *code);
#else
    (void)call;
    (void)error;
    return ENOSYS;
#endif
}

// Why no test here can run under such a filter (`install`'s), "" when one
// can: a child installs it and says how that went, so the caller stays
// unfiltered.
inline std::string death_request_filter_unavailable(int (*install)(int) = refuse_death_request)
{
    pid_t probe = fork();
    if (probe == 0)
        _exit(install(EPERM));
    int status = -1;
    while (waitpid(probe, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    return std::string("no seccomp filter here: ") +
           (WIFEXITED(status) ? strerror(WEXITSTATUS(status)) : "killed");
}
