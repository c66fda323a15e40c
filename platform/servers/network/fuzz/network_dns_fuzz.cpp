// Fuzz target: any bytes as a DNS message, read and answered by the name server; what reads
// writes back and reads again to the same questions.
#include <cstdlib>
#include <span>

#include "platform/servers/network/network_dns.hpp"
#include "platform/servers/network/network_model.hpp"

namespace Dns = Vorn::Platform::Network::Dns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto message = Dns::Read(bytes)) {
        if (const auto written = Dns::Write(*message)) {
            const auto again = Dns::Read(*written);
            if (!again || again->Questions.size() != message->Questions.size() ||
                again->Answers.size() != message->Answers.size())
                std::abort();
        }
    }
    if (const auto answer = Vorn::Platform::Network::Model::Answer_Query(bytes)) {
        if (answer->size() > Dns::Max_Message || !Dns::Read(*answer))
            std::abort();
    }
    return 0;
}
