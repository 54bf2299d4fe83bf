// SPDX-License-Identifier: BSD-2-Clause
// The message a vfork child writes itself when its start has no report pipe.
//
// pex_posix_child_message() writes, on `fd`,
//   <prog_name>: error trying to exec '<executable>': <step>: errno <errnum>
// and a newline, and returns false when any write failed (each piece is
// tried whatever became of the others). It runs in the vfork child, so it
// keeps that child's rules (spawn_child.h): it reads no locale, allocates
// nothing and calls only write. The line is built in a buffer on the stack
// and written when the buffer fills and at the end, so a usual message is
// one write.
//
// A name is shown as it stands only when it is a plain word: one or more of
// the bytes A-Z a-z 0-9 @ % + = : , . / _ -, which a shell reads back as
// that one word and a terminal shows as they are. Any other name is shown
// in the quoted form of GNU ls's shell-escape style, byte by byte as in the
// C locale: single quotes, '\'' for a quote, and between quoted runs $'...'
// with \a \b \t \n \v \f \r or three octal digits for each control byte,
// DEL and every byte from 0x80 up (a UTF-8 name too shows in octal). The
// quoted executable stands in place of the surrounding quotes, never inside
// them. bash reads either form back as the name's bytes.
#pragma once

bool pex_posix_child_message(int fd, const char *prog_name, const char *executable,
                             const char *step, int errnum);
