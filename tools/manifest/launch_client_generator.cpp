// Writing a program's launch client from its command manifest.
#include "tools/manifest/launch_client_generator.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/manifest/main_generator.hpp"

namespace Vorn::Command_Manifests {

namespace {

enum class Line_Kind : std::uint8_t { CAP, OPTIONAL_CAP, BOOLEAN, NATURAL, STRING };

// One input of the launch call: its parameter and its line.
struct Input {
    std::string Parameter; // "create_endpoint"
    std::string Line;      // "Caps.Create_Endpoint"
    Line_Kind Kind = Line_Kind::CAP;
    bool Selector = false; // the selector word of the cap argument before it
};

struct Result {
    std::string Name;
    std::string Interface;
    int Cap = 0;
};

std::string Type_Of(Line_Kind kind) {
    switch (kind) {
    case Line_Kind::BOOLEAN:
        return "bool";
    case Line_Kind::NATURAL:
        return "int";
    case Line_Kind::STRING:
        return "std::string_view";
    default:
        return "Cap";
    }
}

std::string Kind_Word(Line_Kind kind) {
    switch (kind) {
    case Line_Kind::OPTIONAL_CAP:
        return "optional";
    case Line_Kind::BOOLEAN:
        return "Boolean";
    case Line_Kind::NATURAL:
        return "Natural";
    case Line_Kind::STRING:
        return "string";
    default:
        return "cap";
    }
}

std::string Adder_Of(Line_Kind kind) {
    switch (kind) {
    case Line_Kind::OPTIONAL_CAP:
        return "Add_Optional_Cap";
    case Line_Kind::BOOLEAN:
        return "Add_Boolean";
    case Line_Kind::NATURAL:
        return "Add_Natural";
    case Line_Kind::STRING:
        return "Add_String";
    default:
        return "Add_Cap";
    }
}

bool Is_Cap(Line_Kind kind) {
    return kind == Line_Kind::CAP || kind == Line_Kind::OPTIONAL_CAP;
}

std::string Parameter_Name(std::string_view name, int line) {
    if (!Is_Identifier(name))
        throw Manifest_Error(line, "no parameter can be named " + std::string(name));
    return Lower(name);
}

// The words joined by ", " and broken into lines of at most 100 columns; the lines after the
// first start with the indent.
std::string Wrapped(const std::string& start, const std::vector<std::string>& words,
                    const std::string& end, const std::string& indent) {
    std::string text = start;
    std::size_t column = start.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string piece = words[i] + (i + 1 < words.size() ? "," : end);
        if (i > 0 && column + 1 + piece.size() > 100) {
            text += "\n" + indent;
            column = indent.size();
        } else if (i > 0) {
            text += " ";
            ++column;
        }
        text += piece;
        column += piece.size();
    }
    if (words.empty())
        text += end;
    return text;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

// The comment lines of a text, broken at 100 columns.
std::string Comment(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    std::string line = "//";
    for (const std::string& word : words) {
        if (line.size() + 1 + word.size() > 100) {
            out += line + "\n";
            line = "//";
        }
        line += " " + word;
    }
    return out + line + "\n";
}

} // namespace

Generated_Client Generate_Launch_Client(const Command_Manifest& manifest,
                                        std::string_view source_name) {
    const std::size_t dot = manifest.Command.rfind('.');
    const std::string program =
        dot == std::string::npos ? manifest.Command : manifest.Command.substr(dot + 1);
    if (!Is_Identifier(program) || dot == std::string::npos)
        throw Manifest_Error(0, "the command " + manifest.Command + " names no launch client");
    const std::string unit = program + "_Client";
    const std::string dotted = manifest.Command + "_Client";
    std::string full_name;
    for (char c : dotted)
        full_name += c == '.' ? std::string("::") : std::string(1, c);

    // The inputs in parameter order, and the results.
    std::vector<Input> inputs;
    for (const Role& role : manifest.Roles)
        inputs.push_back({Parameter_Name(role.Short_Name, role.Line), role.Name, Line_Kind::CAP});
    std::vector<Result> results;
    const Argument* previous_argument = nullptr;
    for (const Argument& argument : manifest.Arguments) {
        if (argument.Out) {
            results.push_back({argument.Name, argument.Interface, argument.Result_Cap});
            continue;
        }
        Input input{Parameter_Name(argument.Name, argument.Line), argument.Name, Line_Kind::CAP};
        switch (argument.Type) {
        case Argument_Type::INTERFACE:
            input.Kind =
                argument.Previous || argument.Saved ? Line_Kind::OPTIONAL_CAP : Line_Kind::CAP;
            break;
        case Argument_Type::BOOLEAN:
            input.Kind = Line_Kind::BOOLEAN;
            break;
        case Argument_Type::STRING:
            input.Kind = Line_Kind::STRING;
            break;
        case Argument_Type::NATURAL:
            input.Kind = Line_Kind::NATURAL;
            if (previous_argument != nullptr &&
                previous_argument->Type == Argument_Type::INTERFACE &&
                argument.Name == previous_argument->Name + "_Selector") {
                input.Selector = true;
                input.Line = previous_argument->Name + "'Selector";
            }
            break;
        }
        inputs.push_back(input);
        previous_argument = &argument;
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const Result& a, const Result& b) { return a.Cap < b.Cap; });

    // The lines in the order they are sent: the caps with their selectors, then the rest.
    std::vector<const Input*> lines;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!Is_Cap(inputs[i].Kind))
            continue;
        lines.push_back(&inputs[i]);
        if (i + 1 < inputs.size() && inputs[i + 1].Selector)
            lines.push_back(&inputs[i + 1]);
    }
    for (const Input& input : inputs)
        if (!Is_Cap(input.Kind) && !input.Selector)
            lines.push_back(&input);

    std::vector<std::string> line_names;
    for (const Input* line : lines)
        line_names.push_back(Kind_Word(line->Kind) + " \"" + line->Line + "\"");
    std::vector<std::string> parameters{"Cap launch_cap"};
    bool has_string = false, has_natural = false;
    for (const Input& input : inputs) {
        parameters.push_back(Type_Of(input.Kind) + " " + input.Parameter);
        has_string = has_string || input.Kind == Line_Kind::STRING;
        has_natural = has_natural || input.Kind == Line_Kind::NATURAL;
    }
    const std::string banner =
        "// Generated by tools/manifest from " + std::string(source_name) + "; do not edit.\n";

    Generated_Client out;
    out.Unit = unit;
    std::string& h = out.Header;
    h += banner;
    h += Comment(dotted + ": the launch call of " + manifest.Name + ". " + manifest.Summary);
    h += Comment("The lines it sends, in order: " + Joined(line_names) + ".");
    h += "// A null optional cap is not sent at all, not even its line. The caps passed stay the\n"
         "// caller's; the result caps, result cap 0 first, are the caller's.\n";
    h += "#pragma once\n\n";
    if (has_string)
        h += "#include <string_view>\n\n";
    h += "#include \"library/kernel/invocation.hpp\"\n\n";
    h += "namespace " + full_name + " {\n\n";
    h += "using Invocation::Cap;\n\n";
    if (!results.empty()) {
        std::vector<std::string> kinds;
        for (const Result& result : results)
            kinds.push_back(result.Name + " (result cap " + std::to_string(result.Cap) + ") a " +
                            result.Interface);
        h += Comment("The result caps: " + Joined(kinds) + ".");
    }
    h += "struct Results {\n";
    for (const Result& result : results)
        h += "    Cap " + result.Name + " = 0;\n";
    h += "};\n\n";
    h += "// Sends the launch call on the new process's launch cap and waits for the reply. A "
         "failed\n"
         "// launch raises Interfaces::Objects::Invocation_Error with the reason (\"launch call "
         "failed\",\n"
         "// \"not a launch reply\", \"command failed\" or the program's own failure text).\n";
    if (has_natural)
        h += "// A negative Natural is a range error, raised before anything is sent.\n";
    h += Wrapped("Results Launch(", parameters, ");", "               ") + "\n\n";
    h += "} // namespace " + full_name + "\n";

    std::string& s = out.Source;
    s += banner;
    s += "// The launch call of " + manifest.Name + " (see " + Lower(unit) + ".hpp).\n";
    s += "#include \"library/interfaces/core/" + Lower(unit) + ".hpp\"\n\n";
    if (has_natural)
        s += "#include \"library/kernel/errors.hpp\"\n";
    s += "#include \"library/launch/command_line_launch_client.hpp\"\n\n";
    s += "namespace " + full_name + " {\n\n";
    s += "namespace L = Command_Line::Launch_Client;\n\n";
    s += Wrapped("Results Launch(", parameters, ") {", "               ") + "\n";
    for (const Input& input : inputs)
        if (input.Kind == Line_Kind::NATURAL) {
            s += "    if (" + input.Parameter + " < 0)\n";
            s += "        throw Range_Error(\"" + unit + ".Launch: " + input.Line +
                 " is negative\");\n";
        }
    s += "    L::Launch_Request request;\n";
    s += "    L::Start(request, launch_cap);\n";
    for (const Input* line : lines)
        s += "    L::" + Adder_Of(line->Kind) + "(request, \"" + line->Line + "\", " +
             line->Parameter + ");\n";
    s += "    L::Launch(request);\n";
    s += "    Results results;\n";
    for (const Result& result : results)
        s += "    results." + result.Name + " = L::Result_Cap(request, " +
             std::to_string(result.Cap) + ");\n";
    s += "    return results;\n";
    s += "}\n\n";
    s += "} // namespace " + full_name + "\n";
    return out;
}

} // namespace Vorn::Command_Manifests
