// The store's part in the process builder's and exec's tests: a Vorn program that serves the
// little of the store module that they use, over a bank of the kernel's: a Store_Bank whose
// kernel bank is that bank, a Region_Maker of Image_Regions over the kernel's regions in it, and
// images: regions filled with host files, so that a test has executables in regions.
//
// Its launch call: caps 1 the create-endpoint cap, 2 a kernel bank; the buffer the host files,
// one path a line. Its answer: the Store_Bank, the Region_Maker and the images' cap, which
// answers the word N with an Image_Region holding file N (from 1), and refuses other words.
#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/interfaces/modules/image_region_server.hpp"
#include "library/interfaces/modules/region_maker_server.hpp"
#include "library/interfaces/modules/store_bank_server.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/interfaces/storage/region_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"
#include "library/server/server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
namespace Inv = Vorn::Invocation;
namespace M = Vorn::Interfaces::Modules;
namespace Storage = Vorn::Interfaces::Storage;
using Inv::Cap;
using Inv::Word;

// As large as the store's (a boot module's): Write_Pages brings up to 16 pages.
std::array<std::uint8_t, 68 * 1024> invoke_buffer{};
Vorn::Server::Server_Context context;
// Set once in main, before the first region is made; New_Region reserves from it and Kernel_Bank
// hands it out.
Cap kernel_bank = 0;

// Register_Handler and Create_Endpoint must be given this same number: it is what ties the images'
// cap to Handle_Images.
constexpr std::uint64_t Images_Endpoint = 0x7E57'5702'E000'0001ull;

class Region final : public M::Image_Region::Server::Image_Region_Interface {
  public:
    explicit Region(Cap kernel_region) : kernel_(kernel_region) {}
    Cap Image_Region_Cap() override {
        return M::Image_Region::Server::Cap_Of(context, *this,
                                               M::Image_Region::Image_Region_Interface);
    }
    std::uint64_t First_Page() override { return kernel_.Get_Range().First; }
    void Write_Page(std::uint64_t page, std::span<const std::uint8_t> data) override {
        // Copied before the kernel is called: an incoming span may lie in the invoke buffer, which
        // the nested call may use too.
        const std::vector<std::uint8_t> copy(data.begin(), data.end());
        kernel_.Put(page, copy);
    }
    void Write_Pages(std::uint64_t first_page, std::span<const std::uint8_t> data) override {
        const std::vector<std::uint8_t> copy(data.begin(), data.end());
        // Split into one Put a page, the last one possibly short: 9000 bytes at first_page 20 go
        // as 4096 to page 20, 4096 to page 21 and 808 to page 22. Empty data makes no call.
        for (std::size_t at = 0; at < copy.size(); at += 4096)
            kernel_.Put(first_page + at / 4096,
                        std::span<const std::uint8_t>(copy).subspan(
                            at, std::min<std::size_t>(4096, copy.size() - at)));
    }
    Storage::Region::Client::Region_Client Storage_Region() override {
        // The reply copies the cap; the region keeps its own.
        return Storage::Region::Client::Region_Client::To_Client(kernel_.Get_Interface());
    }

  private:
    Storage::Region::Client::Region_Client kernel_;
};

// A deque, because emplace_back leaves the elements already there where they are: images keeps
// pointers to them, and each is attached to the context by reference. Nothing is ever erased.
std::deque<Region> regions;

Region& New_Region(std::uint64_t size) {
    Storage::Bank::Client::Bank_Client bank(kernel_bank);
    auto made = bank.Reserve_Storage(size);
    // The cap must be read out before made is reset to 0. Both clients are reset before they go
    // out of scope, so that the new Region is left with the region's cap and kernel_bank stays
    // usable for the next call.
    const Cap cap = made.Get_Interface();
    made.Initialize(0);
    bank.Initialize(0);
    Region& region = regions.emplace_back(cap);
    M::Image_Region::Server::Attach(context, region);
    return region;
}

class Maker final : public M::Region_Maker::Server::Region_Maker_Interface {
  public:
    Cap Region_Maker_Cap() override {
        return M::Region_Maker::Server::Cap_Of(context, *this,
                                               M::Region_Maker::Region_Maker_Interface);
    }
    // Each call reserves a fresh kernel region, which stays in regions until the program ends.
    M::Image_Region::Client::Image_Region_Client Create(std::uint64_t size) override {
        return M::Image_Region::Client::Image_Region_Client::To_Client(
            New_Region(size).Image_Region_Cap());
    }
};

class Bank final : public M::Store_Bank::Server::Store_Bank_Interface {
  public:
    Cap Store_Bank_Cap() override {
        return M::Store_Bank::Server::Cap_Of(context, *this, M::Store_Bank::Store_Bank_Interface);
    }
    std::uint64_t Token() override { return 1; }
    M::Store::Bank_Caps Create_Child(std::uint64_t, Word) override {
        throw std::logic_error("test store: no child banks");
    }
    // Nothing is counted: the answer is the same empty record however many regions were made.
    M::Store_Bank::Bank_Charges Charges() override { return {}; }
    void Destroy() override { throw std::logic_error("test store: the bank stays"); }
    Storage::Bank::Client::Bank_Client Kernel_Bank() override {
        return Storage::Bank::Client::Bank_Client::To_Client(kernel_bank);
    }
};

Maker maker;
Bank bank_object;
// File N is at index N - 1. Filled in main before serving starts and not changed afterwards.
std::vector<Region*> images;

void Handle_Images(Inv::Invocation_Record& record) {
    // The word is read first, since the same record is then turned into the reply. The handler
    // only fills the record in; unlike main, it does not invoke it.
    const Word n = SC::Get_Word_32(record, 0);
    SC::Initialize_Reply(record, record.Reply_Cap);
    // With three files the words 1 to 3 pass and 0 and 4 are refused; with none every word is
    // refused. The test against 1 also keeps n - 1 from wrapping.
    if (n < 1 || n > images.size()) {
        SC::Send_Error(record, Inv::Error_Kind::REQUEST_ERROR);
        return;
    }
    SC::Send_Cap(record, images[n - 1]->Image_Region_Cap());
}

Region& Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // An empty file still gets a region, of one byte, to which nothing is written.
    Region& region = New_Region(bytes.empty() ? 1 : bytes.size());
    const std::uint64_t first = region.First_Page();
    // Pages count from the region's own first page, not from 0: a file of 5000 bytes puts 4096 in
    // page first and 904 in page first + 1.
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
        region.Write_Page(first + at / 4096,
                          std::span<const std::uint8_t>(
                              bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at)));
    return region;
}

} // namespace

int main() {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    std::vector<Cap> caps;
    Inv::Invocation_Record part;
    std::string paths;
    // The launch call may come in several parts. Caps are gathered over all of them, and each part
    // marked CONTINUED is answered with an empty reply before the next is received.
    for (;;) {
        SC::Initialize_Receive(part, 2);
        SC::Expect_Buffer(part);
        SC::Receive_Buffer(part);
        SC::Receive_Caps(part, 4);
        SC::Invoke_Capability(part);
        for (int i = 0; i < Inv::Sent_Cap_Count(part); ++i)
            caps.push_back(part.Caps[static_cast<std::size_t>(i)]);
        // The loop is left before the last part is answered: its reply cap is kept for the real
        // answer at the end of main.
        if (!Inv::Has_Flag(part, Inv::Invocation_Flag::CONTINUED))
            break;
        Inv::Invocation_Record empty;
        SC::Initialize_Reply(empty, part.Reply_Cap);
        SC::Invoke_Capability(empty);
    }
    // The paths come from the last part received, and are copied into a string before the loading
    // below makes further calls.
    if (Inv::Has_Flag(part, Inv::Invocation_Flag::SEND_BUFFER) && part.Buffer_Address != 0)
        paths.assign(reinterpret_cast<const char*>(std::uintptr_t{part.Buffer_Address}),
                     part.Buffer_Length);
    const Cap launch_reply = part.Reply_Cap;
    SC::Use_Capabilities(caps.at(0), 0, 0, 0);
    // Has to be set before Load, which reserves its regions from this bank. With fewer than two
    // caps at() throws and the program ends.
    kernel_bank = caps.at(1);

    M::Region_Maker::Server::Attach(context, maker);
    M::Store_Bank::Server::Attach(context, bank_object);
    std::istringstream lines(paths);
    // Empty lines are skipped and take no number: "a", an empty line and "b" become files 1 and 2.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            images.push_back(&Load(line));
    Vorn::Server::Register_Handler(context, Images_Endpoint, Handle_Images);
    const Cap images_cap = SC::Server::Create_Endpoint(caps.at(0), Images_Endpoint, 0);

    Inv::Invocation_Record reply;
    // Answered only now, when the images are filled and the objects attached, so the caller can
    // use the three caps as soon as it has them. Their order is part of the answer.
    SC::Initialize_Reply(reply, launch_reply);
    SC::Send_Word(reply, 0);
    SC::Send_Cap(reply, bank_object.Store_Bank_Cap());
    SC::Send_Cap(reply, maker.Region_Maker_Cap());
    SC::Send_Cap(reply, images_cap);
    SC::Invoke_Capability(reply);
    Vorn::Server::Start_Server(context);
}
