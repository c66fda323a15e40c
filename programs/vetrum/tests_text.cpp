// The text line tests. Each starts a file server of its own in the program's own bank and
// stops at the first failed check.
#include "programs/vetrum/tests_text.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/text/transactional_lines_client.hpp"
#include "library/interfaces/text/writable_lines_client.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Text {

namespace {

namespace Text_I = Interfaces::Text;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Writable_Lines = Text_I::Writable_Lines::Client::Writable_Lines_Client;
using Transactional_Lines = Text_I::Transactional_Lines::Client::Transactional_Lines_Client;

// "one", LF, "two", CR LF, LF, "four": four lines, the third empty, the last without an end.
constexpr std::string_view Lines_Text = "one\ntwo\r\n\nfour";
// "one", LF, "two", CR LF, "three".
constexpr std::string_view Line_Edit_Text = "one\ntwo\r\nthree";

bool Fail(std::string_view reason) {
    Output::Put(": ");
    Output::Put(reason);
    return false;
}

// Each line from the given one on, followed by "|".
std::string Join_Lines(Text_I::Lines::Lines_Object& lines, std::int32_t from) {
    std::string joined;
    for (std::int32_t line = from; lines.Line_Count() >= line; ++line)
        joined += lines.Get_Line(line) + "|";
    return joined;
}

bool Lines_Are(Text_I::Lines::Lines_Object& lines, std::string_view expected) {
    return Join_Lines(lines, 1) == expected;
}

} // namespace

bool Lines_Test() {
    Output::Put("Lines test");
    Closing<Writable_Lines> lines(Registry::Start_File_Server(0));
    if (lines.Get_Interface() == 0)
        return Fail("no file server");
    if (lines.Line_Count() != 0)
        return Fail("an empty file has lines");
    Files::Append_String(lines, Lines_Text);
    if (!Lines_Are(lines, "one|two||four|"))
        return Fail("wrong lines");
    try {
        const std::string line = lines.Get_Line(5);
        return Fail("line" + Output::Image(5) + " is \"" + line + "\"");
    } catch (const Invocation_Error&) {
        return true;
    }
}

bool Line_Edit_Test() {
    Output::Put("Line edit test");
    Closing<Writable_Lines> lines(Registry::Start_File_Server(0));
    if (lines.Get_Interface() == 0)
        return Fail("no file server");
    Files::Append_String(lines, Line_Edit_Text);

    Closing<Transactional_Lines> version(lines.New_Version().Get_Interface());
    version.Replace_Line(2, "TWO");
    version.Insert_Line(1, "zero");
    version.Insert_Line(version.Line_Count() + 1, "four");
    version.Delete_Line(4);
    if (!Lines_Are(version, "zero|one|TWO|four|"))
        return Fail("wrong lines after editing");
    if (version.Size() != 19)
        return Fail("wrong bytes after editing");
    // The version is never committed: the file keeps its own lines.
    if (!Lines_Are(lines, "one|two|three|"))
        return Fail("editing a version changed its file");
    try {
        version.Replace_Line(1, "a\nb");
        return Fail("a line with a line feed was accepted");
    } catch (const Invocation_Error&) {
        return true;
    }
}

} // namespace Vorn::Tests::Text
