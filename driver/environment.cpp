// SPDX-License-Identifier: BSD-2-Clause
#include "driver/environment.h"

#include <cstddef>

extern char **environ; // NOLINT(readability-redundant-declaration)

namespace {

// The value in `entry` when it starts with `name`, "=" included; else null.
template <size_t N>
const char *value_of(const char *entry, const char (&name)[N])
{
    for (size_t i = 0; i + 1 < N; ++i) {
        if (entry[i] != name[i])
            return nullptr;
    }
    return entry + N - 1;
}

} // namespace

driver_environment driver_read_environment()
{
    driver_environment env{};
    const char *trace = nullptr;
    // The first byte sorts out nearly every entry; the first match of a name
    // wins, as with getenv().
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char *text = *entry;
        if (text[0] == 'P') {
            if (env.path == nullptr)
                env.path = value_of(text, "PATH=");
        } else if (text[0] == 'K') {
            if (env.exec_prefix == nullptr)
                env.exec_prefix = value_of(text, "KESH_EXEC_PREFIX=");
            if (trace == nullptr)
                trace = value_of(text, "KESH_TRACE=");
        }
    }
    env.trace = trace != nullptr && trace[0] != '\0' && !(trace[0] == '0' && trace[1] == '\0');
    return env;
}
