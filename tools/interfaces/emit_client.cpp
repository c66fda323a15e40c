// The client unit: the client class of the normal build and the light client of the boot
// build, from one header and one source.
#include <algorithm>

#include "tools/interfaces/emit.hpp"

namespace Vorn::Interface_Generator {

namespace {

// Builds two C++ texts for one interface, a client header and its source, and appends them to out.
// Each text carries two clients split by VORN_BOOT_BUILD: a class that opens itself on first use
// and checks arguments and replies, and a plain struct whose functions skip those checks and store
// an error code. Generated calls without hooks share one order: initialize the record with a
// method cap, send arguments, state what the reply may bring, invoke, check or store the error,
// copy buffers, decode the result. Slot numbers index the cap array in both.
const std::string Cap_Type = "::Vorn::Invocation::Cap";

// Walks Slots, not Methods, so a shape used just by an inherited method counts too. The fields of
// a RECORD result are not looked into.
bool Uses(const Interface_Def& interface, Shape shape) {
    for (const Method_Def* method : interface.Slots) {
        for (const Param& param : method->Params)
            if (param.Type.Kind == shape)
                return true;
        if (method->Has_Result && method->Result.Kind == shape)
            return true;
    }
    return false;
}

// Send_Arguments chooses by this count: one text goes out alone, several go out together as a list
// of items.
int Count_Texts(const Method_Def& method) {
    int texts = 0;
    for (const Param& param : method.Params)
        if (param.Type.Kind == Shape::TEXT)
            ++texts;
    return texts;
}

// Adds the quotes without escaping anything, so the text must hold no quote or backslash. The
// callers pass interface, method and argument names.
std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

// What the reply must bring: words and caps.
void Reply_Needs(const Method_Def& method, int& words, int& caps) {
    words = 0;
    caps = 0;
    // Without a result both counts stay 0, and Send_Arguments then writes no Receive line for
    // words or caps.
    if (!method.Has_Result)
        return;
    switch (method.Result.Kind) {
    case Shape::WORD64:
    case Shape::INTEGER64:
        words = 2;
        break;
    case Shape::CAP:
    case Shape::OBJECT:
        caps = 1;
        break;
    case Shape::RECORD:
        // Caps and words are counted apart, and this has to agree with the way Decode_Result walks
        // the same fields. Fields WORD, WORD64, CAP, BOOLEAN give words = 1 + 2 + 1 = 4 and caps =
        // 1.
        for (const Param& field : method.Result.Record->Fields) {
            if (field.Type.Kind == Shape::CAP)
                ++caps;
            else if (field.Type.Kind == Shape::WORD64 || field.Type.Kind == Shape::INTEGER64)
                words += 2;
            else
                ++words;
        }
        break;
    default:
        words = 1;
    }
}

// The statements that put the arguments into the record (after Initialize_Send).
void Send_Arguments(Text& t, const Method_Def& method, bool boot, const std::string& indent) {
    // The arguments are written in declaration order, which fixes the position of each word and
    // cap in the message. Reordering them here would change what the other side reads.
    const int texts = Count_Texts(method);
    bool items_sent = false;
    for (const Param& param : method.Params) {
        const std::string name = Param_Name(param.Name);
        switch (param.Type.Kind) {
        case Shape::WORD:
            t.Line(indent + "SC::Send_Word(record, " + name + ");");
            break;
        case Shape::INTEGER:
            t.Line(indent + "SC::Send_Integer_32(record, " + name + ");");
            break;
        case Shape::NATURAL:
        // The cast turns a signed value into a word. In the normal build Check_Arguments has
        // already emitted a range check for it; the boot build sends the value as it is.
        case Shape::POSITIVE:
            t.Line(indent + "SC::Send_Word(record, static_cast<Word>(" + name + "));");
            break;
        case Shape::BOOLEAN:
            t.Line(indent + "SC::Send_Word(record, " + name + " ? 1 : 0);");
            break;
        case Shape::WORD64:
            t.Line(indent + "SC::Send_Word_64(record, " + name + ");");
            break;
        case Shape::INTEGER64:
            t.Line(indent + "SC::Send_Integer_64(record, " + name + ");");
            break;
        case Shape::ENUM:
            t.Line(indent + "SC::Send_Word(record, static_cast<Word>(" + name + "));");
            break;
        case Shape::CAP:
            t.Line(indent + "SC::Send_Cap(record, " + name + ");");
            break;
        case Shape::OBJECT:
            // In the boot build the argument is already a cap. In the normal build it is an
            // object, and the name with _cap added is the local that Check_Arguments declared, so
            // the two spellings must stay the same.
            t.Line(indent + "SC::Send_Cap(record, " + (boot ? name : name + "_cap") + ");");
            break;
        case Shape::TEXT:
            if (texts == 1) {
                t.Line(indent + "SC::Send_Text(record, " + name + ");");
            } else if (!items_sent) {
                items_sent = true;
                t.Line(indent + "SC::Start_Items(record);");
                for (const Param& item : method.Params)
                    if (item.Type.Kind == Shape::TEXT)
                        t.Line(indent + "SC::Send_Text_Item(record, " + Param_Name(item.Name) +
                               ");");
            }
            break;
        case Shape::BYTES:
            t.Line(indent + "SC::Send_Storage_Array(record, " + name + ", false);");
            break;
        // Nothing of the buffer is sent: the line just states how many bytes the reply may bring.
        // The bytes reach the caller's array through Copy_Buffers after the call.
        case Shape::BUFFER:
            t.Line(indent + "SC::Receive_Buffer(record, " + name + ".size());");
            break;
        // COUNT and RECORD are shapes of results, so as arguments they produce no statement.
        default:
            break;
        }
    }
    // What the reply may bring is written into the same record, so these lines have to come before
    // Invoke_Capability. A line is left out when its count is 0.
    int words = 0, caps = 0;
    Reply_Needs(method, words, caps);
    if (words > 0)
        t.Line(indent + "SC::Receive_Words(record, " + std::to_string(words) + ");");
    if (caps > 0)
        t.Line(indent + "SC::Receive_Caps(record, " + std::to_string(caps) + ");");
    // A text result needs the buffer as well as the one word that Reply_Needs counts for it.
    if (method.Has_Result && method.Result.Kind == Shape::TEXT)
        t.Line(indent + "SC::Receive_Buffer(record);");
}

// The expression that reads a value of a plain kind from reply word index.
std::string Read_Value(const Type_Ref& type, int index, bool boot, const std::string& message) {
    const std::string at = std::to_string(index);
    switch (type.Kind) {
    case Shape::WORD:
        return "SC::Get_Word_32(record, " + at + ")";
    case Shape::INTEGER:
        return "SC::Get_Integer_32(record, " + at + ")";
    case Shape::NATURAL:
        // The normal build checks that the reply fits the range and names the method if it does
        // not; the boot build takes the word as a signed integer without a check.
        return boot ? "SC::Get_Integer_32(record, " + at + ")"
                    : "Stubs::Natural_Result(record, " + at + ", " + Quote(message) + ")";
    case Shape::BOOLEAN:
        return "SC::Get_Word_32(record, " + at + ") != 0";
    case Shape::WORD64:
        return "SC::Get_Word_64(record, " + at + ")";
    case Shape::INTEGER64:
        return "SC::Get_Integer_64(record, " + at + ")";
    case Shape::ENUM: {
        // The checked form needs a constant named like the enumeration type with _Last appended.
        // It bounds the word before the cast, so a value past the last literal does not pass as an
        // enumeration value.
        const std::string type_name = Enum_Type(*type.Enum);
        if (boot)
            return "static_cast<" + type_name + ">(SC::Get_Word_32(record, " + at + "))";
        return "static_cast<" + type_name + ">(Stubs::Enum_Result(record, " + at + ", " +
               type_name + "_Last, " + Quote(message) + "))";
    }
    // Reached by shapes that are not one plain value in words, such as caps, and by POSITIVE,
    // which is an argument only.
    default:
        return "0";
    }
}

// The statements that decode the reply and return the result.
void Decode_Result(Text& t, const Method_Def& method, bool boot, const std::string& message,
                   const std::string& indent) {
    if (!method.Has_Result)
        return;
    const Type_Ref& result = method.Result;
    switch (result.Kind) {
    case Shape::CAP:
        t.Line(indent + "return Stubs::Result_Cap(record, 0);");
        return;
    case Shape::TEXT:
        t.Line(indent + "return Stubs::Text_Result(record);");
        return;
    case Shape::COUNT: {
        // A COUNT result needs a BUFFER argument in the same method: without one the name stays
        // empty and the generated call does not compile. If there were several, the last one would
        // be used.
        std::string buffer;
        for (const Param& param : method.Params)
            if (param.Type.Kind == Shape::BUFFER)
                buffer = Param_Name(param.Name);
        // The boot form reads last_error, which Boot_Method sets before it calls Decode_Result.
        // The normal form gets the method's name for its message instead.
        if (boot)
            t.Line(indent + "return Stubs::Count_Result(record, " + buffer + ", last_error);");
        else
            t.Line(indent + "return Stubs::Count_Result(record, " + buffer + ", " + Quote(message) +
                   ");");
        return;
    }
    case Shape::OBJECT: {
        const Interface_Def& object = *result.Object;
        // The boot client is a struct, so it is built first and then set up by Initialize, which
        // fetches its method caps at once. The normal client just keeps the cap and opens on its
        // first call.
        if (boot) {
            t.Line(indent + Client_Class(object) + " result{};");
            t.Line(indent + Qualified(object) +
                   "::Client::Initialize(result, Stubs::Result_Cap(record, 0));");
            t.Line(indent + "return result;");
        } else {
            t.Line(indent + "return " + Client_Class(object) +
                   "::To_Client(Stubs::Result_Cap(record, 0));");
        }
        return;
    }
    case Shape::RECORD: {
        t.Line(indent + Record_Type(*result.Record) + " result;");
        // Words and caps have separate counters. For fields WORD, WORD64, CAP, BOOLEAN the reads
        // are word 0, word 1 (which also takes word 2), cap 0 and word 3, which uses the 4 words
        // and 1 cap that Reply_Needs asked for.
        int word = 0, cap = 0;
        for (const Param& field : result.Record->Fields) {
            if (field.Type.Kind == Shape::CAP) {
                t.Line(indent + "result." + field.Name + " = Stubs::Result_Cap(record, " +
                       std::to_string(cap++) + ");");
                continue;
            }
            t.Line(indent + "result." + field.Name + " = " +
                   Read_Value(field.Type, word, boot, message) + ";");
            word += field.Type.Kind == Shape::WORD64 || field.Type.Kind == Shape::INTEGER64 ? 2 : 1;
        }
        t.Line(indent + "return result;");
        return;
    }
    default:
        t.Line(indent + "return " + Read_Value(result, 0, boot, message) + ";");
    }
}

// A buffer argument takes what the invoke buffer holds now, whatever count the reply gives;
// bytes the server did not write are the zeros of the offer, and so are the bytes of a buffer
// longer than the invoke buffer beyond its end, which no reply can reach.
void Copy_Buffers(Text& t, const Method_Def& method) {
    for (const Param& param : method.Params)
        if (param.Type.Kind == Shape::BUFFER) {
            const std::string name = Param_Name(param.Name);
            // The value returned by Copy_Received_Buffer is where the zeros start. If it is 40 for
            // a buffer of 100 bytes, bytes 40 to 99 are set to 0, so nothing the caller had there
            // before the call is left.
            t.Line("    std::fill(" + name + ".begin() + static_cast<std::ptrdiff_t>(" +
                   "SC::Copy_Received_Buffer(" + name + ".size(), " + name + ")), " + name +
                   ".end(), std::uint8_t{0});");
        }
}

// Range checks of the normal build, before anything is sent.
void Check_Arguments(Text& t, const Method_Def& method, const std::string& message) {
    for (const Param& param : method.Params) {
        const std::string name = Param_Name(param.Name);
        // Two arguments in one string: the method's full name and the argument's name, so that a
        // failed check can say which argument of which method was wrong.
        const std::string what = Quote(message) + ", " + Quote(name);
        switch (param.Type.Kind) {
        case Shape::NATURAL:
            t.Line("    Stubs::Check_Natural(" + name + ", " + what + ");");
            break;
        case Shape::POSITIVE:
            t.Line("    Stubs::Check_Positive(" + name + ", " + what + ");");
            break;
        case Shape::ENUM:
            t.Line("    Stubs::Check_Enum(static_cast<std::uint32_t>(" + name + "), " +
                   Enum_Type(*param.Type.Enum) + "_Last, " + what + ");");
            break;
        case Shape::BYTES:
        case Shape::BUFFER:
            t.Line("    Stubs::Check_Length(" + name + ".size(), " + what + ");");
            break;
        default:
            break;
        }
    }
    // An object argument travels as the cap its own getter gives; the getter may ask its
    // server, so this comes before the record is built.
    for (const Param& param : method.Params)
        if (param.Type.Kind == Shape::OBJECT)
            t.Line("    const Cap " + Param_Name(param.Name) + "_cap = " + Param_Name(param.Name) +
                   "." + param.Type.Object->Name + "_Cap();");
}

// Built from the method's owner, not from the interface being written, so an inherited method
// leads to the same hook in each client that has it. A method Copy owned by Caps.Cap gives
// ::Vorn::Interfaces::Caps::Hooks::Cap_Copy.
std::string Hook_Call(const Method_Def& method) {
    return "::" + Hooks_Namespace(*method.Owner->File) + "::" + method.Owner->Name + "_" +
           method.Name;
}

void Normal_Method(Text& t, const Interface_Def& interface, const Method_Def& method,
                   std::size_t slot) {
    const std::string cls = interface.Name + "_Client";
    // The message names the interface being written, even for an inherited method, so an error
    // shows which client the call was made through.
    const std::string message = interface.Full_Name() + "." + method.Name;
    const std::string cap = "method_caps_[" + std::to_string(slot) + "]";
    t.Line(Result_Type(method) + " " + cls + "::" + method.Name + "(" + Params_List(method, false) +
           ") {");
    // Prepare comes first because the cap read below is valid only once the client is open. It
    // also means that a call with a bad argument still opens the client.
    t.Line("    Prepare();");
    // The hook gets the method cap and the arguments as the caller gave them. No range check,
    // record or reply check is written around it, so these are the hook's own work.
    if (method.Custom_Client) {
        t.Line("    const Stubs::Call call{" + cap + ", " + Quote(message) + "};");
        std::string args = Args_List(method);
        t.Line("    " + std::string(method.Has_Result ? "return " : "") + Hook_Call(method) +
               "(call" + (args.empty() ? "" : ", " + args) + ");");
        t.Line("}");
        t.Line();
        return;
    }
    Check_Arguments(t, method, message);
    t.Line("    Invocation_Record record;");
    t.Line("    SC::Initialize_Send(record, " + cap + ");");
    Send_Arguments(t, method, false, "    ");
    t.Line("    SC::Invoke_Capability(record);");
    // The reply is checked before the buffers are copied and the result is decoded. An error reply
    // raises here, so the caller's buffer keeps its old bytes.
    t.Line("    Stubs::Check_Reply(record, " + Quote(message) + ");");
    Copy_Buffers(t, method);
    Decode_Result(t, method, false, message, "    ");
    t.Line("}");
    t.Line();
}

// The boot build's counterpart of Normal_Method: a free function on a client struct, with no
// Prepare and no argument checks. The caller must have initialized the client, since nothing here
// opens it on demand.
void Boot_Method(Text& t, const Interface_Def& interface, const Method_Def& method,
                 std::size_t slot) {
    const std::string cls = interface.Name + "_Client";
    const std::string message = interface.Full_Name() + "." + method.Name;
    const std::string cap = "client.Method_Caps[" + std::to_string(slot) + "]";
    std::string params = Params_List(method, true);
    t.Line(Result_Type(method) + " " + method.Name + "(" + cls + "& client" +
           (params.empty() ? "" : ", " + params) + ") {");
    if (method.Custom_Boot) {
        t.Line("    Stubs::Call call{" + cap + ", " + Quote(message) + "};");
        std::string args = Args_List(method);
        std::string invoke = Hook_Call(method) + "(call" + (args.empty() ? "" : ", " + args) + ")";
        // The hook reports its error through call.Error, so last_error can be set only after it
        // returns. That is why the result is held in a local first, and why call is not const as
        // it is in the normal build.
        if (method.Has_Result) {
            t.Line("    auto result = " + invoke + ";");
            t.Line("    last_error = call.Error;");
            t.Line("    return result;");
        } else {
            t.Line("    " + invoke + ";");
            t.Line("    last_error = call.Error;");
        }
        t.Line("}");
        t.Line();
        return;
    }
    t.Line("    Invocation_Record record;");
    t.Line("    SC::Initialize_Send(record, " + cap + ");");
    Send_Arguments(t, method, true, "    ");
    t.Line("    SC::Invoke_Capability(record);");
    // Stored directly after the call, because a COUNT result is decoded with last_error. An error
    // does not end the function: the buffers are still copied and a value is still returned, so
    // the caller has to ask Last_Call_Failed.
    t.Line("    last_error = ::Vorn::Invocation::Error_Code(record);");
    Copy_Buffers(t, method);
    Decode_Result(t, method, true, message, "    ");
    t.Line("}");
    t.Line();
}

void Emit_Header(const Interface_Def& interface, std::vector<Output>& out) {
    const std::string cls = interface.Name + "_Client";
    const std::size_t n = interface.Slots.size();
    const std::size_t p = interface.Ancestors.size();
    // Release_And_Close calls Release, so it is offered only where the interface has that slot.
    // Emit_Source repeats this test, and the two must agree or the function would be declared
    // without a body.
    const bool resource = interface.Has_Resource && Has_Release(interface);
    Text t;
    t.Line(Generated_Banner(*interface.File));
    t.Line("// " + Unit_Name(interface) +
           ".Client: the client of the interface. The normal build's");
    t.Line("// client opens on first use and raises Vorn::Interfaces::Objects::Invocation_Error on "
           "an");
    t.Line(
        "// error reply; the boot build's light client keeps the error of the unit's last call.");
    t.Line("#pragma once");
    t.Line();
    t.Line("#include <array>");
    t.Line("#include <cstdint>");
    t.Line("#include <span>");
    if (Uses(interface, Shape::TEXT))
        t.Line("#include <string>");
    if (Uses(interface, Shape::TEXT))
        t.Line("#include <string_view>");
    t.Line();
    t.Line("#include \"" + Header(interface) + "\"");
    t.Line("#include \"library/kernel/invocation.hpp\"");
    t.Line();
    t.Line("#ifndef VORN_BOOT_BUILD");
    t.Line("namespace " + Namespace(interface) + "::Client {");
    t.Line();
    t.Line(
        "// Never copied: built in place (To_Client returns a new client) and used by reference.");
    t.Line(
        "// It owns its interface cap, its ancestor caps and its method caps; Close deletes them.");
    // The client derives from the object class of its own interface and not from the clients of
    // its ancestors. It therefore overrides the ancestors' methods itself and keeps one flat array
    // of method caps.
    t.Line("class " + cls + " : public virtual " + Object_Class(interface) + " {");
    t.Line("  public:");
    t.Line("    static constexpr int Method_Count = " + std::to_string(n) + ";");
    t.Line("    static constexpr int Ancestor_Count = " + std::to_string(p) + ";");
    t.Line();
    t.Line("    " + cls + "() = default;");
    t.Line("    explicit " + cls + "(" + Cap_Type + " interface_cap);");
    // Close deletes the caps, so two copies would each delete the same ones.
    t.Line("    " + cls + "(const " + cls + "&) = delete;");
    t.Line("    " + cls + "& operator=(const " + cls + "&) = delete;");
    for (const Interface_Def* ancestor : interface.Ancestors) {
        t.Line();
        t.Line("    // " + ancestor->Full_Name());
        t.Line("    " + Cap_Type + " " + ancestor->Name + "_Cap() override;");
        for (const Method_Def& method : ancestor->Methods)
            t.Line("    " + Result_Type(method) + " " + method.Name + "(" +
                   Params_List(method, false) + ") override;");
    }
    t.Line();
    t.Line("    // " + interface.Full_Name());
    t.Line("    " + Cap_Type + " " + interface.Name + "_Cap() override;");
    for (const Method_Def& method : interface.Methods)
        t.Line("    " + Result_Type(method) + " " + method.Name + "(" + Params_List(method, false) +
               ") override;");
    t.Line();
    t.Line("    // Open, without an interface cap, on one cap per method in method-index order.");
    t.Line("    void Initialize_From_Method_Caps(std::span<const " + Cap_Type +
           ", Method_Count> caps);");
    t.Line("    // Not open, on the interface cap; the ancestor caps are forgotten.");
    t.Line("    void Initialize(" + Cap_Type + " interface_cap);");
    t.Line("    static " + cls + " To_Client(" + Cap_Type + " interface_cap);");
    if (resource) {
        t.Line("    // Release, then Close; a failed Release deletes nothing.");
        t.Line("    void Release_And_Close();");
    }
    t.Line("    // Deletes every cap the client holds and forgets it.");
    t.Line("    void Close();");
    t.Line("    " + Cap_Type + " Get_Interface() const;");
    t.Line("    bool Is_Open() const;");
    for (const Method_Def* method : interface.Slots)
        t.Line("    " + Cap_Type + " " + method->Name + "_Method_Cap();");
    t.Line();
    t.Line("  private:");
    t.Line("    void Prepare();");
    t.Line("    void Open();");
    t.Line();
    t.Line("    std::uint8_t open_ = 0; // 0 false, 1 true; anything else is a fault");
    t.Line("    " + Cap_Type + " interface_ = 0;");
    // An interface without ancestors gets an array of size 0, which std::array allows; filling it
    // or deleting its caps then runs over nothing.
    t.Line("    std::array<" + Cap_Type + ", Ancestor_Count> ancestor_caps_{};");
    t.Line("    std::array<" + Cap_Type + ", Method_Count> method_caps_{};");
    t.Line("};");
    t.Line();
    t.Line("} // namespace " + Namespace(interface) + "::Client");
    t.Line("#else");
    // The boot functions return other clients by value. A declaration may name an incomplete
    // return type, so these forward declarations are enough here, and the full structs come from
    // the includes at the end. The interface's own struct is skipped because it is defined just
    // below.
    for (const Interface_Def* result : Result_Interfaces(interface)) {
        if (result == &interface)
            continue;
        t.Line("namespace " + Namespace(*result) + "::Client {");
        t.Line("struct " + result->Name + "_Client;");
        t.Line("}");
    }
    t.Line("namespace " + Namespace(interface) + "::Client {");
    t.Line();
    t.Line("// A light client: set up and opened by Initialize, closed by Close. A new one is all");
    t.Line("// zero: not open, every cap null.");
    t.Line("struct " + cls + " {");
    t.Line("    bool Is_Open = false;");
    t.Line("    " + Cap_Type + " Interface = 0;");
    t.Line("    std::array<" + Cap_Type + ", " + std::to_string(n) + "> Method_Caps{};");
    t.Line("};");
    t.Line();
    t.Line(
        "// Fetches the method caps at once; a failed fetch leaves null caps and is not reported.");
    t.Line("void Initialize(" + cls + "& client, " + Cap_Type + " interface_cap);");
    t.Line("void Initialize_From_Method_Caps(" + cls + "& client, std::span<const " + Cap_Type +
           ", " + std::to_string(n) + "> caps);");
    for (const Method_Def* method : interface.Slots) {
        std::string params = Params_List(*method, true);
        t.Line(Result_Type(*method) + " " + method->Name + "(" + cls + "& client" +
               (params.empty() ? "" : ", " + params) + ");");
    }
    t.Line("// The error code of the reply to the last call through any client of this unit.");
    t.Line("std::uint32_t Last_Error();");
    t.Line("bool Last_Call_Failed();");
    t.Line(Cap_Type + " Get_Interface(const " + cls + "& client);");
    for (const Method_Def* method : interface.Slots)
        t.Line(Cap_Type + " " + method->Name + "_Method_Cap(const " + cls + "& client);");
    t.Line("void Close(" + cls + "& client);");
    if (resource)
        t.Line("void Release_And_Close(" + cls + "& client);");
    t.Line();
    t.Line("} // namespace " + Namespace(interface) + "::Client");
    t.Line("#endif");
    std::vector<const Interface_Def*> results = Result_Interfaces(interface);
    results.erase(std::remove(results.begin(), results.end(), &interface), results.end());
    if (!results.empty()) {
        t.Line();
        t.Line("// The clients the methods return.");
        for (const Interface_Def* result : results)
            t.Line("#include \"" + Header(*result, "_client") + "\"");
    }
    out.push_back({Header(interface, "_client"), t.Str()});
}

void Emit_Source(const Interface_Def& interface, std::vector<Output>& out) {
    const std::string cls = interface.Name + "_Client";
    const std::string full = interface.Full_Name();
    const bool resource = interface.Has_Resource && Has_Release(interface);
    Text t;
    t.Line(Generated_Banner(*interface.File));
    t.Line("#include \"" + Header(interface, "_client") + "\"");
    t.Line();
    t.Line("#include <algorithm>");
    t.Line();
    t.Line("#include \"library/interfaces/stubs.hpp\"");
    t.Line("#include \"library/kernel/system_calls.hpp\"");
    std::vector<std::string> hooks;
    // Slots includes inherited methods, so the hooks header is that of the method's owner, which
    // may belong to another family. An object argument needs its interface's header because the
    // generated code calls a getter on it.
    for (const Method_Def* method : interface.Slots) {
        if (method->Custom_Client || method->Custom_Boot)
            hooks.push_back(Hooks_Header(*method->Owner->File, false));
        for (const Param& param : method->Params)
            if (param.Type.Kind == Shape::OBJECT && param.Type.Object != &interface)
                hooks.push_back(Header(*param.Type.Object));
    }
    // Several methods can ask for the same header. Sorting brings equal names together, which
    // std::unique needs, and keeps the output the same from run to run.
    std::sort(hooks.begin(), hooks.end());
    hooks.erase(std::unique(hooks.begin(), hooks.end()), hooks.end());
    for (const auto& hook : hooks)
        t.Line("#include \"" + hook + "\"");
    t.Line();
    t.Line("namespace " + Namespace(interface) + "::Client {");
    t.Line();
    t.Line("namespace {");
    t.Line("namespace SC = ::Vorn::System_Calls;");
    t.Line("namespace Stubs = ::Vorn::Interfaces::Stubs;");
    t.Line("using ::Vorn::Invocation::Cap;");
    t.Line("using ::Vorn::Invocation::Invocation_Record;");
    t.Line("using ::Vorn::Invocation::Word;");
    t.Line("} // namespace");
    t.Line();
    t.Line("#ifndef VORN_BOOT_BUILD");
    t.Line();
    t.Line(cls + "::" + cls + "(Cap interface_cap) : interface_(interface_cap) {}");
    t.Line();
    t.Line("void " + cls + "::Prepare() {");
    t.Line("    Stubs::Check_State(open_, \"" + full + "\");");
    t.Line("    if (open_ == 0)");
    t.Line("        Open();");
    t.Line("}");
    t.Line();
    t.Line("void " + cls + "::Open() {");
    // open_ is set only after the fetch, so if the fetch raises, the client stays closed and the
    // next call tries again.
    t.Line("    Stubs::Open_Method_Caps(interface_, method_caps_, \"" + full + ".Open\");");
    t.Line("    open_ = 1;");
    t.Line("}");
    t.Line();
    // Counts on through the ancestors and then the interface's own methods, and has to give the
    // order of Slots, which the boot functions and the _Method_Cap getters index directly. With
    // two ancestors of 3 and 1 methods, the interface's own first method gets slot 4.
    std::size_t slot = 0;
    for (std::size_t k = 0; k < interface.Ancestors.size(); ++k) {
        const Interface_Def& ancestor = *interface.Ancestors[k];
        t.Line("Cap " + cls + "::" + ancestor.Name + "_Cap() {");
        // Ancestors are numbered from 1 but stored from 0, so the first one is asked for as number
        // 1 and kept in ancestor_caps_[0].
        t.Line("    return Stubs::Ancestor_Cap(interface_, " + std::to_string(k + 1) +
               ", ancestor_caps_[" + std::to_string(k) + "], \"" + full + "." + ancestor.Name +
               "_Cap\");");
        t.Line("}");
        t.Line();
        for (const Method_Def& method : ancestor.Methods)
            Normal_Method(t, interface, method, slot++);
    }
    t.Line("Cap " + cls + "::" + interface.Name + "_Cap() {");
    t.Line("    return interface_;");
    t.Line("}");
    t.Line();
    for (const Method_Def& method : interface.Methods)
        Normal_Method(t, interface, method, slot++);
    t.Line("void " + cls +
           "::Initialize_From_Method_Caps(std::span<const Cap, Method_Count> caps) {");
    // Marked open at once, so Prepare does not call Open, which would need the interface cap that
    // this client does not have.
    t.Line("    open_ = 1;");
    t.Line("    interface_ = 0;");
    t.Line("    std::copy(caps.begin(), caps.end(), method_caps_.begin());");
    t.Line("}");
    t.Line();
    t.Line("void " + cls + "::Initialize(Cap interface_cap) {");
    // method_caps_ keeps its old values, but with open_ at 0 the methods go through Open before
    // using them and Close does not delete them.
    t.Line("    open_ = 0;");
    t.Line("    interface_ = interface_cap;");
    t.Line("    ancestor_caps_.fill(0);");
    t.Line("}");
    t.Line();
    t.Line(cls + " " + cls + "::To_Client(Cap interface_cap) {");
    // Returns a temporary, which C++17 builds directly in the caller's object, so this works
    // although the copy constructor is deleted.
    t.Line("    return " + cls + "(interface_cap);");
    t.Line("}");
    t.Line();
    if (resource) {
        t.Line("void " + cls + "::Release_And_Close() {");
        t.Line("    Stubs::Check_State(open_, \"" + full + "\");");
        // A client that is not open but has an interface cap still calls Release, which opens it
        // on the way. With neither, there is nothing to call and only Close runs. If Release
        // raises, Close is not reached and the caps stay.
        t.Line("    if (open_ != 0 || interface_ != 0)");
        t.Line("        Release();");
        t.Line("    Close();");
        t.Line("}");
        t.Line();
    }
    t.Line("void " + cls + "::Close() {");
    t.Line("    Stubs::Check_State(open_, \"" + full + "\");");
    // The method caps belong to the client only while it is open; before that the array may hold
    // values left from an earlier use. The ancestor caps and the interface cap are held apart from
    // that state, so they are deleted either way.
    t.Line("    if (open_ != 0)");
    t.Line("        Stubs::Delete_Caps(method_caps_);");
    t.Line("    open_ = 0;");
    t.Line("    Stubs::Delete_Caps(ancestor_caps_);");
    t.Line("    Stubs::Delete_Caps(std::span<Cap>(&interface_, 1));");
    t.Line("}");
    t.Line();
    t.Line("Cap " + cls + "::Get_Interface() const {");
    t.Line("    return interface_;");
    t.Line("}");
    t.Line();
    t.Line("bool " + cls + "::Is_Open() const {");
    t.Line("    return open_ == 1;");
    t.Line("}");
    for (std::size_t i = 0; i < interface.Slots.size(); ++i) {
        t.Line();
        t.Line("Cap " + cls + "::" + interface.Slots[i]->Name + "_Method_Cap() {");
        t.Line("    Prepare();");
        t.Line("    return method_caps_[" + std::to_string(i) + "];");
        t.Line("}");
    }
    t.Line();
    t.Line("#else");
    t.Line();
    t.Line("namespace {");
    // One variable for each client unit, shared by the unit's clients, so a call through one
    // client replaces the error left by another. Read it before the next call.
    t.Line("std::uint32_t last_error = 0;");
    t.Line("} // namespace");
    t.Line();
    t.Line("void Initialize(" + cls + "& client, Cap interface_cap) {");
    t.Line("    client.Interface = interface_cap;");
    t.Line("    client.Is_Open = false;");
    t.Line("    Stubs::Fetch_Method_Caps(interface_cap, client.Method_Caps);");
    // Set whether or not the fetch worked, so Is_Open says that Initialize has run, not that the
    // method caps are usable.
    t.Line("    client.Is_Open = true;");
    t.Line("}");
    t.Line();
    t.Line("void Initialize_From_Method_Caps(" + cls + "& client, std::span<const Cap, " +
           std::to_string(interface.Slots.size()) + "> caps) {");
    t.Line("    client.Is_Open = true;");
    t.Line("    client.Interface = 0;");
    t.Line("    std::copy(caps.begin(), caps.end(), client.Method_Caps.begin());");
    t.Line("}");
    t.Line();
    // Runs over Slots directly, so inherited and own methods become functions of the same kind and
    // the loop index is the slot.
    for (std::size_t i = 0; i < interface.Slots.size(); ++i)
        Boot_Method(t, interface, *interface.Slots[i], i);
    t.Line("std::uint32_t Last_Error() {");
    t.Line("    return last_error;");
    t.Line("}");
    t.Line();
    t.Line("bool Last_Call_Failed() {");
    t.Line("    return last_error != 0;");
    t.Line("}");
    t.Line();
    t.Line("Cap Get_Interface(const " + cls + "& client) {");
    t.Line("    return client.Interface;");
    t.Line("}");
    for (std::size_t i = 0; i < interface.Slots.size(); ++i) {
        t.Line();
        t.Line("Cap " + interface.Slots[i]->Name + "_Method_Cap(const " + cls + "& client) {");
        t.Line("    return client.Method_Caps[" + std::to_string(i) + "];");
        t.Line("}");
    }
    t.Line();
    t.Line("void Close(" + cls + "& client) {");
    t.Line("    client.Is_Open = false;");
    // Unlike the normal client, this does not ask whether the client is open. It relies on
    // Method_Caps being zero in a new client and holding only caps that the client owns.
    t.Line("    Stubs::Delete_Caps(client.Method_Caps);");
    t.Line("    Stubs::Delete_Caps(std::span<Cap>(&client.Interface, 1));");
    t.Line("}");
    if (resource) {
        t.Line();
        t.Line("void Release_And_Close(" + cls + "& client) {");
        // Light clients do not open on demand, so Release is called only on an open one. Its error
        // does not stop Close; it stays in last_error, which Close does not change.
        t.Line("    if (client.Is_Open)");
        t.Line("        Release(client);");
        t.Line("    Close(client);");
        t.Line("}");
    }
    t.Line();
    t.Line("#endif");
    t.Line();
    t.Line("} // namespace " + Namespace(interface) + "::Client");
    out.push_back(
        {Family_Dir(interface.Family) + "/" + Lower(interface.Name) + "_client.cpp", t.Str()});
}

} // namespace

// The two parts must come from the same resolved interface, since array sizes, slot numbers and
// the presence of Release_And_Close are worked out separately in each.
void Emit_Client(const Interface_Def& interface, std::vector<Output>& out) {
    Emit_Header(interface, out);
    Emit_Source(interface, out);
}

} // namespace Vorn::Interface_Generator
