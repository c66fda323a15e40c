// Device memory: k23 makes the cap of one page and k41 of a run of pages below the first
// megabyte (never page 0, never past page 16#FF#), k26 of a run of the framebuffer's pages.
// Invoking such a cap with nothing maps its pages into the invoker at their own physical
// address, shared with the machine (the VGA text buffer is what the host display shows).
#include <algorithm>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"
#include "platform/kernel/machine_room.hpp"
#include "platform/machine/machine.hpp"

namespace Vorn::Host_Kernel {

// The entry backend maps device pages only inside the windows the machine's memory lies in.
static_assert(Wire::Low_Device_End_Page == Machine::Low_Memory_Pages &&
              Wire::Framebuffer_First_Page == Machine::Framebuffer_First_Page &&
              Wire::Framebuffer_End_Page == Machine::Framebuffer_End_Page);

namespace {

Machine::Pc* Machine_Of(Request& c) {
    if (c.kernel.machine.pc == nullptr)
        c.Error(Error_Kind::OPERATION_NOT_IMPLEMENTED);
    return c.kernel.machine.pc;
}

std::string Describe_Device_Page(const State&, const Object&) {
    return "device page";
}

std::string Describe_Device_Pages(const State&, const Object&) {
    return "device pages";
}

std::string Describe_Framebuffer_Pages(const State&, const Object&) {
    return "framebuffer pages";
}

// Whether a run of low memory may be granted as device pages. Test switch: with the deliberate
// defect Page_0_Granted on, a run may begin at page 0, which is RAM.
bool Grantable(const State& k, Machine::Page_Run run) {
    if (k.defects.Page_0_Granted && run.First == 0 && run.Count != 0)
        return run.Count <= Machine::Low_Memory_Pages;
    return Machine::Device_Run_Allowed(run);
}

// A run's object: its first page in index, its count in extra.
void Give_Run(Request& c, Machine::Page_Run run) {
    c.Give(Object{Kind::DEVICE_RUN, run.First, run.Count});
}

// Word 0 the page.
void Make_Device_Page(Request& c) {
    if (Machine_Of(c) == nullptr)
        return;
    if (c.count != 1 || !Grantable(c.kernel, {c.words[0], 1})) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    Give_Run(c, {c.words[0], 1});
}

// Words 0 and 1: the first page and the count.
void Make_Device_Pages(Request& c) {
    if (Machine_Of(c) == nullptr)
        return;
    if (c.count != 2 || !Grantable(c.kernel, {c.words[0], c.words[1]})) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    Give_Run(c, {c.words[0], c.words[1]});
}

// Words 0 and 1: the first page and the count, inside the framebuffer.
void Make_Framebuffer_Pages(Request& c) {
    Machine::Pc* pc = Machine_Of(c);
    if (pc == nullptr)
        return;
    if (c.count != 2 || !pc->Memory().In_Framebuffer({c.words[0], c.words[1]})) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    Give_Run(c, {c.words[0], c.words[1]});
}

std::string Describe_Device_Run(const State&, const Object& o) {
    return "pages " + std::to_string(o.index) + "+" + std::to_string(o.extra);
}

void Map_Run(Request& c) {
    Machine::Pc* pc = Machine_Of(c);
    if (pc == nullptr)
        return;
    if (c.count != 0 || c.Has_Buffer()) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const Machine::Page_Run run{c.object.index, c.object.extra};
    const auto backing = pc->Memory().Backing_Of(run);
    if (!backing) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    // The process keeps the run among its segments, so that a checkpoint saves where it lies and
    // a restore maps it again (its bytes are the machine's and are never saved).
    Process& p = c.caller;
    const bool known = std::any_of(p.segments.begin(), p.segments.end(), [&](const Segment& s) {
        return s.kind == Segment_Kind::DEVICE && s.first == run.First;
    });
    if (!known) {
        Segment device;
        device.first = run.First;
        device.end = run.First + run.Count;
        device.offset = backing->Offset;
        device.kind = Segment_Kind::DEVICE;
        p.segments.push_back(device);
    }
    Answer a;
    a.map_fd = backing->Fd;
    a.map_page = run.First;
    a.map_pages = run.Count;
    a.map_offset = backing->Offset;
    a.map_writable = true;
    c.kernel.Send_Answer(c.caller, a);
}

} // namespace

const Kind_Operations Device_Page_Kind{
    .Describe = Describe_Device_Page,
    .Invoke = Make_Device_Page,
};

const Kind_Operations Device_Pages_Kind{
    .Describe = Describe_Device_Pages,
    .Invoke = Make_Device_Pages,
};

const Kind_Operations Framebuffer_Pages_Kind{
    .Describe = Describe_Framebuffer_Pages,
    .Invoke = Make_Framebuffer_Pages,
};

const Kind_Operations Device_Run_Kind{
    .Describe = Describe_Device_Run,
    .Invoke = Map_Run,
};

} // namespace Vorn::Host_Kernel
