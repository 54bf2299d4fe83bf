/* SPDX-License-Identifier: BSD-2-Clause */
/* Wall time of commands measured in pairs, for bench/driver_cost.sh.
 * Runs each command once per round, ROUNDS rounds, in an order shuffled
 * anew every round, and prints per command the median wall time and the
 * median of its per-round difference from the first command, with a 95%
 * confidence interval for that median (distribution-free, from order
 * statistics). A fixed order, even a rotated one, would bias the
 * differences: a command run right after a heavy one pays for what that
 * one left behind (caches, page reclaim), and a rotation keeps the same
 * neighbours.
 * A difference taken within one round cancels what drifts slowly on a
 * shared machine (another job, a frequency change), which medians taken
 * over separate batches of runs do not: on a virtual machine where one
 * start costs milliseconds, those moved by several percent between two
 * batches. Each command runs with standard output and error on /dev/null.
 * Usage: driver_pairs ROUNDS command [args...] [-- command [args...]]...
 * Output: one line per command:
 *   <index> <median µs> <median difference µs> <low µs> <high µs> <command>
 * Exit status 1 when a command cannot be started or does not exit 0. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Not every C library declares it; POSIX leaves that to the program.
extern char **environ; // NOLINT(readability-redundant-declaration)

enum { max_commands = 8, warmup_rounds = 10 };

static posix_spawn_file_actions_t quiet;

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* One run of argv, timed from before the spawn to after the wait. */
static double run_once(char **argv)
{
    pid_t pid;
    const double start = now_us();
    if (posix_spawn(&pid, argv[0], &quiet, NULL, argv, environ) != 0) {
        (void)fprintf(stderr, "driver_pairs: cannot start %s\n", argv[0]);
        exit(1);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        (void)fprintf(stderr, "driver_pairs: %s did not exit 0\n", argv[0]);
        exit(1);
    }
    return now_us() - start;
}

static void usage(void)
{
    (void)fprintf(stderr,
                  "usage: driver_pairs ROUNDS (at least 10) command [args...]"
                  " [-- command [args...]]... (at most %d commands)\n",
                  (int)max_commands);
}

/* A fixed-seed generator (xorshift64), so that two runs shuffle alike. */
static unsigned long long shuffle_state = 0x9e3779b97f4a7c15ULL;

static unsigned next_index(unsigned bound)
{
    shuffle_state ^= shuffle_state << 13;
    shuffle_state ^= shuffle_state >> 7;
    shuffle_state ^= shuffle_state << 17;
    return (unsigned)(shuffle_state % bound);
}

static double median_of_sorted(const double *values, long count)
{
    return count % 2 != 0 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a;
    const double y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        usage();
        return 2;
    }
    const long rounds = strtol(argv[1], NULL, 10);
    if (rounds < 10) {
        usage();
        return 2;
    }
    char **commands[max_commands];
    int count = 0;
    commands[count++] = &argv[2];
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") != 0)
            continue;
        if (count == max_commands) {
            usage();
            return 2;
        }
        argv[i] = NULL;
        commands[count++] = &argv[i + 1];
    }
    for (int c = 0; c < count; ++c) {
        if (commands[c][0] == NULL || strcmp(commands[c][0], "--") == 0) {
            usage();
            return 2;
        }
    }

    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

    /* Per command, its times and then its differences, ROUNDS each. */
    double *all = malloc(2 * (size_t)count * (size_t)rounds * sizeof(double));
    if (all == NULL)
        return 1;
    double *times[max_commands];
    double *differences[max_commands];
    for (int c = 0; c < count; ++c) {
        times[c] = all + 2 * (size_t)c * (size_t)rounds;
        differences[c] = times[c] + rounds;
    }
    for (int r = 0; r < warmup_rounds; ++r)
        for (int c = 0; c < count; ++c)
            (void)run_once(commands[c]);
    int order[max_commands];
    for (int c = 0; c < count; ++c)
        order[c] = c;
    for (long r = 0; r < rounds; ++r) {
        for (int k = count - 1; k > 0; --k) {
            const unsigned j = next_index((unsigned)k + 1);
            const int kept = order[k];
            order[k] = order[j];
            order[j] = kept;
        }
        for (int k = 0; k < count; ++k)
            times[order[k]][r] = run_once(commands[order[k]]);
        for (int c = 0; c < count; ++c)
            differences[c][r] = times[c][r] - times[0][r];
    }

    /* The ranks around the median that hold it with 95% confidence. */
    const long half = (long)(1.96 * sqrt((double)rounds) / 2.0 + 1.0);
    const long low = rounds / 2 - half < 0 ? 0 : rounds / 2 - half;
    const long high = rounds / 2 + half >= rounds ? rounds - 1 : rounds / 2 + half;
    for (int c = 0; c < count; ++c) {
        qsort(times[c], (size_t)rounds, sizeof(double), by_value);
        qsort(differences[c], (size_t)rounds, sizeof(double), by_value);
        printf("%d %.1f %.1f %.1f %.1f", c, median_of_sorted(times[c], rounds),
               median_of_sorted(differences[c], rounds), differences[c][low], differences[c][high]);
        for (char **word = commands[c]; *word != NULL; ++word)
            printf(" %s", *word);
        printf("\n");
    }
    free(all);
    return 0;
}
