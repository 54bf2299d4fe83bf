// SPDX-License-Identifier: BSD-2-Clause
#include "driver/arguments.h"

#include "support/str_join.h"

#include <cstring>

driver_b_option driver_take_b_option(int *argc, char **argv)
{
    driver_b_option option{};
    int count = *argc;
    for (int i = 1; i < count; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] != 'B')
            continue;
        const char *dir;
        int removed;
        if (arg[2] != '\0') {
            dir = arg + 2;
            removed = 1;
        } else if (i + 1 < count) {
            dir = argv[i + 1];
            removed = 2;
        } else {
            option.usage_error = true;
            return option;
        }
        // Moves the later elements down over the option, terminating null included.
        memmove(&argv[i], &argv[i + removed],
                static_cast<size_t>(count - i - removed + 1) * sizeof *argv);
        *argc = count - removed;
        // "." and "" stay as given, so "-B." tries ".ar" and "-B ''" tries "ar".
        size_t len = strlen(dir);
        option.dir = len >= 2 && dir[len - 1] != '/' ? str_join(dir, "/", nullptr) : dir;
        return option;
    }
    return option;
}

const char *driver_rewrite_first_arg(int argc, char **argv)
{
    // ar reads "@file" as its arguments, keys included; "-@file" it refuses.
    if (argc < 2 || argv[1][0] == '-' || argv[1][0] == '@')
        return nullptr;
    char *word = str_join("-", argv[1], nullptr);
    argv[1] = word;
    return word;
}
