// The abstract screen that the interpreter talks to: it never touches a terminal itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vorn::Z_Machine::Io {

enum class Status_Kind { SCORE_AND_MOVES, HOURS_AND_MINUTES };
enum class Window { LOWER, UPPER };

class Screen {
  public:
    virtual ~Screen();

    // A character code 0 .. 1023; 13 is a new line.
    virtual void Put_Character(std::uint16_t code) = 0;
    // The location's name (at most 80 characters) and the two numbers of the status line.
    virtual void Show_Status(std::string_view name, Status_Kind kind, int first, int second) = 0;
    virtual void Split_Window(unsigned lines) = 0;
    virtual void Set_Window(Window window) = 0;
    // Reads one line of at most the buffer's length and gives the number of characters stored.
    virtual std::size_t Read_Line(std::span<char> buffer) = 0;
    virtual void Sound_Effect(unsigned number) = 0;
    virtual void Start() = 0;
    virtual void Finish() = 0;
};

} // namespace Vorn::Z_Machine::Io
