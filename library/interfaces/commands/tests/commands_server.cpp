// The commands family's test server. Objects, by number:
//   0 a command finder that knows the commands "alpha" and "beta" (names compared as they
//     are); each found command's launcher says "command NAME" as its metadata
//   1 a command finder served by hand whose Find answers no cap
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "library/interfaces/commands/lookup_server.hpp"
#include "library/interfaces/processes/launch_server.hpp"
#include "testing/harness/raw_object.hpp"
#include "testing/harness/test_server.hpp"

namespace {

namespace Commands = Vorn::Interfaces::Commands;
namespace Launch = Vorn::Interfaces::Processes::Launch;
namespace Harness = Vorn::Testing::Harness;
using Vorn::Invocation::Cap;

// Shared by every object below: Attach and Cap_Of both take it, and main starts it before the
// first of them is used.
Vorn::Server::Server_Context context;

// Answers its metadata only; both ways of launching throw, so a client that tries to start a
// process gets a failed call.
class Command final : public Launch::Server::Launch_Interface {
  public:
    explicit Command(std::string name) : name_(std::move(name)) {}
    Cap Launch_Cap() override {
        return Launch::Server::Cap_Of(context, *this, Launch::Launch_Interface);
    }
    Vorn::Interfaces::Processes::Process_Control::Client::Process_Control_Client
    Launch(Cap) override {
        throw std::logic_error("command: no processes here");
    }
    Cap Launch_Command(Cap) override { throw std::logic_error("command: no processes here"); }
    std::string Metadata() override { return "command " + name_; }

  private:
    std::string name_;
};

// Maps names to launchers. The commands are owned by one container and looked up through another,
// which Add keeps in step.
class Finder final : public Commands::Lookup::Server::Lookup_Interface {
  public:
    void Add(const std::string& name) {
        // The reference stays good as more commands are added, because each Command is allocated
        // on its own and the container holds just the pointer.
        Command& command = *commands_.emplace_back(std::make_unique<Command>(name));
        // Attached before the name is entered, so Find cannot give out a cap to a command that is
        // not attached.
        Launch::Server::Attach(context, command);
        // Adding a name twice would make Find give the newer command, while the older one stays
        // owned and attached.
        by_name_[name] = &command;
    }
    Cap Lookup_Cap() override {
        return Commands::Lookup::Server::Cap_Of(context, *this, Commands::Lookup::Lookup_Interface);
    }
    Launch::Client::Launch_Client Find(std::string_view name) override {
        // The map is keyed by std::string with the default ordering, which cannot search by
        // string_view, so a string is built for the lookup.
        const auto found = by_name_.find(std::string(name));
        if (found == by_name_.end())
            throw std::invalid_argument("finder: no such command");
        return Launch::Client::Launch_Client::To_Client(found->second->Launch_Cap());
    }

  private:
    std::deque<std::unique_ptr<Command>> commands_;
    // These pointers do not own; they stay valid because nothing is removed from commands_.
    std::map<std::string, Command*> by_name_;
};

} // namespace

// Offers come in the order of the object numbers the cases use, and Serve comes last, once
// everything is attached and offered.
int main() {
    Harness::Start_Test_Server(context);
    static Finder finder;
    Commands::Lookup::Server::Attach(context, finder);
    finder.Add("alpha");
    finder.Add("beta");
    Harness::Offer(finder.Lookup_Cap());

    // A null handler gives an empty reply, so Find succeeds from the client's side but carries no
    // cap.
    static Harness::Raw_Object odd(context, Commands::Lookup::Lookup_Interface,
                                   {{Commands::Lookup::Find_Endpoint, nullptr}});
    Harness::Offer(odd.Interface_Cap());
    Harness::Serve(context);
}
