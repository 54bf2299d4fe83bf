// SPDX-License-Identifier: BSD-2-Clause
// The programs' own handling of their argument vector, before the tool sees it.
//
// Both routines edit the vector in place and are given argc with argv[argc]
// null; with argc below 2 there is nothing to look at and argv is not read.
// Element 0, the program's name, is never looked at. What they allocate (a
// directory with its '/' added, a rewritten word) is made once with
// str_join, never freed, and owned by the caller; nothing else is copied.
#pragma once

struct driver_b_option {
    const char *dir;  // the entry for both search lists; null when no "-B" was given
    bool usage_error; // "-B" was the last word: the vector is left as it was
};

// Takes the first word that starts with "-B" out of elements 1 to argc - 1:
// its directory is the rest of the word, or the next word when the word is
// "-B" alone, and both words go. Later elements move down, argv[*argc] stays
// null, and *argc drops by the words taken. Later "-B" words belong to the
// tool. A directory of two or more characters gets a '/' at its end when it
// has none; an empty or one-character directory is used as it stands.
driver_b_option driver_take_b_option(int *argc, char **argv);

// For kesh-ar: element 1 becomes "-" followed by itself, so that ar's key
// letters may be written alone ("rcs" becomes "-rcs", "" becomes "-"). A
// word that already starts with '-' is an option, and one that starts with
// '@' names ar's response file: both stay as they are. Returns the new word,
// now in argv[1], or null when argv[1] was left alone.
const char *driver_rewrite_first_arg(int argc, char **argv);
