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

// What a program's dynamic section says, read from its section headers,
// and whether its program headers name a dynamic loader.
struct dynamic_info {
    bool interpreter = false;        // PT_INTERP: started by a dynamic loader
    bool present = false;            // a dynamic section at all
    std::vector<std::string> needed; // DT_NEEDED
    bool bind_now = false;           // DT_BIND_NOW, DF_BIND_NOW or DF_1_NOW
    std::string error;               // not an ELF file this reader knows
};

template <typename Ehdr, typename Phdr, typename Shdr, typename Dyn>
dynamic_info dynamic_in(const std::string &image)
{
    dynamic_info info;
    Ehdr header;
    if (image.size() < sizeof header) {
        info.error = "truncated ELF file";
        return info;
    }
    memcpy(&header, image.data(), sizeof header);

    for (size_t i = 0; i < header.e_phnum; ++i) {
        Phdr phdr;
        memcpy(&phdr, image.data() + header.e_phoff + i * header.e_phentsize, sizeof phdr);
        if (phdr.p_type == PT_INTERP)
            info.interpreter = true;
    }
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
        return dynamic_in<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Dyn>(image);
    case ELFCLASS32:
        return dynamic_in<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Dyn>(image);
    default:
        info.error = "unknown ELF class";
        return info;
    }
}

#ifndef KESH_TEST_STATIC
// The C library's file as a dynamic program names it. glibc's and
// FreeBSD's carry their own version (libc.so.6, libc.so.7). musl defines no
// macro of its own: on Linux it is the C library that is not glibc, and its
// file is libc.so, or on Alpine libc.musl-<arch>.so.1.
bool is_c_library(const std::string &name)
{
#if defined(__linux__) && !defined(__GLIBC__)
    const std::string arch_stem = "libc.musl-", arch_end = ".so.1";
    return name == "libc.so" ||
           (name.size() > arch_stem.size() + arch_end.size() &&
            name.compare(0, arch_stem.size(), arch_stem) == 0 &&
            name.compare(name.size() - arch_end.size(), arch_end.size(), arch_end) == 0);
#else
    const std::string stem = "libc.so.";
    return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
           name.find_first_not_of("0123456789", stem.size()) == std::string::npos;
#endif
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
        ASSERT_EQ(needed.size(), 1u) << testing::PrintToString(needed);
        EXPECT_TRUE(is_c_library(needed[0])) << needed[0];
#endif
    }
}

// KESH_STATIC asks for programs that start without a dynamic loader (a
// system without the C library's shared file, a rescue image); the other
// build for programs that the loader starts and binds.
TEST(DriverLink, ProgramsAreStaticExactlyWhenAskedTo)
{
#ifdef KESH_TEST_STATIC
    const bool static_build = true;
#else
    const bool static_build = false;
#endif
    for (const char *tool : {"ar", "nm", "ranlib"}) {
        SCOPED_TRACE(tool);
        const dynamic_info info = dynamic_of(built_program(tool));
        ASSERT_EQ(info.error, "");
        EXPECT_EQ(info.interpreter, !static_build)
            << (static_build ? "a dynamic loader is named" : "no dynamic loader is named");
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
