// Probe_Server: Rindle's object, a Common.Named whose name is always "probe", published.
#pragma once

namespace Vorn::Probe_Server {

// Attaches the probe, publishes its interface cap and serves for ever.
[[noreturn]] void Start();

} // namespace Vorn::Probe_Server
