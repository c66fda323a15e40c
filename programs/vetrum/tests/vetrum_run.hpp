// Vetrum under vorn run for the tests that read its report: a run with fast time over an install
// directory, an install directory in which one program is a test-only copy, the check of one
// report line, and the table of defects whose copies one test each must find.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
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

// One defect: the program a test-only copy (in the defects folder) stands in for, the test that
// must find it and the whole line of that test.
struct Defect {
    const char* Program;
    const char* Copy;
    const char* Test;
    const char* Line;
};

// A defect is printed by its copy's name, and its case is named after it.
void PrintTo(const Defect& defect, std::ostream* out);
std::string Copy_Name(const ::testing::TestParamInfo<Defect>& info);

// Vetrum run over the install with the defect's copy: the test's line fails with its reason.
void Expect_Found(const std::string& install, const std::string& defects, const Defect& defect);

} // namespace Vorn::Vetrum_Tests
