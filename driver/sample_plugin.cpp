// SPDX-License-Identifier: BSD-2-Clause
// Sample plug-in library, installed by the "sample_plugin" install component
// in place of a toolchain's own. A tool started with "--plugin <this file>"
// loads it and calls onload(); this one only announces itself on standard
// error and accepts, so that a demonstration shows which tools loaded it.
#include <cstdlib>
#include <unistd.h>

// The plug-in's file name as this build configures it (KESH_PLUGIN_FILE_NAME).
#if !defined(PLUGIN_FILE_NAME)
#error "PLUGIN_FILE_NAME must be defined by the build"
#endif

extern "C" __attribute__((visibility("default"))) int onload(void *transfer_vector);

int onload(void * /*transfer_vector*/)
{
    // A tool may load the library more than once in one process, so the
    // mark that the note was written lives in the environment, not in here.
    if (getenv("KESH_SAMPLE_PLUGIN_ANNOUNCED") != nullptr)
        return 0;
    (void)setenv("KESH_SAMPLE_PLUGIN_ANNOUNCED", "1", 1);
    static constexpr char note[] = "  (sample plug-in " PLUGIN_FILE_NAME " loaded)\n";
    // A lost note changes nothing for the tool.
    ssize_t written = write(2, note, sizeof note - 1);
    (void)written;
    return 0;
}
