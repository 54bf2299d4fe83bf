// SPDX-License-Identifier: BSD-2-Clause
// A fresh directory for one test, removed with everything in it at scope end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

class scratch_dir {
  public:
    scratch_dir()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kesh-support-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp " << pattern;
        else
            path_ = pattern;
    }
    ~scratch_dir()
    {
        if (path_.empty())
            return;
        // Tests take permissions away; give them back so that removal works.
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(path_, ec)) {
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                chmod(entry.path().c_str(), 0700);
        }
        std::filesystem::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
