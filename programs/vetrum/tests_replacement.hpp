// Tests.Replacement: the deferral, replacement and replace tests, and the operations they share:
// starting the replaceable test server Calden, sub-banks, a server's name and saved state, and
// finishing a replacement through mem's Replacer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/common/named_client.hpp"
#include "library/interfaces/held_call_client.hpp"
#include "library/interfaces/processes/replaceable_client.hpp"
#include "library/interfaces/processes/replacement_client.hpp"
#include "library/interfaces/processes/saveable_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/invocation.hpp"
#include "programs/vetrum/tests_files.hpp"

namespace Vorn::Tests::Replacement {

using Invocation::Cap;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Replacement_Client = Interfaces::Processes::Replacement::Client::Replacement_Client;

bool Deferral_Test();          // "Deferral test"
bool Replacement_Test();       // "Replacement test"
bool Replace_Process_Test();   // "Replace process test"
bool Replace_File_Test();      // "Replace file test"
bool Replace_Directory_Test(); // "Replace directory test"
bool Replace_Auth_Test();      // "Replace auth test"
bool Replace_Kinds_Test();     // "Replace kinds test"
bool Replace_User_Test();      // "Replace user test"

// The four result caps of one start of Calden, each in a client that closes it when the test
// leaves it. All four are null when the start gave no process or was refused.
struct Calden_Caps {
    Files::Closing<Interfaces::Common::Named::Client::Named_Client> Served;
    Files::Closing<Interfaces::Processes::Replaceable::Client::Replaceable_Client> Control;
    Files::Closing<Interfaces::Processes::Saveable::Client::Saveable_Client> Saver;
    Files::Closing<Interfaces::Held_Call::Client::Held_Call_Client> Held;

    // True when all four caps are there.
    bool Started() const;
};

// Starts Calden in the bank (the program's own when null) under the name, with each of
// previous, saved and target passed when not null; a replacement, when given, allows the new
// process before its launch call. A refused launch call leaves the four caps null.
void Start_Calden(Calden_Caps& into, std::string_view name, Cap previous, Cap saved, Cap target,
                  Cap bank, Replacement_Client* replacement);

// A new sub-bank of the program's own bank.
Cap New_Sub_Bank();

// What Named's Name answers on the cap; "(no name)" when the call fails (the server is gone or
// its endpoints were retired).
std::string Name_Of(Interfaces::Common::Named::Named_Object& named);

// The state bytes of the server, at most 4096, read whole through the reader State answers,
// which is then released.
std::vector<std::uint8_t> Saved_State(Interfaces::Processes::Saveable::Saveable_Object& control);

// The state after its header words and its list of identifiers; the whole state when it is too
// short to have them.
std::vector<std::uint8_t> State_Body(const std::vector<std::uint8_t>& state);

// Polls Ready up to 100000 times; when it answers True, what Commit answers, else False.
bool Commit_When_Ready(Replacement_Client& replacement);

// Polls Ready up to 100000 times: True as soon as it answers True.
bool Poll_Ready(Replacement_Client& replacement);

// Polls the object's Waiting up to 100000 times: True as soon as it answers at least count.
bool Poll_Waiting(Interfaces::Held_Call::Held_Call_Object& held, std::int32_t count);

} // namespace Vorn::Tests::Replacement
