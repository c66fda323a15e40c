// What init's own tests of a test install share: their check lines, the kernel calls they make
// on caps, and finding and launching programs (probes and holders) in banks.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string>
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

struct Cap_Role {
    std::string_view Name;
    Cap Value = 0;
};
struct Word_Role {
    std::string_view Name;
    Word Value = 0;
};

struct Launched {
    // The reply is no error, carries words, and its exit status (word 0) is 0.
    bool Ok = false;
    std::array<Cap, 4> Results{};
};

// A new process's launch cap: the command's launch in the bank (0: the command's own); 0 when
// the command gives none. The command cap stays the caller's.
Cap Create_Launch(Cap command, Cap bank);
// The launch call on the launch cap, which it uses up: the cap roles, then the word roles, one
// word and up to result_caps caps awaited. The result caps of a launch that did not start are
// deleted.
Launched Send_Launch(Cap launch, std::span<const Cap_Role> caps, std::span<const Word_Role> words,
                     int result_caps);
// Both, for a program found by name through the find cap restore handed over.
Launched Launch(std::string_view program, Cap bank, std::span<const Cap_Role> caps,
                std::span<const Word_Role> words, int result_caps);
void Delete_Results(const Launched& launched);

// A probe of Ystrel's (its command) in the bank: its service, 0 when the launch failed.
Cap Launch_Probe(Cap ystrel, Cap bank, Word number, Cap target);

// What a read of a probe's service (or any named cap) gave.
struct Probe_Reading {
    bool Failed = true;
    std::string Text{};
    bool Is(std::string_view text) const { return !Failed && Text == text; }
};
Probe_Reading Read_Probe(Cap service);

// A test bank (Init.Create_Bank), destroyed with Destroy_Bank at the test's end.
Cap Create_Test_Bank(std::uint64_t limit, Word size);
// Destroys the bank and deletes its cap; nothing for 0.
void Destroy_Bank(Cap bank);

} // namespace Vorn::Init::Self_Tests
