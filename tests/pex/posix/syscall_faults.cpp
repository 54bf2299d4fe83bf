// SPDX-License-Identifier: BSD-2-Clause
#include "syscall_faults.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

fault_state faults;

namespace {

bool armed;

void reset()
{
    faults = fault_state{};
    for (fault_plan *plan : {&faults.pipe2, &faults.vfork, &faults.dup2, &faults.close,
                             &faults.read, &faults.write, &faults.wait4, &faults.waitpid})
        plan->fd = -1;
    faults.pipe2_fds[0] = faults.pipe2_fds[1] = -1;
    faults.guard_pid = getpid();
}

// Counts a call on `fd` and tells whether it is one to fail (errno set).
bool should_fail(fault_plan &plan, int fd)
{
    if (!armed || (plan.fd >= 0 && plan.fd != fd))
        return false;
    int n = ++plan.seen;
    if (plan.first == 0 || n < plan.first || n >= plan.first + plan.count)
        return false;
    errno = plan.error;
    return true;
}

} // namespace

FaultGuard::FaultGuard()
{
    reset();
    armed = true;
}

FaultGuard::~FaultGuard()
{
    armed = false;
}

extern "C" {

int __real_pipe2(int fds[2], int flags);
int __real_dup2(int from, int to);
int __real_close(int fd);
ssize_t __real_read(int fd, void *buf, size_t size);
ssize_t __real_write(int fd, const void *buf, size_t size);
pid_t __real_wait4(pid_t pid, int *status, int options, struct rusage *usage);
pid_t __real_waitpid(pid_t pid, int *status, int options);
unsigned __real_sleep(unsigned seconds);

int __wrap_pipe2(int fds[2], int flags);
int __wrap_dup2(int from, int to);
int __wrap_close(int fd);
ssize_t __wrap_read(int fd, void *buf, size_t size);
ssize_t __wrap_write(int fd, const void *buf, size_t size);
pid_t __wrap_wait4(pid_t pid, int *status, int options, struct rusage *usage);
pid_t __wrap_waitpid(pid_t pid, int *status, int options);
unsigned __wrap_sleep(unsigned seconds);
int fault_vfork_now(void);

int __wrap_pipe2(int fds[2], int flags)
{
    if (should_fail(faults.pipe2, -1))
        return -1;
    int r = __real_pipe2(fds, flags);
    if (r == 0 && armed) {
        faults.pipe2_fds[0] = fds[0];
        faults.pipe2_fds[1] = fds[1];
    }
    return r;
}

int __wrap_dup2(int from, int to)
{
    if (armed)
        ++faults.dup2_count;
    if (should_fail(faults.dup2, from))
        return -1;
    return __real_dup2(from, to);
}

// A failed close still releases the descriptor, as close does on EINTR or
// EIO, so an injected failure leaks nothing.
int __wrap_close(int fd)
{
    if (armed && faults.signal_in_child != 0 && getpid() != faults.guard_pid)
        kill(getpid(), faults.signal_in_child);
    if (armed && faults.closed_count < 64)
        faults.closed[faults.closed_count++] = fd;
    if (should_fail(faults.close, fd)) {
        int error = errno;
        __real_close(fd);
        errno = error;
        return -1;
    }
    return __real_close(fd);
}

ssize_t __wrap_read(int fd, void *buf, size_t size)
{
    if (should_fail(faults.read, fd))
        return -1;
    if (armed && faults.read_limit > 0 && size > static_cast<size_t>(faults.read_limit))
        size = static_cast<size_t>(faults.read_limit);
    return __real_read(fd, buf, size);
}

ssize_t __wrap_write(int fd, const void *buf, size_t size)
{
    if (should_fail(faults.write, fd))
        return -1;
    return __real_write(fd, buf, size);
}

pid_t __wrap_wait4(pid_t pid, int *status, int options, struct rusage *usage)
{
    if (should_fail(faults.wait4, -1))
        return -1;
    return __real_wait4(pid, status, options, usage);
}

pid_t __wrap_waitpid(pid_t pid, int *status, int options)
{
    if (should_fail(faults.waitpid, -1))
        return -1;
    return __real_waitpid(pid, status, options);
}

unsigned __wrap_sleep(unsigned seconds)
{
    if (!armed)
        return __real_sleep(seconds);
    if (faults.sleep_count < 8)
        faults.sleeps[faults.sleep_count++] = seconds;
    return 0;
}

// Called by __wrap_vfork before it decides: 1 means fail (errno set).
int fault_vfork_now(void)
{
    return should_fail(faults.vfork, -1) ? 1 : 0;
}

} // extern "C"

// vfork cannot be wrapped by a C function: the child would return through
// the wrapper's frame and the parent would then return through a frame the
// child has reused. The wrapper asks fault_vfork_now() first, then either
// returns -1 or jumps to the real vfork with the caller's frame untouched.
#if defined(__x86_64__)
asm(R"(
    .text
    .globl __wrap_vfork
    .type __wrap_vfork, @function
__wrap_vfork:
    sub $8, %rsp
    call fault_vfork_now
    add $8, %rsp
    test %eax, %eax
    jnz 1f
    jmp __real_vfork@PLT
1:  mov $-1, %eax
    ret
    .size __wrap_vfork, .-__wrap_vfork
)");
#elif defined(__aarch64__)
asm(R"(
    .text
    .globl __wrap_vfork
    .type __wrap_vfork, %function
__wrap_vfork:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    bl fault_vfork_now
    ldp x29, x30, [sp], #16
    cbnz w0, 1f
    b __real_vfork
1:  mov w0, #-1
    ret
    .size __wrap_vfork, .-__wrap_vfork
)");
#elif defined(__i386__)
// The call keeps the stack 16-byte aligned, as the i386 ABI that compilers
// follow on Linux expects. The real vfork is reached through its GOT entry,
// found from this stub's own address: a PLT jump would need %ebx to hold the
// GOT, which nothing promises here.
asm(R"(
    .text
    .globl __wrap_vfork
    .type __wrap_vfork, @function
__wrap_vfork:
    sub $12, %esp
    call fault_vfork_now
    add $12, %esp
    test %eax, %eax
    jnz 1f
    call 2f
2:  pop %ecx
    add $_GLOBAL_OFFSET_TABLE_+(.-2b), %ecx
    jmp *__real_vfork@GOT(%ecx)
1:  mov $-1, %eax
    ret
    .size __wrap_vfork, .-__wrap_vfork
)");
#else
// tests/pex/posix/CMakeLists.txt leaves this test out on other processors.
#error "__wrap_vfork needs a stub for this architecture"
#endif
