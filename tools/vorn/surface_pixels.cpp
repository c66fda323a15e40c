// The host's look at a surface's pixels: the host reaches a surface's buffer only through a
// process that can map or read a region, so this program reads it for it. Each call on its
// launch endpoint brings the surface (cap 0) and a sink endpoint (cap 1); the program sends the
// buffer's pages to the sink in order, one call a page with its bytes as the call's buffer, and
// answers the surface's width and height and the count of pages sent, or the error of the
// surface's call that failed.
#include <array>
#include <cstdint>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/screens/surface_client.hpp"
#include "library/interfaces/storage/region_access_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

constexpr Cap Launch_Receive = 2;
constexpr std::size_t Page_Size = 4096;

std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer{};
std::array<std::uint8_t, Page_Size> page{};

} // namespace

int main() {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    for (;;) {
        Invocation_Record call;
        SC::Initialize_Receive(call, Launch_Receive);
        SC::Receive_Caps(call, 2);
        SC::Invoke_Capability(call);
        const int caps = Vorn::Invocation::Sent_Cap_Count(call);
        const Cap surface_cap = caps > 0 ? call.Caps[0] : Cap{0};
        const Cap sink = caps > 1 ? call.Caps[1] : Cap{0};
        const Cap reply_cap = call.Reply_Cap;
        Word width = 0, height = 0, pages = 0;
        std::uint32_t error = 0;
        Vorn::Interfaces::Screens::Surface::Client::Surface_Client surface(surface_cap);
        try {
            const auto size = surface.Get_Size();
            width = size.Width;
            height = size.Height;
            auto buffer = surface.Get_Buffer();
            const auto range = buffer.Get_Range();
            for (std::uint64_t at = range.First; at < range.Past_Last; ++at, ++pages) {
                buffer.Get(at, page);
                Invocation_Record send;
                SC::Initialize_Send(send, sink);
                SC::Send_Buffer(send, static_cast<Word>(page.size()), page.data(), false);
                SC::Invoke_Capability(send);
            }
            buffer.Close();
        } catch (const Vorn::Interfaces::Objects::Invocation_Error& failure) {
            error = failure.Code() != 0 ? failure.Code() : 1;
        }
        surface.Close();
        SC::Delete_Cap(sink);
        Invocation_Record reply;
        SC::Initialize_Reply(reply, reply_cap);
        if (error != 0) {
            SC::Send_Error(reply, static_cast<Vorn::Invocation::Error_Kind>(error));
        } else {
            SC::Send_Word(reply, width);
            SC::Send_Word(reply, height);
            SC::Send_Word(reply, pages);
        }
        SC::Invoke_Capability(reply);
    }
}
