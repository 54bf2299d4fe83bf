// SPDX-License-Identifier: BSD-2-Clause
#include "support/errno_text.h"

#include <cstring>

namespace {

constexpr char fallback_prefix[] = "undocumented error #";
// Prefix, a sign and ten digits of any int, and the terminator.
char fallback_text[sizeof fallback_prefix + 11];
static_assert(sizeof fallback_text >= 32);

} // namespace

const char *errno_text(int errnum)
{
    const char *text = strerror(errnum);
    if (text != nullptr)
        return text;

    // Formatted by hand: this may run in a vfork child, where stdio is off limits.
    char *out = fallback_text;
    for (const char *p = fallback_prefix; *p != '\0'; ++p)
        *out++ = *p;
    // Work in the negative range so that INT_MIN needs no special case.
    int value = errnum < 0 ? errnum : -errnum;
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' - value % 10);
        value /= 10;
    } while (value != 0);
    if (errnum < 0)
        *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    *out = '\0';
    return fallback_text;
}
