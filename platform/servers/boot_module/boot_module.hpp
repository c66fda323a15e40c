// What every boot module of the host platform does first: it starts as init starts it, with the
// create-endpoint cap as cap 1 and the get method of the cap set init filled for it as cap 2,
// fetches its caps by their position in that set, and writes what it has to say on the console
// it was given. Its interfaces are published by declaring their endpoint ids to the kernel
// (Publish): init fetches each from the module's process by id and index.
//
// Boot modules here are stand-ins for outside programs that own their memory: they run on the
// host's own allocator (the unconfined entry), since init gives most of them no heap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "library/kernel/invocation.hpp"

namespace Vorn::Platform::Boot_Module {

using Invocation::Cap;
using Invocation::Word;

constexpr Cap Create_Endpoint_Cap = 1;
constexpr Cap Cap_Set_Get = 2;
// The buffer every module declares: room for the largest block transfer (64 KiB) and more.
constexpr std::size_t Buffer_Size = 68 * 1024;

// Declares the create-endpoint cap and the module's invoke buffer.
void Start();

// Publishes an endpoint id: the kernel keeps it as one of the module's own, so that init can
// fetch caps on it from the module's process (the id and an index, the index becoming the
// caps' identifier). The module's handlers for it are its server's; calls arrive on its
// default queue. False when the kernel refused.
bool Publish(std::uint64_t endpoint_id);

// The cap at a position of the module's cap set (from 1); 0 when the set has none there.
Cap Given_Cap(Word position);

// Starts as a boot module starts (Start) and takes the first count caps init put in its set, in
// their order (0 where the set has none).
std::vector<Cap> Start_With_Caps(int count);

// Writes text on the console (the console module's Streams.Writer); nothing without one. Text
// from outside is the caller's to make printable first.
class Console {
  public:
    explicit Console(Cap writer);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    // A line feed is added; a failed write is not reported (there is nowhere to report it).
    void Put_Line(std::string_view text);

  private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

// Bytes below 32 and above 126 shown as '?', so that outside text can be written safely.
void Make_Printable(std::span<char> text);

// Ends the module through an exit cap (kernel cap 8), or by returning from main without one.
void Exit(Cap exit_cap);

} // namespace Vorn::Platform::Boot_Module
