// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/path_components.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Counts maximal runs of '/': "a//b/" holds two runs and splits into two components, "a//" and
// "b/".
size_t count_slash_runs(const char *path)
{
    size_t runs = 0;
    for (const char *p = path; *p != '\0'; ++p) {
        // The p == path test keeps the lookback from reading before the string.
        if (*p == '/' && (p == path || p[-1] != '/'))
            ++runs;
    }
    return runs;
}

char *copy_text(const char *start, size_t len)
{
    auto *text = static_cast<char *>(malloc(len + 1));
    if (text != nullptr) {
        memcpy(text, start, len);
        text[len] = '\0';
    }
    return text;
}

} // namespace

char **split_path_components(const char *path, int *count)
{
    if (*path == '\0')
        return nullptr;

    // One component per run of '/', one trailing component, the null end.
    size_t runs = count_slash_runs(path);
    // The split makes at most runs + 1 components, and that count must fit the int returned
    // through `count`.
    if (runs > static_cast<size_t>(INT_MAX) - 1) {
        errno = EOVERFLOW;
        return nullptr;
    }
    auto **components = static_cast<char **>(malloc((runs + 2) * sizeof(char *)));
    if (components == nullptr)
        return nullptr;

    size_t n = 0;
    const char *start = path;
    while (*start != '\0') {
        // The component takes the text up to the next '/', then the whole run of '/' after it.
        // "/usr//bin" splits into "/", "usr//" and "bin".
        const char *end = start + strcspn(start, "/");
        end += strspn(end, "/");
        char *component = copy_text(start, static_cast<size_t>(end - start));
        if (component == nullptr) {
            // Ending the array at the current slot lets path_components_free release exactly the
            // components copied so far.
            components[n] = nullptr;
            path_components_free(components);
            return nullptr;
        }
        components[n++] = component;
        start = end;
    }
    components[n] = nullptr;
    *count = static_cast<int>(n);
    return components;
}

void path_components_free(char **components)
{
    // A null array is accepted and ignored.
    if (components == nullptr)
        return;
    for (char **c = components; *c != nullptr; ++c)
        free(*c);
    free(components);
}
