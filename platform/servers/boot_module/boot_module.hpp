// The start of a boot module: init creates its process with the create-endpoint cap as cap 1
// and, as cap 2, the Get_Cap method of a cap set that holds the module's caps in init's order.
// A module takes them out once, at its start, and then serves.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "library/interfaces/streams/writer_client.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Platform::Boot_Module {

using Invocation::Cap;
using Invocation::Word;

constexpr Cap Create_Endpoint_Cap = 1;
constexpr Cap Cap_Set_Cap = 2;

// Declares the invoke buffer and the create-endpoint cap, then takes caps 1 to count of the set:
// element k - 1 is cap k, or 0 when the set has no cap there (init passes 0 for a cap it could
// not make). The set's get cap is deleted afterwards: nothing more comes through it.
std::vector<Cap> Start(int count);

// The console a module writes its own lines on (console 1, a Streams.Writer).
class Console {
  public:
    // From now on the lines go there (0: nowhere); the console before is given up.
    void Use(Cap writer);
    // Writes the text, waiting for the answer; nothing without a console. A console that fails
    // is given up: the module goes on without one.
    void Say(std::string_view text);

  private:
    std::unique_ptr<Interfaces::Streams::Writer::Client::Writer_Client> client_;
};

// Publishes the endpoint id: the module's process cap then answers a fetch of (id, index) with a
// cap on it carrying index as its identifier, whose calls come to the module's receive queue.
// The module serves the id itself (a server unit's endpoint, or a handler of its own). False
// when the kernel refuses.
bool Publish(Invocation::Endpoint_Id id);

// A boot module that cannot go on: the reason on the host's standard error, then the process
// ends (a boot module has no process object to exit through).
[[noreturn]] void Fail(std::string_view module, std::string_view what);

// Words a call carries, read as 0 past those it sent.
Word Word_Of(const Invocation::Invocation_Record& record, int index);
// Caps a call carries (caps that were null or dead arrive as 0).
int Cap_Count(const Invocation::Invocation_Record& record);

} // namespace Vorn::Platform::Boot_Module
