// The caps family's test server. Objects, by number:
//   0 a constructor of cap sets that makes at most 3
//   1 a bank constructor of cap sets that makes at most 2 with Create, and with Create_In as
//     many as it is given banks for (a null bank is refused)
//   2 a Caps.Cap object with an object id above 2**32, which Destroy ends
//   3 a bank (the storage fakes), to charge sets to
//   4 a cap set served by hand whose Length answers 16#FFFF_FFFF# and whose Get_Cap answers
//     no cap
//   5 a cap set served by hand whose Length answers no word
// A cap set (the caps fakes) holds at most 4 caps; Release deletes them.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "library/interfaces/caps/bank_constructor_server.hpp"
#include "library/interfaces/caps/cap_server.hpp"
#include "library/interfaces/caps/constructor_server.hpp"
#include "library/interfaces/caps/tests/fake_caps.hpp"
#include "library/interfaces/storage/tests/fake_storage.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Caps = Vorn::Interfaces::Caps;
namespace Harness = Vorn::Testing::Harness;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;

Vorn::Server::Server_Context context;

Cap New_Set() {
    return Vorn::Interfaces::Test_Caps::Fake_Cap_Set::Make(context, 4).Releasable_Cap_Set_Cap();
}

class Constructor final : public Caps::Constructor::Server::Constructor_Interface {
  public:
    Cap Constructor_Cap() override {
        return Caps::Constructor::Server::Cap_Of(context, *this,
                                                 Caps::Constructor::Constructor_Interface);
    }
    Cap Create() override {
        if (made_ == 3)
            throw std::length_error("constructor: no more sets");
        ++made_;
        return New_Set();
    }

  private:
    int made_ = 0;
};

class Bank_Constructor final : public Caps::Bank_Constructor::Server::Bank_Constructor_Interface {
  public:
    Cap Constructor_Cap() override {
        return Caps::Bank_Constructor::Server::Cap_Of(
            context, *this, Caps::Bank_Constructor::Constructor_Interface);
    }
    Cap Bank_Constructor_Cap() override {
        return Caps::Bank_Constructor::Server::Cap_Of(
            context, *this, Caps::Bank_Constructor::Bank_Constructor_Interface);
    }
    Cap Create() override {
        if (made_ == 2)
            throw std::length_error("bank constructor: no more sets");
        ++made_;
        return New_Set();
    }
    Cap Create_In(Vorn::Interfaces::Storage::Bank::Bank_Object& bank) override {
        const Cap bank_cap = bank.Bank_Cap();
        if (bank_cap == 0)
            throw std::invalid_argument("bank constructor: no bank");
        banks_.push_back(bank_cap);
        return New_Set();
    }

  private:
    int made_ = 0;
    std::vector<Cap> banks_; // the banks the sets are charged to, kept
};

class Counter final : public Caps::Cap::Server::Cap_Interface {
  public:
    Cap Cap_Cap() override {
        return Caps::Cap::Server::Cap_Of(context, *this, Caps::Cap::Cap_Interface);
    }
    void Destroy() override {
        if (destroyed_)
            throw std::logic_error("cap: destroyed already");
        destroyed_ = true;
    }
    std::uint64_t Get_Object_Id() override {
        if (destroyed_)
            throw std::logic_error("cap: destroyed");
        return 0x0000'0042'8000'0001;
    }

  private:
    bool destroyed_ = false;
};

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    static Constructor constructor;
    Caps::Constructor::Server::Attach(context, constructor);
    Harness::Offer(constructor.Constructor_Cap());

    static Bank_Constructor bank_constructor;
    Caps::Bank_Constructor::Server::Attach(context, bank_constructor);
    Harness::Offer(bank_constructor.Bank_Constructor_Cap());

    static Counter counter;
    Caps::Cap::Server::Attach(context, counter);
    Harness::Offer(counter.Cap_Cap());

    Harness::Offer(Vorn::Interfaces::Test_Storage::Fake_Bank::Make(context, 0).Bank_Cap());

    namespace Set = Caps::Releasable_Cap_Set;
    static Harness::Raw_Object huge_set(context, Set::Releasable_Cap_Set_Interface,
                                        {{Set::Append_Endpoint, nullptr},
                                         {Set::Get_Cap_Endpoint, nullptr},
                                         {Set::Length_Endpoint,
                                          [](const Invocation_Record&, Invocation_Record& reply) {
                                              SC::Send_Word(reply, 0xFFFF'FFFF);
                                          }},
                                         {Set::Release_Endpoint, nullptr}});
    Harness::Offer(huge_set.Interface_Cap());
    static Harness::Raw_Object silent_set(context, Set::Releasable_Cap_Set_Interface,
                                          {{Set::Append_Endpoint, nullptr},
                                           {Set::Get_Cap_Endpoint, nullptr},
                                           {Set::Length_Endpoint, nullptr},
                                           {Set::Release_Endpoint, nullptr}});
    Harness::Offer(silent_set.Interface_Cap());

    Harness::Serve(context);
}
