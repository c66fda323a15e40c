// The held-call test server. Objects, by number:
//   0 a Held_Call object: Wait and Wait_With are held until an Answer, which answers every
//     held one with its number (and only those: a later Wait is held again); Waiting counts the
//     held calls; Another makes a new object; Release answers the held calls with CLOSED
//   1 a Held_Call served by hand: Wait answers 7 at once, Wait_With 16#FFFF_FFFF#, Waiting no
//     word, Another no cap
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "library/interfaces/held_call_server.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Held = Vorn::Interfaces::Held_Call;
namespace Harness = Vorn::Testing::Harness;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;

Vorn::Server::Server_Context context;

class Held_Object final : public Held::Server::Held_Call_Interface {
  public:
    Cap Resource_Cap() override {
        return Held::Server::Cap_Of(context, *this, Held::Resource_Interface);
    }
    Cap Held_Call_Cap() override {
        return Held::Server::Cap_Of(context, *this, Held::Held_Call_Interface);
    }
    void Release() override {}
    std::int32_t Wait() override {
        if (!answer_)
            Vorn::Server::Block_Current_Request(context);
        return answer_.value_or(0);
    }
    std::int32_t Wait_With(std::string_view) override { return Wait(); }
    std::int32_t Waiting() override {
        const auto identifier = Held::Server::Identifier_Of(context, *this);
        return static_cast<std::int32_t>(
            Vorn::Server::Select_Calls([&](const Vorn::Server::Deferred_Call& call) {
                return call.Params.Identifier == identifier &&
                       (call.Params.Endpoint() == Held::Wait_Endpoint ||
                        call.Params.Endpoint() == Held::Wait_With_Endpoint);
            }).size());
    }
    void Answer(std::int32_t number) override {
        const auto identifier = Held::Server::Identifier_Of(context, *this);
        answer_ = number;
        Vorn::Server::Unblock(context, Held::Wait_Endpoint, identifier);
        Vorn::Server::Unblock(context, Held::Wait_With_Endpoint, identifier);
        answer_.reset();
    }
    Held::Client::Held_Call_Client Another() override;

  private:
    std::optional<std::int32_t> answer_;
};

std::deque<std::unique_ptr<Held_Object>> others;

Held::Client::Held_Call_Client Held_Object::Another() {
    Held_Object& other = *others.emplace_back(std::make_unique<Held_Object>());
    Held::Server::Attach(context, other);
    return Held::Client::Held_Call_Client::To_Client(other.Held_Call_Cap());
}

} // namespace

int main() {
    Harness::Start_Test_Server(context);
    static Held_Object held;
    Held::Server::Attach(context, held);
    Harness::Offer(held.Held_Call_Cap());

    static Harness::Raw_Object odd(
        context, Held::Held_Call_Interface,
        {{Held::Release_Endpoint, nullptr},
         {Held::Wait_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 7); }},
         {Held::Wait_With_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 0xFFFF'FFFF);
          }},
         {Held::Waiting_Endpoint, nullptr},
         {Held::Answer_Endpoint, nullptr},
         {Held::Another_Endpoint, nullptr}});
    Harness::Offer(odd.Interface_Cap());

    Harness::Serve(context);
}
