// The render test: two listing records rendered in both forms, and plain bytes, each into a
// new file of a directory server of the test's own sub-bank, read back and compared.
#include "programs/vetrum/tests_render.hpp"

#include <string>
#include <string_view>

#include "library/interfaces/core/render_client.hpp"
#include "library/interfaces/files/writable_directory_client.hpp"
#include "library/interfaces/files/writable_file_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "library/lists/lists_typed.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Render {

namespace {

namespace Core_Files = Interfaces::Core::Files;
using Files::Closing;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;
using Writable_Directory = Interfaces::Files::Writable_Directory::Client::Writable_Directory_Client;
using Writable_File = Interfaces::Files::Writable_File::Client::Writable_File_Client;
using Writer = Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Reader = Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;

using Info_Lists =
    Lists::Typed<Core_Files::File_Info, Core_Files::Record_Type_Id, Core_Files::Field_Table,
                 Core_Files::Encoded_Size, Core_Files::Encode, Core_Files::From_Bytes>;

// Feeds the render program and compares what it wrote with fixed or computed text. Steps starts
// one directory server in the sub-bank; each Render_Text call then creates a file there, launches
// render with its output going to that file, writes the input, and reads the file back.
// Expect_Text reports a difference and clears the shared result flag, which Render_Test sets at
// the start and returns at the end.
const Core_Files::File_Info First{"first", Core_Files::File_Kind::DIRECTORY, 0, 0, 0};
const Core_Files::File_Info Second{"second", Core_Files::File_Kind::ORDINARY_FILE, 1234, 0, 0};

// Compared byte for byte, so the padding counts: "second" and "ordinary_file" set the widths of
// their columns, and sizes are aligned to the right.
constexpr std::string_view Display_Text =
    "name    kind              size  created              modified\n"
    "first   directory          0 B  1970-01-01 00:00:00  1970-01-01 00:00:00\n"
    "second  ordinary_file  1.2 KiB  1970-01-01 00:00:00  1970-01-01 00:00:00\n";
constexpr std::string_view Not_A_List_Text = "this is not a list of records";

constexpr std::size_t List_Buffer = 256;
// Display_Text is 208 bytes and could arrive in one piece, but Render_Text doesn't rely on that.
constexpr std::size_t Read_Chunk = 256;

enum class Form : bool { DISPLAY = false, CANONICAL = true };
enum class Input : bool { LIST = false, NOT_A_LIST = true };

// Shared by the steps of one run; a failed comparison clears it and nothing sets it again before
// the next run.
bool result = true;

// Prints the text received in brackets, so that stray blanks or an empty result can be seen, and
// lets the later comparisons go on.
void Expect_Text(std::string_view label, const std::string& got, std::string_view expected) {
    if (got == expected)
        return;
    Output::Put(": ");
    Output::Put(label);
    Output::Put(": [");
    Output::Put(got);
    Output::Put("]");
    result = false;
}

// Runs render once into a new file of the directory and gives back what the file holds.
std::string Render_Text(Writable_Directory& directory, std::string_view name, Cap bank, Form form,
                        Input input_kind) {
    Closing<Writable_File> file(directory.Create_File(name).Get_Interface());
    Closing<Writer> output(file.Rewrite().Get_Interface());
    const Files::Held_Cap launch(Registry::Launcher("render").Launch_Command(bank));
    // Render is handed just the output's write method cap. The writer itself stays with this
    // function, which is why it is released here further down.
    Closing<Writer> input(Core::Render_Client::Launch(launch.Get(), Registry::Create_Endpoint(),
                                                      output.Write_Method_Cap(),
                                                      form == Form::CANONICAL)
                              .Input);
    if (input_kind == Input::NOT_A_LIST) {
        // Written raw, without the list writer, so render gets input with no list framing.
        input.Write(Files::Bytes_Of(Not_A_List_Text));
    } else {
        // The list writer sends its bytes through the sink into input, so Finish has to come while
        // input is still open.
        Lists::Format::Writer_Sink<Writer> sink(input);
        Info_Lists::Writer list(sink, List_Buffer);
        list.Append(First);
        list.Append(Second);
        list.Finish();
    }
    // Render's output is complete once the release of its input is answered.
    input.Release_And_Close();
    // Must follow the release of the input: closing the output earlier could cut off what render
    // still has to write.
    output.Release_And_Close();

    std::string text;
    Closing<Reader> reader(file.Open_Reader().Get_Interface());
    for (;;) {
        // An empty piece marks the end. A piece shorter than the chunk doesn't, so the loop reads
        // on after one.
        const std::string piece = Files::Read_Some(reader, Read_Chunk);
        if (piece.empty())
            break;
        text += piece;
    }
    reader.Release_And_Close();
    return text;
}

// Each rendering gets a file name of its own, so the three results never share a file in the one
// directory.
void Steps(Cap bank) {
    Closing<Writable_Directory> directory(Registry::Start_Directory_Server(bank, 0));
    if (directory.Get_Interface() == 0) {
        Output::Put(": no directory");
        result = false;
        return;
    }
    // The canonical form is one To_Text line per record, so the expected text is built with the
    // same function and follows any change to it.
    const std::string canonical =
        Core_Files::To_Text(First) + "\n" + Core_Files::To_Text(Second) + "\n";
    Expect_Text("the canonical form",
                Render_Text(directory, "lines", bank, Form::CANONICAL, Input::LIST), canonical);
    Expect_Text("the display form",
                Render_Text(directory, "table", bank, Form::DISPLAY, Input::LIST), Display_Text);
    // Input that isn't a list is expected to come out unchanged, even though the display form was
    // asked for.
    Expect_Text("bytes that aren't a list",
                Render_Text(directory, "text", bank, Form::DISPLAY, Input::NOT_A_LIST),
                Not_A_List_Text);
}

} // namespace

bool Render_Test() {
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Render test");
    // Clears what an earlier run may have left in the shared flag.
    result = true;
    try {
        Steps(sub_bank.Get_Interface());
    } catch (const Invocation_Error&) {
        Output::Put(": a call failed");
        result = false;
    }
    // Reached after a failed call too, since the handler above doesn't return. It takes the
    // directory server and the render processes, which were started in this bank, with it.
    sub_bank.Destroy();
    return result;
}

} // namespace Vorn::Tests::Render
