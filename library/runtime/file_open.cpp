// Vorn.File_Open: opening and closing the run time's files by name.
#include "library/runtime/file_open.hpp"

#include "library/runtime/crtl.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/runtime/file_errors.hpp"

namespace Vorn::File_Open {

namespace {

namespace Stdio = Crtl::Stdio;
namespace Codes = Crtl::Errno_Codes;

// Each text completes the sentence that Raise builds, as in "'x' can't be opened: it is not
// there". Numbers without a case of their own are put down to the file server.
std::string_view Reason(int errno_value) {
    switch (errno_value) {
    case Codes::No_Such_File:
        return "it is not there";
    case Codes::Not_Allowed:
        return "that is not allowed there";
    case Codes::Too_Many_Open:
        return "too many files are open";
    case Codes::Name_Too_Long:
        return "the name is too long";
    case Codes::Not_Implemented:
        return "there are no temporary files";
    case Codes::Invalid_Argument:
        return "not at that place";
    default:
        return "the file server failed";
    }
}

} // namespace

std::string Quoted(std::string_view name) {
    return "'" + std::string(name) + "'";
}

void Raise(std::string_view name, int errno_value, std::string_view operation) {
    const std::string what = (name.empty() ? std::string("a temporary file") : Quoted(name)) + " " +
                             std::string(operation) + ": " + std::string(Reason(errno_value));
    // Just these two numbers blame the name itself. The others, unknown ones included, become
    // Use_Error.
    if (errno_value == Codes::No_Such_File || errno_value == Codes::Name_Too_Long)
        throw File_Errors::Name_Error(what);
    throw File_Errors::Use_Error(what);
}

File_Streams::Stream Open(std::string_view name, std::string_view mode) {
    const File_Streams::Stream stream = name.empty() ? Stdio::tmpfile() : Stdio::fopen(name, mode);
    // Stream 0 means failure for both calls. The error number is read at once, before another
    // stream call could replace it.
    if (stream == 0)
        Raise(name, Crtl::Errno(), "can't be opened");
    return stream;
}

void Close(File_Streams::Stream stream, std::string_view name, bool commit) {
    // The mark has to be set while the stream is still open: Commit_On_Close ignores a stream that
    // is not, so after fclose it would be lost.
    if (commit)
        File_Streams::Commit_On_Close(stream);
    if (Stdio::fclose(stream) != 0)
        Raise(name, Crtl::Errno(), "was not written");
}

} // namespace Vorn::File_Open
