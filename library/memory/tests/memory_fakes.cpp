// The memory tests' process object and regions.
#include "library/memory/tests/memory_fakes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "library/interfaces/processes/process.hpp"
#include "library/interfaces/storage/region.hpp"
#include "testing/loopback/interface_shapes.hpp"

namespace Vorn::Memory_Fakes {

using namespace Testing;

namespace {

using Loopback::Answer;
using Loopback::Call;
namespace P = Interfaces::Processes::Process;
namespace R = Interfaces::Storage::Region;

// Turns the page numbers and page counts of the segment messages into bytes: page 0xD0000 starts
// at address 0xD0000000.
constexpr std::size_t Page = 4096;

void* Address_Of(std::uint32_t page) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(page) * Page);
}

} // namespace

Answer Process::Handle(const Call& call) {
    // One refusal is spent on the next message of whatever kind, before its words are read, so
    // Segments stays as it was.
    if (Refuse_Next) {
        Refuse_Next = false;
        return Answer::Refused();
    }
    if (call.Endpoint == P::Add_Nonpersistent_Segment_Endpoint ||
        call.Endpoint == P::Add_Segment_Endpoint) {
        const bool shared = call.Endpoint == P::Add_Segment_Endpoint;
        // A shared segment's message carries one more word ahead of the rights, so these are word
        // 3 there and word 2 otherwise.
        Segment segment{call.Word_At(0), call.Word_At(1), call.Word_At(shared ? 3 : 2), shared};
        // Refused before the subtraction below, which would wrap for an end before the start.
        if (segment.End <= segment.First)
            return Answer::Refused();
        const std::size_t length = std::size_t(segment.End - segment.First) * Page;
        void* mapped = MAP_FAILED;
        if (shared) {
            auto region = std::dynamic_pointer_cast<Region>(
                Loopback::Object_Of(call.Caps.empty() ? 0 : call.Caps[0]));
            // The cast gives null for an object that is not one of these regions.
            if (region == nullptr)
                return Answer::Refused();
            // Bit 2 of the rights decides on writing: 67 has it and gives a writable mapping, 65
            // does not.
            const int protection = PROT_READ | ((segment.Rights & 2) != 0 ? PROT_WRITE : 0);
            // File offset 0 stands for the region's first page whatever its number, so every
            // mapping of one region shows the same bytes.
            mapped = mmap(Address_Of(segment.First), length, protection,
                          MAP_SHARED | MAP_FIXED_NOREPLACE, region->File, 0);
        } else {
            mapped = mmap(Address_Of(segment.First), length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        }
        // MAP_FIXED_NOREPLACE fails rather than replace a mapping of the test process. Older
        // kernels take the address as a mere hint, so the result is compared with it, which
        // catches MAP_FAILED as well.
        if (mapped != Address_Of(segment.First))
            throw std::runtime_error("memory fakes: the test process can't map those pages");
        Segments[segment.First] = segment;
        return {};
    }
    if (call.Endpoint == P::Remove_Segment_Endpoint) {
        // Segments are keyed by first page, so a page further inside a segment finds nothing.
        auto found = Segments.find(call.Word_At(0));
        if (found == Segments.end())
            return Answer::Refused();
        const Segment segment = found->second;
        const std::size_t length = std::size_t(segment.End - segment.First) * Page;
        // The bytes must be read before munmap takes them away. Shared segments are passed over:
        // their content belongs to the region and outlives the mapping.
        if (!segment.Shared) {
            const auto* bytes = static_cast<const std::uint8_t*>(Address_Of(segment.First));
#if defined(__SANITIZE_ADDRESS__)
            // A stack of the unit's ran this test's frames; their red zones stay marked when
            // the unit switches back, though the memory is the segment's to read now.
            ASAN_UNPOISON_MEMORY_REGION(bytes, length);
#endif
            Zero_When_Removed.push_back(
                std::all_of(bytes, bytes + length, [](std::uint8_t byte) { return byte == 0; }));
        }
        munmap(Address_Of(segment.First), length);
        Segments.erase(found);
        return {};
    }
    return Answer::Refused(Loopback::Error_Kind::INVALID_OPERATION);
}

// A region of pages 100 to 102 gets a file of 8192 zero bytes. An empty range skips ftruncate and
// keeps an empty file.
Region::Region(std::uint64_t first, std::uint64_t past_last)
    : First(first), Past_Last(past_last), File(memfd_create("region", 0)) {
    if (File < 0 || (past_last > first && ftruncate(File, off_t((past_last - first) * Page)) != 0))
        throw std::runtime_error("memory fakes: no memfd for a region");
}

Region::~Region() {
    close(File);
}

Answer Region::Handle(const Call& call) {
    if (call.Endpoint != R::Get_Range_Endpoint)
        return Answer::Refused(Loopback::Error_Kind::INVALID_OPERATION);
    Answer answer;
    // Each 64-bit bound is sent as its low word followed by its high word.
    answer.Words = {static_cast<Loopback::Word>(First), static_cast<Loopback::Word>(First >> 32),
                    static_cast<Loopback::Word>(Past_Last),
                    static_cast<Loopback::Word>(Past_Last >> 32)};
    return answer;
}

// The caller shares the object with the kernel, so a test can look at Segments and set Refuse_Next
// while the units use it.
std::shared_ptr<Process> Serve_Process() {
    auto process = std::make_shared<Process>();
    Loopback::Serve_At(1, process, Shapes::Processes_Process);
    return process;
}

Loopback::Cap Serve_Region(std::uint64_t first, std::uint64_t past_last) {
    return Loopback::Serve(std::make_shared<Region>(first, past_last), Shapes::Storage_Region);
}

} // namespace Vorn::Memory_Fakes
