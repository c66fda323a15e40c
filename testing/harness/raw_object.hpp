// An object a test server serves by hand, for the replies that the generated server units never
// give: a text whose length word is past the bytes sent, a result word left out, a natural with
// its top bit set, an enumeration position past the last literal. Its interface endpoint answers
// the opening words (0, First, Count) with one endpoint cap per method, and each method's call
// runs that method's reply procedure (an empty reply when it has none).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Testing::Harness {

using Invocation::Cap;
using Invocation::Endpoint_Id;
using Invocation::Invocation_Record;

class Raw_Object {
  public:
    // Prepares the reply in the record: Initialize_Reply is done, the call's words and buffer
    // are still there to read.
    using Reply_Procedure =
        std::function<void(const Invocation_Record& call, Invocation_Record& reply)>;
    struct Method {
        Endpoint_Id Endpoint = 0;
        Reply_Procedure Reply;
    };

    Raw_Object(Server::Server_Context& context, Endpoint_Id interface_id,
               std::vector<Method> methods);
    Raw_Object(const Raw_Object&) = delete;
    Raw_Object& operator=(const Raw_Object&) = delete;

    Cap Interface_Cap() const { return interface_cap_; }

  private:
    friend struct Raw_Dispatch;
    Server::Identifier identifier_ = 0;
    Cap interface_cap_ = 0;
    std::vector<Method> methods_;
    std::vector<Cap> method_caps_;
};

} // namespace Vorn::Testing::Harness
