// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/temp_tree.h"
#include "search/local_list.h"
#include "search/search_list.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Prefixes = std::vector<std::string>;

// One table row: the colon-separated string given to search_list_add_string and the prefixes, in
// order, that the list must then hold.
struct AddStringCase {
    const char *elements;
    Prefixes prefixes;
};

// Names the case in test output, escaping odd bytes.
void PrintTo(const AddStringCase &c, std::ostream *os)
{
    *os << testing::PrintToString(std::string(c.elements));
}

class AddString : public testing::TestWithParam<AddStringCase> {};

// An element gains a '/' only when it does not already end in one, and an empty element becomes
// "./". For example, "a::b" yields a/, ./, b/, while "//x//" is kept as written.
TEST_P(AddString, CutsAtEveryColonAndEndsEachPrefixInSlash)
{
    // LocalList frees every entry when the test ends, so each case starts from an empty list.
    LocalList l;
    search_list_add_string(GetParam().elements, &l.list);
    EXPECT_EQ(l.prefixes(), GetParam().prefixes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddString,
    testing::Values(AddStringCase{"/usr/bin:/bin/", {"/usr/bin/", "/bin/"}},
                    AddStringCase{"", {"./"}}, AddStringCase{":a", {"./", "a/"}},
                    AddStringCase{"a:", {"a/", "./"}}, AddStringCase{"a::b", {"a/", "./", "b/"}},
                    AddStringCase{"a", {"a/"}}, AddStringCase{"/", {"/"}},
                    AddStringCase{":", {"./", "./"}}, AddStringCase{"//x//", {"//x//"}},
                    AddStringCase{"\x01\xff:\t", {"\x01\xff/", "\t/"}}));

TEST(SearchListFill, AppendPrependAndAddStringKeepTheirPlaces)
{
    LocalList l;
    search_list_append(&l.list, "b/");
    search_list_prepend(&l.list, "a/");
    search_list_add_string("c:d", &l.list);
    search_list_append(&l.list, "");
    search_list_prepend(&l.list, "first");
    // Append and prepend store the prefix exactly as given, with no slash added, which is why
    // "first" and "" appear bare. The fill "c:d" lands after "b/", the tail at that moment.
    EXPECT_EQ(l.prefixes(), (Prefixes{"first", "a/", "b/", "c/", "d/", ""}));
}

// A fill starts after the last entry, wherever that is, and the next
// insertion of any kind starts after the last element filled.
TEST(SearchListFill, FillingContinuesFromTheListsRealEnd)
{
    // Each case builds the list in three stages: appends, then up to two fills, then an optional
    // final append.
    struct Case {
        const char *what;
        Prefixes before;      // appended one by one
        const char *fills[2]; // added in turn; null: none
        const char *after;    // appended last; null: none
        Prefixes prefixes;
    };
    const Case cases[] = {
        {"empty list", {}, {"a:b", nullptr}, nullptr, {"a/", "b/"}},
        {"one entry", {"x/"}, {"a:b", nullptr}, nullptr, {"x/", "a/", "b/"}},
        {"two fills", {"x/"}, {"a:b", "c"}, nullptr, {"x/", "a/", "b/", "c/"}},
        {"fill then append", {}, {"a:b", nullptr}, "z/", {"a/", "b/", "z/"}},
        {"fills around an append",
         {"x/", "y/"},
         {":", "c:d"},
         nullptr,
         {"x/", "y/", "./", "./", "c/", "d/"}},
    };
    for (const Case &c : cases) {
        LocalList l;
        for (const std::string &prefix : c.before)
            search_list_append(&l.list, prefix.c_str());
        // A second fill must continue after the last element of the first fill, not after the
        // entry that was the tail before either fill.
        for (const char *fill : c.fills) {
            if (fill != nullptr)
                search_list_add_string(fill, &l.list);
        }
        if (c.after != nullptr)
            search_list_append(&l.list, c.after);
        EXPECT_EQ(l.prefixes(), c.prefixes) << c.what;
    }
}

TEST(SearchListFill, MaxLenIsTheLongestPrefixEverInserted)
{
    LocalList l;
    EXPECT_EQ(l.list.max_len, 0);
    search_list_add_string(":/usr/local/bin", &l.list);
    // The length counts the added slash: "/usr/local/bin" becomes "/usr/local/bin/", which is 15
    // bytes. The "./" from the leading empty element is shorter.
    EXPECT_EQ(l.list.max_len, 15);
    search_list_prepend(&l.list, "/bin/");
    search_list_append(&l.list, "");
    // Shorter prefixes, including the empty one, leave max_len unchanged.
    EXPECT_EQ(l.list.max_len, 15);
    search_list_prepend(&l.list, std::string(5000, 'x').c_str());
    EXPECT_EQ(l.list.max_len, 5000);
}

TEST(SearchListFill, AddEnvTakesTheVariableOnlyWhenSet)
{
    struct Case {
        std::optional<std::string> value;
        Prefixes prefixes;
    };
    // An unset variable adds nothing, while a set but empty one adds "./", as
    // search_list_add_string("") does.
    for (const Case &c : {Case{std::nullopt, {}}, Case{"", {"./"}}, Case{"/x:y/", {"/x/", "y/"}}}) {
        EnvGuard env("KESH_SEARCH_TEST_VAR", c.value);
        LocalList l;
        search_list_add_env("KESH_SEARCH_TEST_VAR", &l.list);
        EXPECT_EQ(l.prefixes(), c.prefixes);
    }
}

TEST(SearchListFill, ThousandsOfElementsKeepTheirOrder)
{
    std::string elements;
    Prefixes expected;
    for (int i = 0; i < 4000; ++i) {
        if (i != 0)
            elements += ':';
        elements += std::to_string(i);
        expected.push_back(std::to_string(i) + "/");
    }
    LocalList l;
    search_list_add_string(elements.c_str(), &l.list);
    EXPECT_EQ(l.prefixes(), expected);
    // The longest element is "3999", which becomes the 5-byte prefix "3999/".
    EXPECT_EQ(l.list.max_len, 5);
}

// The string is quoted for the shell where the fixed text has '%s', and a
// prefix where it is not a plain word: a plain string or prefix reads as it
// always did, and bytes a terminal would act on are shown escaped (the test
// runs in the C locale).
TEST(SearchListTrace, AddStringDescribesEachPrefixQuoted)
{
    struct Case {
        std::string elements;
        std::string trace;
    };
    const Case cases[] = {
        {"a::/b/", "Convert string 'a::/b/' into prefixes, separator = ':'\n"
                   "  - add prefix: a/\n"
                   "  - add prefix: ./\n"
                   "  - add prefix: /b/\n"},
        {"a b:", "Convert string 'a b:' into prefixes, separator = ':'\n"
                 "  - add prefix: 'a b/'\n"
                 "  - add prefix: ./\n"},
        {"/x\x1b]0;pwned\a:it's",
         "Convert string '/x'$'\\033'']0;pwned'$'\\a'':it'\\''s' into prefixes, separator = ':'\n"
         "  - add prefix: '/x'$'\\033'']0;pwned'$'\\a''/'\n"
         "  - add prefix: 'it'\\''s/'\n"},
        {"d\x1b[2K\r:caf\xc3\xa9",
         "Convert string 'd'$'\\033''[2K'$'\\r'':caf'$'\\303\\251' into prefixes, separator = ':'\n"
         "  - add prefix: 'd'$'\\033''[2K'$'\\r''/'\n"
         "  - add prefix: 'caf'$'\\303\\251''/'\n"},
    };
    for (const Case &c : cases) {
        LocalList l;
        // The guard is declared before the capture starts, so tracing stays on through the whole
        // call and is switched off again before the next case.
        TraceOn trace;
        testing::internal::CaptureStderr();
        search_list_add_string(c.elements.c_str(), &l.list);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace) << c.elements;
    }
}

TEST(SearchListTrace, OnlyBitZeroOfTheLowByteSwitchesTheTrace)
{
    struct Case {
        int flags;
        unsigned char stored;
        bool traced;
    };
    // Only the low byte is stored, and only its bit 0 enables tracing. For example, 0x103 stores 3
    // and traces, 0x100 stores 0 and is silent, and -1 stores 0xff and traces.
    for (const Case &c : {Case{0, 0, false}, Case{1, 1, true}, Case{2, 2, false},
                          Case{0x103, 3, true}, Case{0x100, 0, false}, Case{-1, 0xff, true}}) {
        search_set_trace(c.flags);
        // search_trace_flags is the value the library reads when it decides whether to write the
        // trace to stderr.
        EXPECT_EQ(search_trace_flags, c.stored) << c.flags;
        LocalList l;
        testing::internal::CaptureStderr();
        search_list_add_string("x", &l.list);
        EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), !c.traced) << c.flags;
    }
    // The trace switch is process-wide, and the last case leaves it on, so it is cleared here to
    // keep later tests silent.
    search_set_trace(0);
}

} // namespace
