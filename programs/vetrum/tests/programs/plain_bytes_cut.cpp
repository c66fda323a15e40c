// A defect for Vetrum's render test, linked into a test-only copy of render (build/tests/defects,
// never installed): bytes that are not a record list come out one byte short, the last one lost.
#include <string>

#include "platform/servers/render/render_forms.hpp"

namespace Render = Vorn::Platform::Render;

// The names are the ones the linker's --wrap gives the wrapped function and the real one.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" std::string
__real__ZN4Vorn8Platform6Render6RenderB5cxx11ESt4spanIKhLj4294967295EENS1_4FormE(
    Vorn::Lists::Byte_View input, Render::Form form);

extern "C" std::string
__wrap__ZN4Vorn8Platform6Render6RenderB5cxx11ESt4spanIKhLj4294967295EENS1_4FormE(
    Vorn::Lists::Byte_View input, Render::Form form) {
    std::string text =
        __real__ZN4Vorn8Platform6Render6RenderB5cxx11ESt4spanIKhLj4294967295EENS1_4FormE(input,
                                                                                         form);
    if (!text.empty() && text == std::string(input.begin(), input.end()))
        text.pop_back();
    return text;
}
// NOLINTEND(bugprone-reserved-identifier)
