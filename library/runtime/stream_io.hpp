// Vorn.Stream_IO: files of bytes opened by name, read and written at an index that counts from
// 1, over the file streams of the stream layer. A file is read anywhere, but written only at
// its end: a file's new contents are a version that grows until the file is closed, when it is
// committed. Values go into and come out of a file as their stream forms (little-endian).
//
// Failures: File_Errors::Name_Error, Use_Error (among them every write that is not at the end
// of the file) and Mode_Error, as for text files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/runtime/file_streams.hpp"

namespace Vorn::Stream_IO {

enum class File_Mode : std::uint8_t { IN_FILE, OUT_FILE, APPEND_FILE };

class File_Type {
  public:
    File_Type() = default;
    File_Type(const File_Type&) = delete;
    File_Type& operator=(const File_Type&) = delete;

    bool Is_Open() const { return stream_ != 0; }
    File_Mode Mode() const { return mode_; }
    const std::string& Name() const { return name_; }

  private:
    friend void Create(File_Type&, File_Mode, std::string_view);
    friend void Open(File_Type&, File_Mode, std::string_view);
    friend void Close(File_Type&);
    friend void Delete(File_Type&);
    friend std::size_t Read(File_Type&, std::span<std::uint8_t>);
    friend void Write(File_Type&, std::span<const std::uint8_t>);
    friend std::int64_t Index(const File_Type&);
    friend void Set_Index(File_Type&, std::int64_t);
    friend std::int64_t Size(File_Type&);

    File_Streams::Stream stream_ = 0;
    File_Mode mode_ = File_Mode::IN_FILE;
    std::string name_;
    std::int64_t index_ = 1;
};

// A new file for output (an empty name asks for a temporary file).
void Create(File_Type& file, File_Mode mode, std::string_view name);
// An existing file: IN_FILE to read it, OUT_FILE to write it from index 1 (so only a file that
// is empty takes a write), APPEND_FILE to write at its end.
void Open(File_Type& file, File_Mode mode, std::string_view name);
void Close(File_Type& file);
// Files are not deleted through an open file: the file is closed unchanged and Use_Error
// raised.
void Delete(File_Type& file);

// Reads from the index on into the item; the number of bytes read, fewer than asked only at
// the end of the file. The index moves past them.
std::size_t Read(File_Type& file, std::span<std::uint8_t> item);
std::size_t Read(File_Type& file, std::span<std::uint8_t> item, std::int64_t from);
// Writes the item at the index, which must be the file's end.
void Write(File_Type& file, std::span<const std::uint8_t> item);
void Write(File_Type& file, std::span<const std::uint8_t> item, std::int64_t to);

std::int64_t Index(const File_Type& file);
void Set_Index(File_Type& file, std::int64_t to);
// The file's size in bytes, what was written so far included.
std::int64_t Size(File_Type& file);
bool End_Of_File(File_Type& file);

// Stream forms.
void Write_Integer_32(File_Type& file, std::int32_t value);
// End_Error of Text_IO when the file ends first.
std::int32_t Read_Integer_32(File_Type& file);

} // namespace Vorn::Stream_IO
