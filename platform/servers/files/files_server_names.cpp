// The files server's rules for entry names.
#include "platform/servers/files/files_server_names.hpp"

namespace Vorn::Files_Server {

Refused::Refused(const std::string& message) : std::runtime_error(message) {}
Refused::~Refused() = default;

namespace {

// The reason the name is refused; empty when it is an entry's name.
std::string_view Fault_Of(std::string_view name) {
    if (name.empty())
        return "a name is empty";
    if (name == "." || name == "..")
        return "the name is the directory's own";
    if (name.find('/') != std::string_view::npos)
        return "a name holds no /";
    if (name.find('\0') != std::string_view::npos)
        return "a name holds no zero byte";
    if (name.size() > Max_Name_Length)
        return "a name is at most 255 bytes";
    return {};
}

} // namespace

bool Is_Entry_Name(std::string_view name) {
    return Fault_Of(name).empty();
}

void Check_Name(std::string_view name) {
    const std::string_view fault = Fault_Of(name);
    if (fault.empty())
        return;
    std::string shown(name.substr(0, 64));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32)
            c = '?';
    throw Refused("'" + shown + "': " + std::string(fault));
}

} // namespace Vorn::Files_Server
