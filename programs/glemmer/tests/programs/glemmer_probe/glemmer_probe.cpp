// A drawer of Glemmer's surface for the host tests: launched with the surface's cap (cap 0 of
// its launch call) and an operation in word 0, it reaches the pixels the way a drawer does,
// through the Region_Access that Get_Buffer gives, and answers with what it found:
//   1: the number of pages of the buffer
//   2 (page, byte): fills that page of the buffer with the byte; answers 0
//   3 (page): the first byte of that page, and how many of its bytes equal it
//   4: sends every page of the buffer, in order, to the endpoint of cap 1 (one call a page,
//      its bytes as the call's buffer); answers the number of pages sent
#include <algorithm>
#include <array>
#include <cstdint>

#include "library/interfaces/screens/test_surface_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Word;

constexpr Vorn::Invocation::Cap Launch_Cap = 2;
constexpr std::size_t Page_Size = 4096;

std::array<std::uint8_t, 4096> invoke_buffer{};
std::array<std::uint8_t, Page_Size> page_bytes{};

} // namespace

int main() {
    try {
        SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
        Vorn::Invocation::Invocation_Record launch;
        SC::Initialize_Receive(launch, Launch_Cap);
        SC::Receive_Words(launch, 3);
        SC::Receive_Caps(launch, 2);
        SC::Invoke_Capability(launch);
        const Vorn::Invocation::Cap reply = launch.Reply_Cap;
        const Word operation = SC::Get_Word_32(launch, 0);
        const Word page = SC::Get_Word_32(launch, 1);
        const Word byte = SC::Get_Word_32(launch, 2);

        auto surface =
            Vorn::Interfaces::Screens::Test_Surface::Client::Test_Surface_Client::To_Client(
                launch.Caps[0]);
        auto buffer = surface.Get_Buffer();
        const auto range = buffer.Get_Range();
        Word first = 0, second = 0;
        if (operation == 1) {
            first = static_cast<Word>(range.Past_Last - range.First);
        } else if (operation == 2) {
            page_bytes.fill(static_cast<std::uint8_t>(byte));
            buffer.Put(range.First + page, page_bytes);
        } else if (operation == 4) {
            const Vorn::Invocation::Cap sink = launch.Caps[1];
            for (std::uint64_t at = range.First; at < range.Past_Last; ++at, ++first) {
                buffer.Get(at, page_bytes);
                Vorn::Invocation::Invocation_Record send;
                SC::Initialize_Send(send, sink);
                SC::Send_Buffer(send, static_cast<Word>(page_bytes.size()), page_bytes.data(),
                                false);
                SC::Invoke_Capability(send);
            }
        } else if (operation == 3) {
            buffer.Get(range.First + page, page_bytes);
            first = page_bytes[0];
            second = static_cast<Word>(std::count(page_bytes.begin(), page_bytes.end(), first));
        }
        SC::Initialize_Reply(launch, reply);
        SC::Send_Word(launch, first);
        SC::Send_Word(launch, second);
        SC::Invoke_Capability(launch);
    } catch (...) {
        Vorn::Last_Chance::Unhandled();
    }
    SC::exit(0);
}
