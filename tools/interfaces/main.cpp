// vorn_interfaces: writes the interface, client and server units of one family, or the names
// table of every id, from the interface definitions.
//
//   vorn_interfaces --output DIR --family NAME DEFINITION...
//   vorn_interfaces --output DIR --names DEFINITION...
//   vorn_interfaces --check DEFINITION...
//
// Every definition file is read each time, since a family's interfaces derive from and use
// those of other families. A file is rewritten only when its contents change.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/interfaces/definitions.hpp"
#include "tools/interfaces/emit.hpp"

namespace {

namespace Gen = Vorn::Interface_Generator;
namespace fs = std::filesystem;

int Usage() {
    std::fprintf(stderr, "usage: vorn_interfaces --output DIR (--family NAME | --names) FILE...\n"
                         "       vorn_interfaces --check FILE...\n");
    return 2;
}

bool Write(const fs::path& path, const std::string& contents) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::string existing((std::istreambuf_iterator<char>(old)),
                             std::istreambuf_iterator<char>());
        if (existing == contents)
            return true;
    }
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    if (!out) {
        std::fprintf(stderr, "vorn_interfaces: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string output, family;
    bool names = false, check = false, have_family = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--family" && i + 1 < argc) {
            family = argv[++i];
            have_family = true;
        } else if (arg == "--names") {
            names = true;
        } else if (arg == "--check") {
            check = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty() ||
        (check ? (have_family || names) : (output.empty() || have_family == names)))
        return Usage();

    Gen::Definitions definitions;
    std::vector<std::string> errors;
    if (!Gen::Load(files, definitions, errors)) {
        for (const auto& error : errors)
            std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (check)
        return 0;

    std::vector<Gen::Output> out;
    if (names) {
        Gen::Emit_Names(definitions, out);
    } else {
        // A family by its name; an interface without a family by its own name.
        const Gen::File_Def* file = nullptr;
        for (const Gen::File_Def& candidate : definitions.Files)
            if (candidate.Family == family ||
                (candidate.Family.empty() && candidate.Interfaces.front().Name == family))
                file = &candidate;
        if (file == nullptr) {
            std::fprintf(stderr, "vorn_interfaces: no family %s\n", family.c_str());
            return 1;
        }
        for (const Gen::Interface_Def& interface : file->Interfaces) {
            Gen::Emit_Interface(interface, out);
            if (interface.External)
                continue;
            Gen::Emit_Client(interface, out);
            Gen::Emit_Server(interface, out);
        }
        Gen::Emit_Hooks(definitions, *file, out);
    }
    for (const Gen::Output& file : out)
        if (!Write(fs::path(output) / file.Path, file.Contents))
            return 1;
    return 0;
}
