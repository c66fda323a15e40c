// The library: a tree of directories, each its own instance of the directory server, into
// which restore has init copy the files of the install list. Also the small file operations
// the system directory is built with.
#pragma once

#include <cstddef>
#include <string_view>

#include "programs/init/init.hpp"
#include "programs/init/init_restore_requests.hpp"

namespace Vorn::Init::Library {

constexpr std::size_t Max_Directories = 16;
constexpr std::size_t Max_Path = 64;

void Reset();

// The entry (from 1) of the directory at the path, made on first use under the parent's
// directory (entry number, 0 for none) with the last name; 0 when it cannot be had.
std::size_t Make_Path(std::string_view path, std::size_t parent, std::string_view last_name);
// The directory of the path, each directory on the way made as needed; 0 when a step fails or
// a name of the path is empty, "." or "..".
std::size_t Find_Or_Make(std::string_view path);
// The root's directory cap, or 0 after "init: unable to create the library directory".
Cap Create_Directory();
Cap Root_Directory();
// The directory cap of the library directory at exactly that path; 0 when there is none.
Cap Directory_Of(std::string_view path);

// Restore's code 2: word 0 the size, cap 0 the content as a stream, the buffer the path. The
// copy is kept only when exactly the announced bytes were read and written: a copy that fails
// leaves no file behind.
bool Copy_File(const Restore_Requests::Call& call);

// A new file of the directory holding the text, then made read-only through the admin cap.
bool Put_File(Cap directory, Cap admin, std::string_view name, std::string_view text);
bool Add_Special(Cap directory, std::string_view name, Cap stream);
bool Link(Cap admin, std::string_view name, Cap directory);

// "Vorn Version 0.5.0-dev (max) [<short revision>]" and a line feed.
std::string_view Version_Text();

} // namespace Vorn::Init::Library
