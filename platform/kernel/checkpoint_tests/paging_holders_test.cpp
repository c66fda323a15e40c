// The holders under a resident-page budget: Kelvane's 96 MiB and Lurret's pages on a host kernel
// whose budget is 64 MiB. Every checkpoint Lurret's filler asks for is taken and written to a
// log; after each one the pages beyond the budget go to the swap file, Lurret reads its pages
// back at the end of its fill and Kelvane checks all of its own after a restart, each page
// coming back from the swap file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "programs/lurret/tests/lurret_host.hpp"

namespace {

using Vorn::Host_Kernel::Host_Cap;
using Vorn::Testing::Standins::Lurret_Host;
using Vorn::Testing::Standins::Message;
using Vorn::Testing::Standins::Received;

constexpr std::uint64_t Log_Bytes = 512ull << 20, Swap_Bytes = 256ull << 20;
constexpr std::uint64_t Budget_Pages = 64 * 256;

class Paged_Holders : public Lurret_Host {
  protected:
    Paged_Holders() {
        Capture_Standard_Output();
        dir = std::filesystem::temp_directory_path() /
              ("vorn-paged-holders-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const auto& [name, bytes] :
             {std::pair{"log.img", Log_Bytes}, {"swap.img", Swap_Bytes}}) {
            const int fd = open((dir / name).c_str(), O_CREAT | O_RDWR, 0644);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
            close(fd);
        }
        kernel.Set_Checkpoint_Log((dir / "log.img").string(), 0, Log_Bytes);
        kernel.Set_Program_Store((dir / "programs").string());
        budget = kernel.Set_Resident_Budget((dir / "swap.img").string(), 0, Swap_Bytes,
                                            Budget_Pages, why);
    }
    ~Paged_Holders() override { std::filesystem::remove_all(dir); }

    bool Said(const std::string& text, int limit_ms = 60000) {
        return kernel.Run_Until([&] { return Output.find(text) != std::string::npos; }, limit_ms);
    }

    // The checkpoint cap: each call takes a checkpoint into the log, answering 1 once it is
    // there.
    Host_Cap Checkpoints(int& taken) {
        return kernel.Create_Host_Endpoint(0x5EED'0000'0000'0002ull, 0,
                                           [this, &taken](Received& in) {
                                               for (const Host_Cap cap : in.Caps)
                                                   kernel.Release(cap);
                                               std::string error;
                                               const bool written = kernel.Checkpoint(error) != 0;
                                               taken += written ? 1 : 0;
                                               Message answer;
                                               answer.Words = {written ? 1u : 0u};
                                               if (in.Reply != 0)
                                                   kernel.Host_Reply(in.Reply, std::move(answer));
                                           });
    }

    std::filesystem::path dir;
    bool budget = false;
    std::string why;
};

TEST_F(Paged_Holders, KelvanesAndLurretsPagesGoToTheSwapPartitionAndComeBackIntact) {
    if (!budget)
        GTEST_SKIP() << why;
    const auto kelvane = Launch(VORN_KELVANE, {});
    ASSERT_TRUE(kelvane.Success) << kelvane.Failure;
    ASSERT_TRUE(Said("kelvane: filled 24576 pages: ok\n")) << Output;

    // Lurret fills 8192 pages in chunks of 4 MiB with a checkpoint after each.
    int taken = 0;
    const auto answer = Lurret_Fills(8192, Checkpoints(taken));
    ASSERT_FALSE(answer.Is_Error);
    EXPECT_EQ(taken, 8);
    EXPECT_TRUE(Said("lurret: filled 8192 pages, and read them and the buffer back\n")) << Output;
    const auto filled = kernel.Paging();
    // Kelvane's and Lurret's pages beyond the budget went out; Lurret's reading brought its own
    // back.
    EXPECT_GE(filled.Out, 24576u + 8192u - Budget_Pages);
    EXPECT_GT(filled.In, 0u);

    kernel.Restart();
    ASSERT_TRUE(Said("kelvane: restore 1: 24576 pages intact; wrote 6144 again\n")) << Output;
    const auto checked = kernel.Paging();
    EXPECT_GE(checked.In - filled.In, 24576u - Budget_Pages);
    EXPECT_EQ(Output.find("FAIL"), std::string::npos) << Output;
}

} // namespace
