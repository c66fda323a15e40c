// The text family's test server: text files of an in-memory file system. Objects, by number:
//   0 the root directory, holding the four files below in this order
//   1 "lines.txt", as Text.Lines: "one", LF, "two", CR LF, LF, "four"
//   2 "ended.txt", as Text.Lines: the same with a final LF
//   3 "empty.txt", as Text.Lines: no bytes
//   4 "example.txt", as Text.Writable_Lines: "one", LF, "two", CR LF, "three"
//   5 lines served by hand: Line_Count answers 16#8000_0000#, Get_Line answers a length of -1
//     for line 1 and a length of 5 with the 3 bytes "abc" for the others
#include <string_view>

#include "library/interfaces/files/tests/memory_files.hpp"
#include "library/interfaces/text/lines.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Harness = Vorn::Testing::Harness;
namespace Lines = Vorn::Interfaces::Text::Lines;
namespace Test_Files = Vorn::Interfaces::Test_Files;
using Vorn::Invocation::Invocation_Record;

Vorn::Server::Server_Context context;
std::uint8_t abc[] = {'a', 'b', 'c'};

Test_Files::Bytes Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    static Test_Files::File_System files(context);
    Test_Files::Node& root = files.Root();
    auto& lines =
        files.Make_File(root, "lines.txt", Test_Files::Text_Kind, Bytes("one\ntwo\r\n\nfour"));
    auto& ended =
        files.Make_File(root, "ended.txt", Test_Files::Text_Kind, Bytes("one\ntwo\r\n\nfour\n"));
    auto& empty = files.Make_File(root, "empty.txt", Test_Files::Text_Kind, {});
    auto& example =
        files.Make_File(root, "example.txt", Test_Files::Text_Kind, Bytes("one\ntwo\r\nthree"));
    Harness::Offer(files.Directory_Cap(root));
    Harness::Offer(files.Read_Cap(lines));
    Harness::Offer(files.Read_Cap(ended));
    Harness::Offer(files.Read_Cap(empty));
    Harness::Offer(files.Write_Cap(example));

    static Harness::Raw_Object raw(
        context, Lines::Lines_Interface,
        {{Lines::Open_Reader_Endpoint, nullptr},
         {Lines::Created_Endpoint, nullptr},
         {Lines::Modified_Endpoint, nullptr},
         {Lines::Size_Endpoint, nullptr},
         {Lines::Open_Seekable_Reader_Endpoint, nullptr},
         {Lines::Line_Count_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 0x8000'0000);
          }},
         {Lines::Get_Line_Endpoint, [](const Invocation_Record& call, Invocation_Record& reply) {
              if (SC::Get_Word_32(call, 0) == 1) {
                  SC::Send_Word(reply, 0xFFFF'FFFF);
                  return;
              }
              SC::Send_Word(reply, 5);
              SC::Send_Buffer(reply, sizeof abc, abc, false);
          }}});
    Harness::Offer(raw.Interface_Cap());

    Harness::Serve(context);
}
