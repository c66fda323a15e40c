// The process object (cap 1) and regions of the memory tests: segments are real mappings of
// the test process at the pages asked for, unsaved ones anonymous, shared ones of a memfd per
// region, so that what the units place there can be used and looked at.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "testing/loopback/loopback_kernel.hpp"

namespace Vorn::Memory_Fakes {

using namespace Testing;

struct Segment {
    std::uint32_t First = 0;
    std::uint32_t End = 0;
    std::uint32_t Rights = 0;
    bool Shared = false;
};

class Process final : public Loopback::Object {
  public:
    Loopback::Answer Handle(const Loopback::Call& call) override;

    std::map<std::uint32_t, Segment> Segments; // by first page
    // Whether each unsaved segment held only zeros when it was removed, in removal order.
    std::vector<bool> Zero_When_Removed;
    bool Refuse_Next = false;
};

class Region final : public Loopback::Object {
  public:
    // A region of the pages [first, past_last), backed by a memfd of that many pages.
    Region(std::uint64_t first, std::uint64_t past_last);
    ~Region() override;
    Loopback::Answer Handle(const Loopback::Call& call) override;

    std::uint64_t First;
    std::uint64_t Past_Last;
    int File = -1;
};

// Serves a process object at cap 1.
std::shared_ptr<Process> Serve_Process();
// A new Storage.Region cap.
Loopback::Cap Serve_Region(std::uint64_t first, std::uint64_t past_last);

} // namespace Vorn::Memory_Fakes
