// The program's side of the story player: the generated main binds the launch call and calls
// Run with the clients of the Console, Clock_Service and Story roles, which are put under the
// body's terminal, clock and story file here. A story error ends the program with its message.
#include "programs/murlow/murlow_main.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "library/clock/clock.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/runtime/last_chance.hpp"
#include "programs/murlow/murlow.hpp"
#include "programs/murlow/z_machine.hpp"

namespace Vorn::Core::Games::Murlow {

namespace {

namespace Screens = Vorn::Interfaces::Screens;
namespace Files = Vorn::Interfaces::Files;
namespace Streams = Vorn::Interfaces::Streams;
namespace Time = Vorn::Interfaces::Time;

// The terminal of the Console role. Its Write takes 8-bit character codes, as the story
// player's screen gives them.
class Console_Terminal final : public Murlow_Terminals::Terminal {
  public:
    explicit Console_Terminal(Screens::Terminal::Client::Terminal_Client& client)
        : client_(client) {}

    void Write(std::string_view text) override {
        // The invoke buffer carries the text, so a long one goes in pieces.
        while (!text.empty()) {
            const std::size_t length = std::min(text.size(), System_Calls::Invoke_Buffer_Size);
            client_.Write({reinterpret_cast<const std::uint8_t*>(text.data()), length});
            text.remove_prefix(length);
        }
    }
    void Clear() override { client_.Clear(); }
    void Clear_To_End_Of_Line() override { client_.Clear_To_End_Of_Line(); }
    void Disable_Line_Editing() override { client_.Disable_Line_Editing(); }
    void Enable_Line_Editing() override { client_.Enable_Line_Editing(); }
    void Set_Attributes(bool bold, bool reverse) override { client_.Set_Attributes(bold, reverse); }
    Murlow_Terminals::Terminal_Size Get_Size() override {
        const Screens::Terminal::Terminal_Size size = client_.Get_Size();
        return {size.Columns, size.Rows};
    }
    Murlow_Terminals::Key Read_Key() override {
        const Screens::Terminal::Terminal_Key key = client_.Read_Key();
        return {key.Code, key.Modifiers};
    }
    void Move_Cursor(unsigned column, unsigned row) override { client_.Move_Cursor(column, row); }
    void Scroll(unsigned lines) override {
        client_.Scroll(static_cast<std::int32_t>(
            std::min<unsigned>(lines, std::numeric_limits<std::int32_t>::max())));
    }

  private:
    Screens::Terminal::Client::Terminal_Client& client_;
};

class File_Reader final : public Story_Reader {
  public:
    explicit File_Reader(Files::File::Client::File_Client& file) : reader_(file.Open_Reader()) {}

    std::uint64_t Read(std::span<std::uint8_t> buffer) override { return reader_.Read(buffer); }
    void Close() override { reader_.Release_And_Close(); }

  private:
    Streams::Releasable_Reader::Client::Releasable_Reader_Client reader_;
};

class Story_Of_File final : public Story_File {
  public:
    explicit Story_Of_File(Files::File::Client::File_Client& file) : file_(file) {}

    // The client gives a natural number.
    std::uint32_t Size() override { return static_cast<std::uint32_t>(file_.Size()); }
    std::unique_ptr<Story_Reader> Open_Reader() override {
        return std::make_unique<File_Reader>(file_);
    }

  private:
    Files::File::Client::File_Client& file_;
};

// The clock unit on the Clock_Service role's cap, which also becomes the run time's clock.
class Service_Clock final : public Seed_Clock {
  public:
    explicit Service_Clock(Time::Clock::Client::Clock_Client& clock) : clock_(clock) {}

    void Open() override { Vorn::Clock::Set_Clock(clock_.Get_Interface()); }
    std::uint64_t Realtime() override { return Vorn::Clock::Realtime(); }
    std::uint64_t Monotonic() override { return Vorn::Clock::Monotonic(); }

  private:
    Time::Clock::Client::Clock_Client& clock_;
};

} // namespace

void Run(Screens::Terminal::Client::Terminal_Client& Console,
         Time::Clock::Client::Clock_Client& Clock_Service,
         Files::File::Client::File_Client& Story) {
    Console_Terminal terminal(Console);
    Service_Clock clock(Clock_Service);
    Story_Of_File story(Story);
    try {
        Play(terminal, clock, story);
    } catch (const Z_Machine::Machine_Error& failure) {
        // The launcher gets the story's own message ("division by zero (at $4F3A)").
        throw Last_Chance::Failed(failure.what());
    }
}

} // namespace Vorn::Core::Games::Murlow
