// The probe of the kinds server's test: drives the registry and its table through the generated
// clients. Its launch call brings the server's Kind_Registry cap and two launchers, host
// endpoints that answer every call with their launch words 1 and 2; word 0 names the scenario:
// 1 the registry's calls and refusals, 2 the kinds a new version took over, through the
// Replacer (its cap, the server's Replaceable and a launcher of kinds come after the others),
// as the caps made before reach them.
#include <cstdint>
#include <string>

#include "library/interfaces/core/kinds_client.hpp"
#include "library/interfaces/files/kind_registry_client.hpp"
#include "library/interfaces/files/kind_table_client.hpp"
#include "library/interfaces/processes/launch_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "platform/servers/replacer/hand_over.hpp"
#include "testing/standins/standin_probe.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Files = Vorn::Interfaces::Files;
using Launch_Client = Vorn::Interfaces::Processes::Launch::Client::Launch_Client;
using namespace Vorn::Testing::Standin_Probe;

// The kinds the self tests register: files and record sequences.
constexpr std::uint64_t File_Kind = 0x4ACCE8F3'FBF547EF;
constexpr std::uint64_t Records_Kind = 0x5CC8A3B0'E92C239B;

Word first_word = 0, second_word = 0;

// The word the launcher a lookup gave answers with; 0 when it answers none.
template <typename Table> Word Launcher_Of(Table& table, std::uint64_t kind) {
    Launch_Client launcher = table.Launch_For(kind);
    const Raw_Answer answer = Raw_Call(launcher.Launch_Cap(), {});
    launcher.Close();
    return answer.Error == 0 && !answer.Words.empty() ? answer.Words[0] : 0;
}

void Run(Cap registry_cap, Cap first_cap, Cap second_cap) {
    Files::Kind_Registry::Client::Kind_Registry_Client registry(registry_cap);
    Files::Kind_Table::Client::Kind_Table_Client table(registry.Kind_Table_Cap());
    Launch_Client first(first_cap), second(second_cap);

    Check("a kind registered is found", [&](std::string& what) {
        registry.Add_Kind(File_Kind, first);
        registry.Add_Kind(Records_Kind, second);
        const Word files = Launcher_Of(registry, File_Kind);
        const Word records = Launcher_Of(registry, Records_Kind);
        what = std::to_string(files) + " " + std::to_string(records);
        return files == first_word && records == second_word;
    });
    Check("an unknown kind is refused", [&](std::string& what) {
        what = Failure([&] { registry.Launch_For(0x12345678'9ABCDEF0); });
        const std::string by_table = Failure([&] { table.Launch_For(0x12345678'9ABCDEF0); });
        what += ", " + by_table;
        return what == "Files.Kind_Registry.Launch_For, Files.Kind_Table.Launch_For";
    });
    Check("kinds differ in their high words", [&](std::string& what) {
        registry.Add_Kind(0x1'0000'0005, first);
        const std::string low = Failure([&] { registry.Launch_For(5); });
        const std::string high = Failure([&] { registry.Launch_For(0x2'0000'0005); });
        const Word found = Launcher_Of(registry, 0x1'0000'0005);
        what = low + ", " + high + ", " + std::to_string(found);
        return low == "Files.Kind_Registry.Launch_For" &&
               high == "Files.Kind_Registry.Launch_For" && found == first_word;
    });
    Check("a kind registered again is refused and keeps its launcher", [&](std::string& what) {
        what = Failure([&] { registry.Add_Kind(File_Kind, second); });
        const Word found = Launcher_Of(registry, File_Kind);
        what += " " + std::to_string(found);
        return what == "Files.Kind_Registry.Add_Kind " + std::to_string(first_word);
    });
    Check("the table finds what the registry added", [&](std::string& what) {
        const Word records = Launcher_Of(table, Records_Kind);
        const Word files = Launcher_Of(table, File_Kind);
        what = std::to_string(records) + " " + std::to_string(files);
        return records == second_word && files == first_word;
    });
    Check("the table cannot add kinds", [&](std::string& what) {
        const Raw_Answer methods = Raw_Call(table.Get_Interface(), {0, 0, 4}, 4);
        what = std::to_string(methods.Caps.size()) + " method caps";
        for (const Cap cap : methods.Caps)
            SC::Delete_Cap(cap);
        return methods.Error == 0 && methods.Caps.size() == 1;
    });
    Check("a kind without a launcher or the kind 0 is refused", [&](std::string& what) {
        Launch_Client none;
        const std::string no_launcher = Failure([&] { registry.Add_Kind(0x77, none); });
        const std::string not_kept = Failure([&] { registry.Launch_For(0x77); });
        const std::string kind_0 = Failure([&] { registry.Add_Kind(0, first); });
        const std::string kind_0_kept = Failure([&] { registry.Launch_For(0); });
        what = no_launcher + ", " + not_kept + ", " + kind_0 + ", " + kind_0_kept;
        return no_launcher == "Files.Kind_Registry.Add_Kind" &&
               not_kept == "Files.Kind_Registry.Launch_For" &&
               kind_0 == "Files.Kind_Registry.Add_Kind" &&
               kind_0_kept == "Files.Kind_Registry.Launch_For";
    });
    Check("the registry keeps its launchers when a caller closes its own", [&](std::string& what) {
        // Every lookup above closed the launcher it was given; the registry still answers.
        const Word found = Launcher_Of(registry, Records_Kind);
        what = std::to_string(found);
        return found == second_word;
    });
}

// What a new version holds of the kinds the first one was given, through the caps made before
// the hand-over.
void Taken_Over(Cap registry_cap, Cap first_cap, Cap replacer, Cap control, Cap kinds) {
    Files::Kind_Registry::Client::Kind_Registry_Client registry(registry_cap);
    Files::Kind_Table::Client::Kind_Table_Client table(registry.Kind_Table_Cap());
    Launch_Client first(first_cap);
    const auto outcome =
        Vorn::Replacer_Hand_Over::Hand_Over(replacer, control, kinds, [&](Cap launch) {
            Vorn::Core::Kinds_Client::Launch(launch, 0, 0, control, 0);
        });
    Check("the replacement commits", [&](std::string& what) {
        what = outcome.Failure;
        return outcome.Committed;
    });
    Check("the kinds and their launchers are the old version's", [&](std::string& what) {
        const Word files = Launcher_Of(table, File_Kind);
        const Word records = Launcher_Of(registry, Records_Kind);
        what = std::to_string(files) + " " + std::to_string(records);
        return files == first_word && records == second_word;
    });
    Check("a kind is still not added twice", [&](std::string& what) {
        what = Failure([&] { registry.Add_Kind(Records_Kind, first); });
        return what == "Files.Kind_Registry.Add_Kind";
    });
}

// What a server started from a saved state holds: the kinds, without their launchers, which
// are added again.
void Restored(Cap registry_cap, Cap first_cap) {
    Files::Kind_Registry::Client::Kind_Registry_Client registry(registry_cap);
    Launch_Client first(first_cap);
    Check("a restored kind has no launcher until it is added again", [&](std::string& what) {
        what = Failure([&] { registry.Launch_For(File_Kind); });
        registry.Add_Kind(File_Kind, first);
        const Word files = Launcher_Of(registry, File_Kind);
        what += " " + std::to_string(files);
        return what == "Files.Kind_Registry.Launch_For " + std::to_string(first_word);
    });
}

} // namespace

int main() {
    const Launch_Call call = Receive_Launch_Call();
    if (call.Caps.size() >= 3 && call.Words.size() == 3) {
        first_word = call.Words[1];
        second_word = call.Words[2];
        if (call.Words[0] == 1)
            Run(call.Caps[0], call.Caps[1], call.Caps[2]);
        else if (call.Words[0] == 2 && call.Caps.size() == 6)
            Taken_Over(call.Caps[0], call.Caps[1], call.Caps[3], call.Caps[4], call.Caps[5]);
        else
            Restored(call.Caps[0], call.Caps[1]);
    } else {
        Result("launch", false, std::to_string(call.Caps.size()) + " caps");
    }
    Finish(call);
}
