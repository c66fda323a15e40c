// The probe side of the stand-in servers' tests.
#include "testing/standins/standin_probe.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/kernel/system_calls.hpp"

namespace Vorn::Testing::Standin_Probe {

namespace {

namespace SC = System_Calls;
using Invocation::Invocation_Flag;
using Invocation::Invocation_Record;

// Static storage keeps these buffers valid across every call; the kernel is given invoke_buffer
// once, in Receive_Launch_Call, and Finish sends from report_area.
std::array<std::uint8_t, SC::Invoke_Buffer_Size> invoke_buffer;
std::array<char, 16384> report_area;
std::string report;
Word failures = 0;

} // namespace

// Collects the launch call part by part: six caps, for example, come as four and then two. Caps
// add up over the parts, while words are taken only as long as none are held.
Launch_Call Receive_Launch_Call() {
    SC::Use_Buffer(invoke_buffer.data(), invoke_buffer.size());
    Launch_Call call;
    for (;;) {
        Invocation_Record part;
        SC::Initialize_Receive(part, 2);
        SC::Receive_Words(part, 8);
        SC::Receive_Caps(part, 4);
        SC::Invoke_Capability(part);
        for (int i = 0; i < Invocation::Sent_Cap_Count(part); ++i)
            call.Caps.push_back(part.Caps[static_cast<std::size_t>(i)]);
        if (call.Words.empty())
            for (int i = 0; i < Invocation::Sent_Word_Count(part); ++i)
                call.Words.push_back(part.Data[static_cast<std::size_t>(i)]);
        if (!Invocation::Has_Flag(part, Invocation_Flag::CONTINUED)) {
            call.Reply_Cap = part.Reply_Cap;
            return call;
        }
        // A part marked as continued gets an empty reply before the next receive. Only the last
        // part's reply cap is kept, for Finish to answer.
        Invocation_Record empty;
        SC::Initialize_Reply(empty, part.Reply_Cap);
        SC::Invoke_Capability(empty);
    }
}

void Result(const std::string& name, bool ok, const std::string& what) {
    report += name + (ok ? ": ok\n" : ": FAIL " + what + "\n");
    if (!ok)
        ++failures;
}

Raw_Answer Raw_Call(Cap cap, std::initializer_list<Word> words, int caps_wanted) {
    Invocation_Record record;
    SC::Initialize_Send(record, cap);
    for (Word word : words)
        SC::Send_Word(record, word);
    SC::Receive_Words(record, 8);
    if (caps_wanted > 0)
        SC::Receive_Caps(record, caps_wanted);
    SC::Invoke_Capability(record);
    Raw_Answer answer;
    // An error code of 0 stands for success, so callers can compare the code alone.
    answer.Error = Invocation::Failed(record) ? Invocation::Error_Code(record) : 0;
    for (int i = 0; i < Invocation::Sent_Word_Count(record); ++i)
        answer.Words.push_back(record.Data[static_cast<std::size_t>(i)]);
    for (int i = 0; i < Invocation::Sent_Cap_Count(record); ++i)
        answer.Caps.push_back(record.Caps[static_cast<std::size_t>(i)]);
    return answer;
}

void Finish(const Launch_Call& call) {
    // A report longer than report_area is cut to its size; the failure count in word 0 still
    // covers every check.
    const std::size_t length = std::min(report.size(), report_area.size());
    std::memcpy(report_area.data(), report.data(), length);
    Invocation_Record reply;
    SC::Initialize_Reply(reply, call.Reply_Cap);
    SC::Send_Word(reply, failures);
    SC::Send_Buffer(reply, static_cast<Word>(length), report_area.data(), false);
    SC::Invoke_Capability(reply);
    SC::exit(0);
}

void Signal_Log::Log(int signal, std::uint64_t time) {
    events_.push_back({signal, time, receives_});
}

Event Signal_Log::Next(Server::Server_Context& context) {
    while (next_ == events_.size()) {
        // Counted before the receive, so that the handlers it runs log their signals under the new
        // number; the first message is 1.
        ++receives_;
        Server::Receive_Message(context);
    }
    return events_[next_++];
}

void Firing_Order::Set(int signal, std::uint64_t earliest, std::uint64_t latest) {
    deadlines_.push_back({signal, earliest, latest});
}

bool Firing_Order::Seen(int signal, std::uint64_t time, std::uint64_t message) {
    // A new message number closes the previous message: its latest due time moves into
    // due_before_, which never falls.
    if (message != message_) {
        message_ = message;
        due_before_ = std::max(due_before_, due_in_this_);
        due_in_this_ = 0;
    }
    const auto found = std::find_if(deadlines_.begin(), deadlines_.end(),
                                    [&](const Deadline& d) { return d.Signal == signal; });
    if (found == deadlines_.end())
        return false;
    due_in_this_ = std::max(due_in_this_, found->Earliest);
    // due_before_ leaves out the current message, so signals arriving together never fail each
    // other. With 2 due from 200 and 1 due by 110, seeing 2 in message 1 and 1 in message 2
    // compares 110 with 200 and gives false; both in message 1 compare with 0 and pass.
    return time >= found->Earliest && found->Latest >= due_before_;
}

} // namespace Vorn::Testing::Standin_Probe
