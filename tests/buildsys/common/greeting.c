/* SPDX-License-Identifier: BSD-2-Clause */
#include "kdemo.h"

const char *kdemo_greeting(void)
{
    /* Bumps the shared counter defined beside kdemo_answer, which main prints. */
    ++kdemo_calls;
    return "hello from the archive";
}
