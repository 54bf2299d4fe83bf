// SPDX-License-Identifier: BSD-2-Clause
// The name of a UTF-8 locale this system has, for tests that run a program
// or a routine in one: the first of C.UTF-8, C.utf8 and en_US.UTF-8 that
// setlocale() takes and whose codeset is UTF-8, or "" when none is; a test
// then skips what needs one and says why. The probe leaves LC_CTYPE "C".
#pragma once

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <string>

inline std::string utf8_locale()
{
    std::string found;
    for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (setlocale(LC_CTYPE, name) != nullptr && strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
            found = name;
            break;
        }
    }
    (void)setlocale(LC_CTYPE, "C");
    return found;
}

constexpr const char *no_utf8_locale = "no UTF-8 locale (C.UTF-8, C.utf8, en_US.UTF-8) here";
