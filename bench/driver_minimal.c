/* SPDX-License-Identifier: BSD-2-Clause */
/* The floor a wrapper is measured against: builds the argument vector
 * "<tool> --plugin <plug-in> <arguments...>", starts the tool with vfork and
 * execv, waits, and exits with the tool's exit code. No search, no
 * relocation, no messages.
 * Usage: driver_minimal <tool path> <plug-in path> [arguments...] */
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    char **tool_argv = calloc((size_t)argc + 2, sizeof *tool_argv);
    if (tool_argv == NULL)
        return 1;
    tool_argv[0] = argv[1];
    tool_argv[1] = "--plugin";
    tool_argv[2] = argv[2];
    for (int i = 3; i < argc; ++i)
        tool_argv[i] = argv[i];

    pid_t pid = vfork();
    if (pid == 0) {
        execv(tool_argv[0], tool_argv);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
