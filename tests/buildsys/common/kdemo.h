/* SPDX-License-Identifier: BSD-2-Clause */
/* The demo library the build-system checks archive: each function lives in
   its own member, and the program reaches every member only through the
   archive's index, so a link succeeds only when that index lists the
   symbols of members that hold intermediate code. */
#ifndef KDEMO_H
#define KDEMO_H

const char *kdemo_greeting(void);
int kdemo_answer(void);
extern int kdemo_calls;

#endif
