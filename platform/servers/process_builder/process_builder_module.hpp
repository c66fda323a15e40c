// The process builder: processes made from executable images in the store's regions, through
// the kernel's image processes (kernel cap 11). Launch_Image takes a whole region, the second
// interface's Launch_Part a part of one; either answers a Built_Process, which takes the caps
// the process starts with one by one and then starts it (Modules.Process_Builder).
//
// The store's region and bank are turned into the kernel's region and bank beneath them
// (Image_Region.Storage_Region, Store_Bank.Kernel_Bank); without a bank the process is charged
// to the bank the module was given (kernel cap 17). mem says how far a new process's heap may
// grow (Mem_Builder_Memory.Heap_Limit).
//
// The caps init gives, in order: the rescind cap (kernel cap 6), console 1, mem's builder
// memory, kernel cap 11 and kernel cap 17.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "library/interfaces/modules/built_process_server.hpp"
#include "library/interfaces/modules/mem_builder_memory_client.hpp"
#include "library/interfaces/modules/process_builder_2_server.hpp"
#include "library/interfaces/modules/process_builder_server.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Platform::Process_Builder {

using Invocation::Cap;
using Invocation::Word;

constexpr int Module_Caps = 5;
namespace Caps {
constexpr int Console = 1;
constexpr int Builder_Memory = 2;
constexpr int Image_Processes = 3;
constexpr int Bank = 4;
} // namespace Caps

// Built processes not yet started, at most. A started one stays (it refuses every call), so
// that no cap on it ever reaches another process's.
constexpr std::size_t Max_Waiting = 256;

// Caps a reply gives away that the module does not keep: let go once the reply is out.
void Let_Go_After_Reply(Cap cap);

namespace Built_I = Interfaces::Modules::Built_Process;

// A process of an image, not yet started: the kernel's image process behind it.
class Built final : public Built_I::Server::Built_Process_Interface {
  public:
    Built(Server::Server_Context& context, Cap image_process)
        : context_(context), image_process_(image_process) {}

    Cap Built_Process_Cap() override;
    // Refused after the start.
    void Add_Cap(Cap item) override;
    Cap Start() override;
    Built_I::Command_Start Start_Command() override;

    bool Waiting() const { return image_process_ != 0; }

  private:
    Cap Take_Image_Process();

    Server::Server_Context& context_;
    Cap image_process_;
};

struct Kernel_Caps {
    Cap Image_Processes = 0; // kernel cap 11
    Cap Bank = 0;            // kernel cap 17: the bank when none is given
    Cap Builder_Memory = 0;  // mem's
};

class Builder final
    : public Interfaces::Modules::Process_Builder::Server::Process_Builder_Interface,
      public Interfaces::Modules::Process_Builder_2::Server::Process_Builder_2_Interface {
  public:
    Builder(Server::Server_Context& context, Kernel_Caps caps) : context_(context), caps_(caps) {
        memory_.Initialize(caps_.Builder_Memory);
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Cap Process_Builder_Cap() override;
    Cap Process_Builder_2_Cap() override;
    Built_I::Client::Built_Process_Client Launch_Image(std::string_view name, Cap image,
                                                       Cap bank) override;
    Built_I::Client::Built_Process_Client Launch_Part(std::string_view name, Cap image,
                                                      std::uint64_t first_page, std::uint64_t size,
                                                      Cap bank) override;

  private:
    Built_I::Client::Built_Process_Client Launch(std::string_view name, Cap image,
                                                 std::uint64_t first_page, std::uint64_t size,
                                                 Cap bank);

    Server::Server_Context& context_;
    Kernel_Caps caps_;
    // mem's builder memory, opened at the first launch and kept: every launch asks it.
    Interfaces::Modules::Mem_Builder_Memory::Client::Mem_Builder_Memory_Client memory_;
    std::deque<Built> built_;
};

// Attaches the builder and publishes Launch_Image and the second interface.
void Serve_Builder(Server::Server_Context& context, Builder& builder);

} // namespace Vorn::Platform::Process_Builder
