/* SPDX-License-Identifier: BSD-2-Clause */
#include "kdemo.h"

#include <stdio.h>

int main(void)
{
    /* Both calls finish before printf reads kdemo_calls, so the output shows 2 calls. */
    const char *greeting = kdemo_greeting();
    int answer = kdemo_answer();
    printf("%s: %d (%d calls)\n", greeting, answer, kdemo_calls);
    return 0;
}
