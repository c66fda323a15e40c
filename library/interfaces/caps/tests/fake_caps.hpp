// A cap set served through the generated server unit, for the test servers of the families that
// hand cap sets out: it holds at most its capacity of caps, in order, refuses more, and deletes
// them when it is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/interfaces/caps/releasable_cap_set_server.hpp"

namespace Vorn::Interfaces::Test_Caps {

using Invocation::Cap;
using Server::Server_Context;

class Fake_Cap_Set final : public Caps::Releasable_Cap_Set::Server::Releasable_Cap_Set_Interface {
  public:
    Fake_Cap_Set(Server_Context& context, std::size_t capacity);

    // A new set, attached, kept for the rest of the program.
    static Fake_Cap_Set& Make(Server_Context& context, std::size_t capacity);

    Cap Cap_Set_Cap() override;
    Cap Resource_Cap() override;
    Cap Releasable_Cap_Set_Cap() override;
    void Append(Cap item) override;
    Cap Get_Cap(std::int32_t position) override;
    std::int32_t Length() override;
    void Release() override;

  private:
    Server_Context& context_;
    std::size_t capacity_;
    std::vector<Cap> caps_;
};

} // namespace Vorn::Interfaces::Test_Caps
