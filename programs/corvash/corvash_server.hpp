// Corvash's own small server on the boot build: up to 64 handler slots keyed by endpoint id,
// one receive-and-dispatch pass at a time, one held call per slot, the per-pass list of
// method caps made for callers, and light server stubs for the three interfaces it serves.
//
// Nothing here raises. A system call that fails inside a handler leaves its code as the last
// error, and the pass then answers the call with that code instead of the handler's reply.
#pragma once

#include <array>
#include <cstdint>

#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/caps/cap_set.hpp"
#include "library/interfaces/caps/constructor.hpp"
#include "library/kernel/invocation.hpp"

namespace Vorn::Corvash::Server {

using Vorn::Invocation::Cap;
using Vorn::Invocation::Endpoint_Id;
using Vorn::Invocation::Error_Kind;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

constexpr int Max_Slots = 64;
constexpr int Max_Instance_Caps = 16;

struct Context;

// A handler prepares its reply in the record it is given (Initialize_Reply on the call's
// reply cap, then the results); the pass sends it.
using Handler_Procedure = void (*)(Context& context, Invocation_Record& record);
// Whether a call's identifier names an object of the slot's interface.
using Check_Function = bool (*)(Word identifier);

struct Handler_Slot {
    Endpoint_Id Endpoint = 0;
    Handler_Procedure Handler = nullptr;
    Check_Function Check = nullptr; // none: every identifier is taken
    bool Held = false;
    Invocation_Record Held_Call{};
};

struct Context {
    Cap Receive_Cap = 0; // made by the first pass
    int Count = 0;       // slots in use, in registration order
    std::array<Handler_Slot, Max_Slots> Slots{};
    bool Blocked = false; // set by a handler that holds its call
};

// The last error of the program's system calls: 0, or the code of the call that failed.
std::uint32_t Last_Error();
void Set_Last_Error(std::uint32_t code);
inline void Set_Last_Error(Error_Kind error) {
    Set_Last_Error(static_cast<std::uint32_t>(error));
}

// Makes the endpoint id known to the kernel (when there is a create-endpoint cap), then
// appends a slot; a registration past the 64th is dropped.
void Register(Context& context, Endpoint_Id endpoint, Handler_Procedure handler);
void Register_Checked(Context& context, Endpoint_Id endpoint, Handler_Procedure handler,
                      Check_Function check);

// The create-endpoint cap invoked with the endpoint id; no cap is taken from it.
void Declare_Endpoint(Endpoint_Id endpoint);
// A new cap whose calls arrive with this endpoint id and identifier; 0 when the kernel gave
// none (the last error then holds its code, if it gave one).
Cap New_Endpoint_Cap(Endpoint_Id endpoint, Word identifier);

// One pass: receive one call, dispatch it, answer it unless it was held, and delete the
// method caps made for it.
void Receive(Context& context);
[[noreturn]] void Serve_Forever(Context& context);

// Held calls: a handler calls Block to hold its call. A slot holds one call; a second call
// that its handler wants held while the first still is, is answered REQUEST_WOULD_BLOCK.
void Block(Context& context);
// Runs the held call of the first slot of that endpoint that holds one again through its
// handler; nothing when none holds one.
void Unblock(Context& context, Endpoint_Id endpoint);

// Caps received with the call being handled belong to the handler only when it takes them:
// the rest are deleted once the call is answered, so no caller can fill Corvash's cap table.
// Take_Cap returns the call's cap at that index (0 when it carried none there) and keeps it.
Cap Take_Cap(const Invocation_Record& call, int index);

// Method caps made for the call being handled: searched newest first. Set appends; with 16
// entries already the cap is deleted at once and the last error becomes REQUEST_ERROR. Every
// cap added during a pass is deleted when the pass ends: it was the caller's.
bool Has_Instance_Cap(const Context& context, Endpoint_Id endpoint, Word identifier);
Cap Get_Instance_Cap(const Context& context, Endpoint_Id endpoint, Word identifier);
void Set_Instance_Cap(Context& context, Endpoint_Id endpoint, Word identifier, Cap cap);

// Sends the cap to the process's publish-interface cap (entry 11 of the initial cap set).
void Publish(Cap cap);

// ---- light server stubs

// Endpoint ids of the interfaces and their methods, as the interface definitions give them.
namespace Ids {
namespace Constructor_I = Interfaces::Caps::Constructor;
namespace Cap_Set_I = Interfaces::Caps::Cap_Set;
namespace Cap_I = Interfaces::Caps::Cap;
constexpr Endpoint_Id Constructor = Constructor_I::Constructor_Interface;
constexpr Endpoint_Id Constructor_Create = Constructor_I::Create_Endpoint;
constexpr Endpoint_Id Cap_Set = Cap_Set_I::Cap_Set_Interface;
constexpr Endpoint_Id Cap_Set_Append = Cap_Set_I::Append_Endpoint;
constexpr Endpoint_Id Cap_Set_Get_Cap = Cap_Set_I::Get_Cap_Endpoint;
constexpr Endpoint_Id Cap_Set_Length = Cap_Set_I::Length_Endpoint;
constexpr Endpoint_Id Cap = Cap_I::Cap_Interface;
constexpr Endpoint_Id Cap_Destroy = Cap_I::Destroy_Endpoint;
constexpr Endpoint_Id Cap_Get_Object_Id = Cap_I::Get_Object_Id_Endpoint;
} // namespace Ids

// Whether the stub makes its method caps (for identifier 0) when it is registered.
enum class Method_Caps : std::uint8_t { MADE_AT_REGISTRATION, MADE_PER_CALL };

// Each object operation takes the call's identifier. An operation refuses a call by setting
// the last error; the call is then answered with that code.
namespace Caps_Constructor {
struct Operations {
    // The new object's interface cap and, for its owner, a second cap (0 for none).
    struct Created {
        Cap Object = 0;
        Cap Owner = 0;
    };
    Created (*Create)(Word identifier) = nullptr;
};
void Register(Context& context, const Operations& operations, Check_Function check,
              Method_Caps caps);
} // namespace Caps_Constructor

namespace Caps_Cap_Set {
struct Operations {
    // The cap belongs to the operation: it keeps it or deletes it.
    void (*Append)(Word identifier, Cap cap) = nullptr;
    Cap (*Get_Cap)(Word identifier, Word index) = nullptr;
    Word (*Length)(Word identifier) = nullptr;
};
void Register(Context& context, const Operations& operations, Check_Function check,
              Method_Caps caps);
} // namespace Caps_Cap_Set

namespace Caps_Cap {
struct Operations {
    void (*Destroy)(Word identifier) = nullptr;
    std::uint64_t (*Get_Object_Id)(Word identifier) = nullptr;
};
void Register(Context& context, const Operations& operations, Check_Function check,
              Method_Caps caps);
} // namespace Caps_Cap

} // namespace Vorn::Corvash::Server
