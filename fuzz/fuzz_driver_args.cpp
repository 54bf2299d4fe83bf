// SPDX-License-Identifier: BSD-2-Clause
// The programs' argument handling on arbitrary vectors, against a model kept
// apart from the code. The first byte chooses the personality (bit 0: kesh-ar,
// which rewrites its first argument; else kesh-nm or kesh-ranlib) and, for an
// empty vector, whether argv is a lone null or no array at all (bit 1). The
// rest is the vector: words each ended by a NUL, the bytes after the last NUL
// one more word; so no bytes at all is the empty vector (count 0) and one NUL
// a single empty word.
#include "driver/arguments.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A word of the model, with the place it held in the vector given.
struct word {
    size_t from;
    std::string text;
};

struct outcome {
    std::vector<word> words;
    bool usage_error = false;
    std::optional<std::string> dir;
    bool dir_slash_added = false;
    bool rewritten = false;
};

// What the programs must make of `given`: the first user word that begins
// with "-B" is the option, with its directory in the rest of the word, or in
// the next word when it is "-B" alone, and as the last word a usage error
// that leaves everything as it was; a directory of two or more characters
// not ending in '/' gets one. Then kesh-ar puts "-" in front of the first
// user word unless it begins with '-' or '@'.
outcome model(const std::vector<std::string> &given, bool kesh_ar)
{
    outcome out;
    for (size_t i = 0; i < given.size(); ++i)
        out.words.push_back({i, given[i]});

    for (size_t i = 1; i < out.words.size(); ++i) {
        const std::string &text = out.words[i].text;
        if (!text.starts_with("-B"))
            continue;
        if (text.size() > 2) {
            out.dir = text.substr(2);
            out.words.erase(out.words.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (i + 1 < out.words.size()) {
            out.dir = out.words[i + 1].text;
            out.words.erase(out.words.begin() + static_cast<std::ptrdiff_t>(i),
                            out.words.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else {
            out.usage_error = true;
            return out;
        }
        if (out.dir->size() >= 2 && out.dir->back() != '/') {
            *out.dir += '/';
            out.dir_slash_added = true;
        }
        break;
    }

    if (kesh_ar && out.words.size() >= 2) {
        std::string &first = out.words[1].text;
        if (!first.starts_with('-') && !first.starts_with('@')) {
            first = "-" + first;
            out.rewritten = true;
        }
    }
    return out;
}

// Whether p points into one of the given words' own bytes.
bool inside(const std::vector<std::string> &storage, const char *p)
{
    for (const std::string &s : storage) {
        if (p >= s.data() && p <= s.data() + s.size())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t flags = size > 0 ? data[0] : 0;
    const bool kesh_ar = (flags & 1) != 0;
    std::vector<std::string> given;
    if (size > 1) {
        std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
        size_t start = 0;
        for (size_t nul; (nul = rest.find('\0', start)) != std::string::npos; start = nul + 1)
            given.push_back(rest.substr(start, nul - start));
        if (start < rest.size())
            given.push_back(rest.substr(start));
    }

    // The words as the system hands them over: writable, each in its own
    // storage, in an array of exactly count + 1 pointers.
    std::vector<std::string> storage = given;
    const size_t count = storage.size();
    char **argv = nullptr;
    if (count > 0 || (flags & 2) == 0) {
        argv = new char *[count + 1];
        for (size_t i = 0; i < count; ++i)
            argv[i] = storage[i].data();
        argv[count] = nullptr;
    }
    std::vector<char *> original(count);
    for (size_t i = 0; i < count; ++i)
        original[i] = storage[i].data();

    outcome expected = model(given, kesh_ar);
    int argc = static_cast<int>(count);
    driver_b_option b = driver_take_b_option(&argc, argv);
    const char *rewritten = nullptr;
    if (!b.usage_error && kesh_ar)
        rewritten = driver_rewrite_first_arg(argc, argv);

    FUZZ_CHECK(b.usage_error == expected.usage_error);
    FUZZ_CHECK((b.dir != nullptr) == expected.dir.has_value());
    bool dir_made = false;
    if (b.dir != nullptr) {
        FUZZ_CHECK(*expected.dir == b.dir);
        // Taken as it stands from the vector unless its '/' was added.
        dir_made = !inside(storage, b.dir);
        FUZZ_CHECK(dir_made == expected.dir_slash_added);
    }
    FUZZ_CHECK(argc == static_cast<int>(expected.words.size()));
    FUZZ_CHECK((rewritten != nullptr) == expected.rewritten);
    if (argv != nullptr) {
        FUZZ_CHECK(argv[argc] == nullptr);
        for (size_t i = 0; i < expected.words.size(); ++i) {
            const word &w = expected.words[i];
            FUZZ_CHECK(w.text == argv[i]);
            // Edited in place: every word but the rewritten one is the very
            // element that stood in the vector given.
            if (i == 1 && rewritten != nullptr)
                FUZZ_CHECK(argv[i] == rewritten);
            else
                FUZZ_CHECK(argv[i] == original[w.from]);
        }
    }
    // The words themselves are never written.
    for (size_t i = 0; i < count; ++i)
        FUZZ_CHECK(storage[i] == given[i]);

    if (dir_made)
        free(const_cast<char *>(b.dir));
    free(const_cast<char *>(rewritten));
    delete[] argv;
    return 0;
}
