// SPDX-License-Identifier: BSD-2-Clause
// Shared set-up of the pipeline tests: a pipeline on the fake backend, a
// fresh scratch directory per test, and the descriptor bookkeeping checked
// after every test (no fault recorded by the fake, nothing left open once
// the pipeline is destroyed).
#pragma once

#include "pex/fake_backend.h"
#include "pex/pex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

// A new directory, removed with its contents when the object dies.
class scratch_dir {
  public:
    scratch_dir()
    {
        std::string pattern = (fs::temp_directory_path() / "pex-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~scratch_dir()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

class PipelineTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        fake_reset();
    }

    void TearDown() override
    {
        if (pex_ != nullptr)
            destroy();
        EXPECT_THAT(fake().faults, ::testing::IsEmpty());
        EXPECT_THAT(fake().open_fds, ::testing::IsEmpty()) << "left open after pex_destroy";
    }

    pex_pipeline *make(uint32_t flags, const char *stem = nullptr)
    {
        // An exact-size heap copy, so that a read outside it is caught.
        stem_.reset();
        if (stem != nullptr) {
            stem_ = std::make_unique<char[]>(std::strlen(stem) + 1);
            std::strcpy(stem_.get(), stem);
        }
        pex_ = pex_create_with_backend(flags, "prog", stem_.get(), &fake_ops);
        return pex_;
    }

    void destroy()
    {
        pex_destroy(pex_);
        pex_ = nullptr;
    }

    // A launch of "tool" with the fake backend; the error number lands in errnum_.
    const char *run(int flags, const char *outname = nullptr, const char *errname = nullptr)
    {
        errnum_ = -12345;
        return pex_run_stage(pex_, flags, "tool", argv_, outname, errname, &errnum_);
    }

    // Starts a stage that must succeed.
    void run_ok(int flags, const char *outname = nullptr, const char *errname = nullptr)
    {
        const char *msg = run(flags, outname, errname);
        ASSERT_EQ(msg, nullptr) << msg;
    }

    pex_pipeline *pex_ = nullptr;
    scratch_dir dir_;
    std::unique_ptr<char[]> stem_;
    int errnum_ = 0;
    char arg0_[5] = "tool";
    char *argv_[2] = {arg0_, nullptr};
};
