// Render's program: input taken through a writer until it is released, then written out in the
// form asked for.
#include "platform/servers/render/render_main.hpp"

#include <stdexcept>
#include <vector>

#include "library/interfaces/streams/releasable_writer_server.hpp"
#include "library/runtime/crtl_stdio.hpp"
#include "library/server/server.hpp"
#include "platform/servers/render/render_forms.hpp"

namespace Vorn::Core::Render {

namespace {

namespace RW = Interfaces::Streams::Releasable_Writer;
using Platform::Render::Form;
using Platform::Render::Render;
namespace Stdio = Crtl::Stdio;

// Gathers input through one writer object and formats it once, when that object is released. Run
// chooses the form, attaches the object and gives out its cap, so it must come before Serve, which
// takes messages until released_ is set. Write appends to bytes_; Release passes them to Render
// and writes the text to standard output.
constexpr std::size_t Max_Input = 16 << 20;

Vorn::Server::Server_Context context;
Form form = Form::CANONICAL;

class Input_Object final : public RW::Server::Releasable_Writer_Interface {
  public:
    Invocation::Cap Writer_Cap() override { return Cap_For(RW::Writer_Interface); }
    Invocation::Cap Resource_Cap() override { return Cap_For(RW::Resource_Interface); }
    Invocation::Cap Releasable_Writer_Cap() override {
        return Cap_For(RW::Releasable_Writer_Interface);
    }

    void Write(std::span<const std::uint8_t> data) override {
        if (released_)
            throw std::runtime_error("render: the input is released");
        // bytes_ never grows past Max_Input, so the subtraction cannot wrap, as a sum of the two
        // sizes might. Input that fills the limit exactly is accepted; a refused write adds
        // nothing.
        if (data.size() > Max_Input - bytes_.size())
            throw std::runtime_error("render: the input is longer than 16 MiB");
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }

    // Writes the output before the release is answered, so that it is complete by then.
    void Release() override {
        // A second release succeeds without writing the output again.
        if (released_)
            return;
        // Set before the output is written: even if writing throws, later writes are refused and
        // Serve ends.
        released_ = true;
        const std::string text = Render(bytes_, form);
        if (Stdio::fwrite(text.data(), 1, text.size(), Stdio::Standard_Output_Stream) !=
                text.size() ||
            Stdio::fflush(Stdio::Standard_Output_Stream) != 0)
            throw std::runtime_error("render: cannot write to standard output");
    }
    bool Released() const { return released_; }

  private:
    // The three caps lead to this same object and differ only in the interface id.
    Invocation::Cap Cap_For(std::uint64_t id) { return RW::Server::Cap_Of(context, *this, id); }

    std::vector<std::uint8_t> bytes_;
    bool released_ = false;
};

Input_Object input;

} // namespace

void Run(bool canonical, Invocation::Cap& result) {
    form = canonical ? Form::CANONICAL : Form::DISPLAY;
    RW::Server::Attach(context, input);
    result = RW::Server::Interface_Cap_Of(context, input);
}

void Serve() {
    while (!input.Released())
        Vorn::Server::Receive_Message(context);
}

} // namespace Vorn::Core::Render
