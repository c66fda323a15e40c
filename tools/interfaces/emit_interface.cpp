// The interface unit: its enumerations and records, the abstract interface class and the ids.
#include <algorithm>

#include "tools/interfaces/emit.hpp"

namespace Vorn::Interface_Generator {

namespace {

// Copies documentation lines as comments under the given indent. An empty line becomes a bare
// comment mark, so the output has no trailing space there.
void Doc(Text& text, const std::vector<std::string>& doc, const std::string& indent = "") {
    for (const auto& line : doc)
        text.Line(indent + (line.empty() ? "//" : "// " + line));
}

// Tells whether a parameter or a result of the interface's methods has the shape, which decides
// the standard includes. Record fields are not looked at, and Result is read only when Has_Result
// is set.
bool Uses_Shape(const Interface_Def& interface, Shape shape) {
    for (const Method_Def& method : interface.Methods) {
        for (const Param& param : method.Params)
            if (param.Type.Kind == shape)
                return true;
        if (method.Has_Result && method.Result.Kind == shape)
            return true;
    }
    return false;
}

// Writes the declaration header in dependency order: forward declarations, enumerations, records
// that may use them, the abstract class that may use both, then the id constants and the arrays
// built from those constants. Moving a section up can leave the generated header using a name
// before its declaration.
void Emit_Header(const Interface_Def& interface, std::vector<Output>& out) {
    Text t;
    t.Line(Generated_Banner(*interface.File));
    t.Line("// " + Unit_Name(interface) + ": the declaration of the interface" +
           (interface.External ? " (its ids; its methods belong to the program that serves it)."
                               : "."));
    Doc(t, interface.Doc);
    t.Line("#pragma once");
    t.Line();
    t.Line("#include <array>");
    t.Line("#include <cstdint>");
    if (Uses_Shape(interface, Shape::BYTES) || Uses_Shape(interface, Shape::BUFFER))
        t.Line("#include <span>");
    // An enumeration alone is enough to need the string headers, since its Image returns a string
    // and its literal list is a string_view, even if no method carries text.
    if (!interface.Enums.empty() || Uses_Shape(interface, Shape::TEXT))
        t.Line("#include <string>");
    if (!interface.Enums.empty() || Uses_Shape(interface, Shape::TEXT))
        t.Line("#include <string_view>");
    t.Line();
    t.Line("#include \"library/kernel/invocation.hpp\"");
    for (const auto& include : Interface_Includes(interface))
        t.Line("#include \"" + include + "\"");
    // An aliased enumeration is only renamed further down, so the header that really declares it
    // must be included here.
    for (const Enum_Def& e : interface.Enums)
        if (!e.Alias.empty())
            t.Line("#include \"" + e.Alias_Header + "\"");
    t.Line();

    // The clients that the methods return, declared ahead: their units include this one.
    std::vector<const Interface_Def*> results;
    // The search keeps one entry per interface in order of first use: methods returning A, B, A
    // give A, B. Sorting the pointers instead would make the generated text depend on memory
    // addresses.
    for (const Method_Def& method : interface.Methods)
        if (method.Has_Result && method.Result.Kind == Shape::OBJECT &&
            std::find(results.begin(), results.end(), method.Result.Object) == results.end())
            results.push_back(method.Result.Object);
    // And the interfaces of object arguments, which travel as references.
    std::vector<const Interface_Def*> objects;
    for (const Method_Def& method : interface.Methods)
        for (const Param& param : method.Params)
            if (param.Type.Kind == Shape::OBJECT &&
                std::find(objects.begin(), objects.end(), param.Type.Object) == objects.end())
                objects.push_back(param.Type.Object);
    // An interface may be in both lists; that is harmless, as one loop declares its client class
    // and the other its object class. The block stands before the interface's own namespace opens
    // because each declaration reopens the namespace of the interface it names.
    if (!results.empty() || !objects.empty()) {
        t.Line("#ifndef VORN_BOOT_BUILD");
        for (const Interface_Def* result : results) {
            t.Line("namespace " + Namespace(*result) + "::Client {");
            t.Line("class " + result->Name + "_Client;");
            t.Line("}");
        }
        for (const Interface_Def* object : objects) {
            t.Line("namespace " + Namespace(*object) + " {");
            t.Line("class " + object->Name + "_Object;");
            t.Line("}");
        }
        t.Line("#endif");
        t.Line();
    }

    t.Line("namespace " + Namespace(interface) + " {");
    t.Line();

    for (const Enum_Def& e : interface.Enums) {
        if (e.Alias.empty()) {
            t.Line("enum class " + e.Name + " : std::uint32_t {");
            // The number is written out for each literal, so the value in the header is visibly
            // its position: literals Red, Green give Red = 0 and Green = 1.
            for (std::size_t i = 0; i < e.Literals.size(); ++i)
                t.Line("    " + e.Literals[i] + " = " + std::to_string(i) + ",");
            t.Line("};");
        } else {
            // The aliased type is defined elsewhere, so the positions can only be recorded as
            // comments. The static_assert covers the size alone; the order of the literals is a
            // rule the aliased declaration has to keep, because Image and Value cast between value
            // and position.
            t.Line("// Declared by " + e.Alias_Header + "; its literals keep these positions:");
            for (std::size_t i = 0; i < e.Literals.size(); ++i)
                t.Line("// " + std::to_string(i) + " " + e.Literals[i] + ".");
            t.Line("using " + e.Name + " = " + e.Alias + ";");
            t.Line("static_assert(sizeof(" + e.Name + ") <= sizeof(std::uint32_t));");
        }
        // Three literals give a last position of 2. The definition must have at least one literal,
        // since with none the unsigned subtraction would wrap around.
        t.Line("constexpr std::uint32_t " + e.Name +
               "_Last = " + std::to_string(e.Literals.size() - 1) + ";");
        t.Line("// The literals in position order, as the text forms name them.");
        t.Line("constexpr std::string_view " + e.Name + "_Literals = \"" + Literal_List(e) + "\";");
        t.Line();
        // Only the text functions are kept out of the boot build; the type, its last position and
        // the literal list stay available there.
        t.Line("#ifndef VORN_BOOT_BUILD");
        t.Line(
            "// The literal as a JSON string; a value beyond the last literal is a range error.");
        t.Line("std::string Image(" + e.Name + " value);");
        t.Line("// The value a literal names; a text that names none raises "
               "Vorn::Lists::Format_Error.");
        t.Line(e.Name + " Value(std::string_view text);");
        t.Line("#endif");
        t.Line();
    }

    for (const Record_Def& r : interface.Records) {
        t.Line("struct " + r.Name + " {");
        for (const Param& field : r.Fields) {
            // Every field gets an initial value, so a default-constructed record holds no
            // indeterminate data. An enumeration declared by the family starts at its first
            // literal, an aliased one at its zero value, which needs no literal name from the
            // foreign type. All other shapes get 0, so a record field must have a type that 0 can
            // initialize.
            std::string init =
                field.Type.Kind == Shape::BOOLEAN ? "false"
                : field.Type.Kind == Shape::ENUM
                    ? (field.Type.Enum->Alias.empty()
                           ? Enum_Type(*field.Type.Enum) + "::" + field.Type.Enum->Literals.front()
                           : Enum_Type(*field.Type.Enum) + "{}")
                    : "0";
            t.Line("    " + Param_Type(field.Type, false) + " " + field.Name + " = " + init + ";");
        }
        t.Line("};");
        t.Line();
    }

    // An external interface gets its ids but no abstract class, as its methods belong to the
    // program that serves it.
    if (!interface.External) {
        t.Line("#ifndef VORN_BOOT_BUILD");
        std::string bases;
        // The first parent is introduced by a colon and later ones by a comma: parents A and B
        // give " : public virtual", A's class, ", public virtual", B's class. Inheritance is
        // virtual so that an ancestor reached along two paths is a single base, and one override
        // of its methods serves both.
        for (const Interface_Def* parent : interface.Parents)
            bases += (bases.empty() ? " : " : ", ") + std::string("public virtual ") +
                     Object_Class(*parent);
        t.Line("// What every object of the interface offers: its clients and the objects that");
        t.Line("// servers attach implement it.");
        t.Line("class " + interface.Name + "_Object" + bases + " {");
        t.Line("  public:");
        // Only a root interface declares the virtual destructor; a derived class gets a virtual
        // one from its bases.
        if (interface.Parents.empty())
            t.Line("    virtual ~" + interface.Name + "_Object() = default;");
        t.Line("    // The cap of this interface.");
        // The interface's name is part of the function's name, so an object of a derived interface
        // has a separate cap function for each ancestor instead of one overriding another.
        t.Line("    virtual ::Vorn::Invocation::Cap " + interface.Name + "_Cap() = 0;");
        // This loop walks Methods, while the id and slot constants below walk Slots, which also
        // holds inherited methods. Those reach the class through its bases and are not declared
        // again.
        for (const Method_Def& method : interface.Methods) {
            Doc(t, method.Doc, "    ");
            t.Line("    virtual " + Result_Type(method) + " " + method.Name + "(" +
                   Params_List(method, false) + ") = 0;");
        }
        t.Line("};");
        t.Line("#endif");
        t.Line();
    }

    if (!interface.Ancestors.empty()) {
        t.Line("// The interface ids of the ancestors, by ancestor index (1 first).");
        for (const Interface_Def* ancestor : interface.Ancestors)
            t.Line("constexpr std::uint64_t " + ancestor->Name +
                   "_Interface = " + Hex(ancestor->Id) + ";");
    }
    t.Line("constexpr std::uint64_t " + interface.Name + "_Interface = " + Hex(interface.Id) + ";");
    if (!interface.Slots.empty()) {
        t.Line();
        t.Line(
            "// The endpoint ids of the methods, by method index; an inherited method keeps the");
        t.Line("// id its declaring interface gives it.");
        // The constant is named after the method alone, without its interface. Two slots with the
        // same method name would define the same constant twice, so names have to be unique across
        // the whole slot list, inherited methods included.
        for (const Method_Def* method : interface.Slots)
            t.Line("constexpr std::uint64_t " + method->Name + "_Endpoint = " + Hex(method->Id) +
                   ";");
    }
    // The counts are written even when they are zero, so code that uses them compiles for an
    // interface without methods or ancestors.
    t.Line("constexpr int " + interface.Name +
           "_Method_Count = " + std::to_string(interface.Slots.size()) + ";");
    t.Line("constexpr int " + interface.Name +
           "_Ancestor_Count = " + std::to_string(interface.Ancestors.size()) + ";");
    if (!interface.Slots.empty()) {
        t.Line();
        t.Line("// The method slots: each method's index in the interface's method list, the word");
        t.Line("// that fetches its method cap from an interface cap.");
        // The slot is the position in Slots, the same order as the endpoint array below.
        // Reordering the list therefore changes the slot numbers and the array together, and code
        // built with the old numbers would no longer agree.
        for (std::size_t slot = 0; slot < interface.Slots.size(); ++slot)
            t.Line("constexpr int " + interface.Slots[slot]->Name +
                   "_Slot = " + std::to_string(slot) + ";");
    }
    t.Line();
    t.Line(
        "// The endpoint ids by method index and the ancestors' interface ids by ancestor index");
    t.Line("// (ancestor 1 first), for a server that lays out its objects' method caps itself.");
    // Writes one array whose closing brace sits on the last line it prints. Items X, Y give an
    // opening line, then "X," and "Y};", while an empty list closes at once as a zero-size array,
    // because the loop has no last item to carry the brace.
    const auto list = [&t](const std::string& name, const std::vector<std::string>& items) {
        t.Line("inline constexpr std::array<std::uint64_t, " + std::to_string(items.size()) + "> " +
               name + "{" + (items.empty() ? "};" : ""));
        for (std::size_t i = 0; i < items.size(); ++i)
            t.Line("    " + items[i] + (i + 1 < items.size() ? "," : "};"));
    };
    std::vector<std::string> endpoints;
    // The items are names of constants, not numbers, so the arrays must be written after the
    // constants above.
    for (const Method_Def* method : interface.Slots)
        endpoints.push_back(method->Name + "_Endpoint");
    list(interface.Name + "_Method_Endpoints", endpoints);
    std::vector<std::string> ancestors;
    // Ancestor indexes start at 1 but array positions at 0, so ancestor 1 is element 0 and
    // ancestor n is element n - 1.
    for (const Interface_Def* ancestor : interface.Ancestors)
        ancestors.push_back(ancestor->Name + "_Interface");
    list(interface.Name + "_Ancestor_Interfaces", ancestors);
    t.Line();
    t.Line("} // namespace " + Namespace(interface));
    // The output path comes from Header, the same function that gives the include line in
    // Emit_Source, so the two agree.
    out.push_back({Header(interface), t.Str()});
}

// Writes the unit that goes with the header. It is pushed for every interface; without an
// enumeration it holds just the banner and the include, which still compiles the header on its
// own.
void Emit_Source(const Interface_Def& interface, std::vector<Output>& out) {
    Text t;
    t.Line(Generated_Banner(*interface.File));
    t.Line("// " + Unit_Name(interface) + ": the text forms of its enumeration.");
    t.Line("#include \"" + Header(interface) + "\"");
    if (!interface.Enums.empty()) {
        const Enum_Def& e = interface.Enums.front();
        const std::string unit = Unit_Name(interface);
        t.Line();
        // The guard matches the one around the declarations of Image and Value in the header, so
        // both builds see the functions declared and defined, or neither.
        t.Line("#ifndef VORN_BOOT_BUILD");
        t.Line("#include \"library/kernel/errors.hpp\"");
        t.Line("#include \"library/lists/lists_values.hpp\"");
        t.Line();
        t.Line("namespace " + Namespace(interface) + " {");
        t.Line();
        t.Line("std::string Image(" + e.Name + " value) {");
        // Casting to an unsigned type lets one comparison cover both ends: a value of -1 from an
        // aliased signed type becomes 4294967295 and is rejected as well.
        t.Line("    const auto position = static_cast<std::uint32_t>(value);");
        // The check runs before the literal lookup, so Literal is only given positions that exist
        // in the list. With three literals the last position is 2, and a value of 3 raises the
        // error.
        t.Line("    if (position > " + e.Name + "_Last)");
        t.Line("        throw ::Vorn::Range_Error(\"" + unit + ".Image: " + e.Name +
               " out of range\");");
        t.Line("    return ::Vorn::Lists::Values::Literal(position, " + e.Name + "_Literals);");
        t.Line("}");
        t.Line();
        t.Line(e.Name + " Value(std::string_view text) {");
        t.Line("    const std::size_t position = ::Vorn::Lists::Values::Position(text, " + e.Name +
               "_Literals);");
        // The position is compared while it is still a std::size_t. Casting first could cut a
        // large position down to one that looks valid.
        t.Line("    if (position > " + e.Name + "_Last)");
        t.Line("        throw ::Vorn::Range_Error(\"" + unit + ".Value: " + e.Name +
               " out of range\");");
        t.Line("    return static_cast<" + e.Name + ">(position);");
        t.Line("}");
        t.Line();
        t.Line("} // namespace " + Namespace(interface));
        t.Line("#endif");
    }
    out.push_back({Family_Dir(interface.Family) + "/" + Lower(interface.Name) + ".cpp", t.Str()});
}

} // namespace

// Appends the header and then the source, so each call adds exactly two outputs for the interface.
void Emit_Interface(const Interface_Def& interface, std::vector<Output>& out) {
    Emit_Header(interface, out);
    Emit_Source(interface, out);
}

} // namespace Vorn::Interface_Generator
