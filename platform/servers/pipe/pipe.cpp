// The pipe: a writer end and a reader end over one buffer, in one process.
#include "platform/servers/pipe/pipe_main.hpp"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "library/interfaces/streams/releasable_reader_server.hpp"
#include "library/interfaces/streams/releasable_writer_server.hpp"
#include "library/server/server.hpp"

namespace Vorn::Core::Pipe {

namespace {

namespace RR = Interfaces::Streams::Releasable_Reader;
namespace RW = Interfaces::Streams::Releasable_Writer;

// Bytes the pipe holds for its reader at most.
constexpr std::size_t Capacity = 65536;

Vorn::Server::Server_Context context;
// Bytes written and not yet read, oldest first. This and the two flags belong to the process and
// not to an end object, so one process serves exactly one pipe.
std::deque<std::uint8_t> held;
// Both flags only ever go from false to true; Serve ends when both are set.
bool writer_released = false;
bool reader_released = false;

class Writer_End final : public RW::Server::Releasable_Writer_Interface {
  public:
    Invocation::Cap Writer_Cap() override { return Cap_For(RW::Writer_Interface); }
    Invocation::Cap Resource_Cap() override { return Cap_For(RW::Resource_Interface); }
    Invocation::Cap Releasable_Writer_Cap() override {
        return Cap_For(RW::Releasable_Writer_Interface);
    }

    // Takes all of the data or none: every refusal comes before the first byte is stored, so a
    // failed write leaves the buffer as it was.
    void Write(std::span<const std::uint8_t> data) override {
        if (writer_released)
            throw std::runtime_error("pipe: the writer end is released");
        if (reader_released)
            throw std::runtime_error("pipe: nobody reads this pipe");
        // The subtraction can't wrap, since this test keeps held at or below Capacity. With 65530
        // bytes held, a write of 6 fits and one of 7 is refused.
        if (data.size() > Capacity - held.size())
            throw std::runtime_error("pipe: the pipe is full");
        held.insert(held.end(), data.begin(), data.end());
        Vorn::Server::Unblock_Endpoint(context, RR::Read_Endpoint);
    }

    // Bytes still held stay readable. The wake is for a reader blocked on an empty buffer, which
    // would otherwise never learn that the end has come.
    void Release() override {
        writer_released = true;
        Vorn::Server::Unblock_Endpoint(context, RR::Read_Endpoint);
    }

  private:
    Invocation::Cap Cap_For(std::uint64_t id) { return RW::Server::Cap_Of(context, *this, id); }
};

class Reader_End final : public RR::Server::Releasable_Reader_Interface {
  public:
    Invocation::Cap Reader_Cap() override { return Cap_For(RR::Reader_Interface); }
    Invocation::Cap Resource_Cap() override { return Cap_For(RR::Resource_Interface); }
    Invocation::Cap Releasable_Reader_Cap() override {
        return Cap_For(RR::Releasable_Reader_Interface);
    }

    // Gives what is there, up to the size asked, without waiting for the rest. For a buffer that
    // isn't empty, an answer of 0 bytes means the end: nothing held and the writer released.
    std::uint64_t Read(std::span<std::uint8_t> data) override {
        if (reader_released)
            throw std::runtime_error("pipe: the reader end is released");
        // Waits only if bytes may still come. A read into an empty span goes on and gets 0 at
        // once.
        if (held.empty() && !writer_released && !data.empty()) {
            Vorn::Server::Block_Current_Request(context);
            return 0;
        }
        const std::size_t count = std::min(data.size(), held.size());
        std::copy_n(held.begin(), count, data.begin());
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    // What was not read is dropped, and each later write is refused.
    void Release() override {
        reader_released = true;
        held.clear();
    }

  private:
    Invocation::Cap Cap_For(std::uint64_t id) { return RR::Server::Cap_Of(context, *this, id); }
};

Writer_End writer_end;
Reader_End reader_end;

} // namespace

// Attaches both ends before asking for their caps; the caller hands these out and then calls
// Serve.
void Run(Invocation::Cap& writer, Invocation::Cap& reader) {
    RW::Server::Attach(context, writer_end);
    RR::Server::Attach(context, reader_end);
    writer = RW::Server::Interface_Cap_Of(context, writer_end);
    reader = RR::Server::Interface_Cap_Of(context, reader_end);
}

void Serve() {
    // One released end is not enough: after the writer's release the reader may still have bytes
    // to fetch, and after the reader's the writer still needs its refusals and its own release.
    while (!writer_released || !reader_released)
        Vorn::Server::Receive_Message(context);
}

} // namespace Vorn::Core::Pipe
