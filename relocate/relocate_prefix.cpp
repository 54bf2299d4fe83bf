#include "relocate/relocate.h"

#include "relocate/path_components.h"
#include "relocate/path_name.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
const char *search_path(const char *name, size_t name_len, const char *path_value, char *buffer)
{
    const char *start = path_value;
    for (;;) {
        const char *end = strchr(start, ':');
        size_t len = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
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
        if (end == nullptr)
            return nullptr;
        start = end + 1;
    }
}

// The program's own path, as a new string: canonical when `resolve_links`.
// A name without '/' is looked up on PATH; not finding it there is not an
// error, the bare name is used. Null only when memory runs out.
char *program_path_copy(const char *name, bool resolve_links)
{
    const char *found = name;
    const char *path_value = path_basename(name) == name ? getenv("PATH") : nullptr;

    char stack_buffer[stack_candidate_size];
    char *heap_buffer = nullptr;
    if (path_value != nullptr) {
        size_t name_len = strlen(name);
        size_t path_len = strlen(path_value);
        size_t size = name_len + (path_len != 0 ? path_len + 1 : 2) + 1;
        char *buffer = stack_buffer;
        if (size >= stack_candidate_size) {
            heap_buffer = static_cast<char *>(malloc(size));
            if (heap_buffer == nullptr)
                return nullptr;
            buffer = heap_buffer;
        }
        const char *hit = search_path(name, name_len, path_value, buffer);
        if (hit != nullptr)
            found = hit;
    }

    char *copy = resolve_links ? path_canonical(found) : strdup(found);
    free(heap_buffer);
    return copy;
}

size_t components_length(char *const *components, int from, int to)
{
    size_t total = 0;
    for (int i = from; i < to; ++i)
        total += strlen(components[i]);
    return total;
}

bool same_directory(char *const *dir, int d, char *const *bin, int b)
{
    if (d != b)
        return false;
    for (int i = 0; i < d; ++i) {
        if (strcmp(dir[i], bin[i]) != 0)
            return false;
    }
    return true;
}

int common_length(char *const *a, int na, char *const *b, int nb)
{
    int limit = na < nb ? na : nb;
    int c = 0;
    while (c < limit && strcmp(a[c], b[c]) == 0)
        ++c;
    return c;
}

char *append_components(char *out, char *const *components, int from, int to)
{
    for (int i = from; i < to; ++i) {
        size_t len = strlen(components[i]);
        memcpy(out, components[i], len);
        out += len;
    }
    return out;
}

// The result from the three component arrays, or null when no relocation
// applies; allocates nothing but the result.
char *build_prefix(char *const *prog, int p, char *const *bin, int b, char *const *target, int t)
{
    int d = p - 1;
    if (same_directory(prog, d, bin, b))
        return nullptr;
    int c = common_length(bin, b, target, t);
    if (c == 0)
        return nullptr;

    int ups = b - c;
    size_t len = components_length(prog, 0, d) + 3 * static_cast<size_t>(ups) +
                 components_length(target, c, t);
    auto *result = static_cast<char *>(malloc(len + 1));
    if (result == nullptr)
        return nullptr;
    char *out = append_components(result, prog, 0, d);
    for (int i = 0; i < ups; ++i) {
        memcpy(out, "../", 3);
        out += 3;
    }
    out = append_components(out, target, c, t);
    *out = '\0';
    return result;
}

} // namespace

char *relocate_prefix_common(const char *program, const char *bin_prefix, const char *prefix,
                             bool resolve_links)
{
    if (program == nullptr || bin_prefix == nullptr || prefix == nullptr)
        return nullptr;

    char *path = program_path_copy(program, resolve_links);
    if (path == nullptr)
        return nullptr;
    int p = 0;
    char **prog = split_path_components(path, &p);
    free(path);
    if (prog == nullptr)
        return nullptr;

    int b = 0;
    char **bin = split_path_components(bin_prefix, &b);
    int t = 0;
    char **target = bin != nullptr ? split_path_components(prefix, &t) : nullptr;

    char *result = target != nullptr ? build_prefix(prog, p, bin, b, target, t) : nullptr;
    path_components_free(prog);
    path_components_free(bin);
    path_components_free(target);
    return result;
}

char *relocate_prefix(const char *program, const char *bin_prefix, const char *prefix)
{
    return relocate_prefix_common(program, bin_prefix, prefix, true);
}

char *relocate_prefix_unresolved(const char *program, const char *bin_prefix, const char *prefix)
{
    return relocate_prefix_common(program, bin_prefix, prefix, false);
}
