// SPDX-License-Identifier: BSD-2-Clause
#include "relocate/path_name.h"

#include "relocate/temp_tree.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using unique_cstr = std::unique_ptr<char, decltype(&free)>;

std::string canonical(const std::string &path)
{
    unique_cstr copy(path_canonical(path.c_str()), &free);
    EXPECT_NE(copy, nullptr);
    return copy ? copy.get() : "";
}

// Removes `name` below the open directory `parent`, and all it holds, by
// descriptors: its full path may be longer than a system call accepts.
void remove_at(int parent, const char *name)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        (void)unlinkat(parent, name, 0);
        return;
    }
    if (DIR *dir = fdopendir(fd)) {
        while (const dirent *entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                remove_at(fd, entry->d_name);
        }
        (void)closedir(dir);
    } else {
        (void)close(fd);
    }
    (void)unlinkat(parent, name, AT_REMOVEDIR);
}

// Makes <root>/<top>/<dirs>/<file> whose full path is `length` bytes long,
// with each step made relative to the last, and returns it relative to root.
std::string make_file_of_length(const std::string &root, const std::string &top, size_t length)
{
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string relative;
    for (std::string name = top;; name.assign(200, 'd')) {
        if (mkdirat(dir, name.c_str(), 0700) != 0) {
            ADD_FAILURE() << "mkdirat " << relative << "/" << name;
            break;
        }
        int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        (void)close(dir);
        dir = next;
        relative += (relative.empty() ? "" : "/") + name;
        if (root.size() + 1 + relative.size() + 1 + 255 >= length)
            break; // what is left fits one file name
    }
    std::string file(length - (root.size() + 1 + relative.size() + 1), 'f');
    int fd = openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << "file of length " << length;
    (void)close(fd);
    (void)close(dir);
    return relative + "/" + file;
}

TEST(PathBasename, PointsPastTheLastSlashInsideTheArgument)
{
    struct Case {
        const char *path;
        size_t offset;
    };
    for (const Case &c : {Case{"/usr/bin/ar", 9}, Case{"ar", 0}, Case{"", 0}, Case{"/usr/bin/", 9},
                          Case{"/", 1}, Case{"a//b", 3}, Case{"c:\\dos\\ar", 0}}) {
        EXPECT_EQ(path_basename(c.path), c.path + c.offset) << c.path;
    }
}

TEST(PathCanonical, ResolvesLinksDotsAndDoubledSlashes)
{
    TempTree tree;
    tree.file("real/bin/tool");
    tree.link(tree.path("real/bin"), "alias");
    tree.link("../real/bin/tool", "sub/rel-link");

    EXPECT_EQ(canonical(tree.path("alias/tool")), tree.path("real/bin/tool"));
    EXPECT_EQ(canonical(tree.root() + "//real/./bin/../bin//tool"), tree.path("real/bin/tool"));
    EXPECT_EQ(canonical(tree.path("sub/rel-link")), tree.path("real/bin/tool"));

    CwdGuard cwd(tree.path("real"));
    EXPECT_EQ(canonical("bin/tool"), tree.path("real/bin/tool"));
}

// realpath() resolves into a PATH_MAX buffer: 4096 bytes on Linux, 1024 on
// FreeBSD. A real path that fits comes back resolved; one that does not comes
// back as given, never cut short. Reached through a short link each time.
TEST(PathCanonical, RealPathsAroundPathMax)
{
    TempTree tree;
    int root = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t length : {size_t{1023}, size_t{1024}, size_t{1025}, size_t{PATH_MAX} - 1,
                          size_t{PATH_MAX}, size_t{PATH_MAX} + 1}) {
        SCOPED_TRACE(length);
        const std::string top = std::to_string(length);
        const std::string relative = make_file_of_length(tree.root(), top, length);
        const std::string real = tree.path(relative);
        ASSERT_EQ(real.size(), length);
        const std::string link_name = top + "-link";
        const std::string link = tree.link(relative, link_name);

        EXPECT_EQ(canonical(link), length < PATH_MAX ? real : link);
        remove_at(root, top.c_str());
        remove_at(root, link_name.c_str());
    }
    (void)close(root);
}

TEST(PathCanonical, UnresolvablePathComesBackAsAPlainCopy)
{
    TempTree tree;
    tree.link(tree.path("nowhere"), "dangling");
    std::string too_long = "/" + std::string(5000, 'x');
    std::string deep;
    for (int i = 0; i < 600; ++i)
        deep += "../";
    for (const std::string &path :
         {tree.path("missing/tool"), tree.path("dangling"), std::string("relative/missing"),
          too_long, deep + "nope", std::string("")}) {
        EXPECT_EQ(canonical(path), path);
    }
}

} // namespace
