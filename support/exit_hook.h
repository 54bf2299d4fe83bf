// SPDX-License-Identifier: BSD-2-Clause
// Process exit with an optional clean-up hook.
//
// exit_with_hook() runs exit_cleanup_hook (when set) once, then calls exit(),
// so standard streams are flushed and atexit handlers run.
#pragma once

extern void (*exit_cleanup_hook)(void);

[[noreturn]] void exit_with_hook(int status);
