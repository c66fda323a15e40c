// The server unit: the interface a served object implements, its table in a server context,
// attaching and detaching, and one handler per endpoint.
#include "tools/interfaces/emit.hpp"

namespace Vorn::Interface_Generator {

namespace {

// The text goes in verbatim, without escaping, so it must hold no quote, backslash or line break.
// Callers pass dotted interface and method names and parameter names.
std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

// The constant is looked up in the namespace of interface even when of is an ancestor, so that
// namespace must declare one for each ancestor. Full qualification matters: inside the generated
// Server namespace the bare name Foo_Interface is the class that Emit_Header declares, while
// ::Vorn::Interfaces::Foo::Foo_Interface is the id.
std::string Id_Constant(const Interface_Def& interface, const Interface_Def& of) {
    return Qualified(interface) + "::" + of.Name + "_Interface";
}

// Like Id_Constant, this qualifies by the interface passed in and not by method.Owner, so an
// inherited method is named through the inheriting interface.
std::string Endpoint_Constant(const Interface_Def& interface, const Method_Def& method) {
    return Qualified(interface) + "::" + method.Name + "_Endpoint";
}

// Decode_Arguments uses the count to choose between the single-text and the numbered-item form of
// a text argument.
int Count_Texts(const Method_Def& method) {
    int texts = 0;
    for (const Param& param : method.Params)
        if (param.Type.Kind == Shape::TEXT)
            ++texts;
    return texts;
}

// Emits one local per parameter, in declaration order. The locals take their names from
// Param_Name, as Args_List does, so the call that Method_Body emits afterwards finds them. Words,
// caps and text items are numbered separately: for WORD, CAP, WORD64, BOOLEAN the reads are word
// 0, cap 0, word 1 (two words wide) and word 3.
void Decode_Arguments(Text& t, const Method_Def& method, const std::string& message) {
    int word = 0, cap = 0, item = 0;
    const bool items = Count_Texts(method) > 1;
    const std::string indent = "            ";
    for (const Param& param : method.Params) {
        const std::string name = Param_Name(param.Name);
        // Taken before the case below advances word, so it is the index of the parameter's first
        // word.
        const std::string at = std::to_string(word);
        const std::string what = Quote(message) + ", " + Quote(name);
        switch (param.Type.Kind) {
        case Shape::WORD:
            t.Line(indent + "const Word " + name + " = SC::Get_Word_32(record, " + at + ");");
            ++word;
            break;
        case Shape::INTEGER:
            t.Line(indent + "const std::int32_t " + name + " = SC::Get_Integer_32(record, " + at +
                   ");");
            ++word;
            break;
        // Unlike INTEGER, which is read as it stands, NATURAL and POSITIVE go through Serving
        // helpers that also receive the method and parameter names.
        case Shape::NATURAL:
            t.Line(indent + "const std::int32_t " + name + " = Serving::Natural_Argument(record, " +
                   at + ", " + what + ");");
            ++word;
            break;
        case Shape::POSITIVE:
            t.Line(indent + "const std::int32_t " + name +
                   " = Serving::Positive_Argument(record, " + at + ", " + what + ");");
            ++word;
            break;
        // Any non-zero word decodes as true.
        case Shape::BOOLEAN:
            t.Line(indent + "const bool " + name + " = SC::Get_Word_32(record, " + at + ") != 0;");
            ++word;
            break;
        // A 64-bit value takes two words: one that starts at word 1 leaves the next parameter at
        // word 3. Advancing by one would make the next read overlap it.
        case Shape::WORD64:
            t.Line(indent + "const std::uint64_t " + name + " = SC::Get_Word_64(record, " + at +
                   ");");
            word += 2;
            break;
        case Shape::INTEGER64:
            t.Line(indent + "const std::int64_t " + name + " = SC::Get_Integer_64(record, " + at +
                   ");");
            word += 2;
            break;
        // The braces are needed because type is initialized here and later case labels may not
        // jump over an initialization. The emitted code relies on a constant named after the enum
        // type with _Last appended, which is handed to the helper before the cast to the enum.
        case Shape::ENUM: {
            const std::string type = Enum_Type(*param.Type.Enum);
            t.Line(indent + "const " + type + " " + name + " = static_cast<" + type +
                   ">(Serving::Enum_Argument(record, " + at + ", " + type + "_Last, " + what +
                   "));");
            ++word;
            break;
        }
        // Caps have their own index and use up no words, so word stays as it is.
        case Shape::CAP:
            t.Line(indent + "const Cap " + name + " = Serving::Cap_Argument(record, " +
                   std::to_string(cap++) + ");");
            break;
        // The client is built from the cap as a local of the generated body and ends with it. It
        // is not const, unlike the value locals, because Param_Type gives the operation a
        // non-const reference to the object.
        case Shape::OBJECT:
            t.Line(indent + Client_Class(*param.Type.Object) + " " + name +
                   "(Serving::Cap_Argument(record, " + std::to_string(cap++) + "));");
            break;
        case Shape::TEXT:
            // Two or more texts are fetched as items numbered from 1, so a pair reads items 1 and
            // 2. A lone text is fetched without a number. The choice depends on the whole
            // parameter list, so adding a second text also changes how the first is read.
            if (items)
                t.Line(indent + "const std::string_view " + name +
                       " = Serving::Item_Argument(record, " + std::to_string(++item) + ");");
            else
                t.Line(indent + "const std::string_view " + name +
                       " = Serving::Text_Argument(record);");
            break;
        // No index is passed for BYTES or BUFFER, so a second parameter of the same shape would be
        // emitted with the same expression as the first.
        case Shape::BYTES:
            t.Line(indent + "const std::span<const std::uint8_t> " + name +
                   " = Serving::Bytes_Argument(record);");
            break;
        case Shape::BUFFER:
            t.Line(indent + "const std::span<std::uint8_t> " + name +
                   " = Serving::Buffer_Argument(record);");
            break;
        // COUNT and RECORD get no local, although Args_List would still name such a parameter.
        // They are usable here as result shapes only.
        default:
            break;
        }
    }
}

// Gives the statement that adds one value to the reply. The value is pasted in as an expression,
// and callers pass only result or result.Field, which need no parentheses: a BOOLEAN field Open
// becomes SC::Send_Word(record, result.Open ? 1 : 0);
std::string Send_Value(const Type_Ref& type, const std::string& value) {
    switch (type.Kind) {
    case Shape::BOOLEAN:
        return "SC::Send_Word(record, " + value + " ? 1 : 0);";
    case Shape::WORD64:
        return "SC::Send_Word_64(record, " + value + ");";
    case Shape::INTEGER64:
        return "SC::Send_Integer_64(record, " + value + ");";
    case Shape::CAP:
        return "SC::Send_Cap(record, " + value + ");";
    // Shapes that fit in one word, enums included, are converted by the cast. Method_Body handles
    // TEXT, COUNT, OBJECT and RECORD results itself before it comes here.
    default:
        return "SC::Send_Word(record, static_cast<Word>(" + value + "));";
    }
}

// Checks of a value the object returned, before the reply is built.
void Check_Value(Text& t, const Type_Ref& type, const std::string& value,
                 const std::string& message, const std::string& indent) {
    if (type.Kind == Shape::NATURAL)
        t.Line(indent + "Serving::Check_Natural_Result(" + value + ", " + Quote(message) + ");");
    // The cast passes the enum as a plain number, which works whether or not the enum is scoped.
    if (type.Kind == Shape::ENUM)
        t.Line(indent + "Serving::Check_Enum_Result(static_cast<std::uint32_t>(" + value + "), " +
               Enum_Type(*type.Enum) + "_Last, " + Quote(message) + ");");
}

// Writes the body of the lambda that Emit_Source opens and closes around this call. A custom hook
// and the common Release have bodies of their own; other methods get decode, call, block test,
// result checks and reply, in that order.
void Method_Body(Text& t, const Interface_Def& interface, const Method_Def& method) {
    const std::string message = interface.Full_Name() + "." + method.Name;
    const std::string indent = "            ";
    // The hook gets the raw record and nothing is emitted after it, so decoding, calling and
    // replying are left to the hook. It is named after method.Owner, so interfaces that inherit
    // the method share one hook, which must accept each of their object classes.
    if (method.Custom_Server) {
        t.Line(indent + "::" + Hooks_Namespace(*method.Owner->File) + "::" + method.Owner->Name +
               "_" + method.Name + "(context, record, object);");
        return;
    }
    // This test must agree with Has_Release, which decides whether the unit has the Detach called
    // below.
    if (method.Name == "Release" && Is_Common_Resource(*method.Owner)) {
        // The identifier is copied before the operation runs, so Detach gets the one the call came
        // in with, whatever happens to the record meanwhile.
        t.Line(indent + "const Identifier identifier = record.Identifier;");
        t.Line(indent + "object.Release();");
        // If the operation blocks, the body returns before Detach: the object stays attached and
        // no reply is started.
        t.Line(indent + "if (context.Block)");
        t.Line(indent + "    return;");
        t.Line(indent + "Detach(context, identifier);");
        t.Line(indent + "SC::Initialize_Reply(record, record.Reply_Cap);");
        return;
    }
    Decode_Arguments(t, method, message);
    // Stays empty when there is no BUFFER parameter. A COUNT result needs one, since the name is
    // pasted into the emitted Check_Count and Count_Reply calls.
    std::string buffer;
    for (const Param& param : method.Params)
        if (param.Type.Kind == Shape::BUFFER)
            buffer = Param_Name(param.Name);
    // A text result is written to the caller's buffer, which is fetched while the record still
    // holds the request, ahead of Initialize_Reply. Param_Name reserves the names target and
    // result, so a parameter called Target becomes target_ and cannot clash.
    const bool text_result = method.Has_Result && method.Result.Kind == Shape::TEXT;
    if (text_result)
        t.Line(indent + "const std::span<std::uint8_t> target = Serving::Buffer_Argument(record);");
    const std::string call = "object." + method.Name + "(" + Args_List(method) + ")";
    if (method.Has_Result)
        t.Line(indent + "auto result = " + call + ";");
    else
        t.Line(indent + call + ";");
    // Tested before the result is looked at: a blocked call has its result neither checked nor
    // sent.
    t.Line(indent + "if (context.Block)");
    t.Line(indent + "    return;");
    // Checks are emitted ahead of Initialize_Reply, so one that raises leaves no half-built reply
    // in the record.
    if (method.Has_Result) {
        const Type_Ref& result = method.Result;
        if (result.Kind == Shape::COUNT)
            t.Line(indent + "Serving::Check_Count(result, " + buffer + ", " + Quote(message) +
                   ");");
        // Record fields are checked one by one under their declared names. Param_Name is not
        // applied, because they are members of the result and not locals.
        if (result.Kind == Shape::RECORD)
            for (const Param& field : result.Record->Fields)
                Check_Value(t, field.Type, "result." + field.Name, message, indent);
        else
            Check_Value(t, result, "result", message, indent);
    }
    t.Line(indent + "SC::Initialize_Reply(record, record.Reply_Cap);");
    // Without a result the reply carries the buffer if the method has one, and otherwise stays as
    // Initialize_Reply left it.
    if (!method.Has_Result) {
        if (!buffer.empty())
            t.Line(indent + "Serving::Buffer_Reply(record, " + buffer + ");");
        return;
    }
    const Type_Ref& result = method.Result;
    switch (result.Kind) {
    case Shape::TEXT:
        t.Line(indent + "Serving::Text_Reply(record, result, target);");
        break;
    case Shape::COUNT:
        t.Line(indent + "Serving::Count_Reply(record, result, " + buffer + ");");
        break;
    // The operation returned a client, and what travels is the cap from its accessor: for an
    // object type Foo, result.Foo_Cap().
    case Shape::OBJECT:
        t.Line(indent + "SC::Send_Cap(record, result." + result.Object->Name + "_Cap());");
        break;
    // Fields are sent one after another in declaration order with nothing to mark them, so
    // reordering a record's fields changes the layout of the reply.
    case Shape::RECORD:
        for (const Param& field : result.Record->Fields)
            t.Line(indent + Send_Value(field.Type, "result." + field.Name));
        break;
    default:
        t.Line(indent + Send_Value(result, "result"));
    }
}

// Builds the text of the server header and appends it to out. The declarations here must match the
// definitions in Emit_Source, which writes them out a second time by hand.
void Emit_Header(const Interface_Def& interface, std::vector<Output>& out) {
    const std::string object = interface.Name + "_Interface";
    const std::string ns = Namespace(interface) + "::Server";
    Text t;
    t.Line(Generated_Banner(*interface.File));
    t.Line("// " + Unit_Name(interface) + ".Server: serves objects of the interface in a server");
    t.Line("// context: each attached object gets an identifier and an interface cap; the unit "
           "answers");
    t.Line("// the requests for method and ancestor caps and turns each call into a call of the");
    t.Line(
        "// object's operation. A bad call is answered with an error code: INVALID_OPERATION for");
    t.Line("// an identifier that names no attached object or a request out of range,");
    t.Line(
        "// EXCEPTION_RAISED when decoding the call or the operation raised (the message is kept,");
    t.Line("// Vorn::Interfaces::Objects::Last_Handler_Failure).");
    t.Line("#pragma once");
    t.Line();
    t.Line("#ifdef VORN_BOOT_BUILD");
    t.Line("#error \"" + Unit_Name(interface) + ".Server is not part of the boot build\"");
    t.Line("#endif");
    t.Line();
    t.Line("#include <cstdint>");
    t.Line();
    t.Line("#include \"" + Header(interface) + "\"");
    t.Line("#include \"library/interfaces/stubs_server.hpp\"");
    t.Line("#include \"library/kernel/invocation.hpp\"");
    t.Line("#include \"library/server/server.hpp\"");
    t.Line();
    t.Line("namespace " + ns + " {");
    t.Line();
    t.Line(
        "// The interface a served object implements. Its accessors answer with the unit's Cap_Of");
    t.Line("// for their interface id.");
    // The virtual base lets a class that implements several served interfaces share one subobject
    // of a common base.
    t.Line("class " + object + " : public virtual " + Object_Class(interface) + " {};");
    t.Line();
    t.Line("using Attached_Record = ::Vorn::Interfaces::Stubs::Server::Attached_Record<" + object +
           ">;");
    t.Line("using Attached_Table = ::Vorn::Interfaces::Stubs::Server::Attached_Table<" + object +
           ">;");
    t.Line();
    t.Line("using ::Vorn::Invocation::Cap;");
    t.Line("using ::Vorn::Invocation::Invocation_Record;");
    t.Line("using ::Vorn::Server::Identifier;");
    t.Line("using ::Vorn::Server::Server_Context;");
    t.Line();
    t.Line("// The unit's table in the context; null before the first Attach.");
    t.Line("Attached_Table* Table_Of(Server_Context& context);");
    // The number is one endpoint per ancestor, one for the interface and one per slot: 2 ancestors
    // and 5 slots give 8. Emit_Source sizes Registrations by the same sum.
    t.Line("// Serves the object; identifier 0 asks for a new identifier. The first Attach in a");
    t.Line("// context registers the unit's " +
           std::to_string(interface.Ancestors.size() + 1 + interface.Slots.size()) + " endpoints.");
    t.Line("void Attach(Server_Context& context, " + object +
           "& object, Identifier identifier = 0);");
    t.Line("void Attach_And_Publish(Server_Context& context, " + object + "& object);");
    // Emit_Source defines Detach under the same condition, and the Release body in Method_Body
    // calls it.
    if (Has_Release(interface)) {
        t.Line("// Stops serving the object: its caps are rescinded (with a rescind cap) and "
               "deleted and");
        t.Line("// its held calls answered with CLOSED.");
        t.Line("void Detach(Server_Context& context, Identifier identifier);");
        t.Line("void Detach(Server_Context& context, " + object + "& object);");
    }
    t.Line(object + "* Object_Of(Server_Context& context, Identifier identifier);");
    t.Line("bool Serves(Server_Context& context, Identifier identifier);");
    t.Line(
        "// The object's cap for its own interface or one of its ancestors; anything else raises");
    t.Line("// Vorn::Interfaces::Objects::Not_Served.");
    t.Line("Cap Cap_Of(Server_Context& context, " + object +
           "& object, std::uint64_t interface_id);");
    t.Line("Identifier Identifier_Of(Server_Context& context, const " + object + "& object);");
    t.Line("Cap Interface_Cap_Of(Server_Context& context, const " + object + "& object);");
    t.Line();
    t.Line("// The handlers, registered by Attach.");
    // The handlers must be declared here because Registrations in the source names them before
    // their definitions. The _Interface ending keeps an ancestor's handler apart from that of a
    // method with the same name.
    t.Line("void Handle_Interface(Server_Context& context, Invocation_Record& record);");
    for (const Interface_Def* ancestor : interface.Ancestors)
        t.Line("void Handle_" + ancestor->Name +
               "_Interface(Server_Context& context, Invocation_Record& record);");
    for (const Method_Def* method : interface.Slots)
        t.Line("void Handle_" + method->Name +
               "(Server_Context& context, Invocation_Record& record);");
    t.Line();
    t.Line("} // namespace " + ns);
    // No declaration above names a client, so these includes can come last. Code that implements
    // the object needs them, since an operation with an OBJECT result returns the client by value.
    const std::vector<const Interface_Def*> results = Result_Interfaces(interface);
    if (!results.empty()) {
        t.Line();
        t.Line("// The clients that the object's operations return.");
        for (const Interface_Def* result : results)
            t.Line("#include \"" + Header(*result, "_client") + "\"");
    }
    out.push_back({Header(interface, "_server"), t.Str()});
}

// Lists the endpoint ids in slot order, named through the namespace of of. An interface without
// slots gives an array of size 0 with empty braces, which is still valid.
std::string Slot_Array(const Interface_Def& of, const std::string& name) {
    std::string list;
    for (const Method_Def* method : of.Slots)
        list += (list.empty() ? "" : ", ") + Endpoint_Constant(of, *method);
    return "constexpr std::array<std::uint64_t, " + std::to_string(of.Slots.size()) + "> " + name +
           " = {" + list + "};";
}

// Emits a function that turns a position counted from 1 into a call of the matching ancestor
// accessor. With ancestors A and B, k = 1 returns object.A_Cap(), k = 2 returns object.B_Cap(),
// and 0 or 3 returns 0. The positions follow of.Ancestors, so its order matters to callers.
void Accessor(Text& t, const std::string& object, const std::string& name,
              const Interface_Def& of) {
    t.Line("Cap " + name + "(" + object + "& object, Word k) {");
    t.Line("    switch (k) {");
    for (std::size_t k = 0; k < of.Ancestors.size(); ++k) {
        t.Line("    case " + std::to_string(k + 1) + ":");
        t.Line("        return object." + of.Ancestors[k]->Name + "_Cap();");
    }
    t.Line("    default:");
    t.Line("        return 0;");
    t.Line("    }");
    t.Line("}");
    t.Line();
}

// Builds the source in an order the generated code depends on: id arrays, cap accessors and
// registrations come first, then Data, which refers to them, then the public functions and
// handlers, which pass Data on.
void Emit_Source(const Interface_Def& interface, std::vector<Output>& out) {
    const std::string object = interface.Name + "_Interface";
    const std::string ns = Namespace(interface) + "::Server";
    const std::string unit = Unit_Name(interface) + ".Server";
    const std::size_t p = interface.Ancestors.size();
    Text t;
    t.Line(Generated_Banner(*interface.File));
    t.Line("#include \"" + Header(interface, "_server") + "\"");
    t.Line();
    t.Line("#include <array>");
    t.Line("#include <span>");
    t.Line("#include <string_view>");
    t.Line();
    t.Line("#include \"library/kernel/system_calls.hpp\"");
    // Duplicates may pile up here, for instance two custom methods from one file, because
    // Text::Includes sorts the list and drops repeats.
    std::vector<std::string> includes;
    for (const Method_Def* method : interface.Slots) {
        if (method->Custom_Server)
            includes.push_back(Hooks_Header(*method->Owner->File, true));
        // The client headers are needed in full: the bodies construct clients from caps for OBJECT
        // parameters and call the cap accessor on OBJECT results.
        if (method->Has_Result && method->Result.Kind == Shape::OBJECT)
            includes.push_back(Header(*method->Result.Object, "_client"));
        for (const Param& param : method->Params)
            if (param.Type.Kind == Shape::OBJECT)
                includes.push_back(Header(*param.Type.Object, "_client"));
    }
    t.Includes(includes);
    t.Line();
    t.Line("namespace " + ns + " {");
    t.Line();
    t.Line("namespace {");
    t.Line();
    // Decode_Arguments, Send_Value and Method_Body write the short names SC, Serving and Word into
    // the bodies, so these aliases must stay in step with them.
    t.Line("namespace SC = ::Vorn::System_Calls;");
    t.Line("namespace Serving = ::Vorn::Interfaces::Stubs::Server;");
    t.Line("using ::Vorn::Invocation::Word;");
    t.Line();
    std::string ancestors;
    for (const Interface_Def* ancestor : interface.Ancestors)
        ancestors += (ancestors.empty() ? "" : ", ") + Id_Constant(interface, *ancestor);
    t.Line("constexpr std::array<std::uint64_t, " + std::to_string(p) + "> Ancestor_Ids = {" +
           ancestors + "};");
    t.Line(Slot_Array(interface, "Slot_Endpoints"));
    for (const Interface_Def* ancestor : interface.Ancestors)
        t.Line(Slot_Array(*ancestor, ancestor->Name + "_Slots"));
    t.Line();
    // Without ancestors no accessor is emitted, and the handler below passes nullptr in its place.
    if (p > 0)
        Accessor(t, object, "Ancestor_Cap", interface);
    for (const Interface_Def* ancestor : interface.Ancestors)
        if (!ancestor->Ancestors.empty())
            Accessor(t, object, ancestor->Name + "_Ancestor_Cap", *ancestor);
    t.Line("// Registered by the first Attach in this order: the ancestors' interface ids, the");
    t.Line("// interface's own, the methods' endpoint ids in slot order.");
    // The double braces are required: std::array wraps a plain array, and with a single pair the
    // first braced entry would be taken as the initializer of that whole inner array.
    t.Line("const std::array<Serving::Registration, " +
           std::to_string(p + 1 + interface.Slots.size()) + "> Registrations = {{");
    for (const Interface_Def* ancestor : interface.Ancestors)
        t.Line("    {" + Id_Constant(interface, *ancestor) + ", Handle_" + ancestor->Name +
               "_Interface},");
    t.Line("    {" + Id_Constant(interface, interface) + ", Handle_Interface},");
    for (const Method_Def* method : interface.Slots)
        t.Line("    {" + Endpoint_Constant(interface, *method) + ", Handle_" + method->Name + "},");
    t.Line("}};");
    t.Line();
    // The values are positional. Serves is defined further down but already declared by the
    // header, so it can be named here.
    t.Line("const Serving::Interface_Data Data{" + Id_Constant(interface, interface) +
           ", Ancestor_Ids, Slot_Endpoints, " + (Has_Release(interface) ? "true" : "false") + ", " +
           Quote(unit) + ", Registrations, Serves};");
    t.Line();
    t.Line("} // namespace");
    t.Line();
    t.Line("Attached_Table* Table_Of(Server_Context& context) {");
    t.Line("    return Serving::Table_Of<" + object + ">(context, Data);");
    t.Line("}");
    t.Line();
    t.Line("void Attach(Server_Context& context, " + object + "& object, Identifier identifier) {");
    t.Line("    Serving::Attach<" + object + ">(context, object, identifier, Data);");
    t.Line("}");
    t.Line();
    t.Line("void Attach_And_Publish(Server_Context& context, " + object + "& object) {");
    t.Line("    Serving::Attach_And_Publish<" + object + ">(context, object, Data);");
    t.Line("}");
    t.Line();
    if (Has_Release(interface)) {
        t.Line("void Detach(Server_Context& context, Identifier identifier) {");
        t.Line("    Serving::Detach<" + object + ">(context, identifier, Data);");
        t.Line("}");
        t.Line();
        t.Line("void Detach(Server_Context& context, " + object + "& object) {");
        t.Line("    Serving::Detach_Object<" + object + ">(context, object, Data);");
        t.Line("}");
        t.Line();
    }
    t.Line(object + "* Object_Of(Server_Context& context, Identifier identifier) {");
    t.Line("    return Serving::Object_Of<" + object + ">(context, identifier, Data);");
    t.Line("}");
    t.Line();
    // A plain function with no template argument, so that Data can refer to it. It finds the
    // object through Object_Of, which in turn uses Data.
    t.Line("bool Serves(Server_Context& context, Identifier identifier) {");
    t.Line("    return Object_Of(context, identifier) != nullptr;");
    t.Line("}");
    t.Line();
    t.Line("Cap Cap_Of(Server_Context& context, " + object +
           "& object, std::uint64_t interface_id) {");
    t.Line("    return Serving::Cap_Of<" + object + ">(context, object, interface_id, Data);");
    t.Line("}");
    t.Line();
    t.Line("Identifier Identifier_Of(Server_Context& context, const " + object + "& object) {");
    t.Line("    return Serving::Identifier_Of<" + object + ">(context, object, Data);");
    t.Line("}");
    t.Line();
    t.Line("Cap Interface_Cap_Of(Server_Context& context, const " + object + "& object) {");
    t.Line("    return Serving::Interface_Cap_Of<" + object + ">(context, object, Data);");
    t.Line("}");
    t.Line();
    t.Line("void Handle_Interface(Server_Context& context, Invocation_Record& record) {");
    t.Line("    Serving::Serve_Interface<" + object + ">(context, record, Data, Slot_Endpoints, " +
           std::to_string(p) + ", " + (p > 0 ? "Ancestor_Cap" : "nullptr") + ");");
    t.Line("}");
    // An ancestor's handler looks the object up through this unit's Data but passes the ancestor's
    // own slots, ancestor count and accessor. The nullptr case matches the condition under which
    // the accessor was emitted above.
    for (const Interface_Def* ancestor : interface.Ancestors) {
        t.Line();
        t.Line("void Handle_" + ancestor->Name +
               "_Interface(Server_Context& context, Invocation_Record& record) {");
        t.Line("    Serving::Serve_Interface<" + object + ">(context, record, Data, " +
               ancestor->Name + "_Slots, " + std::to_string(ancestor->Ancestors.size()) + ", " +
               (ancestor->Ancestors.empty() ? "nullptr" : ancestor->Name + "_Ancestor_Cap") + ");");
        t.Line("}");
    }
    for (const Method_Def* method : interface.Slots) {
        t.Line();
        t.Line("void Handle_" + method->Name +
               "(Server_Context& context, Invocation_Record& record) {");
        t.Line("    Serving::Serve_Method<" + object + ">(");
        t.Line("        context, record, Data, " +
               Quote(interface.Full_Name() + "." + method->Name) + ",");
        // The lambda's parameter names are the ones Method_Body writes into its statements. A
        // return in the body leaves only the lambda, so control goes back to Serve_Method even
        // when the call blocks.
        t.Line("        [](Server_Context& context, Invocation_Record& record, " + object +
               "& object) {");
        Method_Body(t, interface, *method);
        t.Line("        });");
        t.Line("}");
    }
    t.Line();
    t.Line("} // namespace " + ns);
    // The path is put together here because Header can only produce names ending in .hpp.
    out.push_back(
        {Family_Dir(interface.Family) + "/" + Lower(interface.Name) + "_server.cpp", t.Str()});
}

} // namespace

// Appends two outputs per interface, the header and then the source, and leaves earlier entries of
// out alone.
void Emit_Server(const Interface_Def& interface, std::vector<Output>& out) {
    Emit_Header(interface, out);
    Emit_Source(interface, out);
}

} // namespace Vorn::Interface_Generator
