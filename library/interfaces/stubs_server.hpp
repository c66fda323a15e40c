// Vorn.Interfaces.Stubs.Server: what the generated server units share: the table of attached
// objects that a unit keeps in each server context, attaching and detaching, the lookups, the
// interface-endpoint protocol and the frame of every method handler, and the reading of
// arguments and writing of results.
#pragma once

#ifdef VORN_BOOT_BUILD
#error "Vorn::Interfaces::Stubs::Server is not part of the boot build"
#endif

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/interfaces/objects.hpp"
#include "library/kernel/errors.hpp"
#include "library/kernel/invocation.hpp"
#include "library/server/server.hpp"

namespace Vorn::Interfaces::Stubs::Server {

using Invocation::Cap;
using Invocation::Error_Kind;
using Invocation::Invocation_Record;
using Invocation::Word;
using Vorn::Server::Context_Check_Function;
using Vorn::Server::Context_Handler_Procedure;
using Vorn::Server::Identifier;
using Vorn::Server::Server_Context;

// One slot of a unit's table.
template <typename T> struct Attached_Record {
    T* Object = nullptr; // none when the slot is free
    ::Vorn::Server::Identifier Identifier = 0;
    Cap Interface_Cap = 0; // the object's cap on the interface itself; 0 when free
    bool Retired = false;  // detached without a rescind cap: never used again
};

// The table a unit keeps in a server context, found there under the interface id.
template <typename T> class Attached_Table final : public ::Vorn::Server::Interface_Table {
  public:
    std::vector<Attached_Record<T>> Attached_Vectors;
    std::map<const T*, std::size_t> Address_Maps;
    std::map<::Vorn::Server::Identifier, std::size_t> Identifier_Maps;
    ::Vorn::Server::Server_Instance Instance;
};

struct Registration {
    std::uint64_t Endpoint = 0;
    Context_Handler_Procedure Handler = nullptr;
};

// The fixed data of one unit.
struct Interface_Data {
    std::uint64_t Interface_Id = 0;
    std::span<const std::uint64_t> Ancestors; // by ancestor index, 1 first
    std::span<const std::uint64_t> Slots;     // endpoint ids by method index
    bool Has_Detach = false;
    std::string_view Unit; // "Vorn.Interfaces.Held_Call.Server"
    std::span<const Registration> Registrations;
    Context_Check_Function Serves = nullptr;
};

// Non-template parts --------------------------------------------------------------------------

[[noreturn]] void Not_Served(const Interface_Data& data);
[[noreturn]] void Foreign_Table(const Interface_Data& data);
void Register(Server_Context& context, const Interface_Data& data);
// The cap kept in the instance for (endpoint, identifier), made on first use.
Cap Instance_Cap(::Vorn::Server::Server_Instance& instance, std::uint64_t endpoint,
                 Identifier identifier);
// Prepares an error reply in the record (the framework sends it).
void Reply_Error(Invocation_Record& record, Cap reply_cap, Error_Kind error);
// The interface-endpoint protocol: words (k, First, Count), k read only when the interface
// has ancestors. k = 0: the caps of slots First .. min(First + Count, N) - 1 (Count at most
// 4, 4 when not sent); First beyond the slots, k beyond the ancestors: INVALID_OPERATION.
using Ancestor_Function = std::function<Cap(Word k)>;
void Answer_Interface(Invocation_Record& record, ::Vorn::Server::Server_Instance& instance,
                      std::span<const std::uint64_t> slots, std::size_t ancestors,
                      const Ancestor_Function& ancestor);
// Rescinds (with a rescind cap) and deletes the caps of a slot's object.
void Release_Caps(::Vorn::Server::Server_Instance& instance, const Interface_Data& data,
                  Identifier identifier, Cap interface_cap, bool& retired);

// Arguments: words the caller did not send read as 0; a buffer it did not send is empty.
std::int32_t Natural_Argument(const Invocation_Record& record, int index, std::string_view message,
                              std::string_view name);
std::int32_t Positive_Argument(const Invocation_Record& record, int index, std::string_view message,
                               std::string_view name);
std::uint32_t Enum_Argument(const Invocation_Record& record, int index, std::uint32_t last,
                            std::string_view message, std::string_view name);
Cap Cap_Argument(const Invocation_Record& record, int index);
std::string_view Text_Argument(const Invocation_Record& record);
std::string_view Item_Argument(const Invocation_Record& record, int item);
std::span<const std::uint8_t> Bytes_Argument(const Invocation_Record& record);
std::span<std::uint8_t> Buffer_Argument(const Invocation_Record& record);

// Results the object returned that cannot travel: range errors.
void Check_Natural_Result(std::int32_t value, std::string_view message);
void Check_Enum_Result(std::uint32_t value, std::uint32_t last, std::string_view message);
void Check_Count(std::uint64_t count, std::span<const std::uint8_t> buffer,
                 std::string_view message);

// Replies (after Initialize_Reply): the bytes go back as the reply's buffer, which lands in the
// caller's writable buffer.
void Text_Reply(Invocation_Record& record, std::string_view text, std::span<std::uint8_t> target);
void Count_Reply(Invocation_Record& record, std::uint64_t count, std::span<std::uint8_t> buffer);
void Buffer_Reply(Invocation_Record& record, std::span<std::uint8_t> buffer);

// The unit's tables ---------------------------------------------------------------------------

// Every table a unit made, destroyed at the end of the program (no cap is deleted then).
template <typename T> std::vector<std::unique_ptr<Attached_Table<T>>>& Made_Tables() {
    static std::vector<std::unique_ptr<Attached_Table<T>>> tables;
    return tables;
}

template <typename T>
Attached_Table<T>* Table_Of(Server_Context& context, const Interface_Data& data) {
    ::Vorn::Server::Interface_Table* table = ::Vorn::Server::Table(context, data.Interface_Id);
    if (table == nullptr)
        return nullptr;
    auto* ours = dynamic_cast<Attached_Table<T>*>(table);
    if (ours == nullptr)
        Foreign_Table(data);
    return ours;
}

template <typename T>
void Attach(Server_Context& context, T& object, Identifier identifier, const Interface_Data& data) {
    Attached_Table<T>* table = Table_Of<T>(context, data);
    if (table == nullptr) {
        table = Made_Tables<T>().emplace_back(std::make_unique<Attached_Table<T>>()).get();
        ::Vorn::Server::Add_Table(context, data.Interface_Id, table);
        Register(context, data);
    }
    std::size_t index = table->Attached_Vectors.size();
    if (data.Has_Detach) {
        for (std::size_t i = 0; i < table->Attached_Vectors.size(); ++i) {
            const Attached_Record<T>& slot = table->Attached_Vectors[i];
            if (slot.Object == nullptr && !slot.Retired) {
                index = i;
                break;
            }
        }
    }
    if (index == table->Attached_Vectors.size())
        table->Attached_Vectors.emplace_back();
    if (identifier == 0)
        identifier = ::Vorn::Server::New_Identifier();
    Attached_Record<T>& slot = table->Attached_Vectors[index];
    slot.Object = &object;
    slot.Identifier = identifier;
    slot.Interface_Cap = ::Vorn::Server::Create_Endpoint(data.Interface_Id, identifier);
    table->Address_Maps[&object] = index;
    table->Identifier_Maps[identifier] = index;
}

template <typename T>
T* Object_Of(Server_Context& context, Identifier identifier, const Interface_Data& data) {
    Attached_Table<T>* table = Table_Of<T>(context, data);
    if (table == nullptr)
        return nullptr;
    if (identifier == 0)
        return table->Attached_Vectors.empty() ? nullptr : table->Attached_Vectors[0].Object;
    auto found = table->Identifier_Maps.find(identifier);
    if (found == table->Identifier_Maps.end())
        return nullptr;
    return table->Attached_Vectors[found->second].Object;
}

// The slot of an attached object; null when it is not attached.
template <typename T>
Attached_Record<T>* Slot_Of(Server_Context& context, const T& object, const Interface_Data& data) {
    Attached_Table<T>* table = Table_Of<T>(context, data);
    if (table == nullptr)
        return nullptr;
    auto found = table->Address_Maps.find(&object);
    if (found == table->Address_Maps.end())
        return nullptr;
    return &table->Attached_Vectors[found->second];
}

template <typename T>
Identifier Identifier_Of(Server_Context& context, const T& object, const Interface_Data& data) {
    const Attached_Record<T>* slot = Slot_Of<T>(context, object, data);
    return slot == nullptr ? 0 : slot->Identifier;
}

template <typename T>
Cap Interface_Cap_Of(Server_Context& context, const T& object, const Interface_Data& data) {
    const Attached_Record<T>* slot = Slot_Of<T>(context, object, data);
    return slot == nullptr ? 0 : slot->Interface_Cap;
}

template <typename T>
Cap Cap_Of(Server_Context& context, T& object, std::uint64_t interface_id,
           const Interface_Data& data) {
    const Attached_Record<T>* slot = Slot_Of<T>(context, object, data);
    if (slot == nullptr)
        Not_Served(data);
    if (interface_id == data.Interface_Id)
        return slot->Interface_Cap;
    for (std::uint64_t ancestor : data.Ancestors)
        if (ancestor == interface_id)
            return Instance_Cap(Table_Of<T>(context, data)->Instance, interface_id,
                                slot->Identifier);
    Not_Served(data);
}

template <typename T>
void Attach_And_Publish(Server_Context& context, T& object, const Interface_Data& data) {
    Attach<T>(context, object, 0, data);
    ::Vorn::Server::Publish_Interface(Interface_Cap_Of<T>(context, object, data));
}

template <typename T>
void Detach(Server_Context& context, Identifier identifier, const Interface_Data& data) {
    Attached_Table<T>* table = Table_Of<T>(context, data);
    if (table == nullptr)
        return;
    std::size_t index = 0;
    if (identifier != 0) {
        auto found = table->Identifier_Maps.find(identifier);
        if (found == table->Identifier_Maps.end())
            return;
        index = found->second;
    }
    if (index >= table->Attached_Vectors.size())
        return;
    Attached_Record<T>& slot = table->Attached_Vectors[index];
    if (slot.Object == nullptr)
        return;
    // A call that came with identifier 0 names slot 0, whose own identifier owns its caps.
    const Identifier own = identifier != 0 ? identifier : slot.Identifier;
    Release_Caps(table->Instance, data, own, slot.Interface_Cap, slot.Retired);
    if (identifier == 0 && own != 0)
        ::Vorn::Server::Remove_Instance(table->Instance, 0);
    if (slot.Object != nullptr)
        table->Address_Maps.erase(slot.Object);
    table->Identifier_Maps.erase(slot.Identifier);
    slot.Object = nullptr;
    slot.Interface_Cap = 0;
}

template <typename T>
void Detach_Object(Server_Context& context, T& object, const Interface_Data& data) {
    const Attached_Record<T>* slot = Slot_Of<T>(context, object, data);
    if (slot != nullptr && slot->Identifier != 0)
        Detach<T>(context, slot->Identifier, data);
}

// Handlers ------------------------------------------------------------------------------------

// The frame of every handler: the object of the call's identifier (none: INVALID_OPERATION),
// then the body; an exception from decoding, from the object's operation or from the reply is
// kept and answered with EXCEPTION_RAISED, and a hold it asked for is given up.
template <typename T, typename Body>
void Serve_Method(Server_Context& context, Invocation_Record& record, const Interface_Data& data,
                  std::string_view operation, Body&& body) {
    const Cap reply_cap = record.Reply_Cap;
    T* object = Object_Of<T>(context, record.Identifier, data);
    if (object == nullptr) {
        Reply_Error(record, reply_cap, Error_Kind::INVALID_OPERATION);
        return;
    }
    try {
        body(context, record, *object);
        return;
    } catch (const std::exception& failure) {
        Objects::Keep_Handler_Failure(operation, failure.what());
    } catch (...) {
        Objects::Keep_Handler_Failure(operation, "an exception that is not a std::exception");
    }
    context.Block = false;
    Reply_Error(record, reply_cap, Error_Kind::EXCEPTION_RAISED);
}

template <typename T>
void Serve_Interface(Server_Context& context, Invocation_Record& record, const Interface_Data& data,
                     std::span<const std::uint64_t> slots, std::size_t ancestors,
                     Cap (*ancestor)(T& object, Word k)) {
    Serve_Method<T>(context, record, data, data.Unit,
                    [&](Server_Context& served, Invocation_Record& call, T& object) {
                        Answer_Interface(call, Table_Of<T>(served, data)->Instance, slots,
                                         ancestors, [&](Word k) {
                                             return ancestor != nullptr ? ancestor(object, k)
                                                                        : Cap{0};
                                         });
                    });
}

} // namespace Vorn::Interfaces::Stubs::Server
