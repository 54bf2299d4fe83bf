/* SPDX-License-Identifier: BSD-2-Clause */
#include "kdemo.h"

int kdemo_calls = 0;

int kdemo_answer(void)
{
    /* Counted so main can report how many library functions ran. */
    ++kdemo_calls;
    return 6 * 7;
}
