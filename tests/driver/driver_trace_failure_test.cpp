// SPDX-License-Identifier: BSD-2-Clause
// The trace's lines written around a run: for a run that could not start,
// the name shown like every word, the step, and the reason only where the
// step carries a system error ("pex_get_status failed" carries none, error
// number 0); for a refused request to end the tool with the program, the
// refused call, or "request" where it is not known, and the reason.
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
        {"kesh-ar", "pex_get_status failed", 0, "kesh-ar: pex_get_status failed\n"},
        {"/t/bin/kesh-ar", "execvp", ENOENT,
         "/t/bin/kesh-ar: execvp: " + std::string(strerror(ENOENT)) + "\n"},
        {"/t/\x1b]0;x\a/kesh-ar", "vfork", EAGAIN,
         "'/t/'$'\\033'']0;x'$'\\a''/kesh-ar': vfork: " + std::string(strerror(EAGAIN)) + "\n"},
        {"it's", "wait", EINTR, "'it'\\''s': wait: " + std::string(strerror(EINTR)) + "\n"},
        {"my kesh-ar", "execvp", EACCES,
         "'my kesh-ar': execvp: " + std::string(strerror(EACCES)) + "\n"},
    };
    for (const row &r : rows) {
        testing::internal::CaptureStderr();
        driver_trace_failure(r.name, r.step, r.errnum);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line) << r.step;
    }
}

TEST(DriverTraceFailure, RefusedRequestNamesTheCallOrSaysRequest)
{
    struct row {
        const char *name;
        const char *call;
        std::string line;
    };
    const std::string reason = strerror(EPERM);
    const row rows[] = {
        {"kesh-nm", "prctl",
         "kesh-nm: the system refused to end the tool with this program: prctl: " + reason + "\n"},
        {"kesh-nm", nullptr,
         "kesh-nm: the system refused to end the tool with this program: request: " + reason +
             "\n"},
        {"a b", "procctl",
         "'a b': the system refused to end the tool with this program: procctl: " + reason + "\n"},
    };
    for (const row &r : rows) {
        testing::internal::CaptureStderr();
        driver_trace_death_refused(r.name, r.call, EPERM);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line);
    }
}

} // namespace
