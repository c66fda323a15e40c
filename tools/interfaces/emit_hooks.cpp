// The family's hooks: declarations of the stub parts that the family writes by hand (methods
// marked custom), and the names table of every id.
#include <algorithm>

#include "tools/interfaces/emit.hpp"

namespace Vorn::Interface_Generator {

// Appends two headers for one definitions file, the client and boot hook declarations first and
// the server ones second. Both are pushed even when no method is marked custom, in which case they
// hold only the banner, the fixed includes and an empty namespace.
void Emit_Hooks(const Definitions&, const File_Def& file, std::vector<Output>& out) {
    const std::string ns = Hooks_Namespace(file);
    Text t;
    t.Line(Generated_Banner(file));
    t.Line(
        "// The stub bodies of the family's methods marked \"custom client\" and \"custom boot\",");
    t.Line("// written by hand beside the definitions. A client's stub opens the client and then");
    t.Line("// calls its hook with the method's cap and the client's message; the hook sends the");
    t.Line("// call, raises Vorn::Interfaces::Objects::Invocation_Error with the message and the");
    t.Line(
        "// reply's error code on an error reply (Stubs::Check_Reply) and decodes the result. In");
    t.Line("// the boot build the hook keeps the reply's error code in call.Error instead.");
    t.Line("#pragma once");
    t.Line();
    t.Line("#include <cstdint>");
    t.Line("#include <span>");
    t.Line("#include <string>");
    t.Line("#include <string_view>");
    t.Line();
    t.Line("#include \"library/interfaces/stubs.hpp\"");
    std::vector<std::string> includes;
    // A header is pushed once per marked method, so an interface with two such methods is in the
    // list twice when it reaches Includes.
    for (const Interface_Def& interface : file.Interfaces)
        for (const Method_Def& method : interface.Methods)
            if (method.Custom_Client || method.Custom_Boot) {
                includes.push_back(Header(interface));
                // A hook whose method returns an object names that object's client class in its
                // result type, so the declaration needs the client header of the returned
                // interface too.
                if (method.Has_Result && method.Result.Kind == Shape::OBJECT)
                    includes.push_back(Header(*method.Result.Object, "_client"));
            }
    t.Includes(includes);
    t.Line();
    t.Line("namespace " + ns + " {");
    // The first pass writes the declarations for the normal build, the second those for the boot
    // build, each in its own preprocessor block. A method with both marks is declared in both
    // blocks, and one with a single mark only in its own.
    for (bool boot : {false, true}) {
        t.Line();
        t.Line(boot ? "#ifdef VORN_BOOT_BUILD" : "#ifndef VORN_BOOT_BUILD");
        for (const Interface_Def& interface : file.Interfaces)
            for (const Method_Def& method : interface.Methods) {
                if (boot ? !method.Custom_Boot : !method.Custom_Client)
                    continue;
                std::string params = Params_List(method, boot);
                // The call comes first and the method's parameters follow, with the comma written
                // only when there are any. The boot form takes the call by non-const reference
                // because the hook stores the error code in it.
                t.Line(Result_Type(method) + " " + interface.Name + "_" + method.Name + "(" +
                       (boot ? "::Vorn::Interfaces::Stubs::Call& call"
                             : "const ::Vorn::Interfaces::Stubs::Call& call") +
                       (params.empty() ? "" : ", " + params) + ");");
            }
        t.Line("#endif");
    }
    t.Line();
    t.Line("} // namespace " + ns);
    // The second argument of Hooks_Header picks the file: false for the client and boot hooks,
    // true for the server hooks below.
    out.push_back({Hooks_Header(file, false), t.Str()});

    Text s;
    s.Line(Generated_Banner(file));
    s.Line(
        "// The server handlers' bodies of the family's methods marked \"custom server\", written");
    s.Line("// by hand: each decodes the call in the record, calls the object's operation, and "
           "either");
    s.Line("// returns at once when the operation held the call (context.Block) or prepares the "
           "reply");
    s.Line("// in the record. The unit has found the object already and answers an exception with");
    s.Line("// EXCEPTION_RAISED.");
    s.Line("#pragma once");
    s.Line();
    // A boot unit that includes this header stops at the #error line, before the server includes
    // are reached.
    s.Line("#ifdef VORN_BOOT_BUILD");
    s.Line("#error \"the server hooks are not part of the boot build\"");
    s.Line("#endif");
    s.Line();
    s.Line("#include \"library/kernel/invocation.hpp\"");
    s.Line("#include \"library/server/server.hpp\"");
    // The vector is shared with the first header; without the clear, the client headers gathered
    // there would also be included by the server hooks.
    includes.clear();
    for (const Interface_Def& interface : file.Interfaces)
        for (const Method_Def& method : interface.Methods)
            if (method.Custom_Server)
                includes.push_back(Header(interface));
    s.Includes(includes);
    s.Line();
    s.Line("namespace " + ns + " {");
    s.Line();
    // The signature is the same for every method apart from the object's class: the parameters and
    // the result are left out because the hook decodes them from the record and writes the reply
    // back into it.
    for (const Interface_Def& interface : file.Interfaces)
        for (const Method_Def& method : interface.Methods)
            if (method.Custom_Server)
                s.Line("void " + interface.Name + "_" + method.Name +
                       "(::Vorn::Server::Server_Context& context, "
                       "::Vorn::Invocation::Invocation_Record& record, " +
                       Object_Class(interface) + "& object);");
    s.Line();
    s.Line("} // namespace " + ns);
    out.push_back({Hooks_Header(file, true), s.Str()});
}

// Builds one table for all definition files together, so it takes the whole set where Emit_Hooks
// takes a single file. The rows are gathered first because both the sort and the array size in the
// output need the complete list.
void Emit_Names(const Definitions& definitions, std::vector<Output>& out) {
    struct Row {
        std::uint64_t Id;
        std::string Name;
        bool Interface;
    };
    std::vector<Row> rows;
    for (const File_Def& file : definitions.Files)
        for (const Interface_Def& interface : file.Interfaces) {
            rows.push_back({interface.Id, interface.Full_Name(), true});
            // A method's row carries its interface's full name in front, so method Read of
            // interface A.B is listed as A.B.Read.
            for (const Method_Def& method : interface.Methods)
                rows.push_back({method.Id, interface.Full_Name() + "." + method.Name, false});
        }
    // The table promises ascending ids, and the order of the definition files must not show in it.
    // Rows with equal ids would land in no defined order, so the output is reproducible only while
    // ids are unique.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Id < b.Id; });
    Text t;
    t.Line("// Generated by tools/interfaces from every definition in library/interfaces; do not "
           "edit.");
    t.Line("// The names of every interface id and endpoint id, ascending by id.");
    t.Line("#include \"library/interfaces/names.hpp\"");
    t.Line();
    t.Line("#include <array>");
    t.Line();
    t.Line("namespace Vorn::Interfaces::Names {");
    t.Line();
    t.Line("namespace {");
    t.Line();
    // The size is written as a number and has to match the rows below: two interfaces with three
    // methods each give 8. The double braces are needed because each entry is itself braced; with
    // one pair, the first entry would be read as the initializer of the whole inner array.
    t.Line("constexpr std::array<Name_Entry, " + std::to_string(rows.size()) + "> Table = {{");
    for (const Row& row : rows)
        t.Line("    {" + Hex(row.Id) + ", \"" + row.Name + "\", " +
               (row.Interface ? "Name_Kind::INTERFACE" : "Name_Kind::METHOD") + "},");
    t.Line("}};");
    t.Line();
    t.Line("} // namespace");
    t.Line();
    t.Line("std::span<const Name_Entry> Entries() {");
    t.Line("    return Table;");
    t.Line("}");
    t.Line();
    t.Line("} // namespace Vorn::Interfaces::Names");
    out.push_back({"library/interfaces/names_table.cpp", t.Str()});
}

} // namespace Vorn::Interface_Generator
