// The files server's rules for entry names, and the exception of a refused request: a call that
// breaks a rule is answered with an error, and the server goes on serving.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Vorn::Files_Server {

// A request the server refuses; the message says why ("'a/b': a name holds no /").
class Refused : public std::runtime_error {
  public:
    explicit Refused(const std::string& message);
    ~Refused() override;
};

// Names longer than this are refused (the host's own limit for one name).
constexpr std::size_t Max_Name_Length = 255;

// Whether the name can be an entry's: not empty, not "." or "..", no "/" and no zero byte, at most
// Max_Name_Length bytes.
bool Is_Entry_Name(std::string_view name);
// Refused, with the reason, unless Is_Entry_Name holds.
void Check_Name(std::string_view name);

} // namespace Vorn::Files_Server
