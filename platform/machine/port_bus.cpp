// The port space: a short list of device ranges, searched on every access.
#include "platform/machine/port_bus.hpp"

namespace Vorn::Machine {

// Sends each access to the single device whose range holds the port; Attach turns overlaps away,
// so the linear search behind In and Out has at most one match, whatever the order of attachment.
bool Port_Bus::Attach(Port first, Port last, Port_Device& device) {
    if (last < first)
        return false;
    for (const Range& range : ranges_) {
        // Two closed ranges share a port exactly when each starts no later than the other ends:
        // 0x60-0x64 and 0x64-0x70 meet at 0x64.
        if (range.First <= last && first <= range.Last)
            return false;
    }
    ranges_.push_back({first, last, &device});
    return true;
}

Port_Device* Port_Bus::Device_At(Port port) const {
    for (const Range& range : ranges_) {
        if (range.First <= port && port <= range.Last)
            return range.Device;
    }
    return nullptr;
}

std::uint32_t Port_Bus::In(Port port, Width width) {
    Port_Device* device = Device_At(port);
    if (device == nullptr)
        return Mask(width);
    return device->In(port, width) & Mask(width);
}

Write_Outcome Port_Bus::Out(Port port, Width width, std::uint32_t value) {
    Port_Device* device = Device_At(port);
    if (device == nullptr)
        return Write_Outcome::TAKEN;
    return device->Out(port, width, value & Mask(width));
}

} // namespace Vorn::Machine
