// SPDX-License-Identifier: BSD-2-Clause
// A trace line on standard error: fixed texts and quoted words, in one write.
//
// trace_line_write() puts the pieces in order, each `text` as it is or, with
// `quoted` set, as shell_quote() gives it, then a newline; a piece whose
// text is null is left out. The line is measured first, built in one
// allocation of exactly its size (allocation failure ends the process,
// support/alloc.h), handed to descriptor 2 in one write() and freed; a
// write cut short or interrupted goes on with the rest, and one that a
// non-blocking descriptor refuses (EAGAIN) waits in poll() until it can. On a pipe or FIFO
// POSIX keeps a write of at most PIPE_BUF bytes whole (512 at least, 4096
// on Linux), so shorter lines of programs run side by side do not mix
// there; a longer line, or one written to another kind of file, may. A line
// that cannot be written is dropped, and errno is kept: a trace changes
// nothing else. Standard error's stdio buffer, which is off, is not used.
#pragma once

#include <cstddef>

struct trace_piece {
    const char *text;
    bool quoted;
};

void trace_line_write(const trace_piece *pieces, size_t count);
