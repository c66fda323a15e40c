// The tracking probe: a Vorn program whose pages a test writes one by one between checkpoints,
// so that what a checkpoint reads and saves can be told apart. It serves its launch endpoint
// (cap 2); word 0 of each call is the operation:
//   1 page value: every word of its static page (0 .. Static_Pages - 1) becomes value;
//   2 answer the first page number of its static pages and of its landing page;
//   3 mib value: that many MiB of fresh heap, every word value; answers its first page number;
//   4 answer how many of its static pages and grown MiB do not hold what was written there;
//   5 pages value: a mapping of its own of that many pages (at most 256), every word value;
//     answers its first page number; 6: that mapping unmapped and mapped again fresh (zeros).
// Its static pages are all written once at the start. Every receive offers its landing page for
// a buffer that comes with a call: the host kernel's copy writes it, the program never does.
#include <sys/mman.h>

#include <cstdint>

#include "library/kernel/system_calls.hpp"

namespace {

namespace SC = Vorn::System_Calls;
using Vorn::Invocation::Invocation_Flag;
using Vorn::Invocation::Invocation_Record;
using Vorn::Invocation::Word;

constexpr Word Page_Words = 1024;
constexpr Word Static_Pages = 512;

alignas(4096) Word pages[Static_Pages][Page_Words];
alignas(4096) std::uint8_t landing[4096];
Word values[Static_Pages];
constexpr Word Most_Grown = 16;
Word* grown_at[Most_Grown];
Word grown_words[Most_Grown], grown_values[Most_Grown];
Word grown_count = 0;
void* mapped = nullptr;
Word mapped_pages = 0;

Word Wrong() {
    Word wrong = 0;
    for (Word p = 0; p < Static_Pages; ++p)
        for (const Word w : pages[p])
            if (w != values[p]) {
                ++wrong;
                break;
            }
    for (Word g = 0; g < grown_count; ++g)
        for (Word i = 0; i < grown_words[g]; i += Page_Words)
            if (grown_at[g][i] != grown_values[g]) {
                ++wrong;
                break;
            }
    return wrong;
}

Word Page_Of(const void* at) {
    return static_cast<Word>(reinterpret_cast<std::uintptr_t>(at) / 4096);
}

void Answer(Word reply, Word a, Word b = 0) {
    Invocation_Record r;
    SC::Initialize_Reply(r, reply);
    SC::Send_Word(r, a);
    SC::Send_Word(r, b);
    SC::Invoke_Capability(r);
}

} // namespace

int main() {
    for (Word p = 0; p < Static_Pages; ++p) {
        values[p] = p + 1;
        for (Word w = 0; w < Page_Words; ++w)
            pages[p][w] = p + 1;
    }
    for (;;) {
        Invocation_Record r;
        SC::Initialize_Receive(r, 2);
        SC::Receive_Words(r, 8);
        Vorn::Invocation::Set_Flag(r, Invocation_Flag::SEND_BUFFER);
        r.Buffer_Address = static_cast<Word>(reinterpret_cast<std::uintptr_t>(landing));
        r.Buffer_Length = sizeof landing;
        SC::Invoke_Capability(r);
        if (Vorn::Invocation::Failed(r) || r.Reply_Cap == 0)
            continue;
        const Word count = static_cast<Word>(Vorn::Invocation::Sent_Word_Count(r));
        const Word op = count > 0 ? r.Data[0] : 0;
        if (op == 1 && count >= 3 && r.Data[1] < Static_Pages) {
            for (Word& w : pages[r.Data[1]])
                w = r.Data[2];
            values[r.Data[1]] = r.Data[2];
            Answer(r.Reply_Cap, 1);
        } else if (op == 2) {
            Answer(r.Reply_Cap, Page_Of(pages), Page_Of(landing));
        } else if (op == 3 && count >= 3 && r.Data[1] > 0 && r.Data[1] <= 16) {
            const Word words = r.Data[1] << 18;
            auto* grown = new Word[words];
            for (Word i = 0; i < words; ++i)
                grown[i] = r.Data[2];
            if (grown_count < Most_Grown) {
                grown_at[grown_count] = grown;
                grown_words[grown_count] = words;
                grown_values[grown_count++] = r.Data[2];
            }
            Answer(r.Reply_Cap, Page_Of(grown));
        } else if (op == 4) {
            Answer(r.Reply_Cap, Wrong());
        } else if (op == 5 && count >= 3 && mapped == nullptr && r.Data[1] > 0 &&
                   r.Data[1] <= 256) {
            mapped_pages = r.Data[1];
            mapped = mmap(nullptr, mapped_pages * 4096, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) {
                mapped = nullptr;
                Answer(r.Reply_Cap, 0);
                continue;
            }
            auto* words = static_cast<Word*>(mapped);
            for (Word i = 0; i < mapped_pages * Page_Words; ++i)
                words[i] = r.Data[2];
            Answer(r.Reply_Cap, Page_Of(mapped));
        } else if (op == 6 && mapped != nullptr) {
            munmap(mapped, mapped_pages * 4096);
            const bool again = mmap(mapped, mapped_pages * 4096, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == mapped;
            Answer(r.Reply_Cap, again ? 1 : 0);
        } else {
            Answer(r.Reply_Cap, 0);
        }
    }
}
