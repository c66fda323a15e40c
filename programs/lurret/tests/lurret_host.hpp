// A stand-in host that runs Lurret as init launches it: a filler of pages (in chunks, each
// followed by a call of its checkpoint cap) and a caller that targets it, each launch naming
// both caps, the one it does not use as the null cap. Tests of its runs build on it; they are
// built with VORN_LURRET, the path of the program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "testing/standins/standin_host.hpp"

namespace Vorn::Testing::Standins {

class Lurret_Host : public Standin_Host {
  protected:
    // The filler of pages (its checkpoint cap given) and its caller; the caller's Name, offered
    // a writable 64-byte buffer, makes the filler fill. Its answer (empty when a launch failed,
    // which the test is told of).
    Received Lurret_Fills(std::uint32_t pages, Host_Cap checkpoint) {
        const auto filler = Launch(VORN_LURRET, {"--pages", std::to_string(pages)},
                                   {{"Checkpoint", checkpoint}, {"Target", 0}});
        EXPECT_TRUE(filler.Success) << filler.Failure;
        if (!filler.Success)
            return {};
        const auto caller = Launch(VORN_LURRET, {"--pages", "0"},
                                   {{"Checkpoint", 0}, {"Target", filler.Results[0]}});
        EXPECT_TRUE(caller.Success) << caller.Failure;
        if (!caller.Success)
            return {};
        const auto methods = Call(caller.Results[1], {0, 0, 1});
        EXPECT_EQ(methods.Caps.size(), 1u);
        if (methods.Caps.size() != 1)
            return {};
        Message name;
        name.Has_Buffer = true;
        name.Writable = true;
        name.Buffer.assign(64, 0);
        return Call(methods.Caps[0], std::move(name));
    }
};

} // namespace Vorn::Testing::Standins
