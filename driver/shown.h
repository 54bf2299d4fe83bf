// SPDX-License-Identifier: BSD-2-Clause
// Outside text in the programs' own messages.
//
// The fixed messages ("Cannot find plugin", "Error running", "terminated
// with signal") name argv[0], a path or a file name, which may come from
// outside: a terminal must show their bytes, not act on them, and a plain
// name must read exactly as the message has always had it. Both functions
// follow support/shell_quote.h's rule for plain words:
//
// driver_shown() is for a bare %s: the text itself when it is a plain word,
// otherwise the text quoted for the shell ('my tool', 'a'$'\033''b').
// driver_shown_quoted() is for a name the message puts in quotes: its
// format has a bare %s where it had '%s', and this gives 'text' for a plain
// word and the quoted form alone otherwise, never quotes within quotes.
// "%s: Cannot open plugin %s: %s", with driver_shown_quoted() for the path,
// prints /usr/lib/x.so as '/usr/lib/x.so' and a name with a quote in it as
// the shell would read it back.
//
// Before they look at a byte from 0x80 up they take the character locale
// from the environment, once, so UTF-8 text is shown as text; they are
// called only on the way to a message. A copy made for a message is kept
// until the process ends, like the driver's other values; allocation
// failure ends the process (support/alloc.h).
#pragma once

const char *driver_shown(const char *text);
const char *driver_shown_quoted(const char *text);
