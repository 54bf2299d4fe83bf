// SPDX-License-Identifier: BSD-2-Clause
// The programs need nothing at run time but the C library, and bind what
// they import from it when they start.
#include "driver/driver_harness.h"

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>

namespace {

// DT_FLAGS_1's "bind now" flag: DF_1_NOW in glibc's <elf.h>, DF_1_BIND_NOW
// in FreeBSD's; the ELF ABI's value either way.
constexpr uint64_t flag_1_now = 0x1;

// What a program's dynamic section says, read from its section headers.
struct dynamic_info {
    bool present = false;            // a dynamic section at all
    std::vector<std::string> needed; // DT_NEEDED
    bool bind_now = false;           // DT_BIND_NOW, DF_BIND_NOW or DF_1_NOW
    std::string error;               // not an ELF file this reader knows
};

template <typename Ehdr, typename Shdr, typename Dyn>
dynamic_info dynamic_in(const std::string &image)
{
    dynamic_info info;
    Ehdr header;
    if (image.size() < sizeof header) {
        info.error = "truncated ELF file";
        return info;
    }
    memcpy(&header, image.data(), sizeof header);

    auto section = [&](size_t index) {
        Shdr shdr;
        memcpy(&shdr, image.data() + header.e_shoff + index * header.e_shentsize, sizeof shdr);
        return shdr;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        info.present = true;
        Shdr strings = section(dynamic.sh_link);
        for (size_t off = 0; off + sizeof(Dyn) <= dynamic.sh_size; off += sizeof(Dyn)) {
            Dyn entry;
            memcpy(&entry, image.data() + dynamic.sh_offset + off, sizeof entry);
            if (entry.d_tag == DT_NEEDED)
                info.needed.emplace_back(image.data() + strings.sh_offset + entry.d_un.d_val);
            else if (entry.d_tag == DT_BIND_NOW ||
                     (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) ||
                     (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & flag_1_now) != 0))
                info.bind_now = true;
        }
    }
    return info;
}

dynamic_info dynamic_of(const std::string &program)
{
    std::string image = read_file(program);
    dynamic_info info;
    if (image.size() < EI_NIDENT || memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        info.error = "not an ELF file";
        return info;
    }
    switch (image[EI_CLASS]) {
    case ELFCLASS64:
        return dynamic_in<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image);
    case ELFCLASS32:
        return dynamic_in<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image);
    default:
        info.error = "unknown ELF class";
        return info;
    }
}

#ifndef KESH_TEST_STATIC
// "libc.so." followed by a version number (a static link needs nothing).
bool is_c_library(const std::string &name)
{
    const std::string stem = "libc.so.";
    return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
           name.find_first_not_of("0123456789", stem.size()) == std::string::npos;
}
#endif

TEST(DriverLink, ProgramsNeedOnlyTheCLibrary)
{
#ifdef KESH_TEST_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes are linked in";
#endif
    for (const char *tool : {"ar", "nm", "ranlib"}) {
        SCOPED_TRACE(tool);
        const dynamic_info info = dynamic_of(built_program(tool));
        ASSERT_EQ(info.error, "");
        const std::vector<std::string> &needed = info.needed;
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

// The vfork child calls the C library; a program bound lazily would have the
// dynamic linker resolve those calls there (pex/posix/posix.h, Binding).
TEST(DriverLink, ProgramsBindEverySymbolAtStart)
{
    for (const char *tool : {"ar", "nm", "ranlib"}) {
        SCOPED_TRACE(tool);
        const dynamic_info info = dynamic_of(built_program(tool));
        ASSERT_EQ(info.error, "");
#ifdef KESH_TEST_STATIC
        // No dynamic section: nothing is bound at run time.
        if (!info.present)
            continue;
#endif
        ASSERT_TRUE(info.present);
        EXPECT_TRUE(info.bind_now) << "no BIND_NOW, DF_BIND_NOW or DF_1_NOW in the dynamic section";
    }
}

} // namespace
