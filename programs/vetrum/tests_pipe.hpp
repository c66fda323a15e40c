// Tests.Pipe: the pipe test, and the pipe helpers the stage test shares: a pipe started in a
// bank, and one read or write of a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/invocation.hpp"
#include "programs/vetrum/tests_files.hpp"

namespace Vorn::Tests::Pipe {

using Invocation::Cap;
using Writer = Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Reader = Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;

bool Pipe_Test(); // "Pipe test"

// The test's steps in the bank.
bool Pipe_Body(Cap bank);

// The two ends of a pipe; each deletes its caps when the pipe goes out of scope.
struct Ends {
    Files::Closing<Writer> Writer_End;
    Files::Closing<Reader> Reader_End;
};

// Launches a "pipe" in the bank and sets the ends up on its two result caps.
void Start_Pipe(Cap bank, Ends& pipe);

// One read of at most count bytes: what it gave, possibly nothing.
std::string Read_Text(Reader& reader, std::size_t count);
// One write of the text's bytes.
void Write_Text(Writer& writer, std::string_view text);

} // namespace Vorn::Tests::Pipe
