// Loads arbitrary bytes as a story and runs it for a bounded number of instructions on the
// terminal screen over a scripted terminal with fixed input. Story errors are expected; any
// other exception, crash or sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "programs/murlow/murlow_terminals.hpp"
#include "programs/murlow/murlow_terminals_terminal_screen.hpp"
#include "programs/murlow/z_machine.hpp"
#include "programs/murlow/z_machine_execution.hpp"

namespace {

constexpr int Most_Steps = 5000;

class Scripted_Terminal : public Vorn::Murlow_Terminals::Terminal {
  public:
    void Write(std::string_view) override {}
    void Clear() override {}
    void Clear_To_End_Of_Line() override {}
    void Disable_Line_Editing() override {}
    void Enable_Line_Editing() override {}
    void Set_Attributes(bool, bool) override {}
    Vorn::Murlow_Terminals::Terminal_Size Get_Size() override { return {80, 24}; }
    Vorn::Murlow_Terminals::Key Read_Key() override {
        static constexpr std::string_view script =
            "open the mailbox, take leaflet. read it\r\b\bxyzzy\n";
        const char key = script[next_++ % script.size()];
        return {static_cast<unsigned char>(key), next_ % 7 == 0 ? 4u : 0u};
    }
    void Move_Cursor(unsigned, unsigned) override {}
    void Scroll(unsigned) override {}

  private:
    std::size_t next_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto machine = std::make_unique<Vorn::Z_Machine::Execution::Machine>();
    Scripted_Terminal terminal;
    Vorn::Murlow_Terminals::Terminal_Screen screen(terminal);
    try {
        Vorn::Z_Machine::Execution::Start(*machine, std::span(data, size), 12345);
    } catch (const Vorn::Z_Machine::Machine_Error&) {
        return 0;
    }
    screen.Start();
    try {
        for (int step = 0; step < Most_Steps && Vorn::Z_Machine::Execution::Is_Running(*machine);
             ++step)
            Vorn::Z_Machine::Execution::Step(*machine, screen);
    } catch (const Vorn::Z_Machine::Machine_Error&) {
    }
    screen.Finish();
    return 0;
}
