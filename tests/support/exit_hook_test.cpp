// SPDX-License-Identifier: BSD-2-Clause
// The exit path: hook first, once, then exit() with its flushing and handlers.
#include "child_run.h"
#include "support/alloc.h"
#include "support/exit_hook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void say_hook()
{
    (void)fputs("hook\n", stderr);
}
void say_atexit()
{
    (void)fputs("atexit\n", stderr);
}

TEST(ExitWithHook, HookRunsOnceAfterMessageAndBeforeExitHandlers)
{
    child_result r = run_in_child([] {
        (void)atexit(say_atexit);
        exit_cleanup_hook = say_hook;
        alloc_failed(5);
        return 99;
    });
    EXPECT_TRUE(exited_with(r, 1));
    EXPECT_EQ(r.err, "\nout of memory allocating 5 bytes\nhook\natexit\n");
}

TEST(ExitWithHook, WithoutHookExitsWithStatusAndFlushesStreams)
{
    child_result r = run_in_child([] {
        (void)atexit(say_atexit);
        (void)fputs("pending", stdout); // still buffered: stdout is a pipe
        exit_with_hook(3);
        return 99;
    });
    EXPECT_TRUE(exited_with(r, 3));
    EXPECT_EQ(r.out, "pending");
    EXPECT_EQ(r.err, "atexit\n");
}

} // namespace
