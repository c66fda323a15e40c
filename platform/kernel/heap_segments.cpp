// A process's memory as the kernel hands it out: the heap (its bound in 4096-byte pages, within
// its limit, charged to its bank) and segments of regions and of unsaved memory in the windows
// every process reserves (wire.hpp). The mapping itself is made by the process's kernel entry,
// as the answer tells it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

namespace P = Vorn::Interfaces::Processes::Process;

// The rights bit of a segment that shares the region's pages (65 read-only, 67 writable); a
// segment of a region without it is a private copy (3 writable).
constexpr Word Shared_Rights = 64;

// Pages [first, end) lie in the window [low, high) and overlap no segment of the process.
bool Place_Free(const Process& p, Word first, Word end, std::uint32_t low, std::uint32_t high) {
    if (first >= end || first < low || end > high)
        return false;
    for (const Segment& s : p.segments)
        if (s.first < end && first < s.end)
            return false;
    return true;
}

void Remove_Segment(Request& c) {
    Process& p = c.caller;
    const auto it = c.count < 1
                        ? p.segments.end()
                        : std::find_if(p.segments.begin(), p.segments.end(),
                                       [&](const Segment& s) { return s.first == c.words[0]; });
    if (it == p.segments.end()) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const Segment gone = *it;
    p.segments.erase(it);
    if (gone.kind != Segment_Kind::DEVICE)
        c.kernel.storage.Unmap(gone.memory, p.id.Value(), gone.offset, gone.end - gone.first);
    Answer a;
    a.unmap = true;
    a.map_page = gone.first;
    a.map_pages = gone.end - gone.first;
    c.kernel.Send_Answer(p, a);
}

std::string Describe_Heap(const State& kernel, const Object& o) {
    return "the heap of " + kernel.Process_Text(Process_Ref{o.index});
}

std::string Describe_Heap_Current(const State& kernel, const Object& o) {
    return "the heap bound of " + kernel.Process_Text(Process_Ref{o.index});
}

std::string Describe_Heap_Request(const State& kernel, const Object& o) {
    return "the heap request of " + kernel.Process_Text(Process_Ref{o.index});
}

// The process a heap cap is of, answering INVALID_CAPABILITY when it is gone.
Process* Heap_Owner(Request& c) {
    Process& target = c.kernel.Of(Process_Ref{c.object.index});
    if (target.run == Run::DEAD) {
        c.Error(Error_Kind::INVALID_CAPABILITY);
        return nullptr;
    }
    return &target;
}

// Processes.Heap: (0, first, count) gives its two method caps, the current bound and the
// request.
void Serve_Heap(Request& c) {
    if (Heap_Owner(c) == nullptr)
        return;
    const std::uint32_t index = c.object.index;
    Get_Page(c, 2, [index](std::uint32_t slot) {
        return Object{slot == 0 ? Kind::HEAP_CURRENT : Kind::HEAP_REQUEST, index, 0};
    });
}

void Heap_Bound(Request& c) {
    const Process* target = Heap_Owner(c);
    if (target == nullptr)
        return;
    Answer a;
    a.words = &target->heap_bound;
    a.word_count = 1;
    c.kernel.Send_Answer(c.caller, a);
}

// Word 0: the new bound, in pages from the start of the heap window.
void Heap_Request(Request& c) {
    Process* target = Heap_Owner(c);
    if (target == nullptr)
        return;
    if (c.count < 1 || c.words[0] < target->heap_base ||
        c.words[0] - target->heap_base > target->heap_limit) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    // The heap's pages are charged to the process's bank, and the heap is one region of it
    // while it holds any page.
    Storage& storage = c.kernel.storage;
    const bool had_pages = target->heap_bound > target->heap_base;
    const bool has_pages = c.words[0] > target->heap_base;
    if (c.words[0] > target->heap_bound) {
        if (!storage.Charge(target->bank, c.words[0] - target->heap_bound, had_pages ? 0 : 1)) {
            c.Error(Error_Kind::NO_ACCESS);
            return;
        }
    } else {
        storage.Uncharge(target->bank, target->heap_bound - c.words[0],
                         had_pages && !has_pages ? 1 : 0);
    }
    target->heap_bound = c.words[0];
    c.Ok();
}

} // namespace

const Kind_Operations Heap_Kind{
    .Describe = Describe_Heap,
    .Retain = Retain_Named_Process,
    .Release = Release_Named_Process,
    .Invoke = Serve_Heap,
};
const Kind_Operations Heap_Current_Kind{
    .Describe = Describe_Heap_Current,
    .Retain = Retain_Named_Process,
    .Release = Release_Named_Process,
    .Invoke = Heap_Bound,
};
const Kind_Operations Heap_Request_Kind{
    .Describe = Describe_Heap_Request,
    .Retain = Retain_Named_Process,
    .Release = Release_Named_Process,
    .Invoke = Heap_Request,
};

void Segment_Method(Request& c, Endpoint_Id id) {
    if (id == P::Remove_Segment_Endpoint) {
        Remove_Segment(c);
        return;
    }
    State& k = c.kernel;
    Process& p = c.caller;
    const Word* w = c.words;
    Segment segment;
    Mapping_Grant grant;
    Storage_Error error = Storage_Error::OK;
    Word rights = 0;
    if (id == P::Add_Nonpersistent_Segment_Endpoint) {
        if (c.count < 3 ||
            !Place_Free(p, w[0], w[1], Wire::Unsaved_First_Page, Wire::Unsaved_End_Page)) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        rights = w[2];
        segment.kind = Segment_Kind::UNSAVED;
        segment.memory = k.storage.New_Unsaved(p.bank, w[1] - w[0], p.id.Value(), grant, error);
    } else {
        const bool is_private = id == P::Add_Private_Segment_Endpoint;
        // Add_Segment: (first, end, offset, rights) and a Region_Access (or Region) cap;
        // Add_Private_Segment: (first, end, rights) and a Region cap.
        const Object* region = c.Argument(0, Kind::REGION, is_private ? 0b001u : 0b011u);
        if (c.count < (is_private ? 3 : 4) || region == nullptr ||
            !Place_Free(p, w[0], w[1], Wire::Shared_First_Page, Wire::Unsaved_First_Page)) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        const Word offset = is_private ? 0 : w[2];
        rights = is_private ? w[2] : w[3];
        if (!is_private && (rights & Shared_Rights) == 0) {
            // Add_Segment without the shared right: a copy of the region's pages as they are
            // now, the process's own; its writes do not reach the region, nor later writes of
            // the region it.
            segment.kind = Segment_Kind::PRIVATE;
            segment.memory = k.storage.New_Copy(region->index, offset, w[1] - w[0], p.bank,
                                                p.id.Value(), grant, error);
        } else {
            segment.kind = is_private ? Segment_Kind::PRIVATE : Segment_Kind::SHARED;
            error = k.storage.Map(region->index, offset, w[1] - w[0], p.id.Value(), is_private,
                                  (rights & 2) != 0, grant, segment.memory);
        }
    }
    if (error != Storage_Error::OK) {
        c.Error(Error_Of(error));
        return;
    }
    // A segment granted read-only goes as a descriptor opened read-only: a program that takes
    // the memfd off its channel itself cannot map it writable.
    const bool writable = (rights & 2) != 0;
    int fd = grant.Fd;
    if (!writable) {
        fd = open(("/proc/self/fd/" + std::to_string(grant.Fd)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            k.storage.Unmap(segment.memory, p.id.Value(), grant.Offset, w[1] - w[0]);
            c.Error(Error_Kind::UNKNOWN_ERROR);
            return;
        }
    }
    segment.first = w[0];
    segment.end = w[1];
    segment.offset = grant.Offset;
    segment.writable = writable;
    p.segments.push_back(segment);
    Answer a;
    a.map_fd = fd;
    a.map_page = segment.first;
    a.map_pages = segment.end - segment.first;
    a.map_offset = grant.Offset;
    a.map_writable = writable;
    k.Send_Answer(p, a);
    if (fd != grant.Fd)
        close(fd);
}

void State::Drop_Segments(Process& p) {
    for (const Segment& s : p.segments)
        if (s.kind != Segment_Kind::DEVICE)
            storage.Unmap(s.memory, p.id.Value(), s.offset, s.end - s.first);
    p.segments.clear();
}

} // namespace Vorn::Host_Kernel
