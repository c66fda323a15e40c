// The error raised when a record file or one of its rows holds another record type than the
// reader expects. Its messages come from the raisers ("a list of another record").
#pragma once

#include <stdexcept>
#include <string>

namespace Vorn::Records {

class Type_Error : public std::runtime_error {
  public:
    explicit Type_Error(const std::string& message);
    ~Type_Error() override;
};

} // namespace Vorn::Records
