// SPDX-License-Identifier: BSD-2-Clause
#include "support/exit_hook.h"

#include <cstdlib>

// Keeps one hook pointer, null by default, which exit_with_hook calls before exit.
void (*exit_cleanup_hook)(void) = nullptr;

void exit_with_hook(int status)
{
    if (exit_cleanup_hook != nullptr)
        exit_cleanup_hook();
    exit(status);
}
