// What the path layer's file tests share: a fresh loopback kernel and path state per test, an
// in-memory file system, and a check of the exact message a call raises.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/paths/paths.hpp"
#include "testing/loopback/fake_files.hpp"
#include "testing/loopback/loopback_kernel.hpp"
#include "testing/loopback/message_of.hpp"

namespace Vorn::Testing {

class Paths_Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Loopback::Reset();
        Paths::Reset();
        Files = std::make_shared<Fake_Files::File_System>();
    }

    void TearDown() override { EXPECT_EQ(Loopback::Bad_Deletes(), 0u); }

    // Binds a directory of the file system to one of the Files.* roles.
    void Bind(std::string_view role, std::string_view path, Fake_Files::Access access) {
        Paths::Bind_Role(role, Files->Serve_Directory(path, access));
    }

    std::shared_ptr<Fake_Files::File_System> Files;
};

} // namespace Vorn::Testing
