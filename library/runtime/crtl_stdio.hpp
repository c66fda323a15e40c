// The stream layer: stdio-style stream operations over small integer handles, each stream with
// a 1024-byte output buffer and a 1024-byte input buffer. Handles 1 to 3 are the standard
// streams (their caps are Vorn::Standard_Streams'), 4 to 11 the file streams of the installed
// file provider. Failures are reported by -1 or 0 and the errno cell of Vorn::Crtl.
//
// Standard output and error are line-buffered, standard error is in addition flushed at the end
// of every write; file streams are fully buffered. Files are committed only when closed after
// File_Streams::Commit_On_Close; those left open are released without commit at the end.
//
// The names are the C library's own: call them qualified (Vorn::Crtl::Stdio::fopen), since a
// call with string literals would otherwise pick the C library's function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/runtime/file_streams.hpp"

namespace Vorn::Crtl::Stdio {

using File_Streams::Stream;

constexpr Stream Null_Stream = 0;
constexpr Stream Standard_Input_Stream = 1;
constexpr Stream Standard_Output_Stream = 2;
constexpr Stream Standard_Error_Stream = 3;
constexpr Stream Last_Stream = File_Streams::Last_File_Stream;

constexpr int End_Of_File = -1;
constexpr int Seek_Set = 0;
constexpr int Seek_Current = 1;
constexpr int Seek_End = 2;
constexpr std::size_t Max_Name_Length = 1024;
constexpr std::size_t Buffer_Size = File_Streams::Buffer_Size; // 1024

// Every operation takes a handle; a negative one is a range error. A bad handle (neither 1 to 3
// nor an open file stream) sets errno 9 unless said otherwise.

// Opens a file stream: mode "a..." or "r+" appends, "w..." writes, anything else reads.
// Returns the handle, or 0 (errno 2 no provider or not found, 13 not allowed, 5 failed,
// 24 all eight in use, 36 name longer than 1024).
Stream fopen(std::string_view name, std::string_view mode);
// Reopens an open, unreleased file stream from its start in a new mode; the name is not used.
Stream freopen(std::string_view name, std::string_view mode, Stream stream);
// Closes a file stream, committing it when so marked: -1 with errno 5 when the commit did not
// happen. For any other handle it is fflush.
int fclose(Stream stream);
// Writes out pending output (of every stream for handle 0); -1 with errno 5 after a failed
// write, -1 for a bad handle.
int fflush(Stream stream);

// The next byte (0 to 255), or -1 at the end or for a bad handle.
int fgetc(Stream stream);
struct Immediate_Byte {
    std::uint8_t Byte = 0;
    bool End = true;
    bool Available = false; // getc_immediate_nowait only: a byte was there without reading
};
Immediate_Byte getc_immediate(Stream stream);
Immediate_Byte getc_immediate_nowait(Stream stream);
// Reads up to and including a line feed, or size - 1 bytes, and ends them with a zero byte;
// null when size is below 2 or the end comes before the first byte.
char* fgets(char* buffer, int size, Stream stream);
// Reads up to size x count bytes; the number of whole elements read. A product that does not
// fit gives errno 22 and 0. The second form fills the buffer from the index on.
std::size_t fread(void* buffer, std::size_t size, std::size_t count, Stream stream);
std::size_t fread(void* buffer, std::size_t index, std::size_t size, std::size_t count,
                  Stream stream);
// Gives one byte back to be read next; -1 is ignored, and so is a second byte before a read
// (both answer -1).
int ungetc(int byte, Stream stream);

// Writes one byte (outside 0 to 255 a range error); -1 with errno 5 when the stream has failed.
int fputc(int byte, Stream stream);
// Writes size x count bytes; count, or 0 (errno 5 when the stream has failed, errno 22 when the
// product does not fit).
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, Stream stream);

// Records a seek target on an open file stream; the next read reaches it. 0 or -1.
int fseek(Stream stream, std::int32_t offset, int origin);
int fseek64(Stream stream, std::int64_t offset, int origin);
std::int32_t ftell(Stream stream);
std::int64_t ftell64(Stream stream);
void rewind(Stream stream);

bool feof(Stream stream);
bool ferror(Stream stream);
void clearerr(Stream stream);
int fileno(Stream stream);
Stream fdopen(int descriptor);
bool file_exists(std::string_view name);
bool isatty(int descriptor);
bool is_regular_file(int descriptor);
bool Is_File(Stream stream);
int unlink(std::string_view name);                                    // refused: errno 13
Stream tmpfile();                                                     // refused: errno 38
int setvbuf(Stream stream, char* buffer, int mode, std::size_t size); // does nothing
std::string_view Full_Name(std::string_view name);                    // the name unchanged
bool Is_Not_Found(int errno_value);
bool Is_Pipe(int descriptor);

// Whether nothing was written on the stream yet or the last byte written was a line feed (the
// launch reception ends the lines of standard output and error before the reply).
bool At_Line_Start(Stream stream);

} // namespace Vorn::Crtl::Stdio
