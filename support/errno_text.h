// SPDX-License-Identifier: BSD-2-Clause
// Text for any errno value; never fails and never allocates.
//
// Returns the platform's strerror() text, or, when the platform has none,
// "undocumented error #<value>" in a static buffer that the next such call
// overwrites. Safe to call in a vfork child: it touches no heap and no lock
// beyond what strerror() itself takes.
#pragma once

const char *errno_text(int errnum);
