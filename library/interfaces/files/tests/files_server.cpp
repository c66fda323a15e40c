// The files family's test server: an in-memory file system. Objects, by number:
//   0 the root directory, with the entries
//       1 "notes.txt"  a text file: "one", LF, "two", CR LF, LF, "four"
//       2 "blob.bin"   a plain file: "0123456789"
//       3 "data"       a directory holding "inner.txt" (a text file: "inside", LF)
//       4 "console"    a special file standing for a pipe
//   1 a kind registry, empty
//   2 named directories: "home" the root, "data" the data directory
//   3 a launcher whose Metadata is "text viewer"
//   4 a launcher whose Metadata is "record viewer"
//   5 a pipe, to be added as a special file
//   6 a directory served by hand: Entry_File_Kind answers the entry + 1, Entry_Size answers
//     16#8000_0000# for entry 1 and no word for the others, Entry_Created answers 5 and 1,
//     Entry_Kind_Of answers 1, Entry_Name a length of 5 with the 3 bytes "abc"
//   7 a file served by hand: Size answers 16#8000_0000#, Created 5 and 1, Modified no word
#include <string_view>

#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/files/file.hpp"
#include "library/interfaces/files/tests/memory_files.hpp"
#include "library/interfaces/streams/tests/byte_streams.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Harness = Vorn::Testing::Harness;
namespace Files = Vorn::Interfaces::Files;
namespace Test_Files = Vorn::Interfaces::Test_Files;
namespace Test_Streams = Vorn::Interfaces::Test_Streams;
using Vorn::Invocation::Invocation_Record;

Vorn::Server::Server_Context context;
std::uint8_t abc[] = {'a', 'b', 'c'};

Test_Files::Bytes Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

void Answer_5_1(const Invocation_Record&, Invocation_Record& reply) {
    SC::Send_Word(reply, 5);
    SC::Send_Word(reply, 1);
}

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    static Test_Files::File_System files(context);
    Test_Files::Node& root = files.Root();
    files.Make_File(root, "notes.txt", Test_Files::Text_Kind, Bytes("one\ntwo\r\n\nfour"));
    files.Make_File(root, "blob.bin", Test_Files::Plain_Kind, Bytes("0123456789"));
    Test_Files::Node& data = files.Make_Directory(root, "data");
    files.Make_File(data, "inner.txt", Test_Files::Text_Kind, Bytes("inside\n"));
    files.Make_Special(root, "console", Test_Streams::Byte_Pipe::Make(context, 4096).Stream_Cap());

    Harness::Offer(files.Directory_Cap(root));
    Harness::Offer(files.Make_Kind_Registry());
    Harness::Offer(files.Make_Directory_Names({{"home", &root}, {"data", &data}}));
    Harness::Offer(files.Make_Launcher("text viewer"));
    Harness::Offer(files.Make_Launcher("record viewer"));
    Harness::Offer(Test_Streams::Byte_Pipe::Make(context, 4096).Stream_Cap());

    namespace D = Files::Directory;
    static Harness::Raw_Object directory(
        context, D::Directory_Interface,
        {{D::Entry_Count_Endpoint, nullptr},
         {D::Entry_Name_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 5);
              SC::Send_Buffer(reply, sizeof abc, abc, false);
          }},
         {D::Entry_Kind_Of_Endpoint,
          [](const Invocation_Record&, Invocation_Record& reply) { SC::Send_Word(reply, 1); }},
         {D::Find_Entry_Endpoint, nullptr},
         {D::Get_Branch_Endpoint, nullptr},
         {D::Get_Leaf_Endpoint, nullptr},
         {D::Created_Endpoint, nullptr},
         {D::Modified_Endpoint, nullptr},
         {D::Entry_File_Kind_Endpoint,
          [](const Invocation_Record& call, Invocation_Record& reply) {
              SC::Send_Word(reply, SC::Get_Word_32(call, 0) + 1);
          }},
         {D::Entry_Size_Endpoint,
          [](const Invocation_Record& call, Invocation_Record& reply) {
              if (SC::Get_Word_32(call, 0) == 1)
                  SC::Send_Word(reply, 0x8000'0000);
          }},
         {D::Entry_Created_Endpoint, Answer_5_1},
         {D::Entry_Modified_Endpoint, nullptr},
         {D::Get_Ordinary_File_Endpoint, nullptr},
         {D::Get_Directory_Endpoint, nullptr},
         {D::Get_Special_Reader_Endpoint, nullptr}});
    Harness::Offer(directory.Interface_Cap());

    namespace F = Files::File;
    static Harness::Raw_Object file(
        context, F::File_Interface,
        {{F::Open_Reader_Endpoint, nullptr},
         {F::Created_Endpoint, Answer_5_1},
         {F::Modified_Endpoint, nullptr},
         {F::Size_Endpoint, [](const Invocation_Record&,
                               Invocation_Record& reply) { SC::Send_Word(reply, 0x8000'0000); }},
         {F::Open_Seekable_Reader_Endpoint, nullptr}});
    Harness::Offer(file.Interface_Cap());

    Harness::Serve(context);
}
