// SPDX-License-Identifier: BSD-2-Clause
// Outside names in the programs' messages: a plain word as the message has
// always printed it, bare or in its quotes; any other quoted once, in place
// of the message's quotes where it has them.
#include "driver/shown.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

TEST(DriverShown, PlainWordsAsTheMessageHasThemOthersQuotedOnce)
{
    struct row {
        std::string text;
        std::string bare;   // for %s
        std::string quoted; // for a name the message puts in quotes
    };
    const row rows[] = {
        {"/usr/local/bin/kesh-nm", "/usr/local/bin/kesh-nm", "'/usr/local/bin/kesh-nm'"},
        {"libtarn_plugin.so", "libtarn_plugin.so", "'libtarn_plugin.so'"},
        {"", "''", "''"},
        {"/opt/my tools/kesh-nm", "'/opt/my tools/kesh-nm'", "'/opt/my tools/kesh-nm'"},
        {"it's", "'it'\\''s'", "'it'\\''s'"},
        {"/x/\x1b]0;t\a", "'/x/'$'\\033'']0;t'$'\\a'", "'/x/'$'\\033'']0;t'$'\\a'"},
        {"/x/~", "'/x/~'", "'/x/~'"},
    };
    // A program keeps each copy until it ends; here more are made than it
    // keeps, so the test frees them.
    auto take = [](const char *shown, const std::string &text) {
        std::string copy = shown;
        if (shown != text.c_str())
            free(const_cast<char *>(shown));
        return copy;
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.text));
        EXPECT_EQ(take(driver_shown(r.text.c_str()), r.text), r.bare);
        EXPECT_EQ(take(driver_shown_quoted(r.text.c_str()), r.text), r.quoted);
    }
    // A plain text is itself, not a copy.
    const char *plain = "/usr/bin/nm";
    EXPECT_EQ(driver_shown(plain), plain);
    (void)setlocale(LC_CTYPE, "C");
}

} // namespace
