// Names and C++ types of the generated units.
#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/interfaces/emit.hpp"

namespace Vorn::Interface_Generator {

void Text::Includes(std::vector<std::string> headers) {
    std::sort(headers.begin(), headers.end());
    headers.erase(std::unique(headers.begin(), headers.end()), headers.end());
    for (const auto& header : headers)
        Line("#include \"" + header + "\"");
}

std::string Text::Str() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string Namespace(const Interface_Def& interface) {
    std::string ns = "Vorn::Interfaces::";
    if (!interface.Family.empty())
        ns += interface.Family + "::";
    return ns + interface.Name;
}

std::string Qualified(const Interface_Def& interface) {
    return "::" + Namespace(interface);
}

std::string Unit_Name(const Interface_Def& interface) {
    return "Vorn.Interfaces." + interface.Full_Name();
}

std::string Object_Class(const Interface_Def& interface) {
    return Qualified(interface) + "::" + interface.Name + "_Object";
}

std::string Client_Class(const Interface_Def& interface) {
    return Qualified(interface) + "::Client::" + interface.Name + "_Client";
}

std::string Family_Dir(const std::string& family) {
    return family.empty() ? "library/interfaces" : "library/interfaces/" + Lower(family);
}

std::string Header(const Interface_Def& interface, const std::string& suffix) {
    return Family_Dir(interface.Family) + "/" + Lower(interface.Name) + suffix + ".hpp";
}

std::string Hooks_Namespace(const File_Def& file) {
    if (!file.Family.empty())
        return "Vorn::Interfaces::" + file.Family + "::Hooks";
    return "Vorn::Interfaces::" + file.Interfaces.front().Name + "::Hooks";
}

std::string Hooks_Header(const File_Def& file, bool server) {
    const std::string suffix = server ? "hooks_server.hpp" : "hooks.hpp";
    if (!file.Family.empty())
        return Family_Dir(file.Family) + "/" + suffix;
    return "library/interfaces/" + Lower(file.Interfaces.front().Name) + "_" + suffix;
}

std::string Param_Name(const std::string& name) {
    static const std::set<std::string> keywords = {
        "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
        "class", "concept", "const", "consteval", "constexpr", "constinit", "continue", "co_await",
        "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "else", "enum",
        "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline",
        "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator",
        "or", "private", "protected", "public", "register", "requires", "return", "short", "signed",
        "sizeof", "static", "struct", "switch", "template", "this", "throw", "true", "try",
        "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
        "volatile", "while", "xor",
        // Names the generated bodies use themselves.
        "record", "object", "context", "result", "call", "client", "reply", "target"};
    std::string lower = Lower(name);
    if (keywords.count(lower) != 0)
        lower += '_';
    return lower;
}

std::string Enum_Type(const Enum_Def& e) {
    return Qualified(*e.Owner) + "::" + e.Name;
}

std::string Record_Type(const Record_Def& r) {
    return Qualified(*r.Owner) + "::" + r.Name;
}

std::string Literal_List(const Enum_Def& e) {
    std::string list;
    for (const auto& literal : e.Literals) {
        if (!list.empty())
            list += ' ';
        list += Lower(literal);
    }
    return list;
}

std::string Hex(std::uint64_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X'%08X", static_cast<unsigned>(id >> 32),
                  static_cast<unsigned>(id & 0xFFFFFFFFu));
    return text;
}

std::string Param_Type(const Type_Ref& type, bool boot) {
    switch (type.Kind) {
    case Shape::WORD:
        return "::Vorn::Invocation::Word";
    case Shape::INTEGER:
    case Shape::NATURAL:
    case Shape::POSITIVE:
        return "std::int32_t";
    case Shape::BOOLEAN:
        return "bool";
    case Shape::WORD64:
        return "std::uint64_t";
    case Shape::INTEGER64:
        return "std::int64_t";
    case Shape::CAP:
        return "::Vorn::Invocation::Cap";
    case Shape::TEXT:
        return "std::string_view";
    case Shape::BYTES:
        return "std::span<const std::uint8_t>";
    case Shape::BUFFER:
        return "std::span<std::uint8_t>";
    case Shape::COUNT:
        return "std::uint64_t";
    case Shape::ENUM:
        return Enum_Type(*type.Enum);
    case Shape::RECORD:
        return Record_Type(*type.Record);
    case Shape::OBJECT:
        return boot ? "::Vorn::Invocation::Cap" : Object_Class(*type.Object) + "&";
    }
    return "void";
}

std::string Result_Type(const Method_Def& method) {
    if (!method.Has_Result)
        return "void";
    switch (method.Result.Kind) {
    case Shape::TEXT:
        return "std::string";
    case Shape::OBJECT:
        return Client_Class(*method.Result.Object);
    default:
        return Param_Type(method.Result, false);
    }
}

std::string Params_List(const Method_Def& method, bool boot, bool with_names) {
    std::string list;
    for (const Param& param : method.Params) {
        if (!list.empty())
            list += ", ";
        list += Param_Type(param.Type, boot);
        if (with_names)
            list += " " + Param_Name(param.Name);
    }
    return list;
}

std::string Args_List(const Method_Def& method) {
    std::string list;
    for (const Param& param : method.Params) {
        if (!list.empty())
            list += ", ";
        list += Param_Name(param.Name);
    }
    return list;
}

std::string Generated_Banner(const File_Def& file) {
    std::string path = file.Path;
    std::size_t at = path.rfind("library/interfaces/");
    if (at != std::string::npos)
        path = path.substr(at);
    return "// Generated by tools/interfaces from " + path + "; do not edit.";
}

namespace {

void Add_Type_Include(const Type_Ref& type, const Interface_Def& interface,
                      std::vector<std::string>& includes) {
    const Interface_Def* owner = nullptr;
    if (type.Kind == Shape::ENUM)
        owner = type.Enum->Owner;
    if (type.Kind == Shape::RECORD)
        owner = type.Record->Owner;
    if (owner != nullptr && owner != &interface)
        includes.push_back(Header(*owner));
}

} // namespace

std::vector<std::string> Interface_Includes(const Interface_Def& interface) {
    std::vector<std::string> includes;
    for (const Interface_Def* parent : interface.Parents)
        includes.push_back(Header(*parent));
    for (const Method_Def& method : interface.Methods) {
        for (const Param& param : method.Params)
            Add_Type_Include(param.Type, interface, includes);
        if (method.Has_Result)
            Add_Type_Include(method.Result, interface, includes);
    }
    for (const Record_Def& record : interface.Records)
        for (const Param& field : record.Fields)
            Add_Type_Include(field.Type, interface, includes);
    std::sort(includes.begin(), includes.end());
    includes.erase(std::unique(includes.begin(), includes.end()), includes.end());
    return includes;
}

bool Has_Release(const Interface_Def& interface) {
    for (const Method_Def* method : interface.Slots)
        if (method->Name == "Release" && Is_Common_Resource(*method->Owner))
            return true;
    return false;
}

std::vector<const Interface_Def*> Result_Interfaces(const Interface_Def& interface) {
    std::vector<const Interface_Def*> results;
    for (const Method_Def* method : interface.Slots)
        if (method->Has_Result && method->Result.Kind == Shape::OBJECT &&
            std::find(results.begin(), results.end(), method->Result.Object) == results.end())
            results.push_back(method->Result.Object);
    return results;
}

} // namespace Vorn::Interface_Generator
