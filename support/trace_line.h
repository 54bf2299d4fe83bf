// SPDX-License-Identifier: BSD-2-Clause
// A trace line on standard error: fixed texts and quoted words, in one write.
//
// trace_line_write() puts the pieces in order, then a newline; a piece whose
// text is null is left out. Each piece says what its text is: fixed text,
// put as it is; a word where the line has it bare, put as it is when it is
// plain and quoted otherwise; or a word where the line has it in quotes,
// whose quoted form takes the quotes' place (support/shell_quote.h). The line is measured first,
// built in one allocation of exactly its size (allocation failure ends the process,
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

enum trace_piece_kind {
    trace_text,        // fixed text, as it is
    trace_word,        // `word`: plain as it is, else quoted
    trace_quoted_word, // `'word'`: a plain word in quotes, else its quoted form
};

struct trace_piece {
    const char *text;
    trace_piece_kind kind;
};

void trace_line_write(const trace_piece *pieces, size_t count);
