// The run time's file errors: what file I/O raises when the stream layer or a provider fails.
#pragma once

#include <stdexcept>
#include <string>

namespace Vorn::File_Errors {

// A name that does not name a file, or cannot.
struct Name_Error : std::runtime_error {
    explicit Name_Error(const std::string& message) : std::runtime_error(message) {}
};

// An operation the file or the system does not allow.
struct Use_Error : std::runtime_error {
    explicit Use_Error(const std::string& message) : std::runtime_error(message) {}
};

// A stream used against its direction (writing a reader, reading a writer).
struct Mode_Error : std::runtime_error {
    explicit Mode_Error(const std::string& message) : std::runtime_error(message) {}
};

// The device or server behind a file failed.
struct Device_Error : std::runtime_error {
    explicit Device_Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Vorn::File_Errors
