// The self tests' report: every byte goes through the stream layer's standard output, so the
// report keeps the order in which the tests wrote it.
#include "programs/vetrum/tests_output.hpp"

#include "library/runtime/crtl_stdio.hpp"

namespace Vorn::Tests::Output {

namespace {

namespace Stdio = Crtl::Stdio;

int column = 1;

void Write(std::string_view bytes) {
    if (!bytes.empty())
        Stdio::fwrite(bytes.data(), 1, bytes.size(), Stdio::Standard_Output_Stream);
}

} // namespace

void Put(std::string_view text) {
    Write(text);
    for (const char c : text)
        column = c == '\n' ? 1 : column + 1;
}

void New_Line() {
    Put("\n");
}

void Put_Line(std::string_view text) {
    Put(text);
    New_Line();
}

int Column() {
    return column;
}

void Set_Column(int target) {
    if (column > target)
        New_Line();
    if (column < target)
        Put(std::string(static_cast<std::size_t>(target - column), ' '));
}

void Flush() {
    Stdio::fflush(Stdio::Standard_Output_Stream);
}

std::string Image(std::int64_t value) {
    return value < 0 ? Decimal(value) : " " + Decimal(value);
}

std::string Decimal(std::int64_t value) {
    return std::to_string(value);
}

bool Not_Built() {
    Put(": not built yet");
    return false;
}

} // namespace Vorn::Tests::Output
