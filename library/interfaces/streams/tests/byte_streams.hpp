// Readers, writers, pipes and readables served through the generated server units, for the test
// servers of the families that hand streams out. They hold real bytes: a reader reads what it
// was made with from where it was sought to, a writer adds to the byte vector it writes into, a
// pipe gives back on Read what was written to it, and a readable hands out a fresh reader on
// its bytes as they are at the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "library/interfaces/streams/readable_server.hpp"
#include "library/interfaces/streams/reader_client.hpp"
#include "library/interfaces/streams/releasable_reader_client.hpp"
#include "library/interfaces/streams/releasable_writer_client.hpp"
#include "library/interfaces/streams/releasable_writer_server.hpp"
#include "library/interfaces/streams/seekable_reader_client.hpp"
#include "library/interfaces/streams/seekable_reader_server.hpp"
#include "library/interfaces/streams/stream_server.hpp"

namespace Vorn::Interfaces::Test_Streams {

using Bytes = std::vector<std::uint8_t>;
using Invocation::Cap;
using Server::Server_Context;

// A reader of a copy of the bytes, handed out as a seekable reader, a releasable reader or a
// plain reader (through the views of its ancestors). A seek past the end is refused, and so is
// every call after Release.
class Byte_Reader final : public Streams::Seekable_Reader::Server::Seekable_Reader_Interface {
  public:
    Byte_Reader(Server_Context& context, Bytes bytes);
    // A new reader, attached, kept for the rest of the program.
    static Byte_Reader& Make(Server_Context& context, Bytes bytes);

    Cap Reader_Cap() override;
    Cap Resource_Cap() override;
    Cap Releasable_Reader_Cap() override;
    Cap Seekable_Cap() override;
    Cap Seekable_Reader_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    void Release() override;
    void Seek(std::uint64_t position) override;

    // Clients on the reader's caps, for the operations that return one.
    Streams::Releasable_Reader::Client::Releasable_Reader_Client Releasable_Client();
    Streams::Seekable_Reader::Client::Seekable_Reader_Client Seekable_Client();
    Streams::Reader::Client::Reader_Client Reader_Client();

  private:
    void Check_Live() const;

    Server_Context& context_;
    Bytes bytes_;
    std::size_t position_ = 0;
    bool released_ = false;
};

// Writes go to the end of the target; the target outlives the writer. A write that would make
// the target longer than the limit is refused whole, and so is every call after Release.
class Byte_Writer final : public Streams::Releasable_Writer::Server::Releasable_Writer_Interface {
  public:
    using Change_Procedure = std::function<void()>;
    Byte_Writer(Server_Context& context, Bytes& target, std::size_t limit,
                Change_Procedure changed);
    static Byte_Writer& Make(Server_Context& context, Bytes& target, std::size_t limit,
                             Change_Procedure changed = {});

    Cap Writer_Cap() override;
    Cap Resource_Cap() override;
    Cap Releasable_Writer_Cap() override;
    void Write(std::span<const std::uint8_t> data) override;
    void Release() override;

    Streams::Releasable_Writer::Client::Releasable_Writer_Client Client();
    bool Released() const { return released_; }

  private:
    Server_Context& context_;
    Bytes& target_;
    std::size_t limit_;
    Change_Procedure changed_;
    bool released_ = false;
};

// Bytes written are read back in order. Its interface cap also serves Streams.Reader (Read is
// slot 0). A write that would hold more than the capacity is refused whole.
class Byte_Pipe final : public Streams::Stream::Server::Stream_Interface {
  public:
    Byte_Pipe(Server_Context& context, std::size_t capacity);
    static Byte_Pipe& Make(Server_Context& context, std::size_t capacity);

    Cap Reader_Cap() override;
    Cap Writer_Cap() override;
    Cap Stream_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    void Write(std::span<const std::uint8_t> data) override;

    std::size_t Pending() const { return pending_.size(); }

  private:
    Server_Context& context_;
    std::size_t capacity_;
    Bytes pending_;
};

// Each Open_Reader gives a new Byte_Reader on what Contents answers then.
class Byte_Readable final : public Streams::Readable::Server::Readable_Interface {
  public:
    using Contents_Function = std::function<Bytes()>;
    Byte_Readable(Server_Context& context, Contents_Function contents);
    static Byte_Readable& Make(Server_Context& context, Contents_Function contents);

    Cap Readable_Cap() override;
    Streams::Releasable_Reader::Client::Releasable_Reader_Client Open_Reader() override;

  private:
    Server_Context& context_;
    Contents_Function contents_;
};

} // namespace Vorn::Interfaces::Test_Streams
