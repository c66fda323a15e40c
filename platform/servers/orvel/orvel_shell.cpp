// The command shell's loop.
#include "platform/servers/orvel/orvel_shell.hpp"

#include <array>

#include "library/interfaces/commands/lookup_client.hpp"
#include "library/interfaces/objects.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "library/launch/command_manifest.hpp"
#include "library/launch/run_command_line.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/standard_streams.hpp"

namespace Vorn::Orvel_Shell {

namespace {

namespace SC = System_Calls;
namespace M = Command_Manifests;
namespace Stdio = Crtl::Stdio;

// This counts the terminating zero: fgets stores at most 1023 characters of a line, the newline
// among them.
constexpr std::size_t Max_Line = 1024;

void Say(std::string_view text) {
    Stdio::fwrite(text.data(), 1, text.size(), Stdio::Standard_Output_Stream);
    // The prompt ends without a newline, so it is flushed here to be on the screen before
    // Run_Lines waits for input.
    Stdio::fflush(Stdio::Standard_Output_Stream);
}

Invocation::Cap Cap_For(M::Cap_Source source) {
    switch (source) {
    case M::Cap_Source::STANDARD_INPUT:
        return Standard_Streams::Standard_Input();
    case M::Cap_Source::STANDARD_OUTPUT:
        return Standard_Streams::Standard_Output();
    case M::Cap_Source::STANDARD_ERROR:
        return Standard_Streams::Standard_Error();
    case M::Cap_Source::CREATE_ENDPOINT:
        return SC::Create_Endpoint_Capability();
    case M::Cap_Source::RESCIND_CAP:
        // A 0 still takes its place in the list of caps, so the caps planned after it keep their
        // positions.
        return 0;
    }
    return 0;
}

// Runs the command with its command line; what went wrong, or empty when it ran and ended well.
std::string Run_Command(Interfaces::Commands::Lookup::Client::Lookup_Client& finder,
                        const std::vector<std::string>& words) {
    // An Invocation_Error raised here is not caught in this function: Run_Line catches it and
    // reports that there is no such command.
    Interfaces::Processes::Launch::Client::Launch_Client launcher = finder.Find(words[0]);
    const std::string metadata = launcher.Metadata();
    M::Launch_Plan plan;
    try {
        const M::Command_Manifest manifest = M::Parse(metadata);
        // The first word is the command's name and not an argument. Run_Line has made sure that
        // there is one.
        plan = M::Translate(manifest, std::span(words).subspan(1));
        // Help is answered from the manifest alone: nothing is launched, and the empty string
        // counts as success.
        if (plan.Help) {
            Say(M::Help_Text(manifest));
            launcher.Close();
            return {};
        }
    } catch (const std::exception& refused) {
        launcher.Close();
        return refused.what();
    }
    std::vector<std::uint8_t> data = M::Launch_Data(plan);
    // One buffer serves both ways: it carries the launch data out, and Read_Reply reads it after
    // the call. It is brought to 4096 bytes before its address and length go into the record,
    // since a later resize could move it.
    data.resize(4096, 0);
    std::vector<Invocation::Cap> caps;
    for (const M::Planned_Cap& cap : plan.Caps)
        caps.push_back(Cap_For(cap.Source));
    // The command is started in the shell's own bank. The cap that comes back is the one the
    // launch call goes to, so the launcher can be closed at once.
    const Invocation::Cap launch = launcher.Launch_Command(SC::Own_Bank::Cap());
    launcher.Close();
    Invocation::Invocation_Record record;
    SC::Initialize_Send(record, launch);
    for (const M::Planned_Word& word : plan.Words)
        SC::Send_Word(record, word.Value);
    SC::Send_Caps(record, caps);
    // The last argument is true because the call may write its reply into the buffer.
    SC::Send_Buffer(record, static_cast<Invocation::Word>(data.size()), data.data(), true);
    SC::Receive_Words(record, Invocation::Max_Words);
    SC::Receive_Caps(record, Invocation::Max_Caps);
    SC::Invoke_Capability(record);
    // Deleted before the outcome is looked at, so that a failed call does not keep the cap either.
    // The standard stream caps in the list are not the command's own and are left alone.
    SC::Delete_Cap(launch);
    // This is a call that failed as such; a command that answered with a failure is told apart by
    // Read_Reply.
    if (Invocation::Failed(record))
        return "it did not start";
    std::vector<std::uint32_t> reply_words;
    for (int i = 0; i < Invocation::Sent_Word_Count(record); ++i)
        reply_words.push_back(SC::Get_Word_32(record, i));
    const std::size_t reply_caps = static_cast<std::size_t>(Invocation::Sent_Cap_Count(record));
    // The shell keeps no cap from a reply: Read_Reply is given only their number. A slot with 0
    // holds nothing to delete.
    for (std::size_t i = 0; i < reply_caps; ++i)
        if (record.Caps[i] != 0)
            SC::Delete_Cap(record.Caps[i]);
    const M::Launch_Outcome outcome = M::Read_Reply(reply_words, reply_caps, data);
    return outcome.Success ? std::string() : outcome.Failure;
}

} // namespace

std::vector<std::string> Words_Of(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        std::string word;
        // A quote counts only at the start of a word: a"b c" gives the two words a"b and c".
        if (line[at] == '"') {
            // Without a closing quote the rest of the line is the word: echo "a b gives echo and a
            // b. An empty pair of quotes gives an empty word.
            const std::size_t end = line.find('"', at + 1);
            word = std::string(
                line.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
            // The scan goes on right behind the closing quote, so "a"b is two words even with no
            // blank between them.
            at = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            const std::size_t end = line.find_first_of(" \t", at);
            word = std::string(line.substr(at, end == std::string_view::npos ? end : end - at));
            at = end == std::string_view::npos ? line.size() : end;
        }
        words.push_back(std::move(word));
    }
    return words;
}

bool Run_Line(Interfaces::Commands::Lookup::Client::Lookup_Client& finder, std::string_view line) {
    // fgets leaves the newline in the buffer; if it stayed, the last word would contain it and
    // "exit" would not be recognised.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    const std::vector<std::string> words = Words_Of(line);
    if (words.empty())
        return true;
    if (words[0] == "exit")
        return false;
    std::string failure;
    try {
        failure = Run_Command(finder, words);
    } catch (const Interfaces::Objects::Invocation_Error&) {
        failure = "there is no such command";
    }
    // An empty failure means the command ran and ended well. A failed command is only reported:
    // the answer stays true and the shell goes on.
    if (!failure.empty())
        Say("orvel: " + words[0] + ": " + failure + "\n");
    return true;
}

void Run_Lines(Invocation::Cap find_command) {
    // One finder serves the whole loop, so the lookup cap has to stay valid until Run_Lines
    // returns.
    Interfaces::Commands::Lookup::Client::Lookup_Client finder(find_command);
    std::array<char, Max_Line> buffer{};
    for (;;) {
        Say("orvel> ");
        // A null pointer means the input has ended or cannot be read, and either ends the shell.
        if (Stdio::fgets(buffer.data(), static_cast<int>(buffer.size()),
                         Stdio::Standard_Input_Stream) == nullptr)
            return;
        if (!Run_Line(finder, buffer.data()))
            return;
    }
}

} // namespace Vorn::Orvel_Shell
