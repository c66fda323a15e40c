// A Vorn program for the host test of the run time: its allocations go through the process
// heap (the C library's allocator and operator new are the run time's), it writes through the
// standard streams it is launched with, and it ends through the last-chance handler on a free
// of an address that is no block.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/kernel/system_calls.hpp"
#include "library/runtime/crtl.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/last_chance.hpp"
#include "library/runtime/standard_streams.hpp"

namespace {

namespace Sc = Vorn::System_Calls;
namespace io = Vorn::Crtl::Stdio;

Vorn::Invocation::Cap launch_reply = 0;

// Answers the launch call with a failure and the text, as the launch reception does.
void Reply_Failure(std::string_view text) {
    Vorn::Invocation::Invocation_Record reply;
    Sc::Initialize_Reply(reply, launch_reply);
    Sc::Send_Word(reply, 1);
    Sc::Send_Word(reply, static_cast<Vorn::Invocation::Word>(text.size()));
    Sc::Send_Text(reply, text);
    launch_reply = 0;
    Sc::Invoke_Capability(reply);
}

void Print(io::Stream stream, const char* text) {
    io::fwrite(text, 1, std::strlen(text), stream);
}

} // namespace

int main() {
    Vorn::Standard_Streams::Set(0, 0, 0);
    Vorn::Invocation::Invocation_Record call;
    Sc::Initialize_Receive(call, 2);
    Sc::Expect_Buffer(call);
    Sc::Receive_Words(call, 8);
    Sc::Receive_Caps(call, 4);
    Sc::Invoke_Capability(call);
    launch_reply = call.Reply_Cap;
    Vorn::Standard_Streams::Set(0, Vorn::Invocation::Sent_Cap(call, 0),
                                Vorn::Invocation::Sent_Cap(call, 1));
    Vorn::Last_Chance::Set_Handler(Reply_Failure);

    // Many small blocks and some large ones, through every allocator entry.
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i)
        words.push_back(std::string(static_cast<std::size_t>(20 + i % 50), 'w'));
    char* large = static_cast<char*>(std::malloc(3 << 20));
    std::memset(large, 1, 3 << 20);
    large = static_cast<char*>(std::realloc(large, 5 << 20));
    std::free(large);
    auto* zeros = static_cast<int*>(std::calloc(1000, sizeof(int)));
    void* aligned = std::aligned_alloc(4096, 10000);
    bool sound = zeros[999] == 0 && reinterpret_cast<std::uintptr_t>(aligned) % 4096 == 0;
    std::free(zeros);
    std::free(aligned);

    auto* block = static_cast<char*>(std::malloc(10));
    auto base = Vorn::Crtl::Process_Heap().Base();
    char line[160];
    std::snprintf(line, sizeof line, "heap base %#lx, top above base %s, %zu words, %s\n",
                  static_cast<unsigned long>(base),
                  Vorn::Crtl::Process_Heap().Top() > base + (5 << 20) ? "yes" : "no", words.size(),
                  sound ? "sound" : "unsound");
    Print(io::Standard_Output_Stream, "partial ");
    Print(io::Standard_Output_Stream, line);
    Print(io::Standard_Error_Stream, "to error");

    // Hidden from the compiler, which would otherwise see the fault coming.
    char* volatile not_a_block = block + 16;
    std::free(not_a_block);
    Print(io::Standard_Output_Stream, "not reached\n");
    return 0;
}
