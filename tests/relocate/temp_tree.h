// SPDX-License-Identifier: BSD-2-Clause
// Scratch directory trees and process-state guards for file-system tests.
//
// TempTree makes a fresh directory under the system's temporary directory and
// removes it, with everything below it, when it goes out of scope. Its root()
// is canonical (no symbolic links on the way), so tests can spell the paths
// that realpath() gives back. EnvGuard and CwdGuard restore an environment
// variable and the working directory when a test ends, passed or failed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

class TempTree {
  public:
    TempTree()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kesh-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        root_ = std::filesystem::canonical(pattern).string();
    }
    ~TempTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &relative) const { return root_ + "/" + relative; }

    // Makes the directory and its missing parents.
    std::string dir(const std::string &relative) const
    {
        std::filesystem::create_directories(path(relative));
        return path(relative);
    }
    // Makes a file (and its parent directories) with the given permissions.
    std::string file(const std::string &relative, mode_t mode = 0755) const
    {
        std::string full = path(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full) << "#!/bin/sh\n";
        chmod(full.c_str(), mode);
        return full;
    }
    // Makes `relative` a symbolic link whose content is `target`, verbatim.
    std::string link(const std::string &target, const std::string &relative) const
    {
        std::string full = path(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        if (symlink(target.c_str(), full.c_str()) != 0)
            ADD_FAILURE() << "symlink " << full;
        return full;
    }

  private:
    std::string root_;
};

// Sets (or with nullopt, unsets) an environment variable for one scope.
class EnvGuard {
  public:
    EnvGuard(const char *name, const std::optional<std::string> &value) : name_(name)
    {
        if (const char *old = getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

  private:
    const char *name_;
    std::optional<std::string> old_;
};

// Changes the working directory for one scope.
class CwdGuard {
  public:
    explicit CwdGuard(const std::string &dir) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CwdGuard()
    {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    CwdGuard(const CwdGuard &) = delete;
    CwdGuard &operator=(const CwdGuard &) = delete;

  private:
    std::filesystem::path old_;
};
