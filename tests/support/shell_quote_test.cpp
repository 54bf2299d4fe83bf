// SPDX-License-Identifier: BSD-2-Clause
// shell_quote: what a terminal is shown for each kind of byte, in the C
// locale and in a UTF-8 one; the measure matches the writing; and any word
// reads back through bash as exactly its bytes.
#include "support/shell_quote.h"

#include "child_run.h"
#include "helpers/utf8_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// LC_CTYPE set to `name` for one scope, "C" again after it.
struct ctype_locale {
    explicit ctype_locale(const char *name) { EXPECT_NE(setlocale(LC_CTYPE, name), nullptr); }
    ~ctype_locale() { (void)setlocale(LC_CTYPE, "C"); }
    ctype_locale(const ctype_locale &) = delete;
    ctype_locale &operator=(const ctype_locale &) = delete;
};

std::string quoted(const std::string &word)
{
    size_t length = shell_quote(nullptr, word.c_str());
    std::string text(length, '\0');
    EXPECT_EQ(shell_quote(text.data(), word.c_str()), length);
    return text;
}

struct shown {
    const char *what;
    std::string word;
    std::string in_c;    // LC_CTYPE "C"
    std::string in_utf8; // a UTF-8 LC_CTYPE
};

const shown table[] = {
    {"empty", "", "''", "''"},
    {"plain", "/usr/bin/", "'/usr/bin/'", "'/usr/bin/'"},
    {"quote", "it's", "'it'\\''s'", "'it'\\''s'"},
    {"carriage return", "a\rb", "'a'$'\\r''b'", "'a'$'\\r''b'"},
    {"every letter escape", "\a\b\t\n\v\f\r", "''$'\\a\\b\\t\\n\\v\\f\\r'",
     "''$'\\a\\b\\t\\n\\v\\f\\r'"},
    {"other C0 and DEL", "\x01\x1f\x7f", "''$'\\001\\037\\177'", "''$'\\001\\037\\177'"},
    {"quote after an escape", "\x1b'", "''$'\\033'''\\'''", "''$'\\033'''\\'''"},
    {"terminal title", "/x\x1b]0;pwned\a", "'/x'$'\\033'']0;pwned'$'\\a'",
     "'/x'$'\\033'']0;pwned'$'\\a'"},
    {"line rewrite", "d\x1b[2K\r", "'d'$'\\033''[2K'$'\\r'", "'d'$'\\033''[2K'$'\\r'"},
    {"printable e acute", "caf\xc3\xa9", "'caf'$'\\303\\251'", "'caf\xc3\xa9'"},
    {"printable four bytes", "\xf0\x9f\x98\x80", "''$'\\360\\237\\230\\200'", "'\xf0\x9f\x98\x80'"},
    {"C1 control CSI", "lib\xc2\x9b.a", "'lib'$'\\302\\233''.a'", "'lib'$'\\302\\233''.a'"},
    {"C1 control NEL", "\xc2\x85", "''$'\\302\\205'", "''$'\\302\\205'"},
    {"lone 0x9b", "a\x9b", "'a'$'\\233'", "'a'$'\\233'"},
    {"invalid sequence", "\xc3\x28", "''$'\\303''('", "''$'\\303''('"},
    {"overlong slash", "\xc0\xaf", "''$'\\300\\257'", "''$'\\300\\257'"},
    {"cut short, then more", "\xe2\x82x", "''$'\\342\\202''x'", "''$'\\342\\202''x'"},
    {"cut short at the end", "ab\xe2\x82", "'ab'$'\\342\\202'", "'ab'$'\\342\\202'"},
    {"lone continuation at the end", "\xc3\xa9\xa9", "''$'\\303\\251\\251'", "'\xc3\xa9'$'\\251'"},
    {"0xff", "\xff\xfe", "''$'\\377\\376'", "''$'\\377\\376'"},
};

TEST(ShellQuote, EachKindOfByteInEachLocale)
{
    for (const shown &row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(quoted(row.word), row.in_c);
    }
    const std::string utf8 = utf8_locale();
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale;
    ctype_locale in_utf8(utf8.c_str());
    for (const shown &row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(quoted(row.word), row.in_utf8);
    }
}

// Words of random bytes, NUL aside: controls, bytes from 0x80 up, quotes
// and backslashes often, and now and then a whole UTF-8 character, C1
// controls among them.
strings random_words(unsigned seed, size_t count)
{
    std::mt19937 random(seed);
    const std::string specials = "'\\$\"` \a\b\t\n\v\f\r\x1b\x7f";
    const char *characters[] = {"\xc3\xa9",     "\xc2\x9b",         "\xc2\x85",
                                "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xae"};
    strings words;
    for (size_t i = 0; i < count; ++i) {
        std::string word;
        size_t length = random() % 24;
        for (size_t j = 0; j < length; ++j) {
            switch (random() % 5) {
            case 0:
                word += static_cast<char>(1 + random() % 255);
                break;
            case 1:
                word += static_cast<char>(0x80 + random() % 0x80);
                break;
            case 2:
                word += specials[random() % specials.size()];
                break;
            case 3:
                word += characters[random() % std::size(characters)];
                break;
            default:
                word += static_cast<char>(' ' + random() % 95);
                break;
            }
        }
        words.push_back(word);
    }
    return words;
}

TEST(ShellQuote, MeasuresExactlyWhatItWrites)
{
    strings words = random_words(7, 500);
    for (const shown &row : table)
        words.push_back(row.word);
    auto check = [&] {
        for (const std::string &word : words) {
            size_t length = shell_quote(nullptr, word.c_str());
            std::string buffer(length + 8, '#');
            EXPECT_EQ(shell_quote(buffer.data(), word.c_str()), length);
            EXPECT_EQ(buffer.substr(length), "########") << testing::PrintToString(word);
        }
    };
    check();
    if (const std::string utf8 = utf8_locale(); !utf8.empty()) {
        ctype_locale in_utf8(utf8.c_str());
        check();
    }
}

const char *find_bash()
{
    for (const char *path : {"/bin/bash", "/usr/bin/bash", "/usr/local/bin/bash"}) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return nullptr;
}

// bash, in the same locale, reads every quoted word back as the word.
TEST(ShellQuote, RandomWordsReadBackThroughBash)
{
    const char *bash = find_bash();
    if (bash == nullptr)
        GTEST_SKIP() << "bash is not installed";
    strings locales = {"C"};
    const std::string utf8 = utf8_locale();
    if (!utf8.empty())
        locales.push_back(utf8);
    unsigned seed = 1;
    for (const std::string &locale : locales) {
        SCOPED_TRACE("LC_ALL=" + locale);
        ctype_locale in_locale(locale.c_str());
        // In rounds: each script stays well below any limit on a file bash reads.
        for (int round = 0; round < 10; ++round) {
            strings words = random_words(seed++, 300);
            std::string script = "printf '%s\\0'";
            std::string expected;
            for (const std::string &word : words) {
                // Appended piece by piece: g++ 12 at -O3 misreads " " + word
                // as an overlapping copy (-Wrestrict).
                script += ' ';
                script += quoted(word);
                expected += word + '\0';
            }
            std::string env_locale = "LC_ALL=" + locale;
            child_result read_back = run_in_child([&] {
                char *const argv[] = {const_cast<char *>("bash"), const_cast<char *>("-c"),
                                      script.data(), nullptr};
                char *const envp[] = {env_locale.data(), nullptr};
                execve(bash, argv, envp);
                return 127;
            });
            ASSERT_TRUE(exited_with(read_back, 0)) << read_back.err;
            ASSERT_EQ(read_back.out, expected) << "seed " << seed - 1;
        }
    }
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale << ": the C locale only";
}

} // namespace
