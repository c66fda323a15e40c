// The files server's file objects: a committed file or a new version of one, served as text
// lines (Text.Transactional_Lines) or as a record sequence (Records.Sequence_Version), and the
// readers and writers they hand out.
//
// A committed file's object is reached only through the views of its interface that a client
// may have: Text.Lines or Records.Sequence to read, Text.Writable_Lines or
// Records.Writable_Sequence to write, Files.File and Files.Writable_File for a file of any other
// kind. A version is a private copy of the file's bytes: Commit makes them the file's, Rollback
// takes the file's bytes back, Release ends the version. A writer on a committed file writes a
// private copy too, which becomes the file's when the writer is released.
#pragma once

#include <cstdint>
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
#include "platform/servers/files/files_server.hpp"
#include "platform/servers/files/files_server_lines.hpp"
#include "platform/servers/files/files_server_records.hpp"

namespace Vorn::Files_Server {

namespace TWF = Interfaces::Files::Transactional_Writable_File;

// How a file's contents are served, from its kind.
enum class Flavour : std::uint8_t { TEXT, RECORDS, PLAIN };
Flavour Flavour_Of(std::uint64_t kind);

class File_Object : public virtual TWF::Transactional_Writable_File_Object, public Served {
  public:
    // A committed file's object, or a version with the bytes it starts from.
    File_Object(Server& server, Node& file, bool version, Store::Bytes bytes);

    // The views a client is given.
    Cap Read_Cap();
    Cap Writable_Cap();
    Cap Version_Cap();
    virtual Cap Cap_For(std::uint64_t interface_id) = 0;

    bool Is_Version() const { return version_; }
    // The bytes the object shows now, and a count that changes whenever they do.
    Store::Byte_View Bytes();
    std::uint64_t Generation() const { return generation_; }
    // A version's bytes become these; Refused for a committed file.
    void Set_Bytes(Store::Bytes bytes);
    void Append_Bytes(std::span<const std::uint8_t> bytes);
    // The committed file's bytes become these.
    void Commit_Bytes(Store::Byte_View bytes);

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
    // Refused for a committed file.
    void Require_Version() const;

    Server& server_;
    Flavour flavour_;

  private:
    Node& File();
    Cap Reader_Cap_For(std::uint64_t interface_id);
    Cap Writer_For(bool rewrite);

    std::uint64_t file_;
    bool version_;
    // A version's own bytes, or the committed file's as last read from the store.
    Store::Bytes bytes_;
    bool loaded_ = false;
    std::uint64_t stamp_ = 0;
    std::uint64_t generation_ = 0;
    Time created_ = 0;
    Time modified_ = 0;
};

class Text_File_Object final
    : public Interfaces::Text::Transactional_Lines::Server::Transactional_Lines_Interface,
      public File_Object {
  public:
    using File_Object::File_Object;

    Vorn::Server::Identifier Attach() override;
    void Detach() override;
    Cap Cap_For(std::uint64_t interface_id) override;

    Cap Lines_Cap() override;
    std::int32_t Line_Count() override;
    std::string Get_Line(std::int32_t line) override;
    Cap Writable_Lines_Cap() override;
    Cap Transactional_Lines_Cap() override;
    void Replace_Line(std::int32_t line, std::string_view text) override;
    void Insert_Line(std::int32_t line, std::string_view text) override;
    void Delete_Line(std::int32_t line) override;

  private:
    // The lines of the bytes Bytes gave last.
    const std::vector<Lines::Line>& Lines_Of(Store::Byte_View bytes);

    std::vector<Lines::Line> lines_;
    std::optional<std::uint64_t> lines_generation_;
};

class Record_File_Object final
    : public Interfaces::Records::Sequence_Version::Server::Sequence_Version_Interface,
      public File_Object {
  public:
    using File_Object::File_Object;

    Vorn::Server::Identifier Attach() override;
    void Detach() override;
    Cap Cap_For(std::uint64_t interface_id) override;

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
    const Records::Record_File& Parsed();

    std::optional<Records::Record_File> parsed_;
    std::optional<std::uint64_t> parsed_generation_;
};

// A reader of bytes as they were when it was opened; served as a Seekable_Reader, handed out
// also as its Releasable_Reader view.
class Reader_Object final
    : public Interfaces::Streams::Seekable_Reader::Server::Seekable_Reader_Interface,
      public Served {
  public:
    Reader_Object(Server& server, std::unique_ptr<Store::Content_Reader> content)
        : server_(server), content_(std::move(content)) {}

    Vorn::Server::Identifier Attach() override;
    void Detach() override;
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
    std::unique_ptr<Store::Content_Reader> content_;
    std::uint64_t position_ = 0;
};

// A writer into a version (the version it names by its serial), or into a private copy of a
// committed file that becomes the file's bytes when the writer is released.
class Writer_Object final
    : public Interfaces::Streams::Releasable_Writer::Server::Releasable_Writer_Interface,
      public Served {
  public:
    // Into a version.
    Writer_Object(Server& server, std::uint64_t version);
    // Into a copy of the committed file, starting from these bytes.
    Writer_Object(Server& server, std::uint64_t file, Store::Bytes bytes);

    Vorn::Server::Identifier Attach() override;
    void Detach() override;
    Cap Cap_For(std::uint64_t interface_id);

    Cap Writer_Cap() override;
    void Write(std::span<const std::uint8_t> data) override;
    Cap Resource_Cap() override;
    void Release() override;
    Cap Releasable_Writer_Cap() override;

  private:
    Server& server_;
    std::uint64_t target_;
    bool into_version_;
    Store::Bytes bytes_;
};

} // namespace Vorn::Files_Server
