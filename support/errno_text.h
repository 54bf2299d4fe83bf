// SPDX-License-Identifier: BSD-2-Clause
// Text for any errno value; never fails and never allocates.
//
// Returns the platform's strerror() text, or, when the platform has none,
// "undocumented error #<value>" in a static buffer that the next such call
// overwrites. Not for a vfork child: strerror() may take the C library's
// locale locks or load a message catalogue, and a thread of the caller may
// hold those locks.
#pragma once

const char *errno_text(int errnum);
