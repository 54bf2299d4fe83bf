// SPDX-License-Identifier: BSD-2-Clause
// The trace's line for a run that could not start: the name quoted like
// every word, the step, and the reason only where the step carries a system
// error. "pex_get_status failed" carries none (error number 0).
#include "driver/trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(DriverTraceFailure, ReasonOnlyWithAnErrorNumber)
{
    struct row {
        const char *name;
        const char *step;
        int errnum;
        std::string line;
    };
    const row rows[] = {
        {"kesh-ar", "pex_get_status failed", 0, "'kesh-ar': pex_get_status failed\n"},
        {"/t/bin/kesh-ar", "execvp", ENOENT,
         "'/t/bin/kesh-ar': execvp: " + std::string(strerror(ENOENT)) + "\n"},
        {"/t/\x1b]0;x\a/kesh-ar", "vfork", EAGAIN,
         "'/t/'$'\\033'']0;x'$'\\a''/kesh-ar': vfork: " + std::string(strerror(EAGAIN)) + "\n"},
        {"it's", "wait", EINTR, "'it'\\''s': wait: " + std::string(strerror(EINTR)) + "\n"},
    };
    for (const row &r : rows) {
        testing::internal::CaptureStderr();
        driver_trace_failure(r.name, r.step, r.errnum);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line) << r.step;
    }
}

} // namespace
