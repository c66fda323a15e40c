// A program for the launch clients' tests: it takes any launch call and describes what came in
// it, so that a case can check what its launch client sent. The description holds the manifest
// as it arrived, the words, for each cap whether it was null (0) or not (1), and the strings,
// each followed by ";". The program answers with four result caps, Common.Named objects named
// "0:", "1:", "2:", "3:" followed by the description; or, when a string begins with "fail:",
// it fails with the rest of that string as its text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "library/interfaces/common/named_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Named = Vorn::Interfaces::Common::Named;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

alignas(16) std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
Vorn::Server::Server_Context context;

class Description final : public Named::Server::Named_Interface {
  public:
    explicit Description(std::string text) : text_(std::move(text)) {}
    Cap Named_Cap() override {
        return Named::Server::Cap_Of(context, *this, Named::Named_Interface);
    }
    std::string Name() override { return text_; }

  private:
    std::string text_;
};

std::deque<std::unique_ptr<Description>> descriptions;

// Item n (from 1) of an item list; empty past its end or where an item runs past the data.
std::string_view Item(std::span<const std::uint8_t> data, int n) {
    std::size_t at = 0;
    for (int i = 1;; ++i) {
        if (data.size() - at < 4)
            return {};
        Word length = 0;
        std::memcpy(&length, data.data() + at, 4);
        at += 4;
        if (length > data.size() - at)
            return {};
        if (i == n)
            return {reinterpret_cast<const char*>(data.data() + at), length};
        at = std::min(data.size(), at + (std::size_t{length} + 3) / 4 * 4);
    }
}

} // namespace

int main() {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    std::array<Cap, 64> received{};
    int cap_count = 0;
    Invocation_Record call;
    for (;;) {
        SC::Initialize_Receive(call, 2);
        SC::Expect_Buffer(call);
        SC::Receive_Words(call, 8);
        SC::Receive_Caps(call, 4);
        SC::Invoke_Capability(call);
        for (int i = 0; i < Vorn::Invocation::Sent_Cap_Count(call) && cap_count < 64; ++i)
            received[static_cast<std::size_t>(cap_count++)] = Vorn::Invocation::Sent_Cap(call, i);
        if (!Vorn::Invocation::Has_Flag(call, Invocation_Flag::CONTINUED))
            break;
        Invocation_Record part;
        SC::Initialize_Reply(part, call.Reply_Cap);
        SC::Invoke_Capability(part);
    }
    // Every launch client sends the create-endpoint cap first.
    SC::Use_Capabilities(received[0], 0, 0, 0);

    std::span<std::uint8_t> data;
    if (Vorn::Invocation::Has_Flag(call, Invocation_Flag::SEND_BUFFER) && call.Buffer_Address != 0)
        data = {reinterpret_cast<std::uint8_t*>(std::uintptr_t{call.Buffer_Address}),
                call.Buffer_Length};
    std::string text = "manifest:" + std::string(Item(data, 1)) + "words:";
    for (int i = 0; i < Vorn::Invocation::Sent_Word_Count(call); ++i)
        text += (i == 0 ? "" : ",") + std::to_string(Vorn::Invocation::Sent_Word(call, i));
    text += "\ncaps:";
    for (int i = 0; i < cap_count; ++i)
        text += received[static_cast<std::size_t>(i)] != 0 ? "1" : "0";
    text += "\nstrings:";
    std::string failure;
    for (int n = 2; !Item(data, n).empty(); ++n) {
        const std::string_view item = Item(data, n);
        text += std::string(item) + ";";
        if (item.starts_with("fail:"))
            failure = item.substr(5);
    }

    Invocation_Record reply;
    SC::Initialize_Reply(reply, call.Reply_Cap);
    if (!failure.empty()) {
        // The failure text goes into the launcher's writable buffer, as the launch reply has it.
        const std::size_t n = std::min(failure.size(), data.size());
        std::memcpy(data.data(), failure.data(), n);
        SC::Send_Word(reply, 1);
        SC::Send_Word(reply, static_cast<Word>(n));
        SC::Invoke_Capability(reply);
        Vorn::Server::Start_Server(context);
    }
    SC::Send_Word(reply, 0);
    for (int i = 0; i < 4; ++i) {
        Description& description = *descriptions.emplace_back(
            std::make_unique<Description>(std::to_string(i) + ":" + text));
        Named::Server::Attach(context, description);
        SC::Send_Cap(reply, description.Named_Cap());
    }
    SC::Invoke_Capability(reply);
    Vorn::Server::Start_Server(context);
}
