// exec, the program starter: programs kept by name, each an executable image in exec's program
// region and the caps it starts with, started through the process builder's second interface.
// A program is answered as a Processes.Launch (Commands.Exec says what each call does), and its
// cap stays good across an Update of its name, which gives it a new image and caps.
//
// exec is started from its image by init, with its process object as cap 1 and then: the
// create-endpoint cap its request list asks for, console 1, the process builder's Launch_Image,
// the program region, the bank, the process builder's second interface and kernel cap 17. It
// publishes itself (Commands.Exec), the interface init and restore take from it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/commands/exec_server.hpp"
#include "library/interfaces/modules/image_region_client.hpp"
#include "library/interfaces/modules/process_builder_2_client.hpp"
#include "library/interfaces/processes/launch_server.hpp"
#include "library/interfaces/streams/writer_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Exec {

using Invocation::Cap;

namespace Caps {
constexpr Cap Create_Endpoint = 2;
constexpr Cap Console = 3;
constexpr Cap Builder = 4;
constexpr Cap Program_Region = 5;
constexpr Cap Bank = 6;
constexpr Cap Builder_2 = 7;
} // namespace Caps

constexpr std::size_t Max_Name = 64;
constexpr std::size_t Max_Programs = 256;
constexpr std::size_t Max_Program_Caps = 60;
constexpr std::uint64_t Max_Image = 64 * 1024 * 1024;
constexpr std::uint64_t Page_Size = 4096;
// An image is read from its stream this many bytes a call (exec's invoke buffer holds them).
constexpr std::size_t Read_Size = 65536;

namespace Launch_I = Interfaces::Processes::Launch;

// The pages of exec's program region: runs handed out and given back.
class Region_Pages {
  public:
    // The first page of a run of count pages, from the lowest free page on.
    std::uint64_t Take(std::uint64_t count);
    void Give_Back(std::uint64_t first, std::uint64_t count);

  private:
    struct Run {
        std::uint64_t First = 0;
        std::uint64_t Count = 0;
    };
    std::vector<Run> free_{};
    std::uint64_t end_ = 0; // pages past every run handed out so far
};

class Exec_Service;

// One program: its image's place in the region, its caps, and its Processes.Launch.
class Program final : public Launch_I::Server::Launch_Interface {
  public:
    Program(Exec_Service& exec, std::string name) : exec_(exec), name_(std::move(name)) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const std::string& Name() const { return name_; }
    bool Removed() const { return removed_; }

    // A new image and caps in place of the old ones, which are given back.
    void Replace(std::uint64_t first_page, std::uint64_t size, std::vector<Cap> caps);
    void Remove();

    Cap Launch_Cap() override;
    // A process of the program in the bank (a bank of the store's; no cap: exec's), its caps from
    // cap 2: its control.
    Interfaces::Processes::Process_Control::Client::Process_Control_Client
    Launch(Cap bank) override;
    // A process of the program awaiting its launch call: the cap the call goes to.
    Cap Launch_Command(Cap bank) override;
    std::string Metadata() override;

  private:
    void Check_Kept() const;
    void Let_Go();

    Exec_Service& exec_;
    std::string name_;
    std::uint64_t first_page_ = 0;
    std::uint64_t size_ = 0;
    std::vector<Cap> caps_;
    bool removed_ = false;
};

class Exec_Service final : public Interfaces::Commands::Exec::Server::Exec_Interface {
  public:
    Exec_Service(Server::Server_Context& context, Cap console);
    Exec_Service(const Exec_Service&) = delete;
    Exec_Service& operator=(const Exec_Service&) = delete;

    Server::Server_Context& Context() { return context_; }
    Region_Pages& Pages() { return pages_; }
    Interfaces::Modules::Process_Builder_2::Client::Process_Builder_2_Client& Builder() {
        return builder_;
    }
    // A line on exec's console, when it has one.
    void Say(std::string_view text);

    Cap Lookup_Cap() override;
    Cap Exec_Cap() override;
    Launch_I::Client::Launch_Client Find(std::string_view name) override;
    void Remove(std::string_view name) override;
    std::int32_t Program_Count() override;
    Launch_I::Client::Launch_Client Launch(std::string_view name, Cap image, Cap caps) override;
    void Console(Cap console) override;
    Launch_I::Client::Launch_Client Update(std::string_view name, Cap image, Cap caps) override;

  private:
    Program* Kept(std::string_view name);
    Launch_I::Client::Launch_Client Install(std::string_view name, Cap image, Cap caps,
                                            bool replace);

    Server::Server_Context& context_;
    std::unique_ptr<Interfaces::Streams::Writer::Client::Writer_Client> console_;
    Region_Pages pages_;
    Interfaces::Modules::Image_Region::Client::Image_Region_Client region_;
    Interfaces::Modules::Process_Builder_2::Client::Process_Builder_2_Client builder_;
    std::deque<Program> programs_;
};

// Caps a reply gives away that exec does not keep: let go once the reply is out.
void Let_Go_After_Reply(Cap cap);

// Attaches exec, registers its receive hook, declares its interface id and publishes it.
void Serve_Exec(Server::Server_Context& context, Exec_Service& exec);

} // namespace Vorn::Platform::Exec
