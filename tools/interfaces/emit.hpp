// Writing the generated units: the names and C++ types the units use, and the emitters of the
// interface, client, server, hooks and names units.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/interfaces/definitions.hpp"

namespace Vorn::Interface_Generator {

// Lines of a file being written.
class Text {
  public:
    void Line(const std::string& line = "") { lines_.push_back(line); }
    void Lines(const std::vector<std::string>& lines) {
        for (const auto& line : lines)
            Line(line);
    }
    // An #include line for each header, sorted, each header once.
    void Includes(std::vector<std::string> headers);
    std::string Str() const;

  private:
    std::vector<std::string> lines_;
};

// Names of an interface's units and classes.
std::string Namespace(const Interface_Def& interface); // Vorn::Interfaces::Caps::Cap
std::string Qualified(const Interface_Def& interface); // ::Vorn::Interfaces::Caps::Cap
std::string Unit_Name(const Interface_Def& interface); // Vorn.Interfaces.Caps.Cap
std::string Object_Class(const Interface_Def& interface);
std::string Client_Class(const Interface_Def& interface);
std::string Family_Dir(const std::string& family); // library/interfaces[/caps]
std::string Header(const Interface_Def& interface, const std::string& suffix = "");
std::string Hooks_Namespace(const File_Def& file);           // Vorn::Interfaces::Caps::Hooks
std::string Hooks_Header(const File_Def& file, bool server); // library/interfaces/caps/hooks.hpp
std::string Param_Name(const std::string& name);
std::string Enum_Type(const Enum_Def& e);
std::string Record_Type(const Record_Def& r);
std::string Literal_List(const Enum_Def& e);
std::string Hex(std::uint64_t id);

// The C++ type of an argument or result; boot is the light build.
std::string Param_Type(const Type_Ref& type, bool boot);
std::string Result_Type(const Method_Def& method);
std::string Params_List(const Method_Def& method, bool boot, bool with_names = true);
std::string Args_List(const Method_Def& method);
std::string Generated_Banner(const File_Def& file);

// Headers an interface unit's declarations need (parents and the types its methods use).
std::vector<std::string> Interface_Includes(const Interface_Def& interface);
// Whether a slot of the interface is Common.Resource's Release: its server can detach an
// object, its client releases.
bool Has_Release(const Interface_Def& interface);
// The interfaces whose clients an interface's methods return.
std::vector<const Interface_Def*> Result_Interfaces(const Interface_Def& interface);

// A generated file: its path below the output directory and its contents.
struct Output {
    std::string Path;
    std::string Contents;
};

void Emit_Interface(const Interface_Def& interface, std::vector<Output>& out);
void Emit_Client(const Interface_Def& interface, std::vector<Output>& out);
void Emit_Server(const Interface_Def& interface, std::vector<Output>& out);
void Emit_Hooks(const Definitions& definitions, const File_Def& file, std::vector<Output>& out);
void Emit_Names(const Definitions& definitions, std::vector<Output>& out);

} // namespace Vorn::Interface_Generator
