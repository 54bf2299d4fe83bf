// SPDX-License-Identifier: BSD-2-Clause
// errno_text: the platform's text when there is one, otherwise the formatted
// fallback. The platform is made to have no text by wrapping strerror at link
// time in this binary.
#include "support/errno_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

extern "C" {
char *__real_strerror(int errnum);
char *__wrap_strerror(int errnum);
}

namespace {

bool strerror_has_no_text = false;

// While alive, the platform knows no error at all.
struct strerror_outage {
    strerror_outage() { strerror_has_no_text = true; }
    ~strerror_outage() { strerror_has_no_text = false; }
    strerror_outage(const strerror_outage &) = delete;
    strerror_outage &operator=(const strerror_outage &) = delete;
};

} // namespace

char *__wrap_strerror(int errnum)
{
    return strerror_has_no_text ? nullptr : __real_strerror(errnum);
}

namespace {

TEST(ErrnoText, ReturnsThePlatformTextUnchanged)
{
    // Unknown and extreme values too: whatever the platform says is passed on.
    for (int value : {ENOENT, EACCES, 0, -1, INT_MIN, INT_MAX, 100000}) {
        const std::string platform = __real_strerror(value);
        EXPECT_EQ(errno_text(value), platform) << "value " << value;
    }
}

TEST(ErrnoText, FormatsValuesThePlatformHasNoTextFor)
{
    const struct {
        int value;
        const char *text;
    } cases[] = {
        {INT_MIN, "undocumented error #-2147483648"},
        {INT_MIN + 1, "undocumented error #-2147483647"},
        {-10, "undocumented error #-10"},
        {-1, "undocumented error #-1"},
        {0, "undocumented error #0"},
        {9, "undocumented error #9"},
        {10, "undocumented error #10"},
        {123456, "undocumented error #123456"},
        {INT_MAX, "undocumented error #2147483647"},
    };
    strerror_outage outage;
    for (const auto &c : cases)
        EXPECT_STREQ(errno_text(c.value), c.text) << "value " << c.value;
}

TEST(ErrnoText, NextFallbackOverwritesTheBuffer)
{
    strerror_outage outage;
    const char *first = errno_text(INT_MIN);
    const char *second = errno_text(7);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "undocumented error #7");
}

} // namespace
