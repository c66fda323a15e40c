// Vetrum under vorn run for the tests that read its report: a run with fast time over an install
// directory, an install directory in which one program is a test-only copy, and the check of one
// report line.
#pragma once

#include <filesystem>
#include <string>

#include "programs/vetrum/tests/vetrum_report.hpp"

namespace Vorn::Vetrum_Tests {

// Vetrum (or the program of that name) run with fast time over the install directory, its report
// read back; a report without all 80 entries is a failure, shown with what the run wrote.
Report Run_Vetrum(const std::string& install, const std::string& vetrum = "vetrum");

// An install directory of links to every program of the install, but the one replaced by a
// test-only copy; it goes with the object.
class Install_With {
  public:
    Install_With(const std::string& install, const std::string& program, const std::string& copy);
    ~Install_With();
    Install_With(const Install_With&) = delete;
    Install_With& operator=(const Install_With&) = delete;

    std::string Directory() const { return directory_; }

  private:
    std::filesystem::path directory_;
};

// The test's line is in the report, with the text and the verdict.
void Expect_Line(const Report& report, const std::string& name, const std::string& text,
                 const std::string& verdict);

} // namespace Vorn::Vetrum_Tests
