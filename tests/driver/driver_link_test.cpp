// SPDX-License-Identifier: BSD-2-Clause
// The programs need nothing at run time but the C library.
#include "driver/driver_harness.h"

#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>

namespace {

// The DT_NEEDED names of an ELF file of either class, read from its section
// headers.
template <typename Ehdr, typename Shdr, typename Dyn>
std::vector<std::string> needed_in(const std::string &image)
{
    Ehdr header;
    if (image.size() < sizeof header)
        return {"(truncated ELF file)"};
    memcpy(&header, image.data(), sizeof header);

    auto section = [&](size_t index) {
        Shdr shdr;
        memcpy(&shdr, image.data() + header.e_shoff + index * header.e_shentsize, sizeof shdr);
        return shdr;
    };
    std::vector<std::string> needed;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        Shdr strings = section(dynamic.sh_link);
        for (size_t off = 0; off + sizeof(Dyn) <= dynamic.sh_size; off += sizeof(Dyn)) {
            Dyn entry;
            memcpy(&entry, image.data() + dynamic.sh_offset + off, sizeof entry);
            if (entry.d_tag == DT_NEEDED)
                needed.emplace_back(image.data() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return needed;
}

std::vector<std::string> needed_libraries(const std::string &program)
{
    std::string image = read_file(program);
    if (image.size() < EI_NIDENT || memcmp(image.data(), ELFMAG, SELFMAG) != 0)
        return {"(not an ELF file)"};
    switch (image[EI_CLASS]) {
    case ELFCLASS64:
        return needed_in<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image);
    case ELFCLASS32:
        return needed_in<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image);
    default:
        return {"(unknown ELF class)"};
    }
}

// "libc.so." followed by a version number.
bool is_c_library(const std::string &name)
{
    const std::string stem = "libc.so.";
    return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
           name.find_first_not_of("0123456789", stem.size()) == std::string::npos;
}

TEST(DriverLink, ProgramsNeedOnlyTheCLibrary)
{
#ifdef KESH_TEST_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes are linked in";
#endif
    for (const char *tool : {"ar", "nm", "ranlib"}) {
        SCOPED_TRACE(tool);
        const std::vector<std::string> needed = needed_libraries(built_program(tool));
#ifdef KESH_TEST_STATIC
        EXPECT_EQ(needed, std::vector<std::string>{});
#else
        // The C library's file name carries its own version: libc.so.6 with
        // glibc, libc.so.7 on FreeBSD.
        ASSERT_EQ(needed.size(), 1u) << testing::PrintToString(needed);
        EXPECT_TRUE(is_c_library(needed[0])) << needed[0];
#endif
    }
}

} // namespace
