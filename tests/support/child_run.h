// SPDX-License-Identifier: BSD-2-Clause
// Runs a piece of a test in a forked child and hands back how it ended.
//
// The support layer keeps once-per-process state (the temporary directory)
// and ends the process on purpose (out of memory, failed temporary file), so
// those paths are exercised in a child. The child's standard output and
// standard error are captured whole; the child ends with _exit(body's result)
// unless the body ends the process itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

struct child_result {
    int status = 0;  // raw wait status
    std::string out; // everything written to descriptor 1
    std::string err; // everything written to descriptor 2
};

child_result run_in_child(const std::function<int()> &body);

testing::AssertionResult exited_with(const child_result &r, int code);
testing::AssertionResult killed_by(const child_result &r, int signal);
