// Vorn.Stream_IO: byte files at an index, over the stream layer.
#include "library/runtime/stream_io.hpp"

#include <array>

#include "library/runtime/crtl.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_errors.hpp"
#include "library/runtime/file_open.hpp"
#include "library/runtime/text_io.hpp"

namespace Vorn::Stream_IO {

namespace {

namespace Stdio = Crtl::Stdio;
using File_Errors::Mode_Error;
using File_Errors::Use_Error;
using File_Open::Quoted;

void Check_Open(const File_Type& file) {
    if (!file.Is_Open())
        throw Use_Error("the file is not open");
}

// OUT_FILE and APPEND_FILE both count as writing, so Read refuses both and Write refuses IN_FILE
// alone.
bool Writing(File_Mode mode) {
    return mode != File_Mode::IN_FILE;
}

} // namespace

void Create(File_Type& file, File_Mode mode, std::string_view name) {
    if (file.Is_Open())
        throw Use_Error(Quoted(file.name_) + " is open already");
    if (!Writing(mode))
        throw Use_Error(Quoted(name) + ": a new file is made for output");
    // The fields are set only once the stream is open; when File_Open::Open throws, the file stays
    // closed and keeps its earlier name.
    file.stream_ = File_Open::Open(name, "w");
    file.mode_ = mode;
    file.name_ = name;
    file.index_ = 1;
}

void Open(File_Type& file, File_Mode mode, std::string_view name) {
    if (file.Is_Open())
        throw Use_Error(Quoted(file.name_) + " is open already");
    // "r+" keeps what the file holds and writes after it; Out_File's index 1 is then the end
    // only of an empty file.
    const std::string_view stdio_mode = mode == File_Mode::IN_FILE ? "r" : "r+";
    file.stream_ = File_Open::Open(name, stdio_mode);
    file.mode_ = mode;
    file.name_ = name;
    file.index_ = 1;
    // Stream positions count from 0 and indexes from 1, so position 10 becomes index 11.
    if (mode == File_Mode::APPEND_FILE)
        file.index_ = Stdio::ftell64(file.stream_) + 1;
}

void Close(File_Type& file) {
    Check_Open(file);
    // The stream is cleared before it is closed, so the file counts as closed even when
    // File_Open::Close throws, and a second Close raises Use_Error.
    const File_Streams::Stream stream = file.stream_;
    file.stream_ = 0;
    File_Open::Close(stream, file.name_, true);
}

void Delete(File_Type& file) {
    Check_Open(file);
    // The file is already closed when Use_Error reaches the caller, who must not call Close again.
    const File_Streams::Stream stream = file.stream_;
    file.stream_ = 0;
    Stdio::fclose(stream);
    throw Use_Error(Quoted(file.name_) + " can't be deleted through an open file");
}

std::size_t Read(File_Type& file, std::span<std::uint8_t> item) {
    Check_Open(file);
    if (Writing(file.mode_))
        throw Mode_Error(Quoted(file.name_) + " is open for output");
    // Set_Index changes only index_; the stream itself is moved here, and only when it is
    // somewhere else. Index 1 is position 0.
    if (Stdio::ftell64(file.stream_) != file.index_ - 1 &&
        Stdio::fseek64(file.stream_, file.index_ - 1, Stdio::Seek_Set) != 0)
        File_Open::Raise(file.name_, Crtl::Errno(), "can't be read there");
    const std::size_t read = Stdio::fread(item.data(), 1, item.size(), file.stream_);
    // A short count alone is no failure, since it also means the end of the file; ferror tells the
    // two apart. On a failure index_ stays where it was.
    if (Stdio::ferror(file.stream_))
        File_Open::Raise(file.name_, Crtl::Errno_Codes::Input_Output, "can't be read");
    file.index_ += static_cast<std::int64_t>(read);
    return read;
}

std::size_t Read(File_Type& file, std::span<std::uint8_t> item, std::int64_t from) {
    // The new index is kept even when the Read that follows throws.
    Set_Index(file, from);
    return Read(file, item);
}

void Write(File_Type& file, std::span<const std::uint8_t> item) {
    Check_Open(file);
    if (!Writing(file.mode_))
        throw Mode_Error(Quoted(file.name_) + " is open for input");
    // The stream stands where the last write ended, so after 4 bytes written from index 1 it is at
    // 4 and index_ at 5. A Set_Index to another place makes them differ, and then even an empty
    // item is refused.
    if (Stdio::ftell64(file.stream_) != file.index_ - 1)
        throw Use_Error(Quoted(file.name_) + " is written only at its end, not at " +
                        std::to_string(file.index_));
    if (!item.empty() && Stdio::fwrite(item.data(), 1, item.size(), file.stream_) != item.size())
        File_Open::Raise(file.name_, Crtl::Errno(), "can't be written");
    file.index_ += static_cast<std::int64_t>(item.size());
}

void Write(File_Type& file, std::span<const std::uint8_t> item, std::int64_t to) {
    Set_Index(file, to);
    Write(file, item);
}

std::int64_t Index(const File_Type& file) {
    Check_Open(file);
    return file.index_;
}

void Set_Index(File_Type& file, std::int64_t to) {
    Check_Open(file);
    if (to < 1)
        throw Use_Error(Quoted(file.name_) + " has no index " + std::to_string(to));
    // There is no upper limit here: an index past the end is accepted, makes End_Of_File true and
    // makes a Write fail.
    file.index_ = to;
}

std::int64_t Size(File_Type& file) {
    Check_Open(file);
    // The provider is asked below the stdio layer and would miss bytes still in the stream's
    // buffer, so they are flushed first.
    if (Writing(file.mode_) && Stdio::fflush(file.stream_) != 0)
        File_Open::Raise(file.name_, Crtl::Errno(), "can't be written");
    const File_Streams::File_Size size = File_Streams::Provider().Size(file.stream_);
    if (!size.Known || size.Size < 0)
        throw Use_Error(Quoted(file.name_) + " has no known size");
    return size.Size;
}

bool End_Of_File(File_Type& file) {
    // The index is that of the next byte: with 4 bytes, index 4 still has one to read and index 5
    // is the end. An empty file is at its end at once, 1 > 0.
    return Index(file) > Size(file);
}

void Write_Integer_32(File_Type& file, std::int32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    // Lowest byte first, whatever the machine's own order: 258 becomes 2, 1, 0, 0. The shift is
    // done unsigned, so that -2 gives FE FF FF FF.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    Write(file, bytes);
}

std::int32_t Read_Integer_32(File_Type& file) {
    std::array<std::uint8_t, 4> bytes{};
    // One to three bytes left over count as an end too, and the index has then moved past them.
    if (Read(file, bytes) != bytes.size())
        throw Text_IO::End_Error(Quoted(file.Name()) + " ends inside a value");
    std::uint32_t value = 0;
    // Each byte is widened to 32 bits unsigned before the shift; as an int, a byte of 0x80 or more
    // would not fit when shifted by 24.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return static_cast<std::int32_t>(value);
}

} // namespace Vorn::Stream_IO
