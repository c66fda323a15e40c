// The records family's test server: record files of an in-memory file system. Objects, by
// number:
//   0 the root directory, holding the three files below in this order
//   1 "listing.rec" as Records.Sequence: three directory-listing rows (record_fixtures.hpp)
//   2 the same file as Records.Writable_Sequence
//   3 "typed.rec" as Records.Sequence: two rows of signed, boolean and string fields
//   4 "blank.rec" as Records.Writable_Sequence: a record file that holds no list yet
//   5 a sequence served by hand: Type_Id answers 16#35E0EF9D# and 16#714E68F0#, Field_Kind the
//     field's number less 1, Get_Boolean 7, Get_Unsigned only the low word 16#1234#, Read_Row
//     a count of 12 with the 4 bytes "rows"
#include "library/interfaces/files/tests/memory_files.hpp"
#include "library/interfaces/records/sequence.hpp"
#include "library/interfaces/records/tests/record_fixtures.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Harness = Vorn::Testing::Harness;
namespace Sequence = Vorn::Interfaces::Records::Sequence;
namespace Test_Files = Vorn::Interfaces::Test_Files;
namespace Test_Records = Vorn::Interfaces::Test_Records;
using Vorn::Invocation::Invocation_Record;

Vorn::Server::Server_Context context;
std::uint8_t rows[] = {'r', 'o', 'w', 's'};

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    static Test_Files::File_System files(context);
    Test_Files::Node& root = files.Root();
    auto& listing =
        files.Make_File(root, "listing.rec", Test_Files::Record_Kind, Test_Records::Listing());
    auto& typed =
        files.Make_File(root, "typed.rec", Test_Files::Record_Kind, Test_Records::Typed_List());
    auto& blank = files.Make_File(root, "blank.rec", Test_Files::Record_Kind, {});
    Harness::Offer(files.Directory_Cap(root));
    Harness::Offer(files.Read_Cap(listing));
    Harness::Offer(files.Write_Cap(listing));
    Harness::Offer(files.Read_Cap(typed));
    Harness::Offer(files.Write_Cap(blank));

    static Harness::Raw_Object raw(
        context, Sequence::Sequence_Interface,
        {{Sequence::Open_Reader_Endpoint, nullptr},
         {Sequence::Created_Endpoint, nullptr},
         {Sequence::Modified_Endpoint, nullptr},
         {Sequence::Size_Endpoint, nullptr},
         {Sequence::Open_Seekable_Reader_Endpoint, nullptr},
         {Sequence::Type_Id_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 0x35E0'EF9D);
              SC::Send_Word(reply, 0x714E'68F0);
          }},
         {Sequence::Row_Count_Endpoint, nullptr},
         {Sequence::Field_Count_Endpoint, nullptr},
         {Sequence::Field_Name_Endpoint, nullptr},
         {Sequence::Field_Kind_Endpoint,
          [](const Invocation_Record& call, Invocation_Record& reply) {
              SC::Send_Word(reply, SC::Get_Word_32(call, 0) - 1);
          }},
         {Sequence::Get_Unsigned_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 0x1234); }},
         {Sequence::Get_Signed_Endpoint, nullptr},
         {Sequence::Get_Boolean_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 7); }},
         {Sequence::Get_Enumeration_Endpoint, nullptr},
         {Sequence::Get_String_Endpoint, nullptr},
         {Sequence::Read_Row_Endpoint, [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 12);
              SC::Send_Buffer(reply, sizeof rows, rows, false);
          }}});
    Harness::Offer(raw.Interface_Cap());

    Harness::Serve(context);
}
