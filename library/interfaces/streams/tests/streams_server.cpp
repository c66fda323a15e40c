// The streams family's test server. Objects, by number:
//   0 a pipe that holds up to 8192 bytes
//   1 a readable over the store: 6000 bytes to begin with (byte i is (7 i + 3) mod 251)
//   2 a releasable writer that adds to the end of the store
//   3 a seekable reader of the ten bytes "0123456789"
//   4 a reader served by hand that answers a count of 10 with 3 bytes ("abc")
//   5 a reader served by hand that answers 2 bytes ("xy") and no word
#include <cstdint>
#include <string>

#include "library/interfaces/streams/reader.hpp"
#include "library/interfaces/streams/tests/byte_streams.hpp"
#include "library/kernel/system_calls.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Harness = Vorn::Testing::Harness;
namespace Streams = Vorn::Interfaces::Streams;
namespace Test_Streams = Vorn::Interfaces::Test_Streams;
using Vorn::Invocation::Invocation_Record;

Vorn::Server::Server_Context context;
Test_Streams::Bytes store;
std::uint8_t short_bytes[] = {'a', 'b', 'c'};
std::uint8_t wordless_bytes[] = {'x', 'y'};

} // namespace

int main() {
    Harness::Start_Test_Server(context);

    for (std::size_t i = 0; i < 6000; ++i)
        store.push_back(static_cast<std::uint8_t>((7 * i + 3) % 251));

    Harness::Offer(Test_Streams::Byte_Pipe::Make(context, 8192).Stream_Cap());
    Harness::Offer(Test_Streams::Byte_Readable::Make(context, [] { return store; }).Readable_Cap());
    Harness::Offer(
        Test_Streams::Byte_Writer::Make(context, store, 1 << 20).Releasable_Writer_Cap());
    const std::string digits = "0123456789";
    Harness::Offer(Test_Streams::Byte_Reader::Make(context, {digits.begin(), digits.end()})
                       .Seekable_Reader_Cap());

    static Harness::Raw_Object short_reader(
        context, Streams::Reader::Reader_Interface,
        {{Streams::Reader::Read_Endpoint, [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Word(reply, 10);
              SC::Send_Buffer(reply, sizeof short_bytes, short_bytes, false);
          }}});
    Harness::Offer(short_reader.Interface_Cap());

    static Harness::Raw_Object wordless_reader(
        context, Streams::Reader::Reader_Interface,
        {{Streams::Reader::Read_Endpoint, [](const Invocation_Record&, Invocation_Record& reply) {
              SC::Send_Buffer(reply, sizeof wordless_bytes, wordless_bytes, false);
          }}});
    Harness::Offer(wordless_reader.Interface_Cap());

    Harness::Serve(context);
}
