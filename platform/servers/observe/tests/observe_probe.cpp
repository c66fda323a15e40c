// The probe of the observe server's test: observers of the prime bank and of banks the probe
// makes, with processes the probe starts in them (each waits for a launch call that never
// comes), and the statistics. The launch call brings the statistics, the observing service,
// the prime bank, a launcher and the create-endpoint cap.
#include <string>

#include "library/interfaces/processes/launch_client.hpp"
#include "library/interfaces/processes/observer_client.hpp"
#include "library/interfaces/processes/observing_client.hpp"
#include "library/interfaces/processes/system_statistics_client.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_own_bank.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace I = Vorn::Interfaces;
using namespace Vorn::Testing::Standin_Probe;
using Observer_Client = I::Processes::Observer::Client::Observer_Client;
using Bank_Client = I::Storage::Bank::Client::Bank_Client;

// The processes an observer walks, in order; stops at 100.
std::vector<std::uint64_t> Walk(Observer_Client& observer) {
    std::vector<std::uint64_t> seen;
    // Next_Process takes the id reached so far: 0 asks for the first process, and an answer of 0
    // means there is no further one. The limit ends the walk should the answers go round.
    for (std::uint64_t at = observer.Next_Process(0); at != 0 && seen.size() < 100;
         at = observer.Next_Process(at))
        seen.push_back(at);
    return seen;
}

void Run(Cap statistics_cap, Cap observing_cap, Cap prime_cap, Cap launcher_cap) {
    I::Processes::System_Statistics::Client::System_Statistics_Client statistics(statistics_cap);
    I::Processes::Observing::Client::Observing_Client observing(observing_cap);
    I::Processes::Launch::Client::Launch_Client launcher(launcher_cap);
    // The prime bank is used for its observer token only; what the probe makes is made below its
    // own bank.
    Bank_Client prime(prime_cap), own(SC::Own_Bank::Cap());
    Bank_Client c = own.Create_Sub_Bank(0, 0), d = own.Create_Sub_Bank(0, 0),
                f = own.Create_Sub_Bank(0, 0);
    // Two levels below the probe's own bank, so that F has a process in its scope but none in F
    // itself.
    Bank_Client below_f = f.Create_Sub_Bank(0, 0);
    // One process in C, none in D, one below F and one in the probe's own bank.
    launcher.Launch_Command(c.Bank_Cap());
    launcher.Launch_Command(below_f.Bank_Cap());
    // This process lies outside C, D and F, so the narrower observers must not see it although the
    // prime bank's does.
    launcher.Launch_Command(own.Bank_Cap());

    Check("the prime bank's observer starts at idle and sees every process",
          [&](std::string& what) {
              Observer_Client root =
                  Observer_Client::To_Client(observing.Observer(prime.Observer_Token()));
              const std::vector<std::uint64_t> seen = Walk(root);
              // Set before the verdict so that a failing check still reports how many processes
              // were seen.
              what = std::to_string(seen.size()) + " processes";
              // idle, observe, the probe and the three it started
              return seen.size() == 6 && seen[0] == 1;
          });
    std::uint64_t in_c = 0;
    Check("a bank's observer sees its process and nothing else", [&](std::string& what) {
        Observer_Client observer =
            Observer_Client::To_Client(observing.Observer(c.Observer_Token()));
        const std::vector<std::uint64_t> seen = Walk(observer);
        what = std::to_string(seen.size()) + " processes";
        // Without this return an empty walk would leave seen[0] with nothing to read.
        if (seen.size() != 1)
            return false;
        in_c = seen[0];
        const std::string name = observer.Process_Name(in_c);
        const auto state = observer.Get_State(in_c);
        // The process sits directly in C, the observed bank, and the answer expected is First 1
        // and Second 0. The check of F below expects Second 1, its process being one bank further
        // down.
        const auto banks = observer.Get_Banks(in_c);
        what += ", " + name + " in state " + std::to_string(state.State);
        return !name.empty() && state.State >= 1 && state.State <= 7 && banks.First == 1 &&
               banks.Second == 0;
    });
    Check("a process outside the scope is refused", [&](std::string& what) {
        Observer_Client observer =
            Observer_Client::To_Client(observing.Observer(c.Observer_Token()));
        // Failure yields "none" for a call that went through, as the comparisons further down
        // show. Ids 1 and 2 are used as processes outside C, 1 being the first that the prime
        // bank's walk must give.
        what = Failure([&] { observer.Get_State(1); }) + " / " +
               Failure([&] { observer.Next_Process(2); });
        // Both texts are searched at once, so one call that goes through is enough to fail the
        // check.
        return what.find("none") == std::string::npos;
    });
    Check("a bank's scope holds the banks below it", [&](std::string& what) {
        Observer_Client observer =
            Observer_Client::To_Client(observing.Observer(f.Observer_Token()));
        const std::vector<std::uint64_t> seen = Walk(observer);
        what = std::to_string(seen.size()) + " processes";
        // The size is tested first, and the && keeps seen[0] from being read when nothing was
        // seen.
        return seen.size() == 1 && observer.Get_Banks(seen[0]).Second == 1;
    });
    Check("the empty bank's observer sees nothing", [&](std::string& what) {
        Observer_Client observer =
            Observer_Client::To_Client(observing.Observer(d.Observer_Token()));
        // The same 0 that asks for the first process is also the answer when the scope holds none.
        const std::uint64_t first = observer.Next_Process(0);
        what = std::to_string(first);
        return first == 0;
    });
    Check("released observers, made-up tokens and destroyed banks are refused",
          [&](std::string& what) {
              Observer_Client observer =
                  Observer_Client::To_Client(observing.Observer(c.Observer_Token()));
              // The client object outlives the release on purpose: the next call must reach an
              // observer that is gone.
              observer.Release();
              const std::string released = Failure([&] { observer.Next_Process(0); });
              const std::string made_up =
                  Failure([&] { observing.Observer(c.Observer_Token() + 1); });
              // The token is fetched while D still exists; the check is about a token that was
              // good once and whose bank is destroyed before it is used.
              const std::uint64_t token = d.Observer_Token();
              // D is destroyed here, so the check of the empty bank has to come before this one,
              // and the end of Run destroys only C and F.
              d.Destroy();
              const std::string destroyed = Failure([&] { observing.Observer(token); });
              what = released + " / " + made_up + " / " + destroyed;
              return released != "none" && made_up != "none" && destroyed != "none";
          });
    Check("the statistics count the processes and the times only go up", [&](std::string& what) {
        // The two readings of the times enclose the one of the processes. They are compared with
        // >=, since no tick need pass between them.
        const auto first = statistics.Get_Times();
        const auto counts = statistics.Get_Processes();
        const auto later = statistics.Get_Times();
        what = std::to_string(first.Ticks) + " " + std::to_string(first.Idle_Ticks) + " " +
               std::to_string(counts.Processes) + " " + std::to_string(counts.Ready) + " " +
               std::to_string(counts.Limit);
        // The 6 is the same count the prime bank's walk expects. A further process started in Run,
        // or a bank with a process destroyed earlier, would change both checks.
        return first.Ticks > 0 && first.Idle_Ticks <= first.Ticks && later.Ticks >= first.Ticks &&
               later.Idle_Ticks >= first.Idle_Ticks && counts.Processes == 6 && counts.Ready >= 1 &&
               counts.Ready <= counts.Processes && counts.Processes <= counts.Limit;
    });
    Check("without mem and the store their counts are 0", [&](std::string& what) {
        const auto memory = statistics.Get_Memory();
        const auto storage = statistics.Get_Storage();
        what = std::to_string(memory.All) + " " + std::to_string(storage.First);
        return memory.All == 0 && storage.First == 0;
    });
    // Left until after the statistics, which still count the processes started in C and below F.
    c.Destroy();
    f.Destroy();
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    // The number is checked before any cap is indexed. The order is fixed by the caller:
    // statistics, observing, prime bank, launcher, create-endpoint.
    if (call.Caps.size() == 5) {
        // The create-endpoint cap goes to the system call layer, not to Run, and does so before
        // Run makes its first client.
        SC::Use_Capabilities(call.Caps[4], 0, 0, 0);
        Run(call.Caps[0], call.Caps[1], call.Caps[2], call.Caps[3]);
    } else {
        // The wrong number is reported as a failed result, so the test sees a reason and not just
        // missing checks.
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    Finish(call);
}
