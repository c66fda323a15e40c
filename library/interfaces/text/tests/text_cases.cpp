// The text family's clients against the text files of text_server.cpp.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/files/file_client.hpp"
#include "library/interfaces/files/kinded_writable_directory_client.hpp"
#include "library/interfaces/files/transactional_writable_file_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/text/lines_client.hpp"
#include "library/interfaces/text/transactional_lines_client.hpp"
#include "library/interfaces/text/writable_lines_client.hpp"
#include "testing/harness/test_client.hpp"

namespace {

namespace Text = Vorn::Interfaces::Text;
using Vorn::Interfaces::Files::Kinded_Writable_Directory::Client::Kinded_Writable_Directory_Client;
using Vorn::Interfaces::Files::Transactional_Writable_File::Client::
    Transactional_Writable_File_Client;
using Vorn::Invocation::Word;
using namespace Vorn::Testing::Harness;
using Text::Lines::Client::Lines_Client;
using Text::Transactional_Lines::Client::Transactional_Lines_Client;
using Text::Writable_Lines::Client::Writable_Lines_Client;

// These numbers follow the order of the Harness::Offer calls in text_server.cpp's main, from the
// root directory at 0 to the hand-served lines at 5. Moving an Offer there means renumbering here.
constexpr int Root_Object = 0;
constexpr int Lines_Object = 1;
constexpr int Ended_Object = 2;
constexpr int Empty_Object = 3;
constexpr int Example_Object = 4;
constexpr int Raw_Lines_Object = 5;

template <typename Client> std::vector<std::string> All_Lines(Client& lines) {
    std::vector<std::string> all;
    const std::int32_t count = lines.Line_Count();
    for (std::int32_t i = 1; i <= count; ++i)
        all.push_back(lines.Get_Line(i));
    return all;
}

// Reads until a Read gives 0 bytes; a piece shorter than 4096 is not taken for the end. The bytes
// come back unchanged, line ends included, which is what the checks on CR LF rely on.
template <typename Client> std::string Contents(Client& file) {
    auto reader = file.Open_Reader();
    std::string all;
    std::array<std::uint8_t, 4096> piece{};
    for (std::uint64_t count; (count = reader.Read(piece)) != 0;)
        all.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
    reader.Release_And_Close();
    return all;
}

// Both lines.txt and ended.txt must give this list. The third line is empty because the LF after
// "two" CR LF ends a line of its own.
const std::vector<std::string> Four_Lines = {"one", "two", "", "four"};

} // namespace

VORN_CLIENT_CASE(lines_end_at_line_feeds_and_carriage_returns) {
    Lines_Client lines(Object_Cap(Lines_Object));
    VORN_CHECK_EQ(All_Lines(lines), Four_Lines);
    // Opening happens at the first call, so the log now holds the opening calls next to the line
    // calls; Calls_On keeps the former by their interface id.
    const auto opening = Calls_On(Take_Log(), Text::Lines::Lines_Interface);
    VORN_CHECK_EQ(opening.size(), 2u);
    if (opening.size() == 2) {
        // An opening call sends 0, the first endpoint wanted and how many, at most four at a time.
        // The seven endpoints of Lines take two calls: 0 to 3, then 4 to 6.
        VORN_CHECK_EQ(opening[0].Sent_Words(), (std::vector<Word>{0, 0, 4}));
        VORN_CHECK_EQ(opening[1].Sent_Words(), (std::vector<Word>{0, 4, 3}));
    }
    // 4 bytes for "one" LF, 5 for "two" CR LF, 1 for the bare LF and 4 for "four".
    VORN_CHECK_EQ(lines.Size(), 14);
    VORN_CHECK_EQ(Contents(lines), std::string("one\ntwo\r\n\nfour"));
    VORN_CHECK_INVOCATION_ERROR(lines.Get_Line(5), "Text.Lines.Get_Line");
    // Empties the log, so that the check below sees just what Get_Line(0) sends.
    Take_Log();
    VORN_CHECK_RAISES(lines.Get_Line(0), Vorn::Range_Error);
    VORN_CHECK(Take_Log().empty());
    lines.Close();

    // A final line end adds no empty line; an empty file has none.
    Lines_Client ended(Object_Cap(Ended_Object));
    VORN_CHECK_EQ(All_Lines(ended), Four_Lines);
    ended.Close();
    Lines_Client empty(Object_Cap(Empty_Object));
    VORN_CHECK_EQ(empty.Line_Count(), 0);
    VORN_CHECK_INVOCATION_ERROR(empty.Get_Line(1), "Text.Lines.Get_Line");
    empty.Close();

    // A directory hands the file out for reading on a cap that serves the lines; the lines
    // client takes over the file client's cap.
    Kinded_Writable_Directory_Client root(Object_Cap(Root_Object));
    auto file = root.Get_Ordinary_File(1);
    // The file client gets no Close of its own, because the one cap is closed through
    // through_directory.
    Lines_Client through_directory(file.Get_Interface());
    VORN_CHECK_EQ(through_directory.Get_Line(4), std::string("four"));
    through_directory.Close();
    root.Close();
}

VORN_CLIENT_CASE(version_edits_follow_the_line_end_rules) {
    Writable_Lines_Client file(Object_Cap(Example_Object));
    VORN_CHECK_EQ(All_Lines(file), (std::vector<std::string>{"one", "two", "three"}));
    Transactional_Writable_File_Client version = file.New_Version();
    // The version's cap serves the lines too; the lines client works on the version client's
    // cap, which the version client keeps.
    Transactional_Lines_Client lines;
    lines.Initialize(version.Transactional_Writable_File_Cap());
    // Each number counts the lines as the edits before it left them. After the first two edits the
    // version holds zero, one, TWO, three, so inserting at 5, one past the last line, appends, and
    // deleting 4 removes "three".
    lines.Replace_Line(2, "TWO");
    lines.Insert_Line(1, "zero");
    lines.Insert_Line(5, "four");
    lines.Delete_Line(4);
    const auto opening =
        Calls_On(Take_Log(), Text::Transactional_Lines::Transactional_Lines_Interface);
    VORN_CHECK_EQ(opening.size(), 4u);
    // The last of four groups of four starts at endpoint 12, which makes sixteen endpoints in all.
    if (opening.size() == 4)
        VORN_CHECK_EQ(opening[3].Sent_Words(), (std::vector<Word>{0, 12, 4}));

    VORN_CHECK_EQ(All_Lines(lines), (std::vector<std::string>{"zero", "one", "TWO", "four"}));
    // The replaced line kept its CR LF; inserted lines end with LF, and so does the old last
    // line once a line follows it.
    VORN_CHECK_EQ(lines.Size(), 19);
    // The 19 bytes are 5 for "zero" LF, 4 for "one" LF, 5 for "TWO" CR LF and 5 for "four" LF.
    VORN_CHECK_EQ(Contents(lines), std::string("zero\none\nTWO\r\nfour\n"));
    // Nothing of it shows in the file before the commit.
    VORN_CHECK_EQ(All_Lines(file), (std::vector<std::string>{"one", "two", "three"}));
    VORN_CHECK_EQ(file.Size(), 14);
    lines.Commit();
    lines.Release_And_Close();
    // The same file client sees the committed lines without being opened again.
    VORN_CHECK_EQ(All_Lines(file), (std::vector<std::string>{"zero", "one", "TWO", "four"}));
    VORN_CHECK_EQ(file.Size(), 19);
    file.Close();
}

VORN_CLIENT_CASE(refused_edits_name_their_method) {
    Writable_Lines_Client file(Object_Cap(Example_Object));
    Transactional_Writable_File_Client version = file.New_Version();
    Transactional_Lines_Client lines;
    lines.Initialize(version.Transactional_Writable_File_Cap());
    VORN_CHECK_EQ(lines.Line_Count(), 3);
    // With three lines, 4 is the last number an insertion takes, but 3 the last one a deletion
    // takes.
    VORN_CHECK_INVOCATION_ERROR(lines.Insert_Line(5, "two past the end"),
                                "Text.Transactional_Lines.Insert_Line");
    VORN_CHECK_INVOCATION_ERROR(lines.Delete_Line(4), "Text.Transactional_Lines.Delete_Line");
    // A line feed inside the text would turn one line into two.
    VORN_CHECK_INVOCATION_ERROR(lines.Replace_Line(1, "two\nlines"),
                                "Text.Transactional_Lines.Replace_Line");
    Take_Log();
    VORN_CHECK_RAISES(lines.Insert_Line(0, "none"), Vorn::Range_Error);
    VORN_CHECK_RAISES(lines.Delete_Line(-1), Vorn::Range_Error);
    VORN_CHECK(Take_Log().empty());

    // A rollback drops the edits made so far.
    lines.Delete_Line(1);
    // The version shrinks to two lines, and after the rollback it can still be read and shows the
    // file's three again.
    VORN_CHECK_EQ(lines.Line_Count(), 2);
    lines.Rollback();
    VORN_CHECK_EQ(All_Lines(lines), (std::vector<std::string>{"one", "two", "three"}));
    lines.Release_And_Close();
    VORN_CHECK_INVOCATION_ERROR(file.Get_Line(4), "Text.Writable_Lines.Get_Line");
    file.Close();
}

VORN_CLIENT_CASE(file_view_of_writable_lines_serves_the_lines) {
    Writable_Lines_Client file(Object_Cap(Example_Object));
    // The File_Cap getter's cap belongs to the writable client; the view only borrows it.
    Lines_Client view(file.File_Cap());
    VORN_CHECK_EQ(view.Line_Count(), 3);
    VORN_CHECK_EQ(view.Get_Line(2), std::string("two"));
    // Taken once and filtered twice, because Take_Log empties the log.
    const auto log = Take_Log();
    const auto asked = Calls_On(log, Text::Writable_Lines::Writable_Lines_Interface);
    // The getter costs one call, with the word 3, and does not open the writable client. That
    // client opens at its own Line_Count below, in three calls for its ten endpoints.
    VORN_CHECK_ONE_CALL_SENT(asked, 3);
    VORN_CHECK_EQ(Calls_On(log, Text::Lines::Lines_Interface).size(), 2u);
    VORN_CHECK_EQ(file.Line_Count(), 3);
    const auto opening = Calls_On(Take_Log(), Text::Writable_Lines::Writable_Lines_Interface);
    VORN_CHECK_EQ(opening.size(), 3u);
    if (opening.size() == 3)
        VORN_CHECK_EQ(opening[2].Sent_Words(), (std::vector<Word>{0, 8, 2}));
    file.Close();
}

VORN_CLIENT_CASE(counts_and_lengths_out_of_range_are_refused) {
    Lines_Client raw(Object_Cap(Raw_Lines_Object));
    VORN_CHECK_RAISES(raw.Line_Count(), Vorn::Range_Error);
    VORN_CHECK_RAISES(raw.Get_Line(1), Vorn::Range_Error);
    // A line is no longer than the bytes that came with it.
    VORN_CHECK_EQ(raw.Get_Line(2), std::string("abc"));
    raw.Close();
}
