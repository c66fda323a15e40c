// Vorn.Interfaces.Objects: the exceptions the interface units share, and the failure a server
// unit caught last.
#pragma once

#ifdef VORN_BOOT_BUILD
#error "Vorn::Interfaces::Objects is not part of the boot build"
#endif

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Vorn::Interfaces::Objects {

// An error reply to a client's call, with the message "Family.Interface.Operation" and the
// error code the kernel or the server answered with (a value of Invocation::Error_Kind, or a
// higher number a peer sent), so that a dead server (INVALID_CAPABILITY) and a refusal (a
// REQUEST_ERROR, say) stay apart. A call the client refused itself carries the local code it
// would have had (BUFFER_TOO_SMALL, ...); a reply the client found malformed carries 0.
class Invocation_Error : public std::runtime_error {
  public:
    explicit Invocation_Error(const std::string& message, std::uint32_t code = 0)
        : std::runtime_error(message), code_(code) {}
    std::uint32_t Code() const { return code_; }

  private:
    std::uint32_t code_;
};

// Releases the client's resource and closes it, ignoring a refusal of the release: the
// client's caps are deleted either way.
template <typename Client> void Release_Quietly(Client& client) {
    try {
        client.Release_And_Close();
    } catch (const Invocation_Error&) {
        client.Close();
    }
}

// A server unit asked for a cap of an object it does not serve, or of an interface the
// object does not have.
struct Not_Served : std::runtime_error {
    explicit Not_Served(const std::string& message) : std::runtime_error(message) {}
};

// An exception a server unit caught while it decoded a call or ran the object's operation;
// the caller was answered with EXCEPTION_RAISED.
struct Handler_Failure {
    std::string Operation; // "Family.Interface.Method"
    std::string Message;   // the exception's message
};

// The last one caught in this process; both texts empty while there was none.
const Handler_Failure& Last_Handler_Failure();
void Keep_Handler_Failure(std::string_view operation, std::string_view message);

} // namespace Vorn::Interfaces::Objects
