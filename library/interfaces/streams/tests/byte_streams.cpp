// The byte readers, writers, pipes and readables of the test servers (see byte_streams.hpp).
#include "library/interfaces/streams/tests/byte_streams.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>

namespace Vorn::Interfaces::Test_Streams {

namespace {

namespace Reader_Unit = Streams::Seekable_Reader::Server;
namespace Writer_Unit = Streams::Releasable_Writer::Server;
namespace Pipe_Unit = Streams::Stream::Server;
namespace Readable_Unit = Streams::Readable::Server;

// Implements streams over plain byte vectors. Each Make stores a new object in one of these
// deques, attaches it to its server unit and returns a reference; the cap getters then ask that
// unit for a cap on the object. Nothing is erased from the deques, and the unique_ptrs keep each
// object at a fixed address, so those references hold until static destruction. A refused call
// throws before it changes any state. No lock guards the deques.
std::deque<std::unique_ptr<Byte_Reader>> readers;
std::deque<std::unique_ptr<Byte_Writer>> writers;
std::deque<std::unique_ptr<Byte_Pipe>> pipes;
std::deque<std::unique_ptr<Byte_Readable>> readables;

} // namespace

// Readers -------------------------------------------------------------------------------------

Byte_Reader::Byte_Reader(Server_Context& context, Bytes bytes)
    : context_(context), bytes_(std::move(bytes)) {}

// The deque owns the reader before Attach is given the reference, and later growth of the deque
// moves only the pointers, not the reader.
Byte_Reader& Byte_Reader::Make(Server_Context& context, Bytes bytes) {
    Byte_Reader& reader =
        *readers.emplace_back(std::make_unique<Byte_Reader>(context, std::move(bytes)));
    Reader_Unit::Attach(context, reader);
    return reader;
}

// The views differ only in the interface asked for; the object behind them is the same, so they
// share position_ and released_. After Seek(3) and a Read of 4 through the seekable cap, a Read
// through this one goes on at position 7.
Cap Byte_Reader::Reader_Cap() {
    return Reader_Unit::Cap_Of(context_, *this, Streams::Seekable_Reader::Reader_Interface);
}
Cap Byte_Reader::Resource_Cap() {
    return Reader_Unit::Cap_Of(context_, *this, Streams::Seekable_Reader::Resource_Interface);
}
Cap Byte_Reader::Releasable_Reader_Cap() {
    return Reader_Unit::Cap_Of(context_, *this,
                               Streams::Seekable_Reader::Releasable_Reader_Interface);
}
Cap Byte_Reader::Seekable_Cap() {
    return Reader_Unit::Cap_Of(context_, *this, Streams::Seekable_Reader::Seekable_Interface);
}
Cap Byte_Reader::Seekable_Reader_Cap() {
    return Reader_Unit::Interface_Cap_Of(context_, *this);
}

// Read, Release and Seek call this first, so a second Release throws just as a late Read does.
void Byte_Reader::Check_Live() const {
    if (released_)
        throw std::logic_error("test reader: released");
}

std::uint64_t Byte_Reader::Read(std::span<std::uint8_t> data) {
    Check_Live();
    // The subtraction can't wrap, because Seek and Read both keep position_ at or below the size.
    // With ten bytes, position 7 and room for 8, count is min(8, 3) = 3; the next call gives 0,
    // which tells callers the end is reached.
    const std::size_t count = std::min(data.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, data.begin());
    position_ += count;
    return count;
}

void Byte_Reader::Release() {
    Check_Live();
    released_ = true;
}

void Byte_Reader::Seek(std::uint64_t position) {
    Check_Live();
    // A position equal to the size is accepted and makes the next Read return 0. The comparison
    // comes before the cast to size_t, so a large value such as 2**32 + 5 is refused, not cut
    // down, where size_t is narrower.
    if (position > bytes_.size())
        throw std::out_of_range("test reader: a position past the end");
    position_ = static_cast<std::size_t>(position);
}

Streams::Releasable_Reader::Client::Releasable_Reader_Client Byte_Reader::Releasable_Client() {
    return Streams::Releasable_Reader::Client::Releasable_Reader_Client::To_Client(
        Releasable_Reader_Cap());
}
Streams::Seekable_Reader::Client::Seekable_Reader_Client Byte_Reader::Seekable_Client() {
    return Streams::Seekable_Reader::Client::Seekable_Reader_Client::To_Client(
        Seekable_Reader_Cap());
}
Streams::Reader::Client::Reader_Client Byte_Reader::Reader_Client() {
    return Streams::Reader::Client::Reader_Client::To_Client(Reader_Cap());
}

// Writers -------------------------------------------------------------------------------------

Byte_Writer::Byte_Writer(Server_Context& context, Bytes& target, std::size_t limit,
                         Change_Procedure changed)
    : context_(context), target_(target), limit_(limit), changed_(std::move(changed)) {}

// The limit applies to the whole target, counting bytes that were there before this writer or came
// from elsewhere, not just to what this writer adds.
Byte_Writer& Byte_Writer::Make(Server_Context& context, Bytes& target, std::size_t limit,
                               Change_Procedure changed) {
    Byte_Writer& writer = *writers.emplace_back(
        std::make_unique<Byte_Writer>(context, target, limit, std::move(changed)));
    Writer_Unit::Attach(context, writer);
    return writer;
}

Cap Byte_Writer::Writer_Cap() {
    return Writer_Unit::Cap_Of(context_, *this, Streams::Releasable_Writer::Writer_Interface);
}
Cap Byte_Writer::Resource_Cap() {
    return Writer_Unit::Cap_Of(context_, *this, Streams::Releasable_Writer::Resource_Interface);
}
Cap Byte_Writer::Releasable_Writer_Cap() {
    return Writer_Unit::Interface_Cap_Of(context_, *this);
}

void Byte_Writer::Write(std::span<const std::uint8_t> data) {
    if (released_)
        throw std::logic_error("test writer: released");
    // The first test keeps limit_ - data.size() from wrapping, and comparing with that difference
    // avoids a sum that could overflow. With a limit of 1048576 and 6000 bytes held, a write of 4
    // passes because 6000 is not above 1048572.
    if (data.size() > limit_ || target_.size() > limit_ - data.size())
        throw std::length_error("test writer: past the limit");
    target_.insert(target_.end(), data.begin(), data.end());
    // Runs after the insert, so the procedure sees the new bytes; an empty write reaches it too.
    // Make's default is an empty std::function, which would throw if called, hence the test.
    if (changed_)
        changed_();
}

void Byte_Writer::Release() {
    if (released_)
        throw std::logic_error("test writer: released twice");
    released_ = true;
}

Streams::Releasable_Writer::Client::Releasable_Writer_Client Byte_Writer::Client() {
    return Streams::Releasable_Writer::Client::Releasable_Writer_Client::To_Client(
        Releasable_Writer_Cap());
}

// Pipes ---------------------------------------------------------------------------------------

Byte_Pipe::Byte_Pipe(Server_Context& context, std::size_t capacity)
    : context_(context), capacity_(capacity) {}

Byte_Pipe& Byte_Pipe::Make(Server_Context& context, std::size_t capacity) {
    Byte_Pipe& pipe = *pipes.emplace_back(std::make_unique<Byte_Pipe>(context, capacity));
    Pipe_Unit::Attach(context, pipe);
    return pipe;
}

Cap Byte_Pipe::Reader_Cap() {
    return Pipe_Unit::Cap_Of(context_, *this, Streams::Stream::Reader_Interface);
}
Cap Byte_Pipe::Writer_Cap() {
    return Pipe_Unit::Cap_Of(context_, *this, Streams::Stream::Writer_Interface);
}
Cap Byte_Pipe::Stream_Cap() {
    return Pipe_Unit::Interface_Cap_Of(context_, *this);
}

// Takes bytes off the front, so each is read once. An empty pipe answers 0 at once and doesn't
// wait for a writer: with "hello" pending and room for 10, the first call gives 5 and the next 0.
std::uint64_t Byte_Pipe::Read(std::span<std::uint8_t> data) {
    const std::size_t count = std::min(data.size(), pending_.size());
    std::copy_n(pending_.begin(), count, data.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

void Byte_Pipe::Write(std::span<const std::uint8_t> data) {
    // Filling the pipe exactly is allowed. At a capacity of 8192, a second write of 4096 finds
    // 4096 pending, not above 4096, and passes; a third finds 8192 and throws, leaving the pending
    // bytes as they were.
    if (data.size() > capacity_ || pending_.size() > capacity_ - data.size())
        throw std::length_error("test pipe: full");
    pending_.insert(pending_.end(), data.begin(), data.end());
}

// Readables -----------------------------------------------------------------------------------

Byte_Readable::Byte_Readable(Server_Context& context, Contents_Function contents)
    : context_(context), contents_(std::move(contents)) {}

// Only stores the function; contents is first called by Open_Reader, so whatever it refers to must
// stay valid as long as readers can be opened.
Byte_Readable& Byte_Readable::Make(Server_Context& context, Contents_Function contents) {
    Byte_Readable& readable =
        *readables.emplace_back(std::make_unique<Byte_Readable>(context, std::move(contents)));
    Readable_Unit::Attach(context, readable);
    return readable;
}

Cap Byte_Readable::Readable_Cap() {
    return Readable_Unit::Interface_Cap_Of(context_, *this);
}

// The vector that contents_ returns moves into the new reader, so later changes to the source
// don't reach it. A reader opened on a 6000-byte store still ends at 6000 after 8 bytes are added.
// Each open leaves another reader in the readers deque, even once it is released.
Streams::Releasable_Reader::Client::Releasable_Reader_Client Byte_Readable::Open_Reader() {
    return Byte_Reader::Make(context_, contents_()).Releasable_Client();
}

} // namespace Vorn::Interfaces::Test_Streams
