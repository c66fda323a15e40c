// The self-test driver: set-up, the run in table order, the report and the summary.
#include "programs/vetrum/vetrum.hpp"

#include "library/kernel/system_calls.hpp"
#include "programs/vetrum/tests_banks.hpp"
#include "programs/vetrum/tests_cap_sets.hpp"
#include "programs/vetrum/tests_clock.hpp"
#include "programs/vetrum/tests_configuration.hpp"
#include "programs/vetrum/tests_containers.hpp"
#include "programs/vetrum/tests_direct.hpp"
#include "programs/vetrum/tests_directories.hpp"
#include "programs/vetrum/tests_dispatching.hpp"
#include "programs/vetrum/tests_display.hpp"
#include "programs/vetrum/tests_exception_names.hpp"
#include "programs/vetrum/tests_exceptions.hpp"
#include "programs/vetrum/tests_files.hpp"
#include "programs/vetrum/tests_finalization.hpp"
#include "programs/vetrum/tests_float_text.hpp"
#include "programs/vetrum/tests_heap.hpp"
#include "programs/vetrum/tests_invalid_caps.hpp"
#include "programs/vetrum/tests_kinds.hpp"
#include "programs/vetrum/tests_launch_names.hpp"
#include "programs/vetrum/tests_memory_copy.hpp"
#include "programs/vetrum/tests_network.hpp"
#include "programs/vetrum/tests_numerics.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_pipe.hpp"
#include "programs/vetrum/tests_processes.hpp"
#include "programs/vetrum/tests_records.hpp"
#include "programs/vetrum/tests_regions.hpp"
#include "programs/vetrum/tests_registry.hpp"
#include "programs/vetrum/tests_render.hpp"
#include "programs/vetrum/tests_replacement.hpp"
#include "programs/vetrum/tests_reply_caps.hpp"
#include "programs/vetrum/tests_rights.hpp"
#include "programs/vetrum/tests_screen.hpp"
#include "programs/vetrum/tests_secondary_stack.hpp"
#include "programs/vetrum/tests_server.hpp"
#include "programs/vetrum/tests_shared_regions.hpp"
#include "programs/vetrum/tests_shared_segments.hpp"
#include "programs/vetrum/tests_signals.hpp"
#include "programs/vetrum/tests_signed_integers.hpp"
#include "programs/vetrum/tests_smoke.hpp"
#include "programs/vetrum/tests_stack.hpp"
#include "programs/vetrum/tests_stage.hpp"
#include "programs/vetrum/tests_standard_calendar.hpp"
#include "programs/vetrum/tests_streams.hpp"
#include "programs/vetrum/tests_strings.hpp"
#include "programs/vetrum/tests_text.hpp"
#include "programs/vetrum/tests_timers.hpp"
#include "programs/vetrum/tests_times.hpp"
#include "programs/vetrum/tests_unsaved_memory.hpp"
#include "programs/vetrum/tests_users.hpp"
#include "programs/vetrum/tests_wide_wide_text.hpp"

namespace Vorn::Core::Vetrum {

namespace {

namespace T = Vorn::Tests;
namespace Output = Vorn::Tests::Output;

// Keeps the table of test functions and runs it from first entry to last. Run stores the role
// clients' caps in the registry before any test starts, and Run_Tests then takes a bool from each
// test through Run_One, which turns an exception into a failed verdict. A test writes its own text
// and the driver adds the verdict after it, so both share one output and its column. The number of
// true verdicts becomes the score, and Run throws when it is below Test_Count.
constexpr std::array<Test, Test_Count> Tests{
    T::Smoke::Smoke_Test,
    T::Stack::Stack_Test,
    T::Secondary_Stack::Secondary_Stack_Test,
    T::Strings::String_Test,
    T::Server::Server_Instance_Test,
    T::Heap::Heap_Test,
    T::Dispatching::Dispatching_Test,
    T::Exceptions::Exception_Test,
    T::Streams::Stream_Test,
    T::Containers::Container_Test,
    T::Finalization::Finalization_Test,
    T::Files::File_Test,
    T::Files::Writer_Test,
    T::Files::Untouched_Buffer_Test,
    T::Files::Cap_Stream_Test,
    T::Text::Lines_Test,
    T::Text::Line_Edit_Test,
    T::Processes::End_Process_Test,
    T::Processes::Bank_End_Test,
    T::Processes::Process_Limit_Test,
    T::Directories::Directory_Test,
    T::Directories::Null_Directory_Test,
    T::Directories::Version_Test,
    T::Configuration::Configuration_Test,
    T::Times::Times_Test,
    T::Kinds::Kind_Test,
    T::Records::Records_Test,
    T::Render::Render_Test,
    T::Pipe::Pipe_Test,
    T::Stage::Stage_Test,
    T::Direct::Direct_Test,
    T::Users::User_Test,
    T::Users::Session_Test,
    T::Numerics::Numerics_Test,
    T::Numerics::Numerics_Arrays_Test,
    T::Float_Text::Float_Text_Test,
    T::Wide_Wide_Text::Wide_Wide_Text_Test,
    T::Clock::Calendar_Test,
    T::Clock::Clock_Test,
    T::Timers::Timer_Test,
    T::Standard_Calendar::Standard_Calendar_Test,
    T::Numerics::Random_Seed_Test,
    T::Rights::Rights_Test,
    T::Launch_Names::Launch_Names_Test,
    T::Invalid_Caps::Invalid_Cap_Test,
    T::Invalid_Caps::No_Invoke_Buffer_Test,
    T::Reply_Caps::Reply_Caps_Test,
    T::Memory_Copy::Memory_Copy_Test,
    T::Shared_Segments::Shared_Segment_Test,
    T::Shared_Segments::Segment_Overlap_Test,
    T::Shared_Regions::Shared_Regions_Test,
    T::Unsaved_Memory::Unsaved_Memory_Test,
    T::Unsaved_Memory::Unsaved_Stack_Test,
    T::Regions::Region_Put_Limit_Test,
    T::Regions::Region_Reuse_Test,
    T::Screen::Screen_Test,
    T::Screen::Test_Surface_Test,
    T::Display::Display_Test,
    T::Display::Background_Test,
    T::Signals::Signal_Test,
    T::Banks::Bank_Dependent_Test,
    T::Banks::Bank_Reuse_Test,
    T::Banks::Release_Test,
    T::Banks::Bank_Limit_Test,
    T::Cap_Sets::Cap_Set_Test,
    T::Cap_Sets::Bank_Cap_Set_Test,
    T::Replacement::Deferral_Test,
    T::Replacement::Replacement_Test,
    T::Replacement::Replace_Process_Test,
    T::Replacement::Replace_File_Test,
    T::Replacement::Replace_Directory_Test,
    T::Replacement::Replace_Auth_Test,
    T::Replacement::Replace_Kinds_Test,
    T::Replacement::Replace_User_Test,
    T::Network::Network_Echo_Test,
    T::Network::Network_Datagram_Test,
    T::Network::Network_Connection_Test,
    T::Network::Network_Resolver_Test,
    T::Network::Network_Http_Test,
    T::Signed_Integers::Signed_Integer_Test,
};

// The test's verdict; an exception out of it is written after what the test wrote.
bool Run_One(Test test) {
    // The handler surrounds a single test, so an exception costs only that test its verdict and
    // the loop in Run_Tests goes on with the next one. A test that hangs or ends the process is
    // not covered by this.
    try {
        return test();
    } catch (...) {
        // A catch-all handler has no object to ask for its type or text, so both come from
        // functions that are called while the exception is still being handled. The leading ": "
        // continues the line that the test may already have begun.
        Output::Put(": raised " + Tests::Exception_Names::Current_Name() + ": " +
                    Tests::Exception_Names::Current_Message());
        return false;
    }
}

} // namespace

// The table has static storage, so the reference stays valid for the whole run. A new test needs
// both a row in the table and a higher Test_Count: a surplus row does not compile, while a count
// without its row would leave a null pointer at the end, which Run_One would then call.
const std::array<Test, Test_Count>& Test_List() {
    return Tests;
}

// The score is a whole percentage, rounded down: 79 of 80 gives 7900 / 80 = 98, not 99. As long as
// passed does not exceed tests, 100% therefore appears only when every test passed.
std::string Summary_Line(int tests, int passed) {
    // Multiplying before dividing matters in integer arithmetic, since 79 / 80 alone would already
    // be 0. An empty run is given the score 0 to avoid a division by zero.
    return "Test result: tests " + Output::Decimal(tests) + "; passed " + Output::Decimal(passed) +
           "; score " + Output::Decimal(tests == 0 ? 0 : passed * 100 / tests) + "%";
}

// Works on whatever span it is given, so a part of the table can be run as well. An empty span
// still writes the start line and a summary with three zeros. The result holds only the passed
// count; the caller gets the failures by subtracting it from the number of tests it handed in.
Summary Run_Tests(std::span<const Test> tests) {
    Summary summary;
    Output::Put_Line("Starting tests");
    for (const Test test : tests) {
        // The test has to finish before the column is set, because it writes its text to the same
        // line on which the verdict follows.
        const bool passed = Run_One(test);
        // Moving to a fixed column lines the verdicts up below each other although the tests write
        // texts of different lengths.
        Output::Set_Column(Result_Column);
        Output::Put_Line(passed ? "PASS" : "FAIL");
        // Flushing after each verdict brings the finished lines out before the next test starts.
        // Should that test hang or end the process, the report still shows how far the run came.
        Output::Flush();
        if (passed)
            ++summary.Passed;
    }
    // The total is taken from the span and not from Test_Count, so the line is also right for a
    // shorter list.
    Output::Put_Line(Summary_Line(static_cast<int>(tests.size()), summary.Passed));
    Output::Flush();
    return summary;
}

void Run(Interfaces::Commands::Lookup::Client::Lookup_Client& find_command,
         Interfaces::Time::Clock::Client::Clock_Client& clock,
         Interfaces::Storage::Bank::Client::Bank_Client& storage,
         Interfaces::Screens::Surface::Client::Surface_Client& screen,
         Interfaces::Caps::Cap::Client::Cap_Client& create_signal,
         Interfaces::Caps::Bank_Constructor::Client::Bank_Constructor_Client& cap_set_service,
         Interfaces::Processes::Replacer::Client::Replacer_Client& replace_process,
         Interfaces::Time::Timer::Client::Timer_Client& timer,
         Interfaces::Network::Remote_Hosts::Client::Remote_Hosts_Client& remote_hosts,
         Interfaces::Network::Status::Client::Status_Client& status,
         Interfaces::Network::Resolver::Client::Resolver_Client& resolver,
         Interfaces::Network::Http::Client::Http_Client& http) {
    namespace Registry = Tests::Registry;
    // The lookup role is handed over as the client object itself, while the registry calls below
    // receive caps.
    Registry::Set_Command_Lookup(find_command);
    Registry::Set_Clock_Cap(clock.Get_Interface());
    Registry::Set_Bank_Cap(storage.Get_Interface());
    Registry::Set_Screen_Cap(screen.Get_Interface());
    // The parent Caps.Constructor is fetched from the role's cap; without the role it is null.
    Registry::Set_Cap_Set_Constructor_Cap(
        cap_set_service.Get_Interface() != 0 ? cap_set_service.Constructor_Cap() : 0);
    // One role fills two registry entries: its own cap here, and above the constructor cap that
    // was asked from it. When the role's cap is null, both entries are null.
    Registry::Set_Cap_Set_Bank_Constructor_Cap(cap_set_service.Get_Interface());
    Registry::Set_Replacer_Cap(replace_process.Get_Interface());
    Registry::Set_Timer_Cap(timer.Get_Interface());
    Registry::Set_Remote_Hosts_Cap(remote_hosts.Get_Interface());
    Registry::Set_Status_Cap(status.Get_Interface());
    Registry::Set_Resolver_Cap(resolver.Get_Interface());
    Registry::Set_HTTP_Cap(http.Get_Interface());
    // Second call of this function in a run: main has already made one with the cap of slot 1 in
    // the first place. This one fills only the fourth place, and does so before the first test
    // runs.
    System_Calls::Use_Capabilities(0, 0, 0, create_signal.Get_Interface());

    const Summary summary = Run_Tests(Tests);
    // By now the full report and the summary are written and flushed, so the exception does not
    // cost any output. Comparing with Test_Count is right because the whole table was run: with 77
    // passed the message reads "3 of 80 self tests failed".
    if (summary.Passed < Test_Count)
        throw Self_Tests_Failed(Output::Decimal(Test_Count - summary.Passed) + " of " +
                                Output::Decimal(Test_Count) + " self tests failed");
}

} // namespace Vorn::Core::Vetrum
