// What init's own tests of a test install share: their check lines, the kernel calls they make
// on caps, and finding programs through a cap.
#pragma once

#include <initializer_list>
#include <string_view>

#include "programs/init/init.hpp"

namespace Vorn::Init::Self_Tests {

// One test's check lines, each "<test name><check>: ok" or ": FAIL" on init's output stream.
// The test passes when every check did; a check that fails never stops it.
class Checks {
  public:
    // The name as printed, with its colon and blank ("derive test: ").
    explicit Checks(std::string_view test) : test_(test) {}
    // Writes the check's line; answers whether it passed.
    bool Check(std::string_view text, bool passed);
    bool Passed() const { return passed_; }

  private:
    std::string_view test_;
    bool passed_ = true;
};

// A cap derived from the cap through kernel cap 27; 0 when refused.
Cap Derive(Cap cap, Cap derive_cap = Kernel_Caps::Derive);
// The cap invoked with the DELETE flag; true when the reply is no error.
bool Delete_With_Flag(Cap cap);
// One kernel call with the caps and room for one word back; true when the reply is no error.
bool Kernel_Call(Cap kernel_cap, std::initializer_list<Cap> caps, Word* answer = nullptr);

// The command of a program, found through the cap as a find cap; 0 when it gives none.
Cap Find_Through(Cap find, std::string_view program);
// Whether the cap works as a find cap: finding "Vetrum" through it gives a cap.
bool Works(Cap find);

} // namespace Vorn::Init::Self_Tests
