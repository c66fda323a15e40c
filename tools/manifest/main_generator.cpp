// Writing the generated main procedure.
#include "tools/manifest/main_generator.hpp"

#include <algorithm>
#include <cstdio>

namespace Vorn::Command_Manifests {

bool Is_Identifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
}

namespace {

std::string Namespace_Of(std::string_view command) {
    std::string result;
    std::size_t start = 0;
    while (start <= command.size()) {
        const std::size_t dot = command.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? command.size() : dot;
        const std::string_view part = command.substr(start, end - start);
        if (!Is_Identifier(part))
            throw Manifest_Error(0, "the command " + std::string(command) + " is no namespace");
        if (!result.empty())
            result += "::";
        result += part;
        start = end + 1;
    }
    return result;
}

// A C++ string literal of the text.
std::string Literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 32 || byte >= 127) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The generated client of an interface ("Time.Clock", or "Held_Call" without a family): its
// class and its header.
struct Client_Unit {
    std::string Class;
    std::string Header;
};

Client_Unit Client_Of(std::string_view interface) {
    const std::size_t dot = interface.find('.');
    const std::string family(dot == std::string_view::npos ? "" : interface.substr(0, dot));
    const std::string name(dot == std::string_view::npos ? interface : interface.substr(dot + 1));
    if (!Is_Identifier(name) || (!family.empty() && !Is_Identifier(family)))
        throw Manifest_Error(0, "the interface " + std::string(interface) + " has no client");
    const std::string space = family.empty() ? name : family + "::" + name;
    const std::string directory =
        family.empty() ? "library/interfaces/" : "library/interfaces/" + Lower(family) + "/";
    return {"::Vorn::Interfaces::" + space + "::Client::" + name + "_Client",
            directory + Lower(name) + "_client.hpp"};
}

std::string Parameter_Name(std::string_view name, std::size_t index) {
    return Is_Identifier(name) ? std::string(name) : "Value_" + std::to_string(index);
}

struct Parameter {
    std::string Type;
    std::string Name;
    std::string Comment;
    std::string Client; // the client's class, for a cap role or an interface argument
    int Slot = 0;
};

class Writer {
  public:
    Writer(const Command_Manifest& manifest, std::string_view text, std::string_view source,
           std::string_view include, const Client_Check& has_client)
        : m_(manifest), text_(text), source_(source), include_(include), has_client_(has_client),
          namespace_(Namespace_Of(manifest.Command)) {}

    Generated_Main Write() {
        Collect_Parameters();
        return {Header(), Source()};
    }

  private:
    bool Has_Results() const {
        return std::any_of(m_.Arguments.begin(), m_.Arguments.end(),
                           [](const Argument& a) { return a.Out; });
    }

    void Collect_Parameters() {
        for (const Role& role : m_.Roles) {
            if (role.Kind != Role_Kind::CAP)
                continue;
            const std::string client = Client(role.Interface);
            parameters_.push_back({client.empty() ? "Vorn::Invocation::Cap" : client + "&",
                                   Parameter_Name(role.Short_Name, parameters_.size()),
                                   role.Name + " (" + role.Interface + ")", client, role.Slot});
        }
        for (const Argument& a : m_.Arguments) {
            std::string type;
            std::string client;
            if (a.Out) {
                type = "Vorn::Invocation::Cap&";
            } else if (a.Type == Argument_Type::INTERFACE) {
                client = Client(a.Interface);
                type = client.empty() ? "Vorn::Invocation::Cap" : client + "&";
            } else if (a.Type == Argument_Type::NATURAL)
                type = "std::uint32_t";
            else if (a.Type == Argument_Type::BOOLEAN)
                type = "bool";
            else if (a.Type == Argument_Type::STRING)
                type = "std::string_view";
            std::string comment = a.Name;
            if (a.Out)
                comment += " (result cap " + std::to_string(a.Result_Cap) + ")";
            if (!a.Help.empty())
                comment += ": " + a.Help;
            std::replace(comment.begin(), comment.end(), '\n', ' ');
            parameters_.push_back(
                {type, Parameter_Name(a.Name, parameters_.size()), comment, client, a.Slot});
        }
    }

    // The class of the interface's client, its header kept for the includes; empty when the
    // interface has no client.
    std::string Client(std::string_view interface) {
        const Client_Unit client = Client_Of(interface);
        if (!has_client_ || !has_client_(client.Header))
            return {};
        if (std::find(client_headers_.begin(), client_headers_.end(), client.Header) ==
            client_headers_.end())
            client_headers_.push_back(client.Header);
        return client.Class;
    }

    std::string Header() const {
        std::string h;
        h += "// Generated by vorn_manifest from " + std::string(source_) + ":\n";
        h += "// what the program supplies to its generated main procedure. Do not edit.\n";
        h += "#pragma once\n\n";
        h += "#include <cstdint>\n#include <string_view>\n\n";
        h += "#include \"library/kernel/invocation.hpp\"\n";
        h += "#include \"library/launch/command_line_launch.hpp\"\n";
        for (const std::string& header : client_headers_)
            h += "#include \"" + header + "\"\n";
        h += "\n";
        h += "namespace " + namespace_ + " {\n\n";
        h += "// The body, with the program's caps and arguments in manifest order:\n";
        for (const Parameter& p : parameters_) {
            // One comment line each, wrapped before 100 columns.
            std::string line = "//   ";
            std::size_t start = 0;
            while (start < p.Comment.size()) {
                std::size_t end = p.Comment.find(' ', start);
                if (end == std::string::npos)
                    end = p.Comment.size();
                const std::string word = p.Comment.substr(start, end - start);
                if (line.size() > 7 && line.size() + 1 + word.size() > 99) {
                    h += line + "\n";
                    line = "//       ";
                } else if (line.size() > 5 && line.back() != ' ') {
                    line += ' ';
                }
                line += word;
                start = end + 1;
            }
            h += line + "\n";
        }
        h += "void Run(";
        for (std::size_t i = 0; i < parameters_.size(); ++i)
            h += (i == 0 ? "" : ", ") + parameters_[i].Type + " " + parameters_[i].Name;
        h += ");\n\n";
        // Weak: a program that serves supplies it, and one that does not ends after its reply.
        h += "// Runs once the launcher has the results (a server's receive loop); a program "
             "without\n// it ends after its launch reply.\n[[gnu::weak]] void Serve();\n\n";
        h += "// The program's launch call, for results the manifest does not name.\n";
        h += "Vorn::Command_Line::Launch::Launch_Call& Program_Launch_Call();\n\n";
        h += "} // namespace " + namespace_ + "\n";
        return h;
    }

    std::string Section() const {
        std::string s;
        s += "// The command manifest, in a section of its own that is not loaded with the "
             "program.\n";
        s += "asm(\".pushsection .vorn_command,\\\"\\\",@progbits\\n\"\n";
        s += "    \".balign 32\\n\"\n";
        const std::string text = Section_Text(text_);
        for (std::size_t i = 0; i < text.size(); i += 16) {
            s += "    \".byte ";
            for (std::size_t j = i; j < text.size() && j < i + 16; ++j) {
                if (j != i)
                    s += ",";
                s += std::to_string(static_cast<unsigned char>(text[j]));
            }
            s += "\\n\"\n";
        }
        s += "    \".popsection\\n\");\n\n";
        return s;
    }

    static std::string Call(const std::string& operation,
                            const std::vector<std::string>& arguments) {
        std::string line = "    Launch::" + operation + "(";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            line += (i == 0 ? "" : ", ") + arguments[i];
        return line + ");\n";
    }

    std::string Declarations() const {
        std::string d;
        const bool replaceable = m_.Replaceable();
        if (replaceable)
            for (const Argument& a : m_.Arguments)
                if (a.Previous || a.Saved)
                    d += Call("Declare_Cap", {Literal(a.Name), std::to_string(a.Slot), "false"});
        for (const Role& role : m_.Roles)
            d += Call("Declare_Cap", {Literal(role.Name), std::to_string(role.Slot), "false"});
        const Argument* before = nullptr;
        for (const Argument& a : m_.Arguments) {
            const Argument* previous = before;
            if (!a.Out)
                before = &a;
            if (a.Out || (replaceable && (a.Previous || a.Saved)))
                continue;
            // The selector word of the interface argument before it comes under the name the
            // launch client sends it by, "<Argument>'Selector".
            const bool selector = a.Type == Argument_Type::NATURAL && previous != nullptr &&
                                  previous->Type == Argument_Type::INTERFACE &&
                                  a.Name == previous->Name + "_Selector";
            const std::string name = Literal(selector ? previous->Name + "'Selector" : a.Name);
            const std::string slot = std::to_string(a.Slot);
            switch (a.Type) {
            case Argument_Type::NATURAL:
                if (a.Default || replaceable)
                    d += Call("Declare_Natural_Default", {name, slot, a.Default.value_or("0")});
                else
                    d += Call("Declare_Natural", {name, slot});
                break;
            case Argument_Type::BOOLEAN:
                d += Call("Declare_Boolean",
                          {name, slot, a.Default.value_or("False") == "True" ? "true" : "false"});
                break;
            case Argument_Type::STRING:
                if (replaceable)
                    d += Call("Declare_String_Default", {name, slot, "\"\""});
                else if (a.Default)
                    d += Call("Declare_String_Default", {name, slot, Literal(*a.Default)});
                else
                    d += Call("Declare_String", {name, slot});
                break;
            case Argument_Type::INTERFACE:
                d += Call("Declare_Cap", {name, slot, replaceable ? "false" : "true"});
                break;
            }
        }
        return d;
    }

    std::string Source() const {
        std::string s;
        s += "// Generated by vorn_manifest from " + std::string(source_) + ":\n";
        s += "// the program's command manifest section and its main procedure. Do not edit.\n";
        s += "#include \"" + std::string(include_) + "\"\n\n";
        s += "#include \"library/kernel/system_calls.hpp\"\n";
        s += "#include \"library/launch/command_line.hpp\"\n";
        s += "#include \"library/launch/command_line_launch.hpp\"\n";
        s += "#include \"library/runtime/last_chance.hpp\"\n";
        if (m_.Replaceable())
            s += "#include \"library/replacement/replacement.hpp\"\n";
        s += "\n" + Section();
        s += "namespace {\n\n";
        s += "namespace Launch = Vorn::Command_Line::Launch;\n\n";
        s += "constinit Launch::Launch_Call launch_call;\n";
        for (const Parameter& p : parameters_)
            if (!p.Client.empty())
                s += p.Client + " " + p.Name + "_Client;\n";
        s += "\n";
        s += "void Program_Main() {\n";
        s += Declarations();
        s += "    Launch::Receive_Launch_Call(launch_call);\n";
        if (m_.Replaceable()) {
            for (const Role& role : m_.Roles)
                s += "    Vorn::Replacement::Add_Named_Cap(" + Literal(role.Short_Name) +
                     ", Launch::Cap_Of(launch_call, " + std::to_string(role.Slot) + "));\n";
            for (const Argument& a : m_.Arguments)
                if (!a.Out && a.Type == Argument_Type::INTERFACE && !a.Previous && !a.Saved)
                    s += "    Vorn::Replacement::Add_Named_Cap(" + Literal(a.Name) +
                         ", Launch::Cap_Of(launch_call, " + std::to_string(a.Slot) + "));\n";
        } else {
            for (const Role& role : m_.Roles)
                s += Call("Bind_Role",
                          {"launch_call", Literal(role.Name), std::to_string(role.Slot)});
            for (const Parameter& p : parameters_)
                if (!p.Client.empty())
                    s += "    " + p.Name + "_Client.Initialize(Launch::Cap_Of(launch_call, " +
                         std::to_string(p.Slot) + "));\n";
        }
        std::string create_endpoint = "0", rescind = "0";
        bool system = false;
        for (const Role& role : m_.Roles) {
            if (role.Kind != Role_Kind::SYSTEM)
                continue;
            system = true;
            const std::string cap =
                "Launch::Cap_Of(launch_call, " + std::to_string(role.Slot) + ")";
            (role.What == "create-endpoint" ? create_endpoint : rescind) = cap;
        }
        if (system)
            s += "    Vorn::System_Calls::Use_Capabilities(" + create_endpoint + ", 0, " + rescind +
                 ", 0);\n";
        s += "    Vorn::Command_Line::Start(" + Literal(m_.Command) +
             ", Vorn::Command_Line::No_Items);\n";

        std::vector<std::string> call_arguments;
        std::size_t p = 0;
        for (const Role& role : m_.Roles) {
            if (role.Kind != Role_Kind::CAP)
                continue;
            const Parameter& parameter = parameters_[p++];
            if (!parameter.Client.empty()) {
                call_arguments.push_back(parameter.Name + "_Client");
                continue;
            }
            s += "    const Vorn::Invocation::Cap " + parameter.Name +
                 " = Launch::Cap_Of(launch_call, " + std::to_string(role.Slot) + ");\n";
            call_arguments.push_back(parameter.Name);
        }
        std::string results;
        for (const Argument& a : m_.Arguments) {
            const Parameter& parameter = parameters_[p++];
            const std::string slot = std::to_string(a.Slot);
            std::string value;
            std::string type = parameter.Type;
            if (a.Out) {
                s += "    Vorn::Invocation::Cap " + parameter.Name + " = 0;\n";
                results += Call("Set_Result_Cap",
                                {"launch_call", std::to_string(a.Result_Cap), parameter.Name});
                call_arguments.push_back(parameter.Name);
                continue;
            }
            if (!parameter.Client.empty()) {
                call_arguments.push_back(parameter.Name + "_Client");
                continue;
            }
            if (a.Type == Argument_Type::NATURAL)
                value = "Launch::Natural_Word(launch_call, " + slot + ")";
            else if (a.Type == Argument_Type::BOOLEAN)
                value = "Launch::Boolean_Word(launch_call, " + slot + ")";
            else if (a.Type == Argument_Type::STRING)
                value = "Launch::String_Item(launch_call, " + slot + ")";
            else
                value = "Launch::Cap_Of(launch_call, " + slot + ")";
            s += "    const " + type + " " + parameter.Name + " = " + value + ";\n";
            call_arguments.push_back(parameter.Name);
        }
        s += "    " + namespace_ + "::Run(";
        for (std::size_t i = 0; i < call_arguments.size(); ++i)
            s += (i == 0 ? "" : ", ") + call_arguments[i];
        s += ");\n";
        s += results;
        s += "    Launch::Finish(launch_call);\n";
        s +=
            "    if (" + namespace_ + "::Serve != nullptr)\n        " + namespace_ + "::Serve();\n";
        s += "}\n\n} // namespace\n\n";
        s += "Vorn::Command_Line::Launch::Launch_Call& " + namespace_ +
             "::Program_Launch_Call() {\n    return launch_call;\n}\n\n";
        s += "int main() {\n";
        s += "    try {\n        Program_Main();\n    } catch (...) {\n";
        s += "        Vorn::Last_Chance::Unhandled();\n    }\n";
        s += "    Vorn::System_Calls::exit(0);\n}\n";
        return s;
    }

    const Command_Manifest& m_;
    std::string_view text_;
    std::string_view source_;
    std::string_view include_;
    const Client_Check& has_client_;
    std::string namespace_;
    std::vector<Parameter> parameters_;
    std::vector<std::string> client_headers_;
};

} // namespace

std::string Section_Text(std::string_view manifest_text) {
    std::string text(manifest_text);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

Generated_Main Generate_Main(const Command_Manifest& manifest, std::string_view manifest_text,
                             std::string_view source_name, std::string_view header_include,
                             const Client_Check& has_client) {
    return Writer(manifest, manifest_text, source_name, header_include, has_client).Write();
}

} // namespace Vorn::Command_Manifests
