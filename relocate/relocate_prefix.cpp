// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/relocate.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// A file past 2 GiB or with a 64-bit inode number fails with EOVERFLOW where
// off_t is 32 bits: the top-level CMakeLists.txt defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets: build with _FILE_OFFSET_BITS=64");

// The three paths are compared and copied in place, component by component,
// rather than cut into separately allocated components: every program start
// runs this twice, and the result is the only allocation that it keeps.

namespace {

// A candidate buffer needing this many bytes or more comes from the heap;
// smaller ones, the usual case, live on the stack.
constexpr size_t stack_candidate_size = 4032;

bool is_executable_file(const char *candidate)
{
    struct stat st {};
    return access(candidate, X_OK) == 0 && stat(candidate, &st) == 0 && S_ISREG(st.st_mode);
}

// The first executable regular file named `name` along `path_value`, built in
// `buffer` (sized by the caller for the longest element + '/' + name + NUL);
// null when no element holds one.
const char *search_path(const char *name, size_t name_len, const char *path_value, size_t path_len,
                        char *buffer)
{
    const char *start = path_value;
    const char *last = path_value + path_len;
    for (;;) {
        const char *end = strchr(start, ':');
        if (end == nullptr)
            end = last;
        auto len = static_cast<size_t>(end - start);
        char *p = buffer;
        if (len == 0) {
            *p++ = '.';
            *p++ = '/';
        } else {
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the name's NUL ends it.
            memcpy(p, start, len);
            p += len;
            if (p[-1] != '/')
                *p++ = '/';
        }
        memcpy(p, name, name_len + 1);
        if (is_executable_file(buffer))
            return buffer;
        if (end == last)
            return nullptr;
        start = end + 1;
    }
}

// Where a component starting at `s` ends: past its text and the whole run of
// '/' that follows it.
const char *component_end(const char *s)
{
    while (*s != '\0' && *s != '/')
        ++s;
    while (*s == '/')
        ++s;
    return s;
}

// The length of all of `path` but its last component: a trailing run of '/'
// belongs to the last component, as does the text before it.
size_t directory_length(const char *path, size_t length)
{
    size_t end = length;
    while (end > 0 && path[end - 1] == '/')
        --end;
    while (end > 0 && path[end - 1] != '/')
        --end;
    return end;
}

// Component arrays count in int: a path with INT_MAX or more runs of '/'
// has no count and yields no relocation. Only a path longer than INT_MAX
// bytes can hold that many runs, so shorter ones skip the count.
bool countable(const char *path, size_t length)
{
    if (length <= static_cast<size_t>(INT_MAX))
        return true;
    size_t runs = 0;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/' && (p == path || p[-1] != '/'))
            ++runs;
    }
    return runs <= static_cast<size_t>(INT_MAX) - 1;
}

// Equal texts cut into equal components, so the program's directory is the
// bin prefix component by component exactly when the two strings are equal.
bool same_text(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The leading components shared by the bin prefix and the prefix.
struct common_part {
    size_t count;            // components shared
    size_t bin_rest;         // components of the bin prefix after them
    size_t bin_length;       // of the whole bin prefix
    const char *target_rest; // the prefix after them
};

// Equal bytes up to a place where a component ends in both strings make
// equal components.
common_part common_components(const char *bin_prefix, const char *prefix)
{
    size_t count = 0;
    size_t shared = 0; // bytes of the shared components
    size_t i = 0;
    while (bin_prefix[i] != '\0' && bin_prefix[i] == prefix[i]) {
        ++i;
        // A run of '/' that ends here in both closes a component of both.
        if (bin_prefix[i - 1] == '/' && bin_prefix[i] != '/' && prefix[i] != '/') {
            ++count;
            shared = i;
        }
    }
    // Both end here after the same text: their last components match too.
    if (bin_prefix[i] == '\0' && prefix[i] == '\0' && i > shared) {
        ++count;
        shared = i;
    }
    common_part common{count, 0, 0, prefix + shared};
    const char *rest = bin_prefix + shared;
    for (; *rest != '\0'; rest = component_end(rest))
        ++common.bin_rest;
    common.bin_length = static_cast<size_t>(rest - bin_prefix);
    return common;
}

// The result for a program whose path is `path`, or null when no relocation
// applies; allocates nothing but the result.
char *build_prefix(const char *path, const char *bin_prefix, const char *prefix)
{
    // Empty paths have no components.
    if (*path == '\0' || *bin_prefix == '\0' || *prefix == '\0')
        return nullptr;
    size_t path_length = strlen(path);
    common_part common = common_components(bin_prefix, prefix);
    size_t rest_length = strlen(common.target_rest);
    size_t prefix_length = static_cast<size_t>(common.target_rest - prefix) + rest_length;
    if (!countable(path, path_length) || !countable(bin_prefix, common.bin_length) ||
        !countable(prefix, prefix_length))
        return nullptr;
    size_t dir_length = directory_length(path, path_length);
    if (dir_length == common.bin_length && same_text(path, bin_prefix, dir_length))
        return nullptr;
    if (common.count == 0)
        return nullptr;

    size_t len = dir_length + 3 * common.bin_rest + rest_length;
    auto *result = static_cast<char *>(malloc(len + 1));
    if (result == nullptr)
        return nullptr;
    char *out = result;
    memcpy(out, path, dir_length);
    out += dir_length;
    for (size_t i = 0; i < common.bin_rest; ++i) {
        memcpy(out, "../", 3);
        out += 3;
    }
    memcpy(out, common.target_rest, rest_length + 1);
    return result;
}

// Whether symbolic links in the program's path are resolved.
enum class link_rule { kept, resolved };
// What a bare name stands for when PATH does not give it.
enum class bare_name_otherwise { used_as_given, no_path };

struct lookup_rules {
    link_rule links;
    bare_name_otherwise otherwise;
};

// Where a lookup builds its answer: the candidate buffer, on the stack or, when
// too large, from the heap, and the resolved path. The answer points into it,
// so it lives as long as the answer is read.
struct lookup_space {
    char stack_buffer[stack_candidate_size];
    char *heap_buffer = nullptr;
    char resolved[PATH_MAX];
    lookup_space() = default;
    lookup_space(const lookup_space &) = delete;
    lookup_space &operator=(const lookup_space &) = delete;
    ~lookup_space() { free(heap_buffer); }
};

struct program_location {
    bool ok;            // false only when the heap candidate buffer could not be had
    const char *path;   // into the lookup's space, or `program` itself; or null
    bool found_on_path; // the PATH walk gave it
};

// The file relocation starts from: `program`, or for a bare name the first
// executable regular file of that name along PATH, or else the bare name as
// given (with `bare_name_otherwise::no_path`, a null path: the name is then
// neither resolved nor looked at). Links are resolved when the rules ask and
// realpath can; otherwise the path is taken as found.
program_location locate_program(const char *program, lookup_rules rules, lookup_space *space)
{
    const char *found = program;
    bool on_path = false;
    const char *path_value = strchr(program, '/') == nullptr ? getenv("PATH") : nullptr;
    if (path_value != nullptr) {
        size_t name_len = strlen(program);
        size_t path_len = strlen(path_value);
        size_t size = name_len + (path_len != 0 ? path_len + 1 : 2) + 1;
        char *buffer = space->stack_buffer;
        if (size >= stack_candidate_size) {
            space->heap_buffer = static_cast<char *>(malloc(size));
            if (space->heap_buffer == nullptr)
                return {false, nullptr, false};
            buffer = space->heap_buffer;
        }
        const char *hit = search_path(program, name_len, path_value, path_len, buffer);
        if (hit != nullptr) {
            found = hit;
            on_path = true;
        }
    }
    if (rules.otherwise == bare_name_otherwise::no_path && !on_path)
        return {true, nullptr, false};
    // As path_canonical, without its copy: the resolved path when realpath
    // can give one, else the path as found.
    if (rules.links == link_rule::resolved && realpath(found, space->resolved) != nullptr)
        found = space->resolved;
    return {true, found, on_path};
}

// Locates `program` as locate_program() does and returns use(location), the
// lookup's space released afterwards; null when the lookup cannot allocate.
template <typename Use>
char *with_program_path(const char *program, lookup_rules rules, Use use)
{
    lookup_space space;
    program_location location = locate_program(program, rules, &space);
    return location.ok ? use(location) : nullptr;
}

char *copy_of(const char *path)
{
    size_t size = strlen(path) + 1;
    auto *copy = static_cast<char *>(malloc(size));
    if (copy != nullptr)
        memcpy(copy, path, size);
    return copy;
}

} // namespace

char *relocate_prefix_common(const char *program, const char *bin_prefix, const char *prefix,
                             bool resolve_links)
{
    if (program == nullptr || bin_prefix == nullptr || prefix == nullptr)
        return nullptr;
    const lookup_rules rules{resolve_links ? link_rule::resolved : link_rule::kept,
                             bare_name_otherwise::used_as_given};
    return with_program_path(program, rules,
                             [bin_prefix, prefix](const program_location &location) {
                                 return build_prefix(location.path, bin_prefix, prefix);
                             });
}

char *relocate_prefix(const char *program, const char *bin_prefix, const char *prefix)
{
    return relocate_prefix_common(program, bin_prefix, prefix, true);
}

char *relocate_prefix_unresolved(const char *program, const char *bin_prefix, const char *prefix)
{
    return relocate_prefix_common(program, bin_prefix, prefix, false);
}

char *relocate_program_path(const char *program, bool *found_on_path)
{
    if (found_on_path != nullptr)
        *found_on_path = false;
    if (program == nullptr)
        return nullptr;
    return with_program_path(program, {link_rule::resolved, bare_name_otherwise::used_as_given},
                             [found_on_path](const program_location &location) {
                                 char *copy = copy_of(location.path);
                                 if (copy != nullptr && found_on_path != nullptr)
                                     *found_on_path = location.found_on_path;
                                 return copy;
                             });
}

char *relocate_program_on_path(const char *program)
{
    if (program == nullptr || strchr(program, '/') != nullptr)
        return nullptr;
    return with_program_path(program, {link_rule::resolved, bare_name_otherwise::no_path},
                             [](const program_location &location) {
                                 return location.path != nullptr ? copy_of(location.path) : nullptr;
                             });
}
