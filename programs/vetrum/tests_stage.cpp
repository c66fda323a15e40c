// The stage test: echo run as a stage whose output goes into a pipe, in a sub-bank of its own.
#include "programs/vetrum/tests_stage.hpp"

#include <cstdint>
#include <string>

#include "library/interfaces/objects.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/launch/command_line_launch_client.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_pipe.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Stage {

namespace {

namespace Launching = Command_Line::Launch_Client;
using Files::Closing;
using Files::Held_Cap;
using Interfaces::Objects::Invocation_Error;
using Invocation::Cap;
using Bank = Interfaces::Storage::Bank::Client::Bank_Client;

// One stage cap is launched three times in a fixed order: to hand over the command and what to
// release, to run it with echo's arguments, and to wait for it. Errors not caught here end in
// Stage_Body.
bool Steps(Cap bank) {
    bool result = true;
    std::string text;
    Pipe::Ends pipe;
    Pipe::Start_Pipe(bank, pipe);
    const Held_Cap echo(Registry::Launcher("echo").Launch_Command(bank));
    const Held_Cap stage(Registry::Launcher("stage").Launch_Command(bank));

    Launching::Launch_Request start;
    Launching::Start(start, stage.Get());
    Launching::Add_Cap(start, "Command", echo.Get());
    // Without this cap the writer end would stay open after echo, and the read loop below would
    // have no end to meet.
    Launching::Add_Cap(start, "Release", pipe.Writer_End.Get_Interface());
    Launching::Launch(start);

    // Echo with no words and a line end: exactly one line feed into the pipe.
    Launching::Launch_Request run;
    Launching::Start(run, stage.Get());
    Launching::Add_Cap(run, "Streams.Standard_Output", pipe.Writer_End.Write_Method_Cap());
    Launching::Add_Boolean(run, "New_Line", true);
    Launching::Launch(run);

    // The stage releases the pipe's writer end when echo is done: the reads then end.
    for (;;) {
        // Output may come in several pieces, so they are gathered until an empty one marks the
        // end, and compared only then.
        const std::string piece = Pipe::Read_Text(pipe.Reader_End, 64);
        if (piece.empty())
            break;
        text += piece;
    }
    if (text != "\n") {
        Output::Put(": echo wrote");
        Output::Put(Output::Image(static_cast<std::int64_t>(text.size())));
        Output::Put(" characters");
        result = false;
    }

    // Caught here, a failed wait gets its own reason, and the reader end is still released.
    try {
        Launching::Launch_Request wait;
        Launching::Start(wait, stage.Get());
        Launching::Launch(wait);
    } catch (const Invocation_Error&) {
        Output::Put(": waiting for echo failed");
        result = false;
    }
    pipe.Reader_End.Release_And_Close();

    // A second stage, never given a command, must fail when launched. The handler is therefore the
    // good path and returns the result so far. Creating the stage is outside the try, so an error
    // there isn't mistaken for the expected one.
    const Held_Cap lone(Registry::Launcher("stage").Launch_Command(bank));
    try {
        Launching::Launch_Request empty;
        Launching::Start(empty, lone.Get());
        Launching::Launch(empty);
    } catch (const Invocation_Error&) {
        return result;
    }
    Output::Put(": a stage with no command succeeded");
    return false;
}

} // namespace

// Turns an invocation error into a failed result, so that Stage_Test still reaches the destruction
// of its sub-bank.
bool Stage_Body(Cap bank) {
    try {
        return Steps(bank);
    } catch (const Invocation_Error&) {
        Output::Put(": a call failed");
        return false;
    }
}

bool Stage_Test() {
    Closing<Bank> sub_bank(Registry::Own_Bank().Create_Sub_Bank(0, 0).Get_Interface());
    Output::Put("Stage test");
    const bool result = Stage_Body(sub_bank.Get_Interface());
    // The caps held by Steps are gone by now, as its locals ended with the call.
    sub_bank.Destroy();
    return result;
}

} // namespace Vorn::Tests::Stage
