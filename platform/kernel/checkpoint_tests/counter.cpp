// The counter: a Vorn program that counts in a static variable, on its heap, in a shared region
// and in unsaved memory, so that a checkpoint and a restore can be seen in what it counts. It
// serves its launch endpoint (cap 2); word 0 of each call is the operation:
//   1 count once more, 2 read: answer the four counts and the restore notices seen;
//   3 hold the call (up to four, answered by a later 4); 4 answer the held calls with the
//   counts, then this; 8 answer how many held calls a restore notice named as orphaned (their
//   callers gone: they are let go);
//   7 write word 1 MiB of fresh heap (for the benchmark);
//   9 answer the page limit of the bank it made with limits below a bank of its own (no
//     process runs in either), and 1 when a new bank can be made below the first and destroyed
//     again (all ones and 0 when a call on them failed);
//   5 with a cap: call it with operation 3 and keep the first word of its answer (the peer's
//     static count), answering the caller afterwards; 6 answer that kept word.
//   20 with a cap: keep it (up to eight; answers its number from 1, 0 when full); 21 whether
//     kept cap word 1 works (a call of it with operation 2 is answered: 1, else 0); 22 with the
//     rescind cap: rescind kept cap word 1; 23 answer with a copy of kept cap word 1; 24 with
//     the derive cap: derive from kept cap word 1, from that again, and so on word 2 times or
//     until refused, keeping the last (the ones between are deleted): answers how many were
//     derived and the last one's number;
//   25 with the create-endpoint cap: read the default queue from now on (restore notices and
//     signals arrive there); 26 with the create-signal cap: make the signal of bit word 1; 27
//     with the interrupts cap: that signal takes vector word 1 (answers 1 when it did); 28
//     answer the signal bits that arrived since the last 28.
//   29 with the device-page cap: map device page word 1 at its own address (answers 1 when
//     it did); 30 write word 2 into the first word of that page (answers 1; 0 for another page).
//   31 with the create-endpoint cap: make an endpoint of id words 1-2 and identifier word 3 on
//     the default queue and answer with it; 32 answer the mark; 33 set the mark to word 1; 34
//     call kept cap word 1 with operation 32: answer its first word, 0 when the call failed;
//     36 with the create-endpoint cap: serve the default queue from now on, instead of this.
// A call on Processes.Restorable.Restored without reply cap counts as a restore notice.
//
// Started with a create-endpoint cap as cap 2 (as a boot's probe starts it through the process
// builder), it makes an endpoint of its own under Counter_Endpoint and serves that instead: its
// creator, and after a restore anyone holding the kernel's interface lookup, finds it there.
// Its restore notices then arrive on its default queue, which it looks at before each answer.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "library/interfaces/processes/process_client.hpp"
#include "library/interfaces/processes/restorable.hpp"
#include "library/interfaces/processes/signalled.hpp"
#include "library/interfaces/storage/bank_client.hpp"
#include "library/kernel/system_calls.hpp"
#include "library/kernel/system_calls_server.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Cap;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

constexpr Word Page = 4096;
constexpr std::uint64_t Counter_Endpoint = 0x434F554E'54455231ull; // "COUNTER1"
constexpr Word Shared_Page = 0xC'0000;
constexpr Word Unsaved_Page = 0xD'0000;

Word static_count = 0;
Word notices = 0;
Cap default_queue = 0; // a receive cap on the default queue, when it serves an endpoint of its own
Word peer_answer = 0;
Cap held[4] = {};
Cap kept[8] = {};
Cap signal = 0;
Word signals = 0;
Word device_page = 0; // the device page mapped by 29, 0 for none
Word orphaned = 0;
Word mark = 0;

// A held call whose caller is gone: it is let go.
void Forget_Held(Cap reply) {
    for (Cap& h : held)
        if (h == reply && reply != 0) {
            SC::Delete_Cap(h);
            h = 0;
            ++orphaned;
        }
}

Word* At(Word page) {
    return reinterpret_cast<Word*>(std::uintptr_t{page} * Page);
}

// Counts the restore notices waiting on the default queue (anything else there is answered 0).
void Count_Notices() {
    while (default_queue != 0) {
        Invocation_Record r;
        SC::Initialize_Receive(r, default_queue);
        Vorn::Invocation::Clear_Flag(r, Vorn::Invocation::Invocation_Flag::BLOCK);
        SC::Receive_Words(r, 8);
        SC::Invoke_Capability(r);
        if (Vorn::Invocation::Failed(r))
            return;
        if (r.Endpoint() == Vorn::Interfaces::Processes::Restorable::Restored_Endpoint &&
            r.Reply_Cap == 0) {
            ++notices;
            for (int i = 0; i < Vorn::Invocation::Sent_Word_Count(r); ++i)
                Forget_Held(r.Data[static_cast<std::size_t>(i)]);
        } else if (r.Endpoint() == Vorn::Interfaces::Processes::Signalled::Signal_Endpoint &&
                   r.Reply_Cap == 0) {
            signals |= r.Data[0];
        } else if (r.Reply_Cap != 0) {
            Invocation_Record answer;
            SC::Initialize_Reply(answer, r.Reply_Cap);
            SC::Send_Word(answer, 0);
            SC::Invoke_Capability(answer);
        }
    }
}

void Answer(Cap reply, Word* heap_count) {
    Count_Notices();
    Invocation_Record r;
    SC::Initialize_Reply(r, reply);
    SC::Send_Word(r, static_count);
    SC::Send_Word(r, *heap_count);
    SC::Send_Word(r, *At(Shared_Page));
    SC::Send_Word(r, *At(Unsaved_Page));
    SC::Send_Word(r, notices);
    SC::Invoke_Capability(r);
}

void Answer_Word(Cap reply, Word w) {
    Invocation_Record r;
    SC::Initialize_Reply(r, reply);
    SC::Send_Word(r, w);
    SC::Invoke_Capability(r);
}

Cap Kept(Word number) {
    return number >= 1 && number <= std::size(kept) ? kept[number - 1] : 0;
}

bool Works(Cap cap) {
    if (cap == 0)
        return false;
    Invocation_Record call;
    SC::Initialize_Send(call, cap);
    SC::Send_Word(call, 2);
    SC::Receive_Words(call, 8);
    SC::Invoke_Capability(call);
    return !Vorn::Invocation::Failed(call);
}

using Vorn::Interfaces::Storage::Bank::Client::Bank_Client;

void Answer_Banks(Cap reply, Bank_Client& sessions, Bank_Client& limited) {
    Word limit = 0xFFFF'FFFF, made = 0;
    try {
        limit = static_cast<Word>(limited.Get_Usage().Count_3);
        Bank_Client fresh = sessions.Create_Sub_Bank(0, 0);
        fresh.Destroy();
        fresh.Close();
        made = 1;
    } catch (...) {
    }
    Invocation_Record r;
    SC::Initialize_Reply(r, reply);
    SC::Send_Word(r, limit);
    SC::Send_Word(r, made);
    SC::Invoke_Capability(r);
}

} // namespace

int main() {
    Vorn::Interfaces::Processes::Process::Client::Process_Client self(1);
    auto bank = self.Bank();
    auto region = bank.Reserve_Storage(Page);
    self.Add_Segment(Shared_Page, Shared_Page + 1, region, 0, 67);
    self.Add_Nonpersistent_Segment(Unsaved_Page, Unsaved_Page + 1, 3);
    // Banks no process runs in, their clients open (method caps held) before any checkpoint.
    Bank_Client sessions = bank.Create_Sub_Bank(0, 0);
    Bank_Client limited = sessions.Create_Sub_Bank(64, 4);
    limited.Get_Usage();
    Word* heap_count = new Word(0);
    Cap queue = 2;
    {
        Invocation_Record declare;
        SC::Initialize_Send(declare, 2);
        SC::Send_Word_64(declare, Counter_Endpoint);
        SC::Receive_Caps(declare, 2);
        SC::Invoke_Capability(declare);
        if (!Vorn::Invocation::Failed(declare) && Vorn::Invocation::Sent_Cap_Count(declare) == 2) {
            queue = declare.Caps[0];
            default_queue = SC::Server::Create_Receive_Cap(2);
        }
    }
    for (;;) {
        Invocation_Record r;
        SC::Initialize_Receive(r, queue);
        SC::Receive_Words(r, 8);
        SC::Receive_Caps(r, 1);
        SC::Invoke_Capability(r);
        if (Vorn::Invocation::Failed(r))
            continue;
        if (r.Endpoint() == Vorn::Interfaces::Processes::Restorable::Restored_Endpoint &&
            r.Reply_Cap == 0) {
            ++notices;
            continue;
        }
        const Cap reply = r.Reply_Cap;
        const Word op = Vorn::Invocation::Sent_Word_Count(r) > 0 ? r.Data[0] : 0;
        switch (op) {
        case 1:
            ++static_count;
            ++*heap_count;
            ++*At(Shared_Page);
            ++*At(Unsaved_Page);
            Answer(reply, heap_count);
            break;
        case 2:
            Answer(reply, heap_count);
            break;
        case 3: {
            Cap* room = std::find(std::begin(held), std::end(held), Cap{0});
            if (room == std::end(held))
                Answer_Word(reply, 0);
            else
                *room = reply;
        } break;
        case 4:
            for (Cap& h : held)
                if (h != 0) {
                    Answer(h, heap_count);
                    h = 0;
                }
            Answer_Word(reply, 1);
            break;
        case 5: {
            const Cap peer = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            Invocation_Record call;
            SC::Initialize_Send(call, peer);
            SC::Send_Word(call, 3);
            SC::Receive_Words(call, 8);
            SC::Invoke_Capability(call);
            peer_answer = Vorn::Invocation::Failed(call) ? 0xFFFF'FFFF : call.Data[0];
            Answer_Word(reply, peer_answer);
            break;
        }
        case 6:
            Answer_Word(reply, peer_answer);
            break;
        case 9:
            Answer_Banks(reply, sessions, limited);
            break;
        case 20: {
            Cap* room = std::find(std::begin(kept), std::end(kept), Cap{0});
            const Cap sent = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            if (room == std::end(kept) || sent == 0) {
                Answer_Word(reply, 0);
            } else {
                *room = sent;
                Answer_Word(reply, static_cast<Word>(room - std::begin(kept) + 1));
            }
        } break;
        case 21:
            Answer_Word(reply, Works(Kept(r.Data[1])) ? 1 : 0);
            break;
        case 22: {
            const Cap rescind = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            Invocation_Record call;
            SC::Initialize_Send(call, rescind);
            SC::Send_Cap(call, Kept(r.Data[1]));
            SC::Invoke_Capability(call);
            Answer_Word(reply, Vorn::Invocation::Failed(call) ? 0 : 1);
            if (rescind != 0)
                SC::Delete_Cap(rescind);
        } break;
        case 24: {
            const Cap derive = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            Cap last = 0;
            Word derived = 0;
            for (Cap from = Kept(r.Data[1]); derived < r.Data[2]; ++derived) {
                Invocation_Record call;
                SC::Initialize_Send(call, derive);
                SC::Send_Cap(call, from);
                SC::Receive_Caps(call, 1);
                SC::Invoke_Capability(call);
                if (Vorn::Invocation::Failed(call) || Vorn::Invocation::Sent_Cap_Count(call) < 1)
                    break;
                if (last != 0)
                    SC::Delete_Cap(last);
                from = last = call.Caps[0];
            }
            Cap* room = std::find(std::begin(kept), std::end(kept), Cap{0});
            Word number = 0;
            if (last != 0 && room != std::end(kept)) {
                *room = last;
                number = static_cast<Word>(room - std::begin(kept) + 1);
            }
            if (derive != 0)
                SC::Delete_Cap(derive);
            Invocation_Record answer;
            SC::Initialize_Reply(answer, reply);
            SC::Send_Word(answer, derived);
            SC::Send_Word(answer, number);
            SC::Invoke_Capability(answer);
        } break;
        case 25: {
            const Cap create = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            if (default_queue == 0 && create != 0)
                default_queue = SC::Server::Create_Receive_Cap(create);
            if (create != 0)
                SC::Delete_Cap(create);
            Answer_Word(reply, default_queue != 0 ? 1 : 0);
        } break;
        case 26:
        case 27:
        case 29: {
            // The cap given makes another from word 1: 26 keeps it as the signal, 27 has it (an
            // interrupt) take that signal, 29 invokes it with nothing (a device page: mapped).
            const Cap given = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            Invocation_Record call;
            SC::Initialize_Send(call, given);
            SC::Send_Word(call, r.Data[1]);
            SC::Receive_Caps(call, 1);
            SC::Invoke_Capability(call);
            bool done =
                !Vorn::Invocation::Failed(call) && Vorn::Invocation::Sent_Cap_Count(call) > 0;
            if (done && op == 26) {
                signal = call.Caps[0];
            } else if (done) {
                const Cap made = call.Caps[0];
                Invocation_Record use;
                SC::Initialize_Send(use, made);
                if (op == 27)
                    SC::Send_Cap(use, signal);
                SC::Invoke_Capability(use);
                done = !Vorn::Invocation::Failed(use);
                SC::Delete_Cap(made);
                if (done && op == 29)
                    device_page = r.Data[1];
            }
            if (given != 0)
                SC::Delete_Cap(given);
            Answer_Word(reply, done ? 1 : 0);
        } break;
        case 28:
            Count_Notices();
            Answer_Word(reply, signals);
            signals = 0;
            break;
        case 30:
            if (device_page == 0 || r.Data[1] != device_page) {
                Answer_Word(reply, 0);
                break;
            }
            *At(device_page) = r.Data[2];
            Answer_Word(reply, 1);
            break;
        case 23: {
            Invocation_Record answer;
            SC::Initialize_Reply(answer, reply);
            SC::Send_Cap(answer, Kept(r.Data[1]));
            SC::Invoke_Capability(answer);
        } break;
        case 8:
            Count_Notices();
            Answer_Word(reply, orphaned);
            break;
        case 31: {
            const Cap create = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            Invocation_Record make;
            SC::Initialize_Send(make, create);
            SC::Send_Word(make, r.Data[1]);
            SC::Send_Word(make, r.Data[2]);
            SC::Send_Word(make, r.Data[3]);
            SC::Receive_Caps(make, 1);
            SC::Invoke_Capability(make);
            SC::Delete_Cap(create);
            Invocation_Record answer;
            SC::Initialize_Reply(answer, reply);
            if (!Vorn::Invocation::Failed(make) && Vorn::Invocation::Sent_Cap_Count(make) == 1)
                SC::Send_Cap(answer, make.Caps[0]);
            SC::Invoke_Capability(answer);
            break;
        }
        case 32:
            Answer_Word(reply, mark);
            break;
        case 33:
            mark = r.Data[1];
            Answer_Word(reply, 1);
            break;
        case 34: {
            Invocation_Record call;
            SC::Initialize_Send(call, Kept(r.Data[1]));
            SC::Send_Word(call, 32);
            SC::Receive_Words(call, 8);
            SC::Invoke_Capability(call);
            const bool failed =
                Vorn::Invocation::Failed(call) || Vorn::Invocation::Sent_Word_Count(call) == 0;
            Answer_Word(reply, failed ? 0 : call.Data[0]);
            break;
        }
        case 36: {
            const Cap create = Vorn::Invocation::Sent_Cap_Count(r) > 0 ? r.Caps[0] : 0;
            const Cap on_default = create != 0 ? SC::Server::Create_Receive_Cap(create) : 0;
            Answer_Word(reply, on_default != 0 ? 1 : 0);
            if (on_default != 0)
                queue = on_default;
            break;
        }
        case 7: {
            // Word 1 MiB of heap written, every page with its own bytes.
            const std::size_t bytes = std::size_t{r.Data[1]} << 20;
            auto* filled = new std::uint8_t[bytes];
            for (std::size_t i = 0; i < bytes; i += 4)
                *reinterpret_cast<Word*>(filled + i) = static_cast<Word>(i * 2654435761u + 1);
            Answer_Word(reply, 1);
            break;
        }
        default:
            if (reply != 0)
                Answer_Word(reply, 0);
        }
    }
}
