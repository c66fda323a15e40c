// A server process for the two-process test of the generated units, serving through them:
// - a Held_Call object whose Wait holds the call until an Answer comes (Answer 666 raises);
// - a Common.Named object that names the last failure the server units caught;
// - a Streams.Stream that gives back, on Read, the bytes written to it;
// - a Storage.Bank whose sub-banks report their page limit and word as their usage;
// - a Caps.Releasable_Cap_Set, published rather than handed out.
// Its launch call brings the create-endpoint cap and no rescind cap, so a released object's
// caps stay valid and a call on them reaches the server with an identifier it no longer serves.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/caps/releasable_cap_set_server.hpp"
#include "library/interfaces/common/named_server.hpp"
#include "library/interfaces/held_call_server.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_server.hpp"
#include "library/interfaces/streams/stream_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/server/server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
// Shared by all the units in this process: every object below asks for its caps through it, and
// Start_Server serves what was attached to it.
Vorn::Server::Server_Context context;

// Keeps one answer for all callers. Once Answer has run, later calls of Wait and Wait_With return
// without being held, and another Answer replaces the number.
class Held final : public I::Held_Call::Server::Held_Call_Interface {
  public:
    Cap Resource_Cap() override {
        return I::Held_Call::Server::Cap_Of(context, *this, I::Held_Call::Resource_Interface);
    }
    Cap Held_Call_Cap() override {
        return I::Held_Call::Server::Cap_Of(context, *this, I::Held_Call::Held_Call_Interface);
    }
    // Nothing to free here, as the object stays owned by this file's globals. The generated unit
    // itself stops serving the identifier after the release.
    void Release() override {}
    std::int32_t Wait() override {
        // Tests the flag and not the number, so that an answer of 0 counts as an answer.
        if (!answered_)
            Vorn::Server::Block_Current_Request(context);
        return answer_;
    }
    std::int32_t Wait_With(std::string_view text) override {
        // Goes through Wait and so is held in the same way; with 42 answered, "hello" gives 42 + 5
        // = 47.
        return Wait() + static_cast<std::int32_t>(text.size());
    }
    std::int32_t Waiting() override {
        // Deferred calls are matched by this object's identifier and not by endpoint, so held
        // calls of Wait and Wait_With both count, while those on objects made by Another do not.
        const auto identifier = I::Held_Call::Server::Identifier_Of(context, *this);
        return static_cast<std::int32_t>(
            Vorn::Server::Select_Calls([&](const Vorn::Server::Deferred_Call& call) {
                return call.Params.Identifier == identifier;
            }).size());
    }
    void Answer(std::int32_t number) override {
        // Throws before anything is changed, so an earlier answer stays in force and held calls
        // stay held.
        if (number == 666)
            throw std::runtime_error("probe: 666 is not an answer");
        // The number and the flag are set before the calls are let go, so that a call that resumes
        // finds them. Both endpoints are unblocked because either method may have callers held on
        // this object.
        answer_ = number;
        answered_ = true;
        const auto identifier = I::Held_Call::Server::Identifier_Of(context, *this);
        Vorn::Server::Unblock(context, I::Held_Call::Wait_Endpoint, identifier);
        Vorn::Server::Unblock(context, I::Held_Call::Wait_With_Endpoint, identifier);
    }
    // Defined after the class because it adds to more_held, which stores objects of this class.
    I::Held_Call::Client::Held_Call_Client Another() override;

  private:
    bool answered_ = false;
    std::int32_t answer_ = 0;
};

// Owns the objects made by Another. The unit finds an attached object by its address, so each one
// is allocated on its own and is not moved or dropped while the server runs.
std::deque<std::unique_ptr<Held>> more_held;

I::Held_Call::Client::Held_Call_Client Held::Another() {
    Held& other = *more_held.emplace_back(std::make_unique<Held>());
    // Attaching comes first: an object that is not attached has no interface cap, and the client
    // would be made from 0.
    I::Held_Call::Server::Attach(context, other);
    return I::Held_Call::Client::Held_Call_Client::To_Client(
        I::Held_Call::Server::Interface_Cap_Of(context, other));
}

class Named final : public I::Common::Named::Server::Named_Interface {
  public:
    Cap Named_Cap() override {
        return I::Common::Named::Server::Cap_Of(context, *this, I::Common::Named::Named_Interface);
    }
    std::string Name() override {
        // The last failure of any unit in the process is reported, not just of this one, and it is
        // not cleared by reading. A caller sees, for example, "Held_Call.Answer: probe: 666 is not
        // an answer".
        const auto& failure = I::Objects::Last_Handler_Failure();
        if (failure.Operation.empty())
            return "interfaces probe server";
        return failure.Operation + ": " + failure.Message;
    }
};

// A first-in, first-out store of bytes. The Reader, Writer and Stream caps all stand for this one
// object, so bytes written through one are read through another.
class Echo_Stream final : public I::Streams::Stream::Server::Stream_Interface {
  public:
    Cap Reader_Cap() override { return Cap_Of(I::Streams::Stream::Reader_Interface); }
    Cap Writer_Cap() override { return Cap_Of(I::Streams::Stream::Writer_Interface); }
    Cap Stream_Cap() override { return Cap_Of(I::Streams::Stream::Stream_Interface); }
    std::uint64_t Read(std::span<std::uint8_t> data) override {
        // Gives what is there and does not wait: 8 bytes of room with 3 pending returns 3, and an
        // empty store returns 0.
        const std::size_t count = std::min(data.size(), pending_.size());
        std::copy_n(pending_.begin(), count, data.begin());
        // Bytes handed over are removed, so a later Read goes on behind them and none is given
        // twice.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
    void Write(std::span<const std::uint8_t> data) override {
        pending_.insert(pending_.end(), data.begin(), data.end());
    }

  private:
    Cap Cap_Of(std::uint64_t id) { return I::Streams::Stream::Server::Cap_Of(context, *this, id); }
    std::vector<std::uint8_t> pending_;
};

// Stores two numbers and manages no storage. Its answers are computed from them, so a caller can
// tell which bank answered and whether the values arrived whole.
class Bank final : public I::Storage::Bank::Server::Bank_Interface {
  public:
    Bank(std::uint64_t limit, Word word) : limit_(limit), word_(word) {}
    Cap Bank_Cap() override {
        return I::Storage::Bank::Server::Cap_Of(context, *this, I::Storage::Bank::Bank_Interface);
    }
    // Reserves nothing and answers with a client made from cap 0; Add_Dependent does the same.
    I::Storage::Region::Client::Region_Client Reserve_Storage(std::uint64_t) override {
        return I::Storage::Region::Client::Region_Client::To_Client(0);
    }
    I::Storage::Bank::Client::Bank_Client Create_Sub_Bank(std::uint64_t limit, Word word) override;
    I::Storage::Dependent::Client::Dependent_Client Add_Dependent(Cap) override {
        return I::Storage::Dependent::Client::Dependent_Client::To_Client(0);
    }
    I::Storage::Bank::Bank_Usage Get_Usage() override {
        // Four different values, so that fields in the wrong order show up: a limit of
        // 0x1'0000'0005 and a word of 7 give 0x1'0000'0005, 7, 0x2'0000'000A and 8.
        return {limit_, word_, limit_ * 2, word_ + 1};
    }
    void Destroy() override {}
    Word Index() override { return word_; }
    std::uint64_t Observer_Token() override { return 0x01234567'89ABCDEF; }

  private:
    std::uint64_t limit_;
    Word word_;
};

// Keeps every sub-bank alive at a fixed address for as long as it may be called; Destroy does not
// remove it.
std::deque<std::unique_ptr<Bank>> sub_banks;

I::Storage::Bank::Client::Bank_Client Bank::Create_Sub_Bank(std::uint64_t limit, Word word) {
    Bank& sub = *sub_banks.emplace_back(std::make_unique<Bank>(limit, word));
    // As in Held::Another, the object must be attached before its interface cap can be asked for.
    I::Storage::Bank::Server::Attach(context, sub);
    return I::Storage::Bank::Client::Bank_Client::To_Client(
        I::Storage::Bank::Server::Interface_Cap_Of(context, sub));
}

class Cap_Set final : public I::Caps::Releasable_Cap_Set::Server::Releasable_Cap_Set_Interface {
  public:
    Cap Cap_Set_Cap() override { return Cap_Of(I::Caps::Releasable_Cap_Set::Cap_Set_Interface); }
    Cap Resource_Cap() override { return Cap_Of(I::Caps::Releasable_Cap_Set::Resource_Interface); }
    Cap Releasable_Cap_Set_Cap() override {
        return Cap_Of(I::Caps::Releasable_Cap_Set::Releasable_Cap_Set_Interface);
    }
    void Append(Cap item) override { caps_.push_back(item); }
    // Positions count from 1: with two caps held, position 2 reads element 1 and position 3
    // throws, which the caller sees as a failed call.
    Cap Get_Cap(std::int32_t position) override {
        if (static_cast<std::size_t>(position) > caps_.size())
            throw std::out_of_range("probe: no cap at that position");
        return caps_[static_cast<std::size_t>(position) - 1];
    }
    std::int32_t Length() override { return static_cast<std::int32_t>(caps_.size()); }
    void Release() override {}

  private:
    Cap Cap_Of(std::uint64_t id) {
        return I::Caps::Releasable_Cap_Set::Server::Cap_Of(context, *this, id);
    }
    std::vector<Cap> caps_;
};

// Global so that they outlive the server loop. Building them makes no system call; they get their
// caps in main, once the process has its buffer and capabilities.
Held held;
Named named;
Echo_Stream stream;
Bank bank(0, 0);
Cap_Set cap_set;

} // namespace

int main() {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    Invocation_Record launch;
    SC::Initialize_Receive(launch, 2);
    SC::Receive_Words(launch, 8);
    SC::Receive_Caps(launch, 4);
    SC::Invoke_Capability(launch);
    // Must come before the first Attach, which creates endpoints with this cap. The zeros leave
    // the other capabilities unset, the rescind cap among them.
    SC::Use_Capabilities(Vorn::Invocation::Sent_Cap(launch, 0), 0, 0, 0);

    I::Held_Call::Server::Attach(context, held);
    I::Common::Named::Server::Attach(context, named);
    I::Streams::Stream::Server::Attach(context, stream);
    I::Storage::Bank::Server::Attach(context, bank);
    // The set's cap is not part of the reply below, so publishing it is how other processes come
    // to it.
    I::Caps::Releasable_Cap_Set::Server::Attach_And_Publish(context, cap_set);

    // The four caps go out in the order in which the client's Run takes its first four. The reply
    // is sent before the server loop starts, so the launcher does not wait for it in vain.
    Invocation_Record reply;
    SC::Initialize_Reply(reply, launch.Reply_Cap);
    SC::Send_Cap(reply, I::Held_Call::Server::Interface_Cap_Of(context, held));
    SC::Send_Cap(reply, I::Common::Named::Server::Interface_Cap_Of(context, named));
    SC::Send_Cap(reply, I::Streams::Stream::Server::Interface_Cap_Of(context, stream));
    SC::Send_Cap(reply, I::Storage::Bank::Server::Interface_Cap_Of(context, bank));
    SC::Invoke_Capability(reply);

    Vorn::Server::Start_Server(context);
}
