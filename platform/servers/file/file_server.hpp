// The file server: one file, its one open version, and the readers and writers its clients
// open on either, each an object of its own in the server's context. The programs "file" and
// "records" are this server, showing the file as numbered text lines or as the rows of a
// record list.
//
// The file's caps are views of one object: the writable file the launcher gets
// (Text.Writable_Lines or Records.Writable_Sequence), its read-only File_Cap (Text.Lines or
// Records.Sequence), and a version's own (Text.Transactional_Lines or Records.Sequence_Version).
// Readers read what the file (or the version) holds when they read, each from its own position;
// a reader whose position lies past the end after the bytes got fewer starts again from the
// start. Every write of a writer goes to the end, and Rewrite empties the file or version
// first. A file has at most one open version, and a version makes none: Commit makes the
// version's bytes the file's and keeps the version open, Rollback takes the file's bytes back,
// Release ends the version with its readers and writers.
//
// No one tells a server that a client has ended, so readers and writers are bounded: beyond
// Max_Readers (or Max_Writers) the least recently used goes, and its caps die.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/records/sequence_version_server.hpp"
#include "library/interfaces/streams/releasable_writer_server.hpp"
#include "library/interfaces/streams/seekable_reader_server.hpp"
#include "library/interfaces/text/transactional_lines_server.hpp"
#include "library/interfaces/time/clock_client.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"
#include "platform/servers/file/file_server_host.hpp"
#include "platform/servers/file/file_server_state.hpp"
#include "platform/servers/files/files_server_lines.hpp"
#include "platform/servers/files/files_server_records.hpp"

namespace Vorn::File_Server {

using Invocation::Cap;
using State::Flavour;
using State::Target;
using State::Time;
using Vorn::Server::Identifier;
namespace TWF = Interfaces::Files::Transactional_Writable_File;

constexpr std::size_t Max_Readers = 256;
constexpr std::size_t Max_Writers = 256;

// A request the server refuses; its message says why. The call gets an error reply and the
// server goes on.
class Refused : public std::runtime_error {
  public:
    explicit Refused(const std::string& message) : std::runtime_error("file: " + message) {}
};

class Server;

// The file, or its version: what both flavours of object serve of the Files interfaces.
class Content_Object : public virtual TWF::Transactional_Writable_File_Object {
  public:
    Content_Object(Server& server, Target target) : server_(server), target_(target) {}
    virtual ~Content_Object() = default;
    Content_Object(const Content_Object&) = delete;
    Content_Object& operator=(const Content_Object&) = delete;

    virtual void Attach(Identifier identifier) = 0;
    virtual void Detach() = 0;
    virtual Identifier Identifier_Of() = 0;
    virtual Cap Cap_For(std::uint64_t interface_id) = 0;
    // The views of the flavour: to read, to write, and a version's.
    virtual std::uint64_t Read_View() const = 0;
    virtual std::uint64_t Write_View() const = 0;
    virtual std::uint64_t Version_View() const = 0;
    // The view the file's launcher or a New_Version caller gets.
    Cap Main_Cap() { return Cap_For(target_ == Target::FILE ? Write_View() : Version_View()); }
    Target Is() const { return target_; }

    Cap Readable_Cap() override;
    Interfaces::Streams::Releasable_Reader::Client::Releasable_Reader_Client Open_Reader() override;
    Cap Timestamped_Cap() override;
    std::uint64_t Created() override;
    std::uint64_t Modified() override;
    Cap File_Cap() override;
    std::int32_t Size() override;
    Interfaces::Streams::Seekable_Reader::Client::Seekable_Reader_Client
    Open_Seekable_Reader() override;
    Cap Writable_File_Cap() override;
    Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client Append() override;
    Interfaces::Streams::Releasable_Writer::Client::Releasable_Writer_Client Rewrite() override;
    TWF::Client::Transactional_Writable_File_Client New_Version() override;
    Cap Transactional_Cap() override;
    void Commit() override;
    void Rollback() override;
    Cap Resource_Cap() override;
    void Release() override;
    Cap Transactional_Writable_File_Cap() override;

  protected:
    // Refused on the file itself: only a version changes this way.
    void Require_Version() const;
    std::span<const std::uint8_t> Bytes() const;
    // The bytes become these (a version's only), and what follows a change.
    void Set_Bytes(State::Bytes bytes);
    std::uint64_t Generation() const;

    Server& server_;
    Target target_;
};

class Text_Object final
    : public Interfaces::Text::Transactional_Lines::Server::Transactional_Lines_Interface,
      public Content_Object {
  public:
    using Content_Object::Content_Object;

    void Attach(Identifier identifier) override;
    void Detach() override;
    Identifier Identifier_Of() override;
    Cap Cap_For(std::uint64_t interface_id) override;
    std::uint64_t Read_View() const override;
    std::uint64_t Write_View() const override;
    std::uint64_t Version_View() const override;

    Cap Lines_Cap() override;
    std::int32_t Line_Count() override;
    std::string Get_Line(std::int32_t line) override;
    Cap Writable_Lines_Cap() override;
    Cap Transactional_Lines_Cap() override;
    void Replace_Line(std::int32_t line, std::string_view text) override;
    void Insert_Line(std::int32_t line, std::string_view text) override;
    void Delete_Line(std::int32_t line) override;

  private:
    const std::vector<Files_Server::Lines::Line>& Lines();

    std::vector<Files_Server::Lines::Line> lines_;
    std::optional<std::uint64_t> lines_generation_;
};

class Record_Object final
    : public Interfaces::Records::Sequence_Version::Server::Sequence_Version_Interface,
      public Content_Object {
  public:
    using Content_Object::Content_Object;

    void Attach(Identifier identifier) override;
    void Detach() override;
    Identifier Identifier_Of() override;
    Cap Cap_For(std::uint64_t interface_id) override;
    std::uint64_t Read_View() const override;
    std::uint64_t Write_View() const override;
    std::uint64_t Version_View() const override;

    Cap Sequence_Cap() override;
    std::uint64_t Type_Id() override;
    std::int32_t Row_Count() override;
    std::int32_t Field_Count() override;
    std::string Field_Name(std::int32_t field) override;
    Interfaces::Records::Sequence::Value_Kind Field_Kind(std::int32_t field) override;
    std::uint64_t Get_Unsigned(std::int32_t row, std::int32_t field) override;
    std::int64_t Get_Signed(std::int32_t row, std::int32_t field) override;
    bool Get_Boolean(std::int32_t row, std::int32_t field) override;
    std::string Get_Enumeration(std::int32_t row, std::int32_t field) override;
    std::string Get_String(std::int32_t row, std::int32_t field) override;
    std::uint64_t Read_Row(std::int32_t row, std::span<std::uint8_t> data) override;
    Cap Writable_Sequence_Cap() override;
    Cap Sequence_Version_Cap() override;
    void Append_Row(std::span<const std::uint8_t> data) override;
    void Set_Row(std::int32_t row, std::span<const std::uint8_t> data) override;
    void Delete_Row(std::int32_t row) override;

  private:
    // The list the bytes hold; Refused when they hold none that reads.
    const Files_Server::Records::Record_File& Parsed();

    std::optional<Files_Server::Records::Record_File> parsed_;
    std::optional<std::uint64_t> parsed_generation_;
};

// A reader of the file or its version, from its own position; served as a Seekable_Reader,
// handed out also as its Releasable_Reader view.
class Reader_Object final
    : public Interfaces::Streams::Seekable_Reader::Server::Seekable_Reader_Interface {
  public:
    Reader_Object(Server& server, Target target, std::uint64_t position)
        : server_(server), target_(target), position_(position) {}

    Target Is() const { return target_; }
    std::uint64_t Position() const { return position_; }
    // Back to the start when the bytes now end before the position.
    void Fit(std::uint64_t size) {
        if (position_ > size)
            position_ = 0;
    }
    Cap Cap_For(std::uint64_t interface_id);

    Cap Reader_Cap() override;
    std::uint64_t Read(std::span<std::uint8_t> data) override;
    Cap Resource_Cap() override;
    void Release() override;
    Cap Releasable_Reader_Cap() override;
    Cap Seekable_Cap() override;
    void Seek(std::uint64_t position) override;
    Cap Seekable_Reader_Cap() override;

  private:
    Server& server_;
    Target target_;
    std::uint64_t position_;
};

// A writer that adds what it is given at the end of the file or the version.
class Writer_Object final
    : public Interfaces::Streams::Releasable_Writer::Server::Releasable_Writer_Interface {
  public:
    Writer_Object(Server& server, Target target) : server_(server), target_(target) {}

    Target Is() const { return target_; }
    Cap Cap_For(std::uint64_t interface_id);

    Cap Writer_Cap() override;
    void Write(std::span<const std::uint8_t> data) override;
    Cap Resource_Cap() override;
    void Release() override;
    Cap Releasable_Writer_Cap() override;

  private:
    Server& server_;
    Target target_;
};

class Server {
  public:
    Server(Vorn::Server::Server_Context& context, Flavour flavour);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Vorn::Server::Server_Context& Context() { return context_; }
    Flavour Shown_As() const { return flavour_; }
    // The clock the times come from; without one, the host's.
    void Use_Clock(Interfaces::Time::Clock::Client::Clock_Client* clock) { clock_ = clock; }
    Time Now();

    // The host file the file is kept in (vorn run's host folders), or none.
    void Use_Host(std::unique_ptr<Host_File> host) { host_ = std::move(host); }
    // A new, empty file, made now; or the host file's bytes and times.
    void Start_Fresh();
    // The file, version, readers and writers of a state, under their identifiers.
    void Start_From(const State::File_State& state);
    State::File_State Snapshot();
    // The file's writable view, for the launcher.
    Cap File_Cap();

    // What the objects work on.
    State::Content& Content_Of(Target target);
    std::uint64_t Generation_Of(Target target) const;
    // Whether the version a reader, writer or version object was made for is still open.
    bool Has_Version() const { return version_object_ != nullptr; }
    void Check_Target(Target target) const;
    // After the bytes of the file or the version changed: a new generation, the time, and the
    // readers placed back at the start where the bytes end before them. Touch is false for a
    // change that keeps the time (a rollback takes the file's).
    void Changed(Target target, bool touch = true);
    // The file's own bytes become these: written through to the host file first, when there is
    // one, so that a change the host refuses is refused and leaves the bytes as they were.
    void Store_File(State::Bytes bytes);

    Cap Open_Reader(Target target, std::uint64_t view);
    Cap Open_Writer(Target target, bool rewrite);
    Cap New_Version();
    void Commit();
    void Rollback();
    void Release_Version();
    void Release(Reader_Object& reader);
    void Release(Writer_Object& writer);

    // Run before each call is served.
    void On_Receive(Invocation::Invocation_Record& record);

  private:
    std::unique_ptr<Content_Object> Make_Object(Target target);
    void Trim();

    Vorn::Server::Server_Context& context_;
    Flavour flavour_;
    Interfaces::Time::Clock::Client::Clock_Client* clock_ = nullptr;
    std::unique_ptr<Host_File> host_;
    State::Content file_;
    State::Content version_;
    std::uint64_t generations_[2] = {0, 0};
    std::unique_ptr<Content_Object> file_object_;
    std::unique_ptr<Content_Object> version_object_;
    std::map<Identifier, std::unique_ptr<Reader_Object>> readers_;
    std::map<Identifier, std::unique_ptr<Writer_Object>> writers_;
    std::map<Identifier, std::uint64_t> last_use_;
    std::uint64_t uses_ = 0;
    // Objects that ended while one of their own calls was served: freed before the next call.
    std::vector<std::unique_ptr<Content_Object>> retired_contents_;
    std::vector<std::unique_ptr<Reader_Object>> retired_readers_;
    std::vector<std::unique_ptr<Writer_Object>> retired_writers_;
};

// The programs: the server of the flavour, its launch (fresh, taking over from a running
// version, or from a saved state) and its receive loop.
struct Launched {
    Cap File = 0;
    Cap Control = 0;
};
// With a host file the server keeps its file there.
Launched Launch(Flavour flavour, Cap previous, Cap saved, std::string_view host_file,
                bool new_host_file);
[[noreturn]] void Serve();

} // namespace Vorn::File_Server
