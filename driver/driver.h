// SPDX-License-Identifier: BSD-2-Clause
// Program entry shared by kesh-ar, kesh-nm and kesh-ranlib.
//
// driver_main() finds the plug-in and the system tool relative to where the
// running program is installed (or in the directory of a "-B" option), runs
// the tool with "--plugin <plug-in>" in front of the remaining arguments and
// returns the process exit status: the tool's exit code, or 1 after a message
// on standard error; with KESH_TRACE set, not empty and not "0", it also
// describes its searches and the command it runs there (driver/trace.h),
// changing nothing else. The personality (tool, own name, first-argument rewrite)
// and the installation layout are fixed when this file's source is compiled.
// argv is edited in place and never restored; everything allocated lives
// until the process ends.
#pragma once

int driver_main(int argc, char **argv);
