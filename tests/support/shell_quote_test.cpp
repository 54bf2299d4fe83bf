// SPDX-License-Identifier: BSD-2-Clause
// shell_quote: what a terminal is shown for each kind of byte, in the C
// locale, in a UTF-8 one and in an 8-bit one; the measure matches the
// writing and the allocation; which words are plain; the table of
// characters escaped although iswprint() may call them printable; and any
// word, quoted or plain, reads back through bash as exactly its bytes.
#include "support/shell_quote.h"

#include "alloc_wrap.h"
#include "child_run.h"
#include "helpers/utf8_locale.h"
#include "scratch_dir.h"
#include "support/format_chars.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <langinfo.h>
#include <random>
#include <span>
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
    // The C1 range's ends, and the first printable character after it.
    {"first C1 control", "\xc2\x80", "''$'\\302\\200'", "''$'\\302\\200'"},
    {"last C1 control", "\xc2\x9f", "''$'\\302\\237'", "''$'\\302\\237'"},
    {"no-break space", "\xc2\xa0", "''$'\\302\\240'", "'\xc2\xa0'"},
    // Printable to iswprint(), yet each reorders or hides the text around it.
    {"right-to-left override", "/x/\xe2\x80\xaegpj.exe", "'/x/'$'\\342\\200\\256''gpj.exe'",
     "'/x/'$'\\342\\200\\256''gpj.exe'"},
    {"zero width space", "a\xe2\x80\x8b", "'a'$'\\342\\200\\213'", "'a'$'\\342\\200\\213'"},
    {"byte order mark", "\xef\xbb\xbf", "''$'\\357\\273\\277'", "''$'\\357\\273\\277'"},
    {"line separator", "\xe2\x80\xa8", "''$'\\342\\200\\250'", "''$'\\342\\200\\250'"},
    {"paragraph separator", "\xe2\x80\xa9", "''$'\\342\\200\\251'", "''$'\\342\\200\\251'"},
    {"tag letter A", "\xf3\xa0\x81\x81", "''$'\\363\\240\\201\\201'", "''$'\\363\\240\\201\\201'"},
    {"soft hyphen",
     "a\xc2\xad"
     "b",
     "'a'$'\\302\\255''b'", "'a'$'\\302\\255''b'"},
    // Combining marks stay: not category Cf, and text needs them.
    {"decomposed e acute", "cafe\xcc\x81", "'cafe'$'\\314\\201'", "'cafe\xcc\x81'"},
    {"variation selector 16", "\xe2\x9d\xa4\xef\xb8\x8f", "''$'\\342\\235\\244\\357\\270\\217'",
     "'\xe2\x9d\xa4\xef\xb8\x8f'"},
    {"combining grapheme joiner",
     "a\xcd\x8f"
     "b",
     "'a'$'\\315\\217''b'",
     "'a\xcd\x8f"
     "b'"},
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
    const char *characters[] = {
        "\xc3\xa9",     "\xc2\x9b",     "\xc2\x85",     "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "\xe2\x80\xae", "\xe2\x80\x8b", "\xef\xbb\xbf", "\xe2\x80\xa8", "\xf3\xa0\x81\x81",
        "\xc2\xa0",     "\xcc\x81",     "\xe3\x80\x80"};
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

// Allocated exactly: the quoted form and its NUL, in one request.
TEST(ShellQuote, AllocatesTheQuotedFormAndItsNul)
{
    auto check = [] {
        for (const shown &row : table) {
            SCOPED_TRACE(row.what);
            const std::string expected = quoted(row.word);
            alloc_watch_start();
            char *copy = shell_quote_alloc(row.word.c_str());
            const alloc_record seen = alloc_seen;
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy, expected);
            EXPECT_EQ(seen.requests, 1U);
            EXPECT_EQ(seen.last_size, expected.size() + 1);
            free(copy);
        }
    };
    check();
    if (const std::string utf8 = utf8_locale(); !utf8.empty()) {
        ctype_locale in_utf8(utf8.c_str());
        check();
    }
    alloc_watch_start();
    alloc_seen.fail_next = true;
    EXPECT_EQ(shell_quote_alloc("it's"), nullptr);
}

std::string utf8_of(char32_t code)
{
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xc0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xe0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        bytes += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        bytes += static_cast<char>(0xf0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        bytes += static_cast<char>(0x80 | (code & 0x3f));
    }
    return bytes;
}

bool in_table(std::span<const unicode_range> ranges, char32_t code)
{
    for (const unicode_range &range : ranges) {
        if (code >= range.first && code <= range.last)
            return true;
    }
    return false;
}

// The generated tables: ordered as the lookup needs, holding what a
// terminal would act on and not what text needs; and every character of
// the escaped table is escaped, whatever this C library's iswprint() says.
TEST(ShellQuote, FormatCharacterTableBesideIswprint)
{
    for (std::span<const unicode_range> ranges : {std::span<const unicode_range>(format_chars),
                                                  std::span<const unicode_range>(space_chars)}) {
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_LE(ranges[i].first, ranges[i].last) << i;
            if (i > 0) {
                EXPECT_LT(ranges[i - 1].last + 1, ranges[i].first) << i;
            }
        }
    }
    // Bidirectional controls, zero-width characters, U+180E, the
    // interlinear annotations, the tags, and the two separators.
    const unicode_range escaped[] = {
        {0x061C, 0x061C}, {0x200E, 0x200F},   {0x202A, 0x202E},   {0x2066, 0x2069},
        {0x200B, 0x200D}, {0x2060, 0x2064},   {0xFEFF, 0xFEFF},   {0x180E, 0x180E},
        {0xFFF9, 0xFFFB}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0x2028, 0x2029},
    };
    for (const unicode_range &range : escaped) {
        for (char32_t code = range.first; code <= range.last; ++code)
            EXPECT_TRUE(in_table(format_chars, code)) << std::hex << static_cast<unsigned>(code);
    }
    // Combining marks, the combining grapheme joiner, variation selectors.
    for (char32_t code : {0x0301U, 0x034FU, 0xFE00U, 0xFE0FU, 0xE0100U, 0x00A0U, 0x3000U})
        EXPECT_FALSE(in_table(format_chars, code)) << std::hex << static_cast<unsigned>(code);
    for (char32_t code : {0x0020U, 0x00A0U, 0x2007U, 0x202FU, 0x3000U})
        EXPECT_TRUE(in_table(space_chars, code)) << std::hex << static_cast<unsigned>(code);

    const std::string utf8 = utf8_locale();
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale;
    ctype_locale in_utf8(utf8.c_str());
    int printable = 0;
    for (const unicode_range &range : format_chars) {
        for (char32_t code = range.first; code <= range.last; ++code) {
            printable += iswprint(static_cast<wint_t>(code)) != 0 ? 1 : 0;
            EXPECT_FALSE(shell_quote_shows_as_is(utf8_of(code).c_str()))
                << std::hex << static_cast<unsigned>(code);
        }
    }
    RecordProperty("format_chars_iswprint_calls_printable", printable);
}

// Plain words stand bare; the others are quoted. In a UTF-8 locale, text
// that is shown as it is and holds no space is plain too.
TEST(ShellQuote, PlainWords)
{
    struct plain_row {
        std::string word;
        bool in_c;
        bool in_utf8;
    };
    std::vector<plain_row> rows = {
        {"a/", true, true},
        {"/usr/local/bin/", true, true},
        {"ABCXYZabcxyz0189@%+=:,./_-", true, true},
        {"-", true, true},
        {"", false, false},
        {"caf\xc3\xa9", false, true},
        {"cafe\xcc\x81", false, true},
        {"lib\xe2\x82\xac.a", false, true},
        {"a\xc2\xa0"
         "b",
         false, false},
        {"a\xe3\x80\x80"
         "b",
         false, false},
        {"/x/\xe2\x80\xaegpj.exe", false, false},
        {"lib\xc2\x9b.a", false, false},
        {"\xc3\x28", false, false},
    };
    // Every other printable ASCII byte, alone and inside a word.
    for (int c = 0x20; c < 0x7f; ++c) {
        if (isalnum(c) == 0 && strchr("@%+=:,./_-", c) == nullptr) {
            rows.push_back({std::string(1, static_cast<char>(c)), false, false});
            rows.push_back({"a" + std::string(1, static_cast<char>(c)) + "b", false, false});
        }
    }
    auto check = [&](bool utf8) {
        for (const plain_row &row : rows) {
            SCOPED_TRACE(testing::PrintToString(row.word));
            const bool plain = utf8 ? row.in_utf8 : row.in_c;
            EXPECT_EQ(shell_quote_is_plain(row.word.c_str()), plain);
            const std::string shown = plain ? row.word : quoted(row.word);
            size_t length = shell_quote_unless_plain(nullptr, row.word.c_str());
            std::string text(length + 8, '#');
            EXPECT_EQ(shell_quote_unless_plain(text.data(), row.word.c_str()), length);
            EXPECT_EQ(text, shown + "########");
        }
    };
    check(false);
    const std::string utf8 = utf8_locale();
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale;
    ctype_locale in_utf8(utf8.c_str());
    check(true);
}

// A word shown as a plain word or quoted reads back through bash, in the
// same locale, as exactly the word: a plain word stays one word bare.
TEST(ShellQuote, PlainOrQuotedReadsBackThroughBash)
{
    const char *bash = find_bash();
    if (bash == nullptr)
        GTEST_SKIP() << "bash is not installed";
    strings locales = {"C"};
    const std::string utf8 = utf8_locale();
    if (!utf8.empty())
        locales.push_back(utf8);
    strings words = random_words(99, 300);
    for (const shown &row : table)
        words.push_back(row.word);
    for (const char *word : {"a/", "-", "--plugin", "@x", "%1", "+", "=", "a=b", ":", ",", ".",
                             "..", "_", "caf\xc3\xa9", "cafe\xcc\x81", "x\xe2\x82\xac"})
        words.emplace_back(word);
    for (const std::string &locale : locales) {
        SCOPED_TRACE("LC_ALL=" + locale);
        ctype_locale in_locale(locale.c_str());
        std::string script = "printf '%s\\0'";
        std::string expected;
        size_t bare = 0;
        for (const std::string &word : words) {
            size_t length = shell_quote_unless_plain(nullptr, word.c_str());
            std::string text(length, '\0');
            shell_quote_unless_plain(text.data(), word.c_str());
            bare += text == word ? 1 : 0;
            script += ' ';
            script += text;
            expected += word + '\0';
        }
        EXPECT_GE(bare, 13U);
        std::string env_locale = "LC_ALL=" + locale;
        child_result read_back = run_in_child([&] {
            char *const argv[] = {const_cast<char *>("bash"), const_cast<char *>("-c"),
                                  script.data(), nullptr};
            char *const envp[] = {env_locale.data(), nullptr};
            execve(bash, argv, envp);
            return 127;
        });
        ASSERT_TRUE(exited_with(read_back, 0)) << read_back.err;
        EXPECT_EQ(read_back.out, expected);
    }
    if (utf8.empty())
        GTEST_SKIP() << no_utf8_locale << ": the C locale only";
}

// Runs `argv` with its output discarded; whether it exited 0.
bool ran(std::vector<std::string> argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> args;
        for (std::string &arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// In a locale of one byte per character (ISO-8859-1 here), 0xe9 is a
// printable letter to the C library, yet only UTF-8 text is shown as it is:
// a terminal set up otherwise may take such a byte for a control. Which
// kind a locale is comes from its codeset, not from whether setlocale()
// took its name (musl takes any name, and is UTF-8 whatever it is called).
TEST(ShellQuote, EightBitLocaleEscapesEveryHighByte)
{
    scratch_dir scratch;
    const char *names[] = {"en_US.ISO-8859-1", "en_US.ISO8859-1", "en_US.iso88591"};
    auto eight_bit = [](const char *name) {
        if (setlocale(LC_CTYPE, name) == nullptr)
            return false;
        mbstate_t state{};
        wchar_t wide = 0;
        const bool latin1 = strcmp(nl_langinfo(CODESET), "UTF-8") != 0 &&
                            mbrtowc(&wide, "\xe9", 1, &state) == 1 &&
                            iswprint(static_cast<wint_t>(wide)) != 0;
        (void)setlocale(LC_CTYPE, "C");
        return latin1;
    };
    std::string found;
    for (const char *name : names) {
        if (eight_bit(name)) {
            found = name;
            break;
        }
    }
    std::string locpath;
    if (found.empty()) {
        // localedef exits 1 for mere warnings about the sources; what
        // counts is whether it wrote the character classes.
        const std::string made = scratch.path() + "/en_US.ISO-8859-1";
        (void)ran({"localedef", "-i", "en_US", "-f", "ISO-8859-1", made});
        if (access((made + "/LC_CTYPE").c_str(), F_OK) == 0) {
            locpath = scratch.path();
            found = "en_US.ISO-8859-1";
        }
    }
    if (found.empty())
        GTEST_SKIP() << "no ISO-8859-1 locale here, and localedef could not make one";
    // In a child: LOCPATH is read by setlocale() and must not outlive the test.
    child_result child = run_in_child([&] {
        if (!locpath.empty())
            setenv("LOCPATH", locpath.c_str(), 1);
        if (!eight_bit(found.c_str()))
            return 3;
        (void)setlocale(LC_CTYPE, found.c_str());
        const std::string word = "caf\xe9 \xa0\xff";
        std::string out = quoted(word) + "\n";
        out += shell_quote_is_plain("caf\xe9") ? "plain\n" : "quoted\n";
        (void)!write(1, out.data(), out.size());
        return 0;
    });
    // A locale made by the host's localedef may not load in an emulated
    // C library of another word size.
    if (exited_with(child, 3))
        GTEST_SKIP() << "the locale localedef made does not load here";
    ASSERT_TRUE(exited_with(child, 0)) << child.err;
    EXPECT_EQ(child.out, "'caf'$'\\351'' '$'\\240\\377'\nquoted\n");
}

} // namespace
