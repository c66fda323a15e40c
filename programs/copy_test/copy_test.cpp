// The images of exec's copy test: three small programs built from this one source, each with a
// manifest and a line of its own, so that exec is given three different executables to keep
// under one name. Run, each writes which image it is.
#include COPY_TEST_MAIN

#include <string_view>

#include "library/runtime/crtl_stdio.hpp"

namespace COPY_TEST_NAMESPACE {

void Run() {
    constexpr std::string_view line = COPY_TEST_LINE "\n";
    namespace Stdio = Crtl::Stdio;
    Stdio::fwrite(line.data(), 1, line.size(), Stdio::Standard_Output_Stream);
    Stdio::fflush(Stdio::Standard_Output_Stream);
}

} // namespace COPY_TEST_NAMESPACE
