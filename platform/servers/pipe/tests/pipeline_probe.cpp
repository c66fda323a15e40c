// The probe of the pipeline stand-ins' test: pipe, echo, stage and render driven as the pipe,
// stage and render self tests drive them. Its launch call brings the four programs' launchers;
// render's output goes to a pipe, whose reader the probe reads.
#include <string>
#include <vector>

#include "library/interfaces/core/pipe_client.hpp"
#include "library/interfaces/core/render_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "library/lists/core_files.hpp"
#include "library/lists/lists_format.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace LC = Vorn::Command_Line::Launch_Client;
namespace Files = Vorn::Interfaces::Core::Files;
using Launch_Client = Vorn::Interfaces::Processes::Launch::Client::Launch_Client;
using Writer_Client =
    Vorn::Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client;
using Reader_Client =
    Vorn::Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client;
using namespace Vorn::Testing::Standin_Probe;

// The span borrows the text's bytes. A temporary string passed here lives until the end of the
// full expression, long enough for a Write in the same statement.
std::span<const std::uint8_t> Bytes_Of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One read, which may bring fewer bytes than asked; an empty string means the end of the pipe.
std::string Read_Text(Reader_Client& reader, std::size_t count) {
    std::vector<std::uint8_t> buffer(count);
    const std::uint64_t got = reader.Read(buffer);
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
}

// Reads until an empty piece, so 70 held bytes come as 64, 6 and 0. The writer end must be
// released by someone, or the last read blocks for ever.
std::string Read_All(Reader_Client& reader) {
    std::string text;
    for (std::string piece; !(piece = Read_Text(reader, 64)).empty();)
        text += piece;
    return text;
}

struct Pipe {
    Writer_Client Writer;
    Reader_Client Reader;
};

// The launch cap is deleted once used; the two caps in the results pass to the pipe's clients,
// which the caller releases and closes.
void Start_Pipe(Launch_Client& launcher, Pipe& pipe) {
    const Cap launch = launcher.Launch_Command(SC::Own_Bank::Cap());
    const auto results = Vorn::Core::Pipe_Client::Launch(launch, SC::Create_Endpoint_Capability());
    SC::Delete_Cap(launch);
    pipe.Writer.Initialize(results.Writer);
    pipe.Reader.Initialize(results.Reader);
}

// Render of the input into a pipe, read back whole.
std::string Rendered(Launch_Client& pipes, Launch_Client& render,
                     const std::vector<std::uint8_t>& input, bool canonical) {
    Pipe output;
    Start_Pipe(pipes, output);
    const Cap launch = render.Launch_Command(SC::Own_Bank::Cap());
    // Render gets the write method alone and can't release the pipe through it, so the release is
    // left to this function.
    const auto results = Vorn::Core::Render_Client::Launch(
        launch, SC::Create_Endpoint_Capability(), output.Writer.Write_Method_Cap(), canonical);
    SC::Delete_Cap(launch);
    Writer_Client writer(results.Input);
    writer.Write(input);
    writer.Release_And_Close();
    // Must come after render's last write, because the pipe refuses writes once its writer end is
    // released, and before Read_All, which would otherwise never see the end. Nothing reads until
    // then, so the rendered text has to fit in the pipe's 65536 bytes.
    output.Writer.Release_And_Close();
    const std::string text = Read_All(output.Reader);
    output.Reader.Release_And_Close();
    return text;
}

void Run(Cap pipe_cap, Cap echo_cap, Cap stage_cap, Cap render_cap) {
    Launch_Client pipes(pipe_cap), echo(echo_cap), stage(stage_cap), render(render_cap);

    Check("a pipe gives what was written, in order and in pieces", [&](std::string& what) {
        Pipe pipe;
        Start_Pipe(pipes, pipe);
        pipe.Writer.Write(Bytes_Of("abc"));
        pipe.Writer.Write(Bytes_Of("defgh"));
        // Reads don't follow the bounds of the writes: of the 8 bytes, 4 come as "abcd", across
        // both writes, and the read of 10 gets the remaining "efgh".
        what = Read_Text(pipe.Reader, 4);
        what += "|" + Read_Text(pipe.Reader, 10);
        std::string full;
        // 16384 letters, so that the four writes of 4096 fit in the pipe before anything is read.
        // 4096 is no multiple of 26, so the parts begin with b, p, d and r, and swapped parts
        // would show.
        for (int i = 1; i <= 16384; ++i)
            full += static_cast<char>('a' + i % 26);
        for (int part = 0; part < 4; ++part)
            pipe.Writer.Write(Bytes_Of(full.substr(static_cast<std::size_t>(part) * 4096, 4096)));
        std::string received;
        for (std::string piece;
             received.size() < full.size() && !(piece = Read_Text(pipe.Reader, 4096)).empty();)
            received += piece;
        // Written just before the release to show that held bytes outlive the writer end.
        pipe.Writer.Write(Bytes_Of("end"));
        pipe.Writer.Release_And_Close();
        what += received == full ? "|full" : "|lost";
        for (int read = 0; read < 3; ++read) // what is left, then the end, twice
            what += "|" + Read_Text(pipe.Reader, 10);
        pipe.Reader.Release_And_Close();
        return what == "abcd|efgh|full|end||";
    });
    Check("a write to a pipe nobody reads is refused", [&](std::string& what) {
        Pipe pipe;
        Start_Pipe(pipes, pipe);
        pipe.Reader.Release_And_Close();
        // The refusal is known by the method that failed, so a failure elsewhere doesn't pass for
        // it.
        what = Failure([&] { pipe.Writer.Write(Bytes_Of("nobody reads this")); });
        pipe.Writer.Release_And_Close();
        return what == "Streams.Releasable_Writer.Write";
    });
    Check("a stage runs echo into a pipe and releases it when echo is done",
          [&](std::string& what) {
              Pipe pipe;
              Start_Pipe(pipes, pipe);
              const Cap echo_launch = echo.Launch_Command(SC::Own_Bank::Cap());
              // One launch cap serves three launches in turn: the first gives the stage its
              // command, the second runs it, the third waits for it. It is therefore deleted only
              // at the end.
              const Cap stage_launch = stage.Launch_Command(SC::Own_Bank::Cap());
              LC::Launch_Request start;
              LC::Start(start, stage_launch);
              LC::Add_Cap(start, "Command", echo_launch);
              // The stage gets the whole writer interface here, as it has to release the end; the
              // output cap of the second launch can only write.
              LC::Add_Cap(start, "Release", pipe.Writer.Get_Interface());
              LC::Launch(start);
              LC::Launch_Request run;
              LC::Start(run, stage_launch);
              LC::Add_Cap(run, "Streams.Standard_Output", pipe.Writer.Write_Method_Cap());
              LC::Add_Boolean(run, "New_Line", true);
              LC::Launch(run);
              // The probe never releases this writer end itself, so Read_All returns only because
              // the stage does. Echo has no words to write, which leaves the new line alone.
              const std::string text = Read_All(pipe.Reader);
              LC::Launch_Request wait;
              LC::Start(wait, stage_launch);
              const std::string waited = Failure([&] { LC::Launch(wait); });
              pipe.Reader.Release_And_Close();
              LC::Launch_Request empty;
              // A fresh launch cap, since the first one already has its command; launching this
              // one with none must fail.
              const Cap lone = stage.Launch_Command(SC::Own_Bank::Cap());
              LC::Start(empty, lone);
              const std::string no_command = Failure([&] { LC::Launch(empty); });
              what = std::to_string(text.size()) + " characters, waiting: " + waited +
                     ", no command: " + no_command;
              SC::Delete_Cap(stage_launch);
              SC::Delete_Cap(lone);
              return text == "\n" && waited == "none" && no_command != "none";
          });
    Check(
        "render writes a listing as lines, as a table, and other bytes as they are",
        [&](std::string& what) {
            const Files::File_Info first{"first", Files::File_Kind::DIRECTORY, 0, 0, 0};
            const Files::File_Info second{"second", Files::File_Kind::ORDINARY_FILE, 1234, 0, 0};
            // A list is the header with the record type and field table, then the rows' bytes back
            // to back.
            std::vector<std::uint8_t> list =
                Vorn::Lists::Format::Header(Files::Record_Type_Id, Files::Field_Table());
            for (const auto& entry : {first, second}) {
                const auto row = Files::To_Bytes(entry);
                list.insert(list.end(), row.begin(), row.end());
            }
            const std::string lines = Rendered(pipes, render, list, true);
            const std::string table = Rendered(pipes, render, list, false);
            // Bytes without a list header must come out unchanged, even with the table form asked
            // for.
            const std::string text = "this is not a list of records";
            const std::string plain = Rendered(pipes, render, {text.begin(), text.end()}, false);
            what = lines;
            what += table;
            what += plain;
            // The lines are compared with To_Text, the table with fixed text: 1234 bytes show as
            // 1.2 KiB (1234 / 1024 is about 1.205), and times of 0 as the start of 1970.
            return lines == Files::To_Text(first) + "\n" + Files::To_Text(second) + "\n" &&
                   table ==
                       "name    kind              size  created              modified\n"
                       "first   directory          0 B  1970-01-01 00:00:00  1970-01-01 00:00:00\n"
                       "second  ordinary_file  1.2 KiB  1970-01-01 00:00:00  1970-01-01 "
                       "00:00:00\n" &&
                   plain == text;
        });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    // Four launchers in the order Run takes them, then the cap the test made with
    // Create_Endpoint_Cap. That one is put in use before Run, whose launches each create an
    // endpoint.
    if (call.Caps.size() == 5) {
        SC::Use_Capabilities(call.Caps[4], 0, 0, 0);
        Run(call.Caps[0], call.Caps[1], call.Caps[2], call.Caps[3]);
    } else {
        // With any other number of caps no check runs; a failed "launch" result is reported, and
        // Finish still ends the report.
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    Finish(call);
}
