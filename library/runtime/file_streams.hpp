// The file streams (handles 4 to 11) of the stream layer: the provider interface through which
// the path layer maps them onto files, and the table of which handles are open, released or to
// be committed when closed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace Vorn::File_Streams {

using Stream = std::int32_t;

constexpr Stream First_File_Stream = 4;
constexpr Stream Last_File_Stream = 11;
constexpr std::size_t Buffer_Size = 1024;

enum class File_Mode : std::uint8_t { READ_FILE, WRITE_FILE, APPEND_FILE };
enum class Open_Result : std::uint8_t { OPENED, NOT_FOUND, NOT_ALLOWED, FAILED };

struct File_Size {
    std::int64_t Size = 0;
    bool Known = false;
};

// What the stream layer relies on of the files behind handles 4 to 11. A file being written is
// a new version until Close commits it.
class File_Provider {
  public:
    virtual ~File_Provider() = default;
    virtual Open_Result Open(Stream stream, std::string_view name, File_Mode mode) = 0;
    virtual bool Exists(std::string_view name) = 0;
    // Reopens the same file from its start; anything but OPENED is a failure.
    virtual Open_Result Reset(Stream stream, File_Mode mode) = 0;
    // The number of bytes read into the buffer, 0 at the end.
    virtual int Read(Stream stream, std::span<std::uint8_t, Buffer_Size> buffer) = 0;
    virtual bool Write(Stream stream, std::span<const std::uint8_t> bytes) = 0;
    virtual File_Size Size(Stream stream) = 0;
    // Ends the stream; with commit, commits what was written. True on success.
    virtual bool Close(Stream stream, bool commit) = 0;
};

// Installs the provider, replacing (and ending) any earlier one. The table owns it, so it lives
// as long as the program needs it.
void Set_Provider(std::unique_ptr<File_Provider> provider);
bool Has_Provider();
// The installed provider; Range_Error when there is none.
File_Provider& Provider();

bool Is_File_Stream(Stream stream); // 4 to 11
bool Is_Open(Stream stream);
bool Is_Released(Stream stream);
File_Mode Mode(Stream stream);

// These three accept only handles 4 to 11 (Invalid_Data_Error otherwise).
void Set_Open(Stream stream, File_Mode mode); // open, not released, no commit
void Set_Mode(Stream stream, File_Mode mode);
bool Take_Commit(Stream stream); // returns the commit flag and clears it

void Set_Closed(Stream stream);
// Marks an open file stream to be committed when it is closed; anything else is ignored.
void Commit_On_Close(Stream stream);
// At the end of the program: every open, unreleased file stream is told to close without
// commit (its unflushed output is never written) and is kept as released until closed.
void Release_All();

} // namespace Vorn::File_Streams
