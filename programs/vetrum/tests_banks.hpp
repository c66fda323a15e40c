// Tests.Banks: the bank dependent, bank reuse, release and bank limit tests, and a client the
// tests of banks and cap sets share: one on a cap that another holds.
#pragma once

#include <array>
#include <string_view>

#include "library/interfaces/stubs.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Tests::Banks {

bool Bank_Dependent_Test(); // "Bank dependent test"
bool Bank_Reuse_Test();     // "Bank reuse test"
bool Release_Test();        // "Release test"
bool Bank_Limit_Test();     // "Bank limit test"

// A client on method caps of its own, fetched at once from a cap that another client (or the
// registry) holds: it deletes them when it goes and leaves that cap to its holder. A cap that
// no longer works refuses the fetch with Invocation_Error and the message.
template <typename Client> class Borrowing final : public Client {
  public:
    Borrowing(Invocation::Cap cap, std::string_view message) {
        std::array<Invocation::Cap, Client::Method_Count> caps{};
        Interfaces::Stubs::Open_Method_Caps(cap, caps, message);
        this->Initialize_From_Method_Caps(caps);
    }
    Borrowing(const Borrowing&) = delete;
    Borrowing& operator=(const Borrowing&) = delete;
    ~Borrowing() { this->Close(); }
};

} // namespace Vorn::Tests::Banks
