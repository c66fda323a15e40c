// The checkpoint module's writing of a checkpoint (checkpoint_writer.hpp).
#include "platform/servers/page_log/checkpoint_writer.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <span>

#include "library/interfaces/modules/page_log_interface_2_client.hpp"
#include "library/interfaces/modules/page_log_interface_5_client.hpp"
#include "library/kernel/system_calls.hpp"

namespace Vorn::Platform::Page_Log::Checkpoint_Writer {

namespace {

namespace SC = System_Calls;
namespace Inv = Invocation;
using Inv::Invocation_Record;
using Inv::Word;

constexpr std::size_t Page_Size = 4096;
// As many as one call carries (256 KiB): the kernel's cap 15 and the page log take that many.
constexpr Word Pages_A_Call = 64;

namespace Log_2 = Interfaces::Modules::Page_Log_Interface_2::Client;
namespace Log_5 = Interfaces::Modules::Page_Log_Interface_5::Client;

// The pages on their way from the kernel to the log.
alignas(16) std::array<std::uint8_t, Pages_A_Call * Page_Size> pages{};

// The clients stay open from one checkpoint to the next: their method caps are fetched once
// (closing one would delete the module's cap it was made on).
Cap writer_cap = 0, status_cap = 0;
Log_2::Page_Log_Interface_2_Client writer{};
Log_5::Page_Log_Interface_5_Client status{};

} // namespace

Written Write(const Caps& caps) {
    Written written;
    if (caps.Take == 0 || caps.Pages == 0 || caps.Done == 0 || caps.Log_Writer == 0 ||
        caps.Log_Status == 0) {
        written.Failure = "the kernel's or the page log's caps are missing";
        return written;
    }
    Invocation_Record take;
    SC::Initialize_Send(take, caps.Take);
    SC::Receive_Words(take, 3);
    SC::Invoke_Capability(take);
    if (Inv::Failed(take) || Inv::Sent_Word_Count(take) < 3) {
        written.Failure = "the kernel took no checkpoint";
        return written;
    }
    written.Pages = SC::Get_Word_32(take, 0);
    written.Checkpoint = SC::Get_Word_64(take, 1);
    try {
        if (writer_cap != caps.Log_Writer) {
            writer.Initialize(caps.Log_Writer);
            writer_cap = caps.Log_Writer;
        }
        if (status_cap != caps.Log_Status) {
            status.Initialize(caps.Log_Status);
            status_cap = caps.Log_Status;
        }
        Log_2::Page_Log_Interface_2_Client& log = writer;
        log.Begin_Entry();
        for (std::uint64_t first = 1; first <= written.Pages;) {
            const auto count =
                static_cast<Word>(std::min<std::uint64_t>(Pages_A_Call, written.Pages - first + 1));
            Invocation_Record read;
            SC::Initialize_Send(read, caps.Pages);
            SC::Send_Word(read, static_cast<Word>(first));
            SC::Send_Word(read, count);
            SC::Send_Buffer(read, count * static_cast<Word>(Page_Size), pages.data(), true);
            SC::Receive_Words(read, 1);
            SC::Invoke_Capability(read);
            if (Inv::Failed(read) || SC::Get_Word_32(read, 0) != count) {
                written.Failure = "the kernel did not give the checkpoint's pages";
                return written;
            }
            // Sent from where the kernel put them (the client would copy them into the invoke
            // buffer first).
            Invocation_Record append;
            SC::Initialize_Send(append, log.Append_Pages_Method_Cap());
            SC::Send_Buffer(append, count * static_cast<Word>(Page_Size), pages.data(), false);
            SC::Receive_Words(append, 2);
            SC::Invoke_Capability(append);
            if (Inv::Failed(append) || SC::Get_Word_64(append, 0) != first + count - 1) {
                written.Failure = "the page log refused the entry's pages";
                return written;
            }
            first += count;
        }
        const std::uint64_t entry = log.Commit_Entry();
        if (!status.On_Disk(entry)) {
            written.Failure = "the page log does not have the entry on the disk";
            return written;
        }
        Invocation_Record done;
        SC::Initialize_Send(done, caps.Done);
        SC::Send_Word_64(done, written.Checkpoint);
        SC::Send_Word_64(done, entry);
        SC::Invoke_Capability(done);
        if (Inv::Failed(done)) {
            written.Failure = "the kernel did not take the entry as its checkpoint";
            return written;
        }
        written.Entry = entry;
    } catch (const std::exception& e) {
        written.Failure = std::string("the page log refused ") + e.what();
    }
    return written;
}

} // namespace Vorn::Platform::Page_Log::Checkpoint_Writer
