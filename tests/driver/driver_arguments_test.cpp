// SPDX-License-Identifier: BSD-2-Clause
// The argument vector after "-B" is taken: what the tool's vector is copied
// from ends where argc says, in a null pointer, as exec requires.
#include "driver/arguments.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

TEST(DriverArguments, TakingBOptionKeepsTheVectorNullTerminated)
{
    struct row {
        const char *how;
        strings words; // argv[0] included
        strings left;  // argv[0] included
        const char *dir;
    };
    const row rows[] = {
        {"directory in the next word", {"kesh-ar", "-B", "/p", "x.o"}, {"kesh-ar", "x.o"}, "/p/"},
        {"directory in the same word", {"kesh-ar", "-B/p", "x.o"}, {"kesh-ar", "x.o"}, "/p/"},
        {"option last but one", {"kesh-ar", "x.o", "-B", "/p"}, {"kesh-ar", "x.o"}, "/p/"},
        {"option alone", {"kesh-ar", "-B/p"}, {"kesh-ar"}, "/p/"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        std::vector<char *> argv;
        for (const std::string &word : r.words)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        // Past the terminator: a vector whose null did not move would show
        // a word here, or this, where the null must be.
        char poison[] = "past the end";
        argv.push_back(poison);
        int argc = static_cast<int>(r.words.size());
        driver_b_option option = driver_take_b_option(&argc, argv.data());
        ASSERT_FALSE(option.usage_error);
        ASSERT_NE(option.dir, nullptr);
        EXPECT_STREQ(option.dir, r.dir);
        // Every row's directory gets its '/' joined on: a copy the caller owns.
        free(const_cast<char *>(option.dir));
        ASSERT_EQ(argc, static_cast<int>(r.left.size()));
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[static_cast<size_t>(i)], r.left[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
    }
}

} // namespace
