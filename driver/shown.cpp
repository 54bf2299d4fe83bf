// SPDX-License-Identifier: BSD-2-Clause
#include "driver/shown.h"

#include "support/alloc.h"
#include "support/shell_quote.h"

#include <clocale>

namespace {

// A run shows a name or two at most; each copy stays reachable from here
// until the process ends, as the driver's other values do, so that a leak
// checker finds nothing lost. Never read: volatile keeps the stores.
constexpr int kept_max = 4;
const char *volatile kept[kept_max];
int kept_count = 0;

bool has_high_byte(const char *text)
{
    for (const char *c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) >= 0x80)
            return true;
    }
    return false;
}

} // namespace

const char *driver_shown(const char *text)
{
    // Whether bytes from 0x80 up are text depends on the locale, which an
    // untraced run has not taken; plain ASCII does not, and costs nothing.
    if (has_high_byte(text))
        (void)setlocale(LC_CTYPE, "");
    if (shell_quote_shows_as_is(text))
        return text;
    char *quoted = shell_quote_alloc(text);
    if (quoted == nullptr)
        alloc_failed(shell_quote(nullptr, text) + 1);
    if (kept_count < kept_max)
        kept[kept_count++] = quoted;
    return quoted;
}
