// SPDX-License-Identifier: BSD-2-Clause
#include "driver/driver.h"

int main(int argc, char **argv)
{
    // driver_main() edits argv in place; its return value becomes the process exit status.
    return driver_main(argc, argv);
}
