// The endpoint ids of the end-to-end test's probe server, shared by it and the test.
#pragma once

#include "library/kernel/invocation.hpp"

namespace Vorn::Probe {

constexpr Invocation::Endpoint_Id Echo_Endpoint = 0x5E27'0000'0000'0001;
constexpr Invocation::Endpoint_Id Wait_Endpoint = 0x5E27'0000'0000'0002;
constexpr Invocation::Endpoint_Id Answer_Endpoint = 0x5E27'0000'0000'0003;
constexpr Invocation::Endpoint_Id Extra_Endpoint = 0x5E27'0000'0000'0004;
constexpr Invocation::Endpoint_Id Unknown_Endpoint = 0x5E27'0000'0000'0005;
constexpr Invocation::Endpoint_Id Raise_Endpoint = 0x5E27'0000'0000'0006;

} // namespace Vorn::Probe
