// Vorn.Text_IO: text files opened by name, line by line, over the file streams of the stream
// layer; and numbers and enumeration literals as text, in files and in strings. What is written
// to a file reaches it only when the file is closed: a file left open when the program ends, or
// when it fails, keeps what it held before.
//
// Failures: File_Errors::Name_Error (no such file, a name that names none), Use_Error (not
// allowed there, or the commit at the close failed), Mode_Error (reading a file opened for
// output and the other way round), and the two of this unit, End_Error and Data_Error.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "library/runtime/file_streams.hpp"

namespace Vorn::Text_IO {

// Reading past the end of a file.
struct End_Error : std::runtime_error {
    explicit End_Error(const std::string& message) : std::runtime_error(message) {}
};

// Text that is not the value asked for, or a value that does not fit.
struct Data_Error : std::runtime_error {
    explicit Data_Error(const std::string& message) : std::runtime_error(message) {}
};

// A value that does not fit the string it is put into.
struct Layout_Error : std::runtime_error {
    explicit Layout_Error(const std::string& message) : std::runtime_error(message) {}
};

enum class File_Mode : std::uint8_t { IN_FILE, OUT_FILE, APPEND_FILE };
enum class Type_Set : std::uint8_t { LOWER_CASE, UPPER_CASE };

// The widths numbers are put in when none is given: room for the longest value with its sign.
constexpr int Integer_Width = 11;
constexpr int Integer_64_Width = 20;

// An open file, or none. Not copied; a file that is destroyed open stays open until the program
// ends, when it is released without its new contents.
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
    friend void Reset(File_Type&);
    friend File_Streams::Stream Stream_Of(const File_Type&, bool);

    File_Streams::Stream stream_ = 0;
    File_Mode mode_ = File_Mode::IN_FILE;
    std::string name_;
};

// A new file (an existing one is replaced when the file is closed); OUT_FILE or APPEND_FILE.
void Create(File_Type& file, File_Mode mode, std::string_view name);
// An existing file: IN_FILE to read it, OUT_FILE to replace its contents, APPEND_FILE to add.
void Open(File_Type& file, File_Mode mode, std::string_view name);
// Commits what was written; Use_Error when the commit fails.
void Close(File_Type& file);
// Files are not deleted through an open file: the file is closed unchanged and Use_Error
// raised.
void Delete(File_Type& file);
// Back to the start of the file, in the same mode.
void Reset(File_Type& file);

// The file's stream handle; Use_Error when it is not open, Mode_Error when it is not open for
// output (output) or for input (not output).
File_Streams::Stream Stream_Of(const File_Type& file, bool output);

void Put(File_Type& file, std::string_view text);
void New_Line(File_Type& file);
void Put_Line(File_Type& file, std::string_view text);
// The rest of the line (at most max_length characters of it, the line end not included);
// End_Error when the file is at its end.
std::string Get_Line(File_Type& file, std::size_t max_length);
bool End_Of_File(File_Type& file);

// Numbers: the image in the base (2 to 16; other bases are written as base#digits#), right
// justified in width characters.
std::string Integer_Text(std::int64_t value, int width, int base);
void Put_Integer(File_Type& file, std::int64_t value, int width, int base);
// Skips blanks and line ends, then reads a decimal or based literal with an optional sign.
std::int64_t Get_Integer(File_Type& file);
// The image right justified in the whole string; Layout_Error when it is too long.
void Put_Integer(std::span<char> to, std::int64_t value, int base);

// Enumeration literals: the literal in the letter case, left justified in width characters.
std::string Enumeration_Text(std::string_view literal, int width, Type_Set set);
void Put_Enumeration(File_Type& file, std::string_view literal, int width, Type_Set set);
// Skips blanks and line ends, then reads an identifier; the answer is in upper case.
std::string Get_Enumeration(File_Type& file);
void Put_Enumeration(std::span<char> to, std::string_view literal, Type_Set set);

} // namespace Vorn::Text_IO
