// SPDX-License-Identifier: BSD-2-Clause
// Running the built programs as a user runs them, in a staged installation.
//
// scratch_dir is a fresh directory (its real path, links resolved) removed
// with everything in it at the end of its scope. stage_tree() lays out an
// installation with the build-time layout under a root; run_program() starts
// a program by fork/exec with exactly the environment, argument vector,
// working directory and descriptors given, and collects its wait status and
// what it wrote on standard output and standard error.
#pragma once

#include <string>
#include <vector>

struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
};

void write_file(const std::string &path, const std::string &content, unsigned mode = 0644);
void copy_file(const std::string &from, const std::string &to, unsigned mode = 0755);
std::string read_file(const std::string &path);
// The entries of a file of NUL-terminated strings.
std::vector<std::string> read_nul_list(const std::string &path);
void make_dirs(const std::string &path);

// Directories of an installation under `root`, named as the build-time layout
// names them relative to the build-time installation prefix.
struct tree_layout {
    std::string root;
    std::string bin;               // root/bin
    std::string versioned_lib;     // root/lib/kesh13/kesh/<triplet>/<version>
    std::string versioned_libexec; // root/libexec/kesh13/kesh/<triplet>/<version>
    std::string target_bin;        // root/<triplet>/bin
};
tree_layout layout_under(const std::string &root);

// The prefix entries that a program started as `bin_dir`/kesh-xx searches,
// spelled as the relocation spells them: the target's bin directory and the
// versioned libexec directory, each ending in '/'.
std::string expected_target_bin(const std::string &bin_dir);
std::string expected_libexec(const std::string &bin_dir);

struct tree_contents {
    bool programs = true;  // bin/kesh-ar, kesh-nm, kesh-ranlib (copies)
    bool plugin = true;    // an empty plug-in file in the libexec place
    const char *tool = ""; // copied as ar, nm and ranlib into target_bin; "" for none
};
tree_layout stage_tree(const std::string &root, const tree_contents &contents);

struct program_launch {
    std::string program;           // the file to execute
    std::vector<std::string> argv; // argv[0] included
    std::vector<std::string> env;  // the whole environment
    std::string cwd;               // "" keeps the current one
    std::string stdin_text;
    std::vector<int> keep_fds; // descriptors above 2 left open; all others are closed
    bool core_files = false;   // raise the core file limit to the hard limit
    bool sigchld_ign = false;  // SIGCHLD ignored across the exec, as some callers leave it
    // > 0: the soft RLIMIT_NOFILE across the exec.
    int max_descriptors = 0;
    // Started under helpers/death_request_refused.h's filter, which fails
    // the death-signal request with EPERM.
    bool death_request_refused = false;
    // Started under a filter that kills the process making that request.
    bool death_request_kills = false;
};
struct run_result {
    int status = -1; // wait status
    std::string out;
    std::string err;
};
run_result run_program(const program_launch &launch, const std::string &scratch);

// The environment variables that a sanitized build needs passed on, as
// "NAME=value" entries; empty otherwise.
std::vector<std::string> sanitizer_env();

// `base` with `changes` applied in order: "NAME=value" takes the place of
// every entry of NAME, at the end; a bare "NAME" removes them.
std::vector<std::string> env_with(std::vector<std::string> base,
                                  const std::vector<std::string> &changes);

// Built programs and helpers, from the build.
std::string built_program(const std::string &tool); // "ar" -> .../kesh-ar
