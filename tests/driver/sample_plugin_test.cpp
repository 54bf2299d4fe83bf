// SPDX-License-Identifier: BSD-2-Clause
// The sample plug-in a demonstration installs in place of the toolchain's:
// built under the configured file name, it announces itself under that name,
// once per process however often a tool loads it.
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(SamplePlugin, AnnouncesItsConfiguredNameOnce)
{
    const char *path = KESH_HELPER_KESH_SAMPLE_PLUGIN;
    const char *slash = strrchr(path, '/');
    EXPECT_STREQ(slash != nullptr ? slash + 1 : path, PLUGIN_FILE_NAME);

    // A static program (every program Zig's musl toolchain links) has no
    // dynamic loader to load anything with; the plug-in is not at fault.
    void *self = dlopen(nullptr, RTLD_NOW);
    if (self == nullptr)
        GTEST_SKIP() << "this test program cannot load libraries: " << dlerror();
    (void)dlclose(self);

    ASSERT_EQ(unsetenv("KESH_SAMPLE_PLUGIN_ANNOUNCED"), 0);
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto onload = reinterpret_cast<int (*)(void *)>(dlsym(library, "onload"));
    ASSERT_NE(onload, nullptr) << dlerror();
    testing::internal::CaptureStderr();
    int first = onload(nullptr);
    int second = onload(nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(said, "  (sample plug-in " PLUGIN_FILE_NAME " loaded)\n");
    (void)unsetenv("KESH_SAMPLE_PLUGIN_ANNOUNCED");
    (void)dlclose(library);
}

} // namespace
