// vorn_manifest MANIFEST SOURCE HEADER INCLUDE NAME [GENERATED]: checks a program's command
// manifest and writes its generated main procedure (SOURCE, with the ".vorn_command" section)
// and the header of what the program supplies (HEADER, included as INCLUDE). NAME is how the
// files name the manifest. GENERATED is the directory of the generated interface units: an
// interface whose client header is there is given to the body as a client.
// vorn_manifest --launch-client MANIFEST SOURCE HEADER NAME: writes the program's launch client
// (library/interfaces/core/<program>_client.hpp and .cpp) instead.
// A manifest that is not right stops the build with the line at fault.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "library/launch/command_manifest.hpp"
#include "tools/manifest/launch_client_generator.hpp"
#include "tools/manifest/main_generator.hpp"

namespace {

bool Read(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// Leaves an unchanged file alone, so that nothing is rebuilt for it.
bool Write(const std::string& path, const std::string& text) {
    std::string old;
    if (Read(path, old) && old == text)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    const bool client = argc == 6 && std::string(argv[1]) == "--launch-client";
    if (client) {
        ++argv;
        --argc;
    } else if (argc != 6 && argc != 7) {
        std::cerr << "usage: vorn_manifest MANIFEST SOURCE HEADER INCLUDE NAME [GENERATED]\n"
                     "       vorn_manifest --launch-client MANIFEST SOURCE HEADER NAME\n";
        return 2;
    }
    const std::string manifest_path = argv[1];
    std::string text;
    if (!Read(manifest_path, text)) {
        std::cerr << manifest_path << ": cannot be read\n";
        return 1;
    }
    try {
        namespace M = Vorn::Command_Manifests;
        const M::Command_Manifest manifest = M::Parse(text);
        if (client) {
            const M::Generated_Client generated = M::Generate_Launch_Client(manifest, argv[4]);
            if (!Write(argv[2], generated.Source) || !Write(argv[3], generated.Header)) {
                std::cerr << "vorn_manifest: cannot write the generated files\n";
                return 1;
            }
            return 0;
        }
        const std::string units = argc == 7 ? argv[6] : "";
        const M::Client_Check has_client = [&units](std::string_view header) {
            return !units.empty() && std::filesystem::exists(units + "/" + std::string(header));
        };
        const M::Generated_Main generated =
            M::Generate_Main(manifest, text, argv[5], argv[4], has_client);
        if (!Write(argv[2], generated.Source) || !Write(argv[3], generated.Header)) {
            std::cerr << "vorn_manifest: cannot write the generated files\n";
            return 1;
        }
    } catch (const Vorn::Command_Manifests::Manifest_Error& error) {
        std::cerr << manifest_path << ":";
        if (error.Line() > 0)
            std::cerr << error.Line() << ":";
        std::cerr << " error: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
