// The table of kernel object kinds: what each kind does where the kernel meets an object. A
// kind's room (the file the list in objects.hpp names) defines its Kind_Operations; kinds.cpp
// gathers them by kind. Every operation but Describe may be left out.
#pragma once

#include <functional>
#include <string>

#include "library/kernel/invocation.hpp"
#include "platform/kernel/kernel_interfaces.hpp"
#include "platform/kernel/objects.hpp"

namespace Vorn::Host_Kernel {

using Invocation::Endpoint_Id;

struct State;
struct Request;

struct Kind_Operations {
    // What a trace line calls the object.
    std::string (*Describe)(const State& kernel, const Object& o) = nullptr;
    // The interfaces the object is served through: a cap on it answers (0, first, count) with
    // method caps of its view and (k) with the cap of ancestor k; its method caps call Method.
    const Kernel_Interfaces::Object_Interfaces* Interfaces = nullptr;
    // A cap on the object was made or went away (for kinds that count their references).
    void (*Retain)(State& kernel, const Object& o) = nullptr;
    void (*Release)(State& kernel, const Object& o) = nullptr;
    // Whether the object still answers; without it, an object answers while a cap on it lives.
    bool (*Live)(const State& kernel, const Object& o) = nullptr;
    // A send on a cap of the kind. Without it a kind with interfaces is served as above, and
    // any other kind refuses (INVALID_OPERATION).
    void (*Invoke)(Request& request) = nullptr;
    // A call on one of its method caps, by the method's endpoint id (request.object is the
    // object itself, in its own view).
    void (*Method)(Request& request, Endpoint_Id method) = nullptr;
};

#define VORN_KERNEL_KIND_DECLARATION(name, operations) extern const Kind_Operations operations;
VORN_KERNEL_KINDS(VORN_KERNEL_KIND_DECLARATION)
#undef VORN_KERNEL_KIND_DECLARATION

const Kind_Operations& Operations(Kind kind);
bool Object_Live(const State& kernel, const Object& o);

// Retain and Release of a kind whose index names a process record (processes.cpp): the record
// stays while a cap names it.
void Retain_Named_Process(State& kernel, const Object& o);
void Release_Named_Process(State& kernel, const Object& o);

// The methods of Processes.Replacer, which the swap cap serves (replacement.cpp).
void Replacer_Method(Request& request, Endpoint_Id method);

// Serves an object through its interfaces (a send on its cap): method caps and ancestor caps.
void Serve_Interface(Request& request);
// Caps (0, first, count) of a list of slots: made by make, at most 4 at a time.
void Get_Page(Request& request, std::uint32_t slots,
              const std::function<Object(std::uint32_t slot)>& make);

} // namespace Vorn::Host_Kernel
