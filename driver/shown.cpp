// SPDX-License-Identifier: BSD-2-Clause
#include "driver/shown.h"

#include "support/alloc.h"
#include "support/shell_quote.h"

#include <clocale>

namespace {

// A run shows a name or two at most. Each copy made for a message is kept
// here until the process ends, as the driver's other values are, so that a
// leak checker finds nothing lost. Nothing reads the list: [[gnu::used]]
// keeps the compiler from dropping it and the stores to it.
constexpr int kept_max = 4;
[[gnu::used]] const char *kept[kept_max];
int kept_count = 0;

bool has_high_byte(const char *text)
{
    for (const char *c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) >= 0x80)
            return true;
    }
    return false;
}

// Whether bytes from 0x80 up are text depends on the locale, which an
// untraced run has not taken; plain ASCII does not, and costs nothing.
void take_locale_for(const char *text)
{
    if (has_high_byte(text))
        (void)setlocale(LC_CTYPE, "");
}

const char *quoted_copy(const char *text)
{
    char *quoted = shell_quote_alloc(text);
    if (quoted == nullptr)
        alloc_failed(shell_quote(nullptr, text) + 1);
    if (kept_count < kept_max)
        kept[kept_count++] = quoted;
    return quoted;
}

} // namespace

const char *driver_shown(const char *text)
{
    take_locale_for(text);
    return shell_quote_is_plain(text) ? text : quoted_copy(text);
}

const char *driver_shown_quoted(const char *text)
{
    take_locale_for(text);
    return quoted_copy(text);
}
