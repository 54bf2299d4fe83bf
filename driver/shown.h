// SPDX-License-Identifier: BSD-2-Clause
// Outside text in the programs' own messages.
//
// The fixed messages ("Cannot find plugin", "Error running",
// "terminated with signal") name argv[0] or the tool's path, which come from
// outside: a terminal must show their bytes, not act on them. driver_shown()
// gives the text itself when a terminal can show every byte of it as it
// stands, so an ordinary name prints exactly as before, and otherwise the
// text quoted for the shell as the trace quotes its words
// (support/shell_quote.h). Before it looks at a byte from 0x80 up it takes
// the character locale from the environment, once, so UTF-8 text is shown as
// text; it is called only on the way to a message. A quoted copy is
// allocated and kept until the process ends, like the driver's other
// values; allocation failure ends the process (support/alloc.h).
#pragma once

const char *driver_shown(const char *text);
