// Objects served through interfaces (kernel_interfaces.hpp): a cap on such an object answers
// (0, first, count) with method caps of its view and (k) with the cap of ancestor k; a method
// cap (kind METHOD) calls the object's kind with the method's endpoint id.
#include <algorithm>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

Kind Method_Object_Kind(const Object& method) {
    return static_cast<Kind>(method.extra >> 16);
}

std::uint32_t Method_Slot(const Object& method) {
    return method.extra & 0xFFFF;
}

Object Method_Object(const Object& method) {
    return Object{Method_Object_Kind(method), method.index, 0};
}

Object Method_Of(const Object& o, int slot) {
    return Object{Kind::METHOD, o.index,
                  (static_cast<std::uint32_t>(o.kind) << 16) | static_cast<std::uint32_t>(slot)};
}

std::string Describe_Method(const State& kernel, const Object& o) {
    const Object object = Method_Object(o);
    const auto* table = Operations(object.kind).Interfaces;
    const std::uint32_t slot = Method_Slot(o);
    const Endpoint_Id id = table != nullptr && slot < table->Own.Methods.size()
                               ? table->Own.Methods[slot]
                               : Endpoint_Id{0};
    const std::string name =
        kernel.kernel.Trace.Names ? std::string(kernel.kernel.Trace.Names(id)) : "";
    return "method " + (name.empty() ? Hex_Id(id) : name) + " of " + kernel.Object_Text(object);
}

void Retain_Method(State& kernel, const Object& o) {
    kernel.Retain(Method_Object(o));
}

void Release_Method(State& kernel, const Object& o) {
    kernel.Release(Method_Object(o));
}

// A call on a method cap: the object's kind answers it, while the object lives.
void Call_Method(Request& c) {
    const Object object = Method_Object(c.object);
    const Kind_Operations& kind = Operations(object.kind);
    const std::uint32_t slot = Method_Slot(c.object);
    if (kind.Interfaces == nullptr || kind.Method == nullptr ||
        slot >= kind.Interfaces->Own.Methods.size()) {
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
    if (!Object_Live(c.kernel, object)) {
        c.Error(Error_Kind::INVALID_CAPABILITY);
        return;
    }
    const Endpoint_Id id = kind.Interfaces->Own.Methods[slot];
    c.object = object;
    kind.Method(c, id);
}

} // namespace

const Kind_Operations Method_Kind{
    .Describe = Describe_Method,
    .Retain = Retain_Method,
    .Release = Release_Method,
    .Invoke = Call_Method,
};

void Get_Page(Request& c, std::uint32_t slots,
              const std::function<Object(std::uint32_t slot)>& make) {
    if (c.count != 3 || c.words[0] != 0) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    // A page that starts past the last method is refused, as a served object refuses it.
    if (c.words[1] >= slots) {
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
    Process& p = c.caller;
    Answer a;
    const std::uint64_t first = c.words[1];
    const std::uint64_t end = std::min<std::uint64_t>(first + std::min<Word>(c.words[2], 4), slots);
    for (std::uint64_t s = first; s < end && a.cap_count < Wanted_Caps(p.request); ++s) {
        c.kernel.Give(p, a, {{make(static_cast<std::uint32_t>(s)), Node_Ref{}}});
        if (a.is_error)
            break;
    }
    c.kernel.Send_Answer(p, a);
}

void Serve_Interface(Request& c) {
    const Object o = c.object;
    if (!Object_Live(c.kernel, o)) {
        c.Error(Error_Kind::INVALID_CAPABILITY);
        return;
    }
    const Kernel_Interfaces::Object_Interfaces& table = *Operations(o.kind).Interfaces;
    const std::uint32_t view = o.extra;
    if (c.count == 1 && view == 0 && c.words[0] >= 1 && c.words[0] <= table.Ancestors.size()) {
        c.Give(Object{o.kind, o.index, c.words[0]});
        return;
    }
    Get_Page(c, Kernel_Interfaces::Method_Count(table, view), [&](std::uint32_t i) {
        return Method_Of(o, Kernel_Interfaces::Slot(table, view, i));
    });
}

} // namespace Vorn::Host_Kernel
