// SPDX-License-Identifier: BSD-2-Clause
#include "support/trace_line.h"

#include "support/alloc.h"
#include "support/shell_quote.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// The line's length (`line` null) or the line itself: the same walk does
// both, so the allocation is exactly what the writing fills.
size_t put_line(char *line, const trace_piece *pieces, size_t count)
{
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        const trace_piece &piece = pieces[i];
        if (piece.text == nullptr)
            continue;
        char *at = line != nullptr ? line + length : nullptr;
        if (piece.kind == trace_word) {
            length += shell_quote_unless_plain(at, piece.text);
            continue;
        }
        if (piece.kind == trace_quoted_word) {
            length += shell_quote(at, piece.text);
            continue;
        }
        size_t n = strlen(piece.text);
        if (at != nullptr)
            memcpy(at, piece.text, n);
        length += n;
    }
    if (line != nullptr)
        line[length] = '\n';
    return length + 1;
}

} // namespace

void trace_line_write(const trace_piece *pieces, size_t count)
{
    size_t length = put_line(nullptr, pieces, count);
    auto *line = static_cast<char *>(safe_malloc(length));
    put_line(line, pieces, count);
    int saved_errno = errno; // the caller's, whatever the write does
    for (size_t done = 0; done < length;) {
        ssize_t n = write(STDERR_FILENO, line + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A non-blocking standard error (a parent's pipe may be one) that is
        // full takes part of a long line and refuses the rest: waiting as a
        // blocking one would keeps the line whole, not cut where the tool's
        // own output or the next line then runs on.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable = {STDERR_FILENO, POLLOUT, 0};
            if (poll(&writable, 1, -1) >= 0 || errno == EINTR)
                continue;
            break;
        }
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    free(line);
    errno = saved_errno;
}
