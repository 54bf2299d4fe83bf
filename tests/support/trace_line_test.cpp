// SPDX-License-Identifier: BSD-2-Clause
// trace_line_write: a line of fixed texts and words, each shown as its kind
// says, goes to descriptor 2 in one write, a write cut short goes on with
// the rest, and errno is kept. write is wrapped at link time in this binary
// to see each call.
#include "support/trace_line.h"

#include "child_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
ssize_t __real_write(int fd, const void *buffer, size_t count);
ssize_t __wrap_write(int fd, const void *buffer, size_t count);
}

namespace {

// While watching, each write is recorded; `most` bytes at a time are taken
// (all when 0), the first `interruptions` calls fail with EINTR, with
// `failure` set every call fails with it, and after the first call that
// takes bytes the next `refusals` fail with EAGAIN (a full non-blocking pipe).
struct write_log {
    bool watching = false;
    size_t most = 0;
    int interruptions = 0;
    int failure = 0;
    int refusals = 0;
    std::vector<std::string> calls;
    std::string written;
};
write_log writes;

} // namespace

ssize_t __wrap_write(int fd, const void *buffer, size_t count)
{
    if (!writes.watching || fd != STDERR_FILENO)
        return __real_write(fd, buffer, count);
    writes.calls.emplace_back(static_cast<const char *>(buffer), count);
    if (writes.interruptions > 0) {
        --writes.interruptions;
        errno = EINTR;
        return -1;
    }
    if (writes.failure != 0) {
        errno = writes.failure;
        return -1;
    }
    if (!writes.written.empty() && writes.refusals > 0) {
        --writes.refusals;
        errno = EAGAIN;
        return -1;
    }
    size_t taken = writes.most != 0 && count > writes.most ? writes.most : count;
    writes.written.append(static_cast<const char *>(buffer), taken);
    return static_cast<ssize_t>(taken);
}

namespace {

struct watch {
    explicit watch(size_t most = 0, int interruptions = 0, int failure = 0, int refusals = 0)
    {
        writes = write_log{true, most, interruptions, failure, refusals, {}, {}};
    }
    ~watch() { writes.watching = false; }
    watch(const watch &) = delete;
    watch &operator=(const watch &) = delete;
};

const trace_piece pieces[] = {{"Convert string ", trace_text},
                              {"a\x1b]0;t\a:b", trace_quoted_word},
                              {nullptr, trace_word},
                              {" into prefixes", trace_text},
                              {nullptr, trace_text}};
const std::string line = "Convert string 'a'$'\\033'']0;t'$'\\a'':b' into prefixes\n";

TEST(TraceLine, PiecesInOrderInOneWrite)
{
    watch w;
    errno = ERANGE;
    trace_line_write(pieces, std::size(pieces));
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(writes.calls, std::vector<std::string>{line});
    EXPECT_EQ(writes.written, line);
}

TEST(TraceLine, NoPiecesIsAnEmptyLine)
{
    watch w;
    trace_line_write(nullptr, 0);
    EXPECT_EQ(writes.calls, std::vector<std::string>{"\n"});
}

TEST(TraceLine, ShortAndInterruptedWritesGoOnWithTheRest)
{
    watch w(10, 2);
    errno = ERANGE;
    trace_line_write(pieces, std::size(pieces));
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(writes.written, line);
    ASSERT_GE(writes.calls.size(), 4U);
    EXPECT_EQ(writes.calls[0], line); // refused whole twice, then taken 10 bytes at a time
    EXPECT_EQ(writes.calls[2], line);
    EXPECT_EQ(writes.calls[3], line.substr(10));
}

// The rest of a line that a full non-blocking pipe refused is written once
// the pipe takes it again, not dropped: a half line would leave its quote
// open for whatever follows. Descriptor 2 is a pipe that is read meanwhile.
TEST(TraceLine, ARefusedRestWaitsAndGoesOn)
{
    child_result child = run_in_child([] {
        watch w(10, 0, 0, 3);
        errno = ERANGE;
        trace_line_write(pieces, std::size(pieces));
        if (errno != ERANGE)
            return 2;
        return writes.written == line && writes.refusals == 0 ? 0 : 1;
    });
    EXPECT_TRUE(exited_with(child, 0));
}

TEST(TraceLine, AFailedWriteDropsTheLine)
{
    watch w(0, 0, EPIPE);
    errno = ERANGE;
    trace_line_write(pieces, std::size(pieces));
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(writes.calls, std::vector<std::string>{line});
    EXPECT_EQ(writes.written, "");
}

// Each kind of piece: fixed text as it is; a word bare when it is plain
// and quoted otherwise; a word the text puts in quotes, whose quoted form
// takes the quotes' place, never quotes within quotes.
TEST(TraceLine, EachKindOfPiece)
{
    struct row {
        trace_piece piece;
        std::string shown;
    };
    const row rows[] = {
        {{"a b 'c'", trace_text}, "a b 'c'"},
        {{"a/", trace_word}, "a/"},
        {{"/usr/local/bin/", trace_word}, "/usr/local/bin/"},
        {{"", trace_word}, "''"},
        {{"a b/", trace_word}, "'a b/'"},
        {{"it's", trace_word}, "'it'\\''s'"},
        {{"\x1b[2K", trace_word}, "''$'\\033''[2K'"},
        {{"libtarn_plugin.so", trace_quoted_word}, "'libtarn_plugin.so'"},
        {{"", trace_quoted_word}, "''"},
        {{"a b", trace_quoted_word}, "'a b'"},
        {{"it's", trace_quoted_word}, "'it'\\''s'"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.shown);
        const trace_piece line_pieces[] = {{"<", trace_text}, r.piece, {">", trace_text}};
        watch w;
        trace_line_write(line_pieces, std::size(line_pieces));
        EXPECT_EQ(writes.written, "<" + r.shown + ">\n");
    }
}

} // namespace
