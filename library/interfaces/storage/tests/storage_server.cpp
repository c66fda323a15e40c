// The storage family's test server. Objects, by number:
//   0 a bank without a page limit
//   1 the Region_Access view of a region of 2 pages, in a bank of its own
//   2 a bank served by hand whose Get_Usage answers the words 5, 0, 7, 9, 1, 2, whose Index
//     answers no word and whose Observer_Token answers only its low word, 16#1234#
//   3 a dependent served by hand whose Destroyed answers 7 first and no word after
#include <array>

#include "library/interfaces/storage/bank.hpp"
#include "library/interfaces/storage/dependent.hpp"
#include "library/interfaces/storage/tests/fake_storage.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Harness = Vorn::Testing::Harness;
namespace Storage = Vorn::Interfaces::Storage;
namespace Test_Storage = Vorn::Interfaces::Test_Storage;
using Vorn::Invocation::Invocation_Record;

Vorn::Server::Server_Context context;
int destroyed_calls = 0;

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    Test_Storage::Fake_Bank& bank = Test_Storage::Fake_Bank::Make(context, 0);
    Harness::Offer(bank.Bank_Cap());

    Test_Storage::Fake_Bank& small = Test_Storage::Fake_Bank::Make(context, 16);
    Harness::Offer(small.Reserve(2 * Test_Storage::Page_Size).Region_Access_Cap());

    static Harness::Raw_Object usage_bank(
        context, Storage::Bank::Bank_Interface,
        {{Storage::Bank::Reserve_Storage_Endpoint, nullptr},
         {Storage::Bank::Create_Sub_Bank_Endpoint, nullptr},
         {Storage::Bank::Add_Dependent_Endpoint, nullptr},
         {Storage::Bank::Get_Usage_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              for (Vorn::Invocation::Word word : {5u, 0u, 7u, 9u, 1u, 2u})
                  SC::Send_Word(reply, word);
          }},
         {Storage::Bank::Destroy_Endpoint, nullptr},
         {Storage::Bank::Index_Endpoint, [](const Invocation_Record&, Invocation_Record&) {}},
         {Storage::Bank::Observer_Token_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 0x1234);
          }}});
    Harness::Offer(usage_bank.Interface_Cap());

    static Harness::Raw_Object dependent(context, Storage::Dependent::Dependent_Interface,
                                         {{Storage::Dependent::Release_Endpoint, nullptr},
                                          {Storage::Dependent::Destroyed_Endpoint,
                                           [](const Invocation_Record&, Invocation_Record& reply) {
                                               if (destroyed_calls++ == 0)
                                                   SC::Send_Word(reply, 7);
                                           }}});
    Harness::Offer(dependent.Interface_Cap());

    Harness::Serve(context);
}
