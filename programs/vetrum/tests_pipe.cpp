// The pipe test: two pipes in a sub-bank of its own. Each failed expectation writes its label
// and what was got, and the test goes on; a refused call ends it.
#include "programs/vetrum/tests_pipe.hpp"

#include <cstdint>
#include <string>

#include "library/interfaces/core/pipe_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Pipe {

namespace {

using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;

// The data is four times the piece, 16384 / 4096, so the loop in Steps makes four writes that fill
// it exactly.
constexpr std::size_t Full_Size = 16384;
constexpr std::size_t Piece = 4096;

// Byte I (from 1) is "a" plus I mod 26: byte 1 is "b", byte 26 is "a".
std::string Full_Pipe_Data() {
    std::string data(Full_Size, '\0');
    // Since 4096 isn't a multiple of 26, the four pieces begin with different letters ("b", "p",
    // "d" and "r"), so a lost, repeated or swapped piece shows up in the comparison.
    for (std::size_t i = 1; i <= Full_Size; ++i)
        data[i - 1] = static_cast<char>('a' + i % 26);
    return data;
}

class Body {
  public:
    explicit Body(Cap bank) : bank_(bank) {}

    // Catches a refused call only; an exception of another type passes through to the caller of
    // Pipe_Body.
    bool Run() {
        try {
            return Steps();
        } catch (const Invocation_Error&) {
            Output::Put(": a call failed");
            return false;
        }
    }

  private:
    // A mismatch clears ok_ and nothing sets it again, so later steps that succeed can't hide it.
    // An empty result is printed as "[]".
    void Expect(std::string_view label, const std::string& got, std::string_view expected) {
        if (got == expected)
            return;
        Output::Put(": ");
        Output::Put(label);
        Output::Put(": [");
        Output::Put(got);
        Output::Put("]");
        ok_ = false;
    }

    bool Steps() {
        Ends pipe;
        Start_Pipe(bank_, pipe);
        Write_Text(pipe.Writer_End, "abc");
        Write_Text(pipe.Writer_End, "defgh");
        // Reads needn't follow the writes' boundaries: 3 + 5 bytes are waiting, and a read of 4
        // takes "abc" and the "d" of the second write, which leaves "efgh".
        Expect("a short read", Read_Text(pipe.Reader_End, 4), "abcd");
        Expect("the rest", Read_Text(pipe.Reader_End, 10), "efgh");

        // Four writes without a read in between: the pipe must hold all of them.
        const std::string full = Full_Pipe_Data();
        for (std::size_t first = 0; first < Full_Size; first += Piece)
            Write_Text(pipe.Writer_End, std::string_view(full).substr(first, Piece));
        std::string received;
        // A read may give less than a piece, so the loop counts bytes, not reads. An empty read
        // ends it, as otherwise a pipe that gives nothing more would keep it running.
        while (received.size() < Full_Size) {
            const std::string piece = Read_Text(pipe.Reader_End, Piece);
            if (piece.empty())
                break;
            received += piece;
        }
        if (received != full) {
            Output::Put(": a full pipe: got");
            Output::Put(Output::Image(static_cast<std::int64_t>(received.size())));
            Output::Put(" bytes");
            ok_ = false;
        }

        Write_Text(pipe.Writer_End, "end");
        // The writer is closed while "end" is still unread: the reader must get those bytes first
        // and then empty reads, however often it asks.
        pipe.Writer_End.Release_And_Close();
        Expect("before the end", Read_Text(pipe.Reader_End, 10), "end");
        Expect("the end", Read_Text(pipe.Reader_End, 10), "");
        Expect("after the end", Read_Text(pipe.Reader_End, 10), "");
        pipe.Reader_End.Release_And_Close();

        Ends closed;
        Start_Pipe(bank_, closed);
        closed.Reader_End.Release_And_Close();
        // Here the refusal is the expected outcome, so it is caught before Run would report it as
        // a failed call. Returning ok_ keeps the failures of the earlier steps.
        try {
            Write_Text(closed.Writer_End, "nobody reads this");
        } catch (const Invocation_Error&) {
            return ok_;
        }
        Output::Put(": a write to a closed pipe succeeded");
        return false;
    }

    Cap bank_;
    bool ok_ = true;
};

} // namespace

void Start_Pipe(Cap bank, Ends& pipe) {
    const Files::Held_Cap launch(Registry::Launcher("pipe").Launch_Command(bank));
    const Core::Pipe_Client::Results results =
        Core::Pipe_Client::Launch(launch.Get(), Registry::Create_Endpoint());
    pipe.Writer_End.Initialize(results.Writer);
    pipe.Reader_End.Initialize(results.Reader);
}

std::string Read_Text(Reader& reader, std::size_t count) {
    return Files::Read_Some(reader, count);
}

void Write_Text(Writer& writer, std::string_view text) {
    writer.Write(Files::Bytes_Of(text));
}

bool Pipe_Body(Cap bank) {
    Body body(bank);
    return body.Run();
}

bool Pipe_Test() {
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Pipe test");
    // Pipe_Body turns a refused call into false, so the sub-bank is destroyed after such a failure
    // too.
    const bool result = Pipe_Body(sub_bank.Get_Interface());
    sub_bank.Destroy();
    return result;
}

} // namespace Vorn::Tests::Pipe
