// Tracing: with a sink, every invocation a process makes is described in one line when the
// kernel answers it (unless its record asks NO_TRACE): the process, the cap and what it names,
// the words sent, and the outcome.
#include <cstdio>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

std::string_view Image(End_Reason reason) {
    switch (reason) {
    case End_Reason::EXITED:
        return "exited";
    case End_Reason::DESTROYED:
        return "destroyed";
    case End_Reason::STOPPED:
        return "stopped";
    case End_Reason::CRASHED:
        return "crashed";
    case End_Reason::BROKE_PROTOCOL:
        return "broke the protocol";
    }
    // Reached only by a value that none of the cases names; with no default in the switch, a
    // compiler can still warn when a new End_Reason lacks its case.
    return "ended";
}

// The settings are built on the first call, so code running during static initialization can use
// them too. Every caller gets a reference to the same object, which Set_Default_Trace overwrites
// without a lock.
Trace_Settings& Default_Trace() {
    static Trace_Settings settings;
    return settings;
}

void Set_Default_Trace(Trace_Settings settings) {
    Default_Trace() = std::move(settings);
}

// Prints the high and low 32 bits as eight digits each: 0x5E gives 16#00000000_0000005E#, 21
// characters and the terminator.
std::string Hex_Id(Endpoint_Id id) {
    char text[32];
    std::snprintf(text, sizeof text, "16#%08X_%08X#", static_cast<unsigned>(id >> 32),
                  static_cast<unsigned>(id));
    return text;
}

namespace {

// A count of 0 gives "()". The words 1 and 0x10000 give "(1, 16#10000#)", while 0xFFFF still
// prints as 65535.
std::string Word_List(const Word* words, int count) {
    std::string text = "(";
    for (int i = 0; i < count; ++i) {
        if (i != 0)
            text += ", ";
        // Small numbers read best in decimal, ids and addresses in hex.
        if (words[i] < 0x10000) {
            text += std::to_string(words[i]);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "16#%X#", static_cast<unsigned>(words[i]));
            text += hex;
        }
    }
    return text + ")";
}

} // namespace

// Trace_End calls the sink without testing it, so this must hold before a line is finished.
bool State::Tracing(const Process& p) const {
    return kernel.Trace.Sink && !Has_Flag(p.request, Invocation_Flag::NO_TRACE);
}

std::string State::Endpoint_Text(Endpoint_Id id, Word identifier) const {
    std::string text = "endpoint " + Hex_Id(id);
    if (kernel.Trace.Names) {
        if (const std::string_view name = kernel.Trace.Names(id); !name.empty())
            text += " " + std::string(name);
    }
    return text + " identifier " + std::to_string(identifier);
}

std::string State::Process_Text(Process_Ref id) const {
    return "process " + std::to_string(processes[id].public_id) + " (" + processes[id].name + ")";
}

std::string State::Object_Text(const Object& o) const {
    return Operations(o.kind).Describe(*this, o);
}

// The first half of a trace line: who invokes what, with which words.
void State::Trace_Begin(Process& p) {
    const Invocation_Record& r = p.request;
    // The first match wins, so a record that both replies and receives is shown as "receive". A
    // call needs both CREATE_REPLY_CAP and BLOCK; with only one of them it is a "send".
    const char* op =
        Has_Flag(r, Invocation_Flag::RECEIVE)  ? "receive"
        : Has_Flag(r, Invocation_Flag::REPLY)  ? "reply"
        : Has_Flag(r, Invocation_Flag::DELETE) ? "delete"
        : Has_Flag(r, Invocation_Flag::CREATE_REPLY_CAP) && Has_Flag(r, Invocation_Flag::BLOCK)
            ? "call"
            : "send";
    // The lookup may find nothing, so n is tested before it indexes caps, and a dead cap's object
    // is never described.
    const Node_Ref n = Lookup(p, r.Capability);
    const std::string target = !n             ? "no cap"
                               : caps[n].dead ? "a rescinded cap"
                                              : Object_Text(caps[n].object);
    // The text is fixed here and waits in p.trace for Trace_End, so later changes to the cap do
    // not alter it.
    p.trace = Who(p) + " " + op + " cap " + std::to_string(r.Capability) + " (" + target + ")";
    if (const int words = Invocation::Sent_Word_Count(r); words > 0)
        p.trace += " words " + Word_List(r.Data.data(), words);
    if (const int caps_sent = Invocation::Sent_Cap_Count(r); caps_sent > 0)
        p.trace += " caps " + std::to_string(caps_sent);
    if (Has_Flag(r, Invocation_Flag::SEND_BUFFER) && !Has_Flag(r, Invocation_Flag::RECEIVE))
        p.trace += " buffer " + std::to_string(r.Buffer_Length) + " bytes";
}

void State::Trace_End(Process& p, const Answer& a) {
    // A moved-from string has no specified content, hence the clear.
    std::string line = std::move(p.trace);
    p.trace.clear();
    line += ": ";
    // An error takes precedence over a received call and also suppresses the words below, but not
    // the count of caps.
    if (a.is_error) {
        std::array<char, 12> code{};
        line += "error ";
        line += Invocation::Image(a.error, code);
    } else if (a.received) {
        line += "took a call on " + Endpoint_Text(a.endpoint, a.identifier);
    } else {
        line += "done";
    }
    if (a.word_count > 0 && !a.is_error)
        line += " words " + Word_List(a.words, a.word_count);
    if (a.cap_count > 0)
        line += " caps " + std::to_string(a.cap_count);
    kernel.Trace.Sink(line);
}

} // namespace Vorn::Host_Kernel
