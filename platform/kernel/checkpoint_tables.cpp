// The saved system as one entry of the checkpoint log, and back (checkpoint_tables.hpp).
#include "platform/kernel/checkpoint_tables.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

#include "platform/kernel/host_storage.hpp"
#include "platform/kernel/objects.hpp"
#include "platform/machine/interrupt_lines.hpp"

namespace Vorn::Host_Kernel::Checkpoint_Tables {

namespace {

// The first argument lands in the lower half, and since Put64 writes the lower half first, it is
// also the first word on the page. Tag(1, 2) is 0x0000000200000001, stored as word 0 = 1 and word
// 1 = 2.
constexpr std::uint64_t Tag(std::uint32_t low, std::uint32_t high) {
    return std::uint64_t{high} << 32 | low;
}
constexpr std::uint64_t Kernel_Tables_Tag = Tag(0x4C455331, 0x4B544142);  // "KTABLES1"
constexpr std::uint64_t Process_Tag = Tag(0x45535331, 0x50524F43);        // "PROCESS1"
constexpr std::uint64_t Storage_Tables_Tag = Tag(0x45544231, 0x53544F52); // "STORETB1"
constexpr std::uint64_t Memory_Tables_Tag = Tag(0x41424C31, 0x4D454D54);  // "MEMTABL1"
constexpr std::uint64_t Memory_Process_Tag = Tag(0x43455331, 0x4D50524F); // "MPROCES1"
constexpr std::uint64_t Shared_Pages_Tag = Tag(0x45445031, 0x53484152);   // "SHAREDP1"
constexpr std::uint64_t Checkpoint_Header_Tag = Tag(0x79CBE048, 0x7E6AF178);
// A region record takes 8 words, or 32 bytes, so 128 of them fill 4096 bytes. The factor 8 in
// Write_Entry's word numbers and this count have to change together.
constexpr std::uint32_t Region_Records_Per_Page = 128;
// Zero pages that close the storage tables. They are counted in word 5 of the first storage page,
// which is how Read_Entry steps over them.
constexpr std::uint32_t Block_Map_Pages = 2;
// The third word of a shared page's record. Only a saved page has data after the headers;
// Read_Entry refuses any other value, zero included.
constexpr std::uint32_t Shared_Saved = 1, Shared_Released = 2;

// The index counts 32-bit words, not bytes, and the caller keeps it within the page. The copy
// needs no alignment of the page's bytes.
void Put32(Page& p, std::size_t word, std::uint32_t value) {
    std::memcpy(&p[word * 4], &value, 4);
}
// The lower word goes first, at any word index, odd or even. Get64 puts the halves together in the
// same order, so the two have to stay a pair.
void Put64(Page& p, std::size_t word, std::uint64_t value) {
    Put32(p, word, static_cast<std::uint32_t>(value));
    Put32(p, word + 1, static_cast<std::uint32_t>(value >> 32));
}
std::uint32_t Get32(const Page& p, std::size_t word) {
    std::uint32_t value;
    std::memcpy(&value, &p[word * 4], 4);
    return value;
}
std::uint64_t Get64(const Page& p, std::size_t word) {
    return std::uint64_t{Get32(p, word + 1)} << 32 | Get32(p, word);
}
// The rest of the page starts as zeros, so a word that no one sets reads back as 0 and not as
// leftover memory.
Page Tagged(std::uint64_t tag) {
    Page p{};
    Put64(p, 0, tag);
    return p;
}
// Rounds up: 129 items at 128 a page give (129 + 127) / 128 = 2 pages, 128 give 1, and 0 give
// none. Callers that need at least one page apply their own minimum.
std::uint32_t Pages_For(std::uint64_t count, std::uint32_t per_page) {
    return static_cast<std::uint32_t>((count + per_page - 1) / per_page);
}

// The kernel's stream: little-endian words, texts and byte strings with their lengths.
class Encoder {
  public:
    void U8(std::uint8_t v) { bytes.push_back(v); }
    // Shifts the bytes out lowest first, so the stream's order does not hang on the host's.
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    // A 32-bit length and then the raw bytes, with no padding; an empty string is just four zero
    // bytes. Decoder::Bytes expects exactly this frame.
    void Bytes(std::span<const std::uint8_t> b) {
        U32(static_cast<std::uint32_t>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void Text(const std::string& t) {
        Bytes({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
    }
    std::vector<std::uint8_t> bytes{};
};

// Reads what Encoder wrote, in the same order. Failure is sticky: once a read runs short or a
// length is too large, ok stays false and later reads return zeros or empties without moving on.
// Callers may therefore read several fields and check ok afterwards, but must not act on a value
// before that check.
class Decoder {
  public:
    explicit Decoder(std::span<const std::uint8_t> b) : bytes_(b) {}
    bool ok = true;
    std::uint8_t U8() { return Need(1) ? bytes_[at_++] : 0; }
    std::uint32_t U32() {
        if (!Need(4))
            return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{bytes_[at_++]} << (8 * i);
        return v;
    }
    // The lower half is read in a statement of its own, because two reads in one expression could
    // be evaluated in either order.
    std::uint64_t U64() {
        const std::uint64_t low = U32();
        return low | std::uint64_t{U32()} << 32;
    }
    // The length is checked against the caller's limit and against the bytes left before any
    // memory is taken, so a damaged length cannot ask for a huge buffer.
    std::vector<std::uint8_t> Bytes(std::uint32_t limit) {
        const std::uint32_t n = U32();
        if (n > limit || !Need(n))
            return Fail<std::vector<std::uint8_t>>();
        std::vector<std::uint8_t> b(bytes_.begin() + at_, bytes_.begin() + at_ + n);
        at_ += n;
        return b;
    }
    std::string Text(std::uint32_t limit) {
        const auto b = Bytes(limit);
        return {b.begin(), b.end()};
    }
    bool At_End() const { return at_ >= bytes_.size(); }
    // A count of items, each at least min_bytes long: never more than the bytes left hold.
    std::uint32_t Count(std::uint32_t min_bytes) {
        // The check divides what is left instead of multiplying the count, which could overflow.
        // With 100 bytes left and items of at least 18, a count of 5 passes and 6 fails. A
        // min_bytes of zero skips the check.
        const std::uint32_t n = U32();
        if (min_bytes != 0 && n > (bytes_.size() - std::min(at_, bytes_.size())) / min_bytes)
            return Fail<std::uint32_t>();
        return n;
    }

  private:
    template <typename T> T Fail() {
        ok = false;
        return T{};
    }
    // Every read passes through here before it touches the bytes. The place moves only after a
    // successful check, so it never exceeds the size and the subtraction cannot wrap.
    bool Need(std::size_t n) {
        if (!ok || bytes_.size() - at_ < n) {
            ok = false;
            return false;
        }
        return true;
    }
    // A view, not a copy: the buffer must outlive the decoder. What the read methods return is
    // copied out and does not depend on it.
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Limits applied while decoding; a text or buffer with a larger length prefix makes the whole
// entry undecodable.
constexpr std::uint32_t Max_Text = 4096;
constexpr std::uint32_t Max_Buffer = Host_Wire::Max_Buffer;

// The stream has no field names or tags, so Decode must read the same fields with the same widths
// in the same order. New data can only go at the end, as the banks and the derivations do, where
// Decode can tell its absence by the stream ending.
void Encode(Encoder& e, const Saved_System& s) {
    // The magic and the checkpoint id must stay the first two fields: Entry_Id picks them from
    // fixed words of the first data page without decoding the stream.
    e.U32(Stream_Magic);
    e.U64(s.checkpoint_id);
    e.U64(s.base_id);
    e.U32(static_cast<std::uint32_t>(s.processes.size()));
    for (const Saved_Process& p : s.processes) {
        e.U32(p.number);
        e.U32(p.ref);
        e.U64(p.object_id);
        e.Text(p.name);
        e.Text(p.executable);
        e.U32(static_cast<std::uint32_t>(p.arguments.size()));
        for (const auto& a : p.arguments)
            e.Text(a);
        e.U32(p.heap_base);
        e.U32(p.heap_bound);
        e.U32(p.heap_mapped);
        e.U32(p.heap_limit);
        e.U8(p.run);
        // The request goes out as its bytes in memory, so its layout is part of the format. Decode
        // takes it back only when the length is exactly the same.
        e.Bytes({reinterpret_cast<const std::uint8_t*>(&p.request), sizeof p.request});
        e.U32(p.capacity);
        e.U8(p.offered ? 1 : 0);
        e.U32(p.waiting_reply);
        e.U32(p.waiting_queue);
        e.Bytes(p.parked);
        e.U32(static_cast<std::uint32_t>(p.table.size()));
        // The table is written whole, slot 0 included, while Process_Pages leaves that slot out of
        // the cap records.
        for (const std::uint32_t n : p.table)
            e.U32(n);
        e.U32(p.default_queue);
        e.U32(p.launch_queue);
        e.U32(p.launch_endpoint);
        e.U32(p.signal_queue);
        e.U32(static_cast<std::uint32_t>(p.queues.size()));
        for (const std::uint32_t q : p.queues)
            e.U32(q);
        e.U32(static_cast<std::uint32_t>(p.declared.size()));
        for (const auto& [id, q] : p.declared) {
            e.U64(id);
            e.U32(q);
        }
        e.U32(p.endpoints_made);
        e.U32(static_cast<std::uint32_t>(p.segments.size()));
        for (const Saved_Segment& g : p.segments) {
            e.U32(g.first);
            e.U32(g.end);
            e.U8(g.kind);
            e.U32(g.region);
            e.U32(g.offset);
            e.U8(g.writable ? 1 : 0);
        }
        e.U32(p.published);
        e.U32(static_cast<std::uint32_t>(p.memory.ranges.size()));
        for (const auto& r : p.memory.ranges) {
            e.U32(r.First_Page);
            e.U32(r.Pages);
            e.U32(r.Protection);
            e.U32(static_cast<std::uint32_t>(r.Kind));
        }
        e.U8(p.resume_answer);
    }
    e.U32(static_cast<std::uint32_t>(s.nodes.size()));
    for (const Saved_Node& n : s.nodes) {
        e.U32(n.ref);
        e.U8(n.kind);
        e.U32(n.index);
        e.U32(n.extra);
        e.U8(n.dead ? 1 : 0);
        e.U32(n.parent);
    }
    e.U32(static_cast<std::uint32_t>(s.endpoints.size()));
    for (const Saved_Endpoint& x : s.endpoints) {
        e.U32(x.ref);
        e.U64(x.id);
        e.U32(x.identifier);
        e.U32(x.queue);
        e.U32(x.maker);
        e.U8(x.retired ? 1 : 0);
    }
    e.U32(static_cast<std::uint32_t>(s.queues.size()));
    for (const Saved_Queue& q : s.queues) {
        e.U32(q.ref);
        e.U32(q.owner);
        e.U8(q.held ? 1 : 0);
        e.U32(static_cast<std::uint32_t>(q.messages.size()));
        for (const Saved_Message& m : q.messages) {
            e.U64(m.endpoint);
            e.U32(m.identifier);
            // Four flags in one byte: a message that is an error and has a buffer gives 1 | 8 = 9.
            // Decode tests the same bits.
            e.U8(static_cast<std::uint8_t>((m.is_error ? 1 : 0) | (m.continued ? 2 : 0) |
                                           (m.writable ? 4 : 0) | (m.has_buffer ? 8 : 0)));
            e.U32(m.error);
            e.U32(static_cast<std::uint32_t>(m.words.size()));
            for (const Word w : m.words)
                e.U32(w);
            e.U32(static_cast<std::uint32_t>(m.caps.size()));
            for (const std::uint32_t c : m.caps)
                e.U32(c);
            e.Bytes(m.buffer);
            e.U32(m.reply);
            e.U64(m.sender);
        }
    }
    // A reply's two flags share a byte as well: 1 for continued, 2 for answered.
    e.U32(static_cast<std::uint32_t>(s.replies.size()));
    for (const Saved_Reply& r : s.replies) {
        e.U32(r.ref);
        e.U32(r.process);
        e.U32(r.queue);
        e.U64(r.sender);
        e.U8(static_cast<std::uint8_t>((r.continued ? 1 : 0) | (r.answered ? 2 : 0)));
    }
    // Regions must be in number order, 1 upwards without gaps. Decode insists on it, and
    // Write_Entry finds region n at index n - 1.
    e.U32(static_cast<std::uint32_t>(s.regions.size()));
    for (const Saved_Region& r : s.regions) {
        e.U32(r.number);
        e.U32(r.key);
        e.U32(r.pages);
    }
    e.U32(static_cast<std::uint32_t>(s.launchers.size()));
    for (const Saved_Launcher& l : s.launchers) {
        e.U32(l.ref);
        e.Text(l.name);
        e.Text(l.executable);
        e.Text(l.metadata);
    }
    // The count is written even when there are no banks. That is what lets Decode tell a system
    // saved with none from an entry that ends before them.
    e.U32(static_cast<std::uint32_t>(s.banks.size()));
    for (const Saved_Bank& b : s.banks) {
        e.U32(b.ref);
        e.U32(b.parent);
        e.U64(b.page_limit);
        e.U32(b.region_limit);
    }
    e.U32(static_cast<std::uint32_t>(s.process_banks.size()));
    for (const auto& [process, bank] : s.process_banks) {
        e.U32(process);
        e.U32(bank);
    }
    // The caps that share a derivation: the node and its derivation record.
    std::uint32_t derived = 0;
    // Counted in a pass of its own because the count has to stand before the records. Nodes whose
    // derivation is 0 are left out and come back as 0, the value Decode takes as not yet set.
    for (const Saved_Node& n : s.nodes)
        derived += n.derivation != 0 ? 1 : 0;
    e.U32(derived);
    for (const Saved_Node& n : s.nodes)
        if (n.derivation != 0) {
            e.U32(n.ref);
            e.U32(n.derivation);
        }
}

// The mirror of Encode. On false, s may be partly filled and is to be thrown away, as Read_Entry
// does. The number given to Count is the least an item can take in the stream, so it has to follow
// when a field is added to or dropped from that item.
bool Decode(Decoder& d, Saved_System& s) {
    if (d.U32() != Stream_Magic)
        return false;
    s.checkpoint_id = d.U64();
    s.base_id = d.U64();
    // A lower bound, not the exact size: a process with empty lists and texts takes more than 64
    // bytes. The limit on processes is checked before any is made.
    const std::uint32_t processes = d.Count(64);
    if (processes > Max_Processes)
        return false;
    for (std::uint32_t i = 0; i < processes && d.ok; ++i) {
        Saved_Process& p = s.processes.emplace_back();
        p.number = d.U32();
        p.ref = d.U32();
        p.object_id = d.U64();
        p.name = d.Text(Max_Text);
        p.executable = d.Text(Max_Text);
        const std::uint32_t arguments = d.Count(4);
        for (std::uint32_t a = 0; a < arguments && d.ok; ++a)
            p.arguments.push_back(d.Text(Max_Text));
        p.heap_base = d.U32();
        p.heap_bound = d.U32();
        p.heap_mapped = d.U32();
        p.heap_limit = d.U32();
        p.run = d.U8();
        // A short or failed read gives a record of another size, which ends the decode here,
        // before the copy into the request.
        const auto record = d.Bytes(sizeof p.request);
        if (record.size() != sizeof p.request)
            return false;
        std::memcpy(&p.request, record.data(), sizeof p.request);
        p.capacity = d.U32();
        p.offered = d.U8() != 0;
        p.waiting_reply = d.U32();
        p.waiting_queue = d.U32();
        // A parked message may be as long as its fixed part and the largest buffer together.
        p.parked = d.Bytes(Host_Wire::Fixed_Size + Max_Buffer);
        const std::uint32_t table = d.Count(4);
        if (table > Host_Wire::Max_Table)
            return false;
        for (std::uint32_t c = 0; c < table && d.ok; ++c)
            p.table.push_back(d.U32());
        p.default_queue = d.U32();
        p.launch_queue = d.U32();
        p.launch_endpoint = d.U32();
        p.signal_queue = d.U32();
        const std::uint32_t queues = d.Count(4);
        for (std::uint32_t q = 0; q < queues && d.ok; ++q)
            p.queues.push_back(d.U32());
        const std::uint32_t declared = d.Count(12);
        for (std::uint32_t q = 0; q < declared && d.ok; ++q) {
            // Read into a variable first: as two arguments of one call, the id and the queue could
            // be read in either order.
            const std::uint64_t id = d.U64();
            p.declared.emplace_back(id, d.U32());
        }
        p.endpoints_made = d.U32();
        // 18 is 4 + 4 + 1 + 4 + 4 + 1, the fields of one segment as Encode writes them.
        const std::uint32_t segments = d.Count(18);
        for (std::uint32_t g = 0; g < segments && d.ok; ++g) {
            Saved_Segment& x = p.segments.emplace_back();
            x.first = d.U32();
            x.end = d.U32();
            x.kind = d.U8();
            x.region = d.U32();
            x.offset = d.U32();
            x.writable = d.U8() != 0;
        }
        p.published = d.U32();
        const std::uint32_t ranges = d.Count(16);
        for (std::uint32_t r = 0; r < ranges && d.ok; ++r) {
            Host_Wire::Restore_Range& x = p.memory.ranges.emplace_back();
            x.First_Page = d.U32();
            x.Pages = d.U32();
            x.Protection = d.U32();
            x.Kind = static_cast<Host_Wire::Range_Kind>(d.U32());
        }
        p.resume_answer = d.U8();
    }
    // A node takes 18 bytes here. Its derivation is not among them; it follows at the end of the
    // stream.
    const std::uint32_t nodes = d.Count(18);
    for (std::uint32_t i = 0; i < nodes && d.ok; ++i) {
        Saved_Node& n = s.nodes.emplace_back();
        n.ref = d.U32();
        n.kind = d.U8();
        n.index = d.U32();
        n.extra = d.U32();
        n.dead = d.U8() != 0;
        n.parent = d.U32();
    }
    const std::uint32_t endpoints = d.Count(25);
    for (std::uint32_t i = 0; i < endpoints && d.ok; ++i) {
        Saved_Endpoint& x = s.endpoints.emplace_back();
        x.ref = d.U32();
        x.id = d.U64();
        x.identifier = d.U32();
        x.queue = d.U32();
        x.maker = d.U32();
        x.retired = d.U8() != 0;
    }
    const std::uint32_t queues = d.Count(13);
    for (std::uint32_t i = 0; i < queues && d.ok; ++i) {
        Saved_Queue& q = s.queues.emplace_back();
        q.ref = d.U32();
        q.owner = d.U32();
        q.held = d.U8() != 0;
        // An empty message takes 41 bytes: 8 + 4 + 1 + 4 for the fields up to the error, 4 each
        // for the two counts, the buffer's length and the reply, and 8 for the sender.
        const std::uint32_t messages = d.Count(41);
        for (std::uint32_t j = 0; j < messages && d.ok; ++j) {
            Saved_Message& m = q.messages.emplace_back();
            m.endpoint = d.U64();
            m.identifier = d.U32();
            const std::uint8_t flags = d.U8();
            m.is_error = (flags & 1) != 0;
            m.continued = (flags & 2) != 0;
            m.writable = (flags & 4) != 0;
            m.has_buffer = (flags & 8) != 0;
            m.error = d.U32();
            const std::uint32_t words = d.Count(4);
            // A message holds at most 8 words, and below at most 4 caps. With counts this small
            // the loops need no check of ok: failed reads only add zeros, and the failure shows at
            // the end.
            if (words > 8)
                return false;
            for (std::uint32_t w = 0; w < words; ++w)
                m.words.push_back(d.U32());
            const std::uint32_t caps = d.Count(4);
            if (caps > 4)
                return false;
            for (std::uint32_t c = 0; c < caps; ++c)
                m.caps.push_back(d.U32());
            m.buffer = d.Bytes(Max_Buffer);
            m.reply = d.U32();
            m.sender = d.U64();
        }
    }
    const std::uint32_t replies = d.Count(21);
    for (std::uint32_t i = 0; i < replies && d.ok; ++i) {
        Saved_Reply& r = s.replies.emplace_back();
        r.ref = d.U32();
        r.process = d.U32();
        r.queue = d.U32();
        r.sender = d.U64();
        const std::uint8_t flags = d.U8();
        r.continued = (flags & 1) != 0;
        r.answered = (flags & 2) != 0;
    }
    const std::uint32_t regions = d.Count(12);
    // Read_Entry finds the regions of shared pages by key, so a key used twice would send pages to
    // the wrong region.
    std::set<std::uint32_t> keys;
    for (std::uint32_t i = 0; i < regions && d.ok; ++i) {
        Saved_Region& r = s.regions.emplace_back();
        r.number = d.U32();
        r.key = d.U32();
        r.pages = d.U32();
        // The number must be the place in the list counted from 1, and key and size must not be
        // zero. A read that ran short yields zeros and is refused here as well.
        if (r.number != i + 1 || r.key == 0 || !keys.insert(r.key).second || r.pages == 0 ||
            r.pages > Storage::Max_Region_Pages)
            return false;
    }
    const std::uint32_t launchers = d.Count(16);
    for (std::uint32_t i = 0; i < launchers && d.ok; ++i) {
        Saved_Launcher& l = s.launchers.emplace_back();
        l.ref = d.U32();
        l.name = d.Text(Max_Text);
        l.executable = d.Text(Max_Text);
        l.metadata = d.Text(64 * 1024);
    }
    // The banks came later: an entry that ends here has none.
    if (!d.ok || d.At_End())
        return d.ok;
    // Set before the banks are read, so it is true for a list of none. Callers can tell that from
    // an entry that has no list.
    s.banks_saved = true;
    const std::uint32_t banks = d.Count(20);
    // The prime bank is known from the start, so it can be a parent without a record of its own,
    // and a record that claims its ref is refused as a duplicate. A bank naming itself as parent
    // fails too, since its ref is added only after the parent is looked up.
    std::set<std::uint32_t> known{Prime_Bank_Ref};
    for (std::uint32_t i = 0; i < banks && d.ok; ++i) {
        Saved_Bank& b = s.banks.emplace_back();
        b.ref = d.U32();
        b.parent = d.U32();
        b.page_limit = d.U64();
        b.region_limit = d.U32();
        // Each bank once, after its parent.
        if (d.ok && (known.count(b.parent) == 0 || !known.insert(b.ref).second))
            return false;
    }
    const std::uint32_t process_banks = d.Count(8);
    for (std::uint32_t i = 0; i < process_banks && d.ok; ++i) {
        const std::uint32_t process = d.U32();
        const std::uint32_t bank = d.U32();
        // A process may be placed in the prime bank or in one of the banks just read, and in no
        // other.
        if (d.ok && known.count(bank) == 0)
            return false;
        s.process_banks.emplace_back(process, bank);
    }
    // The caps' derivations came later still: an entry that ends here has none.
    if (!d.ok || d.At_End())
        return d.ok;
    // Holds pointers into s.nodes, which must not grow from here on. Where a ref occurs twice, the
    // last node wins, as in Process_Pages.
    std::map<std::uint32_t, Saved_Node*> by_ref;
    for (Saved_Node& n : s.nodes)
        by_ref[n.ref] = &n;
    // Count has made sure that 8 bytes are left for each record, so the two reads in the loop
    // succeed and the lookup is checked in every pass.
    const std::uint32_t derived = d.Count(8);
    for (std::uint32_t i = 0; i < derived && d.ok; ++i) {
        const std::uint32_t ref = d.U32();
        const std::uint32_t derivation = d.U32();
        const auto found = by_ref.find(ref);
        // Each a saved cap, once, in a derivation.
        if (d.ok && (found == by_ref.end() || found->second->derivation != 0 || derivation == 0))
            return false;
        found->second->derivation = derivation;
    }
    // This is the last part of the stream, so leftover bytes mean it does not match this layout,
    // and the entry is refused.
    return d.ok && d.At_End();
}

// One batch of checkpoint header pages and its data pages; records (process, page).
bool Put_Batch(Page_Sink& sink, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
               const std::function<bool(std::size_t)>& data) {
    // Even a batch without records gets one header page, whose last-page mark is what ends the
    // loop in Read_Batch.
    const std::uint32_t headers =
        std::max<std::uint32_t>(1, Pages_For(records.size(), Records_Per_Header));
    for (std::uint32_t h = 0; h < headers; ++h) {
        Page page = Tagged(Checkpoint_Header_Tag);
        const std::size_t first = std::size_t{h} * Records_Per_Header;
        const std::size_t count = std::min<std::size_t>(
            Records_Per_Header, records.size() - std::min(first, records.size()));
        // Word 2 marks the last header of the batch and word 3 counts this page's records.
        // Read_Batch goes on to the next header until it sees the mark.
        Put32(page, 2, h + 1 == headers ? 1 : 0);
        Put32(page, 3, static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // Five bytes a record: 16 bits of process and 20 bits of page number, lowest byte
            // first. Process 3, page 0x12345 becomes 03 00 45 23 01. Twenty bits cover 4 GiB of 4
            // KiB pages.
            const auto [process, number] = records[first + i];
            std::uint8_t* at = &page[16 + i * 5];
            at[0] = static_cast<std::uint8_t>(process);
            at[1] = static_cast<std::uint8_t>(process >> 8);
            at[2] = static_cast<std::uint8_t>(number);
            at[3] = static_cast<std::uint8_t>(number >> 8);
            at[4] = static_cast<std::uint8_t>((number >> 16) & 0xF);
        }
        if (!sink.Put(page))
            return false;
    }
    // All data pages come after all headers, in record order, so record i's page is the first data
    // page plus i. The reader depends on that sum and stores no positions.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!data(i))
            return false;
    return true;
}

std::vector<std::uint8_t> Stream_Of(const Saved_System& s) {
    Encoder e;
    Encode(e, s);
    // The move is written out because a member of a local object is not moved on return by itself.
    return std::move(e.bytes);
}

} // namespace

// Returns an empty string when the records are good and otherwise the reason, with records left
// empty. The caller never sees a half-read list.
std::string Read_Derivations(std::uint32_t count, std::span<const std::uint8_t> pages,
                             std::vector<Saved_Derivation>& records) {
    records.clear();
    const auto refuse = [&](std::string why) {
        records.clear();
        return why;
    };
    if (count > Max_Derivations)
        return refuse("more derivation records than " + std::to_string(Max_Derivations));
    // The page count must match exactly: none for a count of 0, and no spare pages at the end.
    if (pages.size() != std::size_t{Pages_For(count, Derivations_Per_Page)} * Page_Size)
        return refuse("derivation records do not fit their pages");
    // Copies the word out, as the bytes need not be aligned for 32-bit reads.
    const auto word = [&](std::size_t i) {
        std::uint32_t value;
        std::memcpy(&value, pages.data() + i * 4, 4);
        return value;
    };
    for (std::uint32_t n = 1; n <= count; ++n) {
        const std::uint32_t w = word(n - 1);
        // Bits 0 to 15 are the parent's number, counted from 1, and bits 16 to 19 the depth. The
        // word 0x00030002 is a record of depth 3 under record 2.
        const Saved_Derivation x{w & 0xFFFF, (w >> 16) & 0xF};
        const std::string which =
            "derivation record " + std::to_string(n) + " of " + std::to_string(count) + ": ";
        if ((w >> 20) != 0)
            return refuse(which + "bits no record has are set");
        // Parents come before their children, which rules out cycles and makes sure that
        // records[x.parent - 1] below has been read. The first record can only have parent 0,
        // meaning none.
        if (x.parent >= n)
            return refuse(which + "its parent is not an earlier record");
        if (x.depth == 0 || x.depth > Max_Derivation_Depth)
            return refuse(which + "depth " + std::to_string(x.depth) + " is not 1 to " +
                          std::to_string(Max_Derivation_Depth));
        // Depth has to grow along every chain, though not by exactly one: under a parent of depth
        // 2, both 3 and 5 pass this check.
        if (x.parent != 0 && x.depth <= records[x.parent - 1].depth)
            return refuse(which + "it is not deeper than its parent");
        records.push_back(x);
    }
    // Here i counts words, from the one after the last record to the end of the last page.
    for (std::size_t i = count; i < pages.size() / 4; ++i)
        if (word(i) != 0)
            return refuse("the words after the last derivation record are not zeros");
    return {};
}

// The inverse of Read_Derivations, and none of its checks are made here. No records give no pages.
std::vector<Page> Derivation_Pages(const std::vector<Saved_Derivation>& records) {
    // The pages start as zeros, so the words after the last record are the zeros that
    // Read_Derivations asks for.
    std::vector<Page> pages(Pages_For(records.size(), Derivations_Per_Page));
    for (std::size_t i = 0; i < records.size(); ++i)
        Put32(pages[i / Derivations_Per_Page], i % Derivations_Per_Page,
              records[i].parent | records[i].depth << 16);
    return pages;
}

// A sorted list of refs and node pointers, made once and searched for each cap. The pointers go
// into s.nodes, so the system must stay in place with its nodes unchanged while the index is in
// use.
Node_Index Index_Nodes(const Saved_System& s) {
    Node_Index nodes;
    nodes.reserve(s.nodes.size());
    for (const Saved_Node& n : s.nodes)
        nodes.emplace_back(n.ref, &n);
    // The stable sort keeps nodes of equal ref in their saved order, so the last of them in the
    // index is the last one saved.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return nodes;
}

// For a single process: it builds the index on each call. Write_Entry makes one index and passes
// it for all processes.
std::vector<Page> Process_Pages(const Saved_Process& p, const Saved_System& s) {
    return Process_Pages(p, Index_Nodes(s));
}

std::vector<Page> Process_Pages(const Saved_Process& p, const Node_Index& nodes) {
    // The last node of the ref, as a table from ref to node has it.
    const auto node_of = [&](std::uint32_t ref) -> const Saved_Node* {
        // The entry before the upper bound is the last one not above ref. With refs 3, 5, 5, 9, a
        // search for 5 steps back from 9 to the second 5; a search for 4 steps back to 3, which
        // does not match and gives null.
        const auto after = std::upper_bound(
            nodes.begin(), nodes.end(), ref,
            [](std::uint32_t r, const std::pair<std::uint32_t, const Saved_Node*>& n) {
                return r < n.first;
            });
        return after != nodes.begin() && std::prev(after)->first == ref ? std::prev(after)->second
                                                                        : nullptr;
    };
    // Slot 0 of the table is not counted as a cap. The test for an empty table keeps the
    // subtraction from wrapping.
    const auto caps = static_cast<std::uint32_t>(p.table.empty() ? 0 : p.table.size() - 1);
    std::vector<Page> pages;
    Page page = Tagged(Process_Tag);
    Put64(page, 2, p.object_id);
    // The name fills bytes 16 to 31, padded with spaces and cut after 16 without a terminator. The
    // number in word 8 starts right behind it.
    std::memset(&page[16], ' ', 16);
    std::memcpy(&page[16], p.name.data(), std::min<std::size_t>(16, p.name.size()));
    Put32(page, 8, p.number);
    Put32(page, 14, caps);
    Put32(page, 15, caps);
    Put32(page, 16, Pages_For(caps, Caps_Per_Page));
    std::memcpy(&page[288], &p.request, sizeof p.request);
    pages.push_back(page);
    for (std::uint32_t c = 0; c < caps; ++c) {
        // A fresh zeroed page at each multiple of Caps_Per_Page. The reference to the last page is
        // taken after this, because growing the vector can move the pages.
        if (c % Caps_Per_Page == 0)
            pages.emplace_back();
        Page& cap_page = pages.back();
        std::uint8_t* at = &cap_page[(c % Caps_Per_Page) * Cap_Record_Size];
        const std::uint32_t ref = p.table[c + 1];
        const Saved_Node* found = node_of(ref);
        // Cap number, kind, index, extra and ref. The kind is a byte, so 0x100 can mark a dead
        // node without touching it: kind 3 becomes 0x103. A ref without a node keeps its number
        // and ref, with zeros between.
        const std::uint32_t words[5] = {
            c + 1, found != nullptr ? found->kind + (found->dead ? 0x100u : 0u) : 0,
            found != nullptr ? found->index : 0, found != nullptr ? found->extra : 0, ref};
        std::memcpy(at, words, sizeof words);
    }
    return pages;
}

namespace {

// A segment of a "MPROCES1" page: words 0-1 its first and last page, 2 its rights (bit 0
// readable, bit 1 writable), 3 the offset in its region in pages, 4-7 the region's blocks, 8 what
// it is (the range's kind; 16#10# plus the segment's kind for the process's segments).
struct Memory_Segment {
    // The last page is part of the segment, unlike Saved_Segment, whose end lies one past it.
    std::uint32_t first = 0, last = 0, rights = 0, offset = 0, flags = 0;
    std::uint32_t region = 0; // the region's number in the entry, 0 for none
};

// The process's memory as at most 32 segments: its segments as they are, its ranges (which may
// be more) joined where they lie closest, so that every saved page lies in one.
std::vector<Memory_Segment> Memory_Segments(const Saved_Process& p) {
    std::vector<Memory_Segment> ranges;
    for (const auto& r : p.memory.ranges)
        ranges.push_back({r.First_Page, r.First_Page + r.Pages - 1, r.Protection, 0,
                          static_cast<std::uint32_t>(r.Kind), 0});
    // Joining works on neighbours, so the ranges must be in address order first.
    std::sort(ranges.begin(), ranges.end(),
              [](const Memory_Segment& a, const Memory_Segment& b) { return a.first < b.first; });
    // The slots left over by the process's own segments; the inner minimum keeps this from
    // wrapping when there are more segments than slots.
    const std::size_t room = Max_Segments - std::min<std::size_t>(Max_Segments, p.segments.size());
    // Each pass joins the two neighbours with the smallest gap, the lower pair on a tie. With 0-9,
    // 12-20 and 100-110 the distances are 3 and 80, so the first two become 0-20. The last
    // remaining range is kept even when room is 0.
    while (ranges.size() > room && ranges.size() > 1) {
        std::size_t closest = 0;
        for (std::size_t i = 1; i + 1 < ranges.size(); ++i)
            if (ranges[i + 1].first - ranges[i].last <
                ranges[closest + 1].first - ranges[closest].last)
                closest = i;
        ranges[closest].last = ranges[closest + 1].last;
        // The joined range gets the rights of both parts but keeps the kind of the first.
        // Restoring is not affected: Read_Entry takes the exact ranges from the kernel's stream.
        ranges[closest].rights |= ranges[closest + 1].rights;
        ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
    }
    for (const Saved_Segment& g : p.segments) {
        // The ranges went in first, so where the slots run out it is the last segments that are
        // left out.
        if (ranges.size() == Max_Segments)
            break;
        // The end is turned into a last page. The rights are 3 for a writable segment and 1 for
        // one that is only readable.
        ranges.push_back(
            {g.first, g.end - 1, g.writable ? 3u : 1u, g.offset, 0x10u + g.kind, g.region});
    }
    return ranges;
}

} // namespace

// Puts the entry's pages into the sink strictly in order, with no going back, so each count in a
// first page must be known before that page is put. Read_Entry walks the same six parts in the
// same order. On false the sink may already hold part of the entry.
bool Write_Entry(const Saved_System& s, Page_Sink& sink, Page_Reader* reader) {
    // 1. The kernel's stream.
    const std::vector<std::uint8_t> stream = Stream_Of(s);
    // The stream's length goes in front as one word, since the last page is padded. A stream of
    // 5000 bytes makes 5004 and takes two pages.
    Encoder length;
    length.U32(static_cast<std::uint32_t>(stream.size()));
    std::vector<std::uint8_t> framed = length.bytes;
    framed.insert(framed.end(), stream.begin(), stream.end());
    const std::uint32_t stream_pages = Pages_For(framed.size(), Page_Size);
    // The stream travels as a batch like process memory, under the process number
    // Kernel_Stream_Process, with page numbers 0, 1, 2 and so on, which Read_Entry checks.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
    for (std::uint32_t i = 0; i < stream_pages; ++i)
        records.emplace_back(Kernel_Stream_Process, i);
    if (!Put_Batch(sink, records, [&](std::size_t i) {
            Page page{};
            const std::size_t first = i * Page_Size;
            std::memcpy(page.data(), framed.data() + first,
                        std::min<std::size_t>(Page_Size, framed.size() - first));
            return sink.Put(page);
        }))
        return false;

    // 2. The kernel tables.
    if (s.derivations.size() > Max_Derivations || s.interrupts.size() > Max_Interrupts)
        return false;
    const std::vector<Page> derivation_pages = Derivation_Pages(s.derivations);
    std::vector<std::vector<Page>> process_pages;
    // Counts the tables page itself, the derivation pages and all process pages. The process pages
    // are built first for this reason, as the sum stands in the first page.
    auto kernel_pages = static_cast<std::uint32_t>(1 + derivation_pages.size());
    const Node_Index nodes = Index_Nodes(s);
    for (const Saved_Process& p : s.processes) {
        process_pages.push_back(Process_Pages(p, nodes));
        kernel_pages += static_cast<std::uint32_t>(process_pages.back().size());
    }
    Page tables = Tagged(Kernel_Tables_Tag);
    Put32(tables, 2, Kernel_Tables_Version);
    Put32(tables, 3, kernel_pages);
    Put32(tables, 4, static_cast<std::uint32_t>(s.processes.size()));
    Put32(tables, 5, static_cast<std::uint32_t>(s.interrupts.size()));
    Put64(tables, 6, s.checkpoint_id);
    Put32(tables, 8, static_cast<std::uint32_t>(derivation_pages.size()));
    Put32(tables, 9, static_cast<std::uint32_t>(s.derivations.size()));
    // Four words a record from word 10: vector, node, and the process id in two words. The fixed
    // words start at 138, which leaves room for (138 - 10) / 4 = 32 records.
    for (std::size_t i = 0; i < s.interrupts.size(); ++i) {
        const Saved_Interrupt& x = s.interrupts[i];
        Put32(tables, 10 + i * 4, x.vector);
        Put32(tables, 11 + i * 4, x.node);
        Put64(tables, 12 + i * 4, x.process);
    }
    Put32(tables, 138, Interfaces);
    Put32(tables, 139, Interface_Level);
    Put64(tables, 140, Endpoint_Id_Check);
    if (!sink.Put(tables))
        return false;
    // Right behind the tables page, where Read_Entry looks for them, and before the process pages.
    for (const Page& page : derivation_pages)
        if (!sink.Put(page))
            return false;
    for (const auto& pages : process_pages)
        for (const Page& page : pages)
            if (!sink.Put(page))
                return false;

    // 3. The storage tables: a record per saved region, blocks numbered from 1 in region order.
    const auto regions = static_cast<std::uint32_t>(s.regions.size());
    const std::uint32_t region_pages = Pages_For(regions, Region_Records_Per_Page);
    // At least one record is counted even without regions, so there is always a record page. For
    // 200 regions, word 5 gets 1 + 2 + 2 + 2 = 7 pages.
    const std::uint32_t record_count = std::max<std::uint32_t>(1, regions);
    const std::uint32_t record_pages = Pages_For(record_count, Region_Records_Per_Page);
    Page storage = Tagged(Storage_Tables_Tag);
    Put32(storage, 4, Storage_Tables_Version);
    Put32(storage, 5, 1 + region_pages + record_pages + Block_Map_Pages);
    Put32(storage, 6, regions);
    Put32(storage, 7, 1);
    Put32(storage, 8, 0);
    Put32(storage, 9, record_count);
    Put32(storage, 10, record_pages);
    Put64(storage, 12, 1);
    if (!sink.Put(storage))
        return false;
    // Indexed by region number, so slot 0 is unused. The memory tables take the blocks of a
    // segment's region from here.
    std::vector<std::uint64_t> region_first(regions + 1, 0);
    // Blocks run on from region to region: regions of 4 and 3 pages get blocks 1 to 4 and 5 to 7.
    // The last block in a record is included.
    std::uint64_t block = 1;
    for (std::uint32_t r = 0; r < region_pages; ++r) {
        Page page{};
        for (std::uint32_t i = 0; i < Region_Records_Per_Page; ++i) {
            const std::uint32_t n = r * Region_Records_Per_Page + i;
            if (n >= regions)
                break;
            const Saved_Region& region = s.regions[n];
            region_first[n + 1] = block;
            Put32(page, i * 8, region.key);
            Put32(page, i * 8 + 1, region.pages);
            Put64(page, i * 8 + 2, block);
            Put64(page, i * 8 + 4, block + region.pages - 1);
            block += region.pages;
        }
        if (!sink.Put(page))
            return false;
    }
    for (std::uint32_t r = 0; r < record_pages + Block_Map_Pages; ++r)
        if (!sink.Put(Page{}))
            return false;

    // 4. The memory pages: one batch per header page.
    std::vector<std::pair<const Saved_Process*, std::size_t>> all;
    // A flat list over all processes, so that a batch can be filled across the border between two
    // of them. It stays grouped by process, in the order of each one's page list.
    for (const Saved_Process& p : s.processes)
        for (std::size_t i = 0; i < p.memory.pages.size(); ++i)
            all.emplace_back(&p, i);
    // Pages of a process whose memory holds no bytes are where the reader keeps them.
    const Saved_Process* kept_process = nullptr;
    std::span<const std::uint8_t> kept;
    // Finds the bytes of a process's page n, counted in its page list and not by address. Bytes
    // held in memory come first; the reader is asked only when the process holds none at all. Null
    // ends the write with false.
    const auto page_of = [&](const Saved_Process* p, std::size_t n) -> const std::uint8_t* {
        if (p->memory.bytes.size() >= (n + 1) * Page_Size)
            return p->memory.bytes.data() + n * Page_Size;
        if (reader == nullptr || !p->memory.bytes.empty())
            return nullptr;
        // The pages of a process come in a row, so the reader is asked once for each process. The
        // span it returns is used until the next process's turn and has to stay valid that long.
        if (p != kept_process) {
            kept = reader->Kept(*p);
            kept_process = p;
        }
        return kept.size() >= (n + 1) * Page_Size ? kept.data() + n * Page_Size : nullptr;
    };
    std::size_t at = 0;
    // Runs at least once, so a system without process pages still gets one empty header page. No
    // batch exceeds Records_Per_Header, which keeps it to a single header.
    do {
        const std::size_t count = std::min<std::size_t>(Records_Per_Header, all.size() - at);
        records.clear();
        for (std::size_t i = 0; i < count; ++i)
            records.emplace_back(all[at + i].first->number,
                                 all[at + i].first->memory.pages[all[at + i].second]);
        if (!Put_Batch(sink, records, [&](std::size_t i) {
                const auto& [p, n] = all[at + i];
                const std::uint8_t* bytes = page_of(p, n);
                return bytes != nullptr &&
                       sink.Put(std::span<const std::uint8_t, Page_Size>(bytes, Page_Size));
            }))
            return false;
        at += count;
    } while (at < all.size());
    // From here on no kept bytes are used, so the reader can let go of them.
    if (reader != nullptr)
        reader->Done();

    // 5. The memory tables.
    std::size_t shared_pages = 0;
    // Only a system with saved or released region pages gets part 6. Word 5 of the memory tables
    // says whether it follows, as the reader has no other sign of it.
    for (const Saved_Region& r : s.regions)
        shared_pages += r.saved.size() + r.released.size();
    Page memory = Tagged(Memory_Tables_Tag);
    Put32(memory, 2, Memory_Tables_Version);
    // The count covers this page and one page for each process.
    Put32(memory, 3, static_cast<std::uint32_t>(s.processes.size()) + 1);
    Put32(memory, 4, static_cast<std::uint32_t>(s.processes.size()));
    Put32(memory, 5, shared_pages != 0 ? 1 : 0);
    if (!sink.Put(memory))
        return false;
    for (const Saved_Process& p : s.processes) {
        Page page = Tagged(Memory_Process_Tag);
        Put64(page, 2, p.object_id);
        Put32(page, 4, p.number);
        const std::vector<Memory_Segment> segments = Memory_Segments(p);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Memory_Segment& g = segments[i];
            // Ten words a segment from word 8. Thirty-two of them end at word 328, well within the
            // page.
            const std::size_t word = 8 + i * 10;
            Put32(page, word, g.first);
            Put32(page, word + 1, g.last);
            Put32(page, word + 2, g.rights);
            Put32(page, word + 3, g.offset);
            // The blocks named are those of the whole region, first to last, with the segment's
            // place in it given by the offset. Region 0 means none, and the words stay zero.
            if (g.region != 0) {
                Put64(page, word + 4, region_first[g.region]);
                Put64(page, word + 6, region_first[g.region] + s.regions[g.region - 1].pages - 1);
            }
            Put32(page, word + 8, g.flags);
        }
        Put32(page, 6, static_cast<std::uint32_t>(segments.size()));
        if (!sink.Put(page))
            return false;
    }

    // 6. The regions' pages: a record for each saved page (its data after the header pages) and
    // each released one; the 64-bit id is the region's key and the page within it.
    if (shared_pages != 0) {
        // A record points back into its region instead of copying; index selects from saved or
        // from released, depending on the flag.
        struct Shared_Record {
            const Saved_Region* region;
            std::size_t index; // in saved, or in released
            bool saved;
        };
        std::vector<Shared_Record> records;
        // Within a region the saved pages come before the released ones. The reader needs the
        // saved ones in rising order, and they are written as the lists have them.
        for (const Saved_Region& r : s.regions) {
            for (std::size_t i = 0; i < r.saved.size(); ++i)
                records.push_back({&r, i, true});
            for (std::size_t i = 0; i < r.released.size(); ++i)
                records.push_back({&r, i, false});
        }
        const std::uint32_t headers = Pages_For(records.size(), Shared_Records_Per_Header);
        for (std::uint32_t h = 0; h < headers; ++h) {
            Page page = Tagged(Shared_Pages_Tag);
            const std::size_t first = std::size_t{h} * Shared_Records_Per_Header;
            const std::size_t count =
                std::min<std::size_t>(Shared_Records_Per_Header, records.size() - first);
            Put32(page, 2, h + 1 == headers ? 1 : 0);
            Put32(page, 3, static_cast<std::uint32_t>(count));
            for (std::size_t i = 0; i < count; ++i) {
                const Shared_Record& record = records[first + i];
                Put32(page, 4 + i * 3, record.region->key);
                Put32(page, 4 + i * 3 + 1,
                      record.saved ? record.region->saved[record.index]
                                   : record.region->released[record.index]);
                Put32(page, 4 + i * 3 + 2, record.saved ? Shared_Saved : Shared_Released);
            }
            if (!sink.Put(page))
                return false;
        }
        // Data follows all headers, in record order and for saved pages only. A region with pages
        // 0 and 2 saved and page 1 released has three records but two data pages.
        for (const Shared_Record& record : records)
            if (record.saved &&
                !sink.Put(std::span<const std::uint8_t, Page_Size>(
                    record.region->bytes.data() + record.index * Page_Size, Page_Size)))
                return false;
    }
    return true;
}

namespace {

// Reads a batch at page: its records, and the page after it; false when it is not one.
bool Read_Batch(Page_Source& source, std::uint64_t& page,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>& records,
                std::uint64_t& data) {
    records.clear();
    Page p;
    for (;;) {
        // Pages of an entry are numbered from 1, so page number Pages() is the last one there is.
        if (page > source.Pages() || !source.Get(page, p) || Get64(p, 0) != Checkpoint_Header_Tag)
            return false;
        const std::uint32_t count = Get32(p, 3);
        // A larger count would make the loop below read past the end of the page.
        if (count > Records_Per_Header)
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* at = &p[16 + i * 5];
            records.emplace_back(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8,
                                 std::uint32_t{at[2]} | std::uint32_t{at[3]} << 8 |
                                     std::uint32_t{at[4] & 0xFu} << 16);
        }
        ++page;
        if ((Get32(p, 2) & 1) != 0)
            break;
    }
    // The data pages are stepped over, not read. The caller gets the number of the first in data
    // and reads record i at data + i.
    data = page;
    page += records.size();
    // One past the last page is allowed, for data that ends with the entry: with 10 pages, a
    // header at 1 and 9 records, page ends as 11.
    return page <= source.Pages() + 1;
}

} // namespace

// Reads the headers of the first batch and one data page, so an entry can be identified without
// decoding it. It does not show that the rest of the entry is good.
std::optional<std::uint64_t> Entry_Id(Page_Source& source) {
    std::uint64_t page = 1, data = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
    if (!Read_Batch(source, page, records, data) || records.empty())
        return std::nullopt;
    // Word 0 is the stream's length, word 1 the magic, and words 2 and 3 the checkpoint id, as
    // Write_Entry's frame and the start of Encode lay them out.
    Page p;
    if (!source.Get(data, p) || Get32(p, 1) != Stream_Magic)
        return std::nullopt;
    return Get64(p, 2);
}

// Walks the entry in the order Write_Entry put it, checking each part before the next relies on
// it. Processes, ranges and regions come from the stream; from the tables it takes the interrupts,
// the derivations and the counts needed to find the next part. On any failure why is set and
// nothing is returned.
std::optional<Saved_System> Read_Entry(Page_Source& source, std::string& why) {
    const auto fail = [&](const char* text) {
        why = text;
        return std::nullopt;
    };
    std::uint64_t page = 1, data = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
    if (!Read_Batch(source, page, records, data) || records.empty())
        return fail("no batch of the kernel's stream at its start");
    std::vector<std::uint8_t> framed(records.size() * std::size_t{Page_Size});
    // The stream's pages must be numbered 0, 1, 2 without a gap; otherwise the pieces would be
    // joined in the wrong places.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].first != Kernel_Stream_Process || records[i].second != i)
            return fail("the kernel's stream pages are out of order");
        if (!source.Get(data + i, std::span<std::uint8_t, Page_Size>(framed.data() + i * Page_Size,
                                                                     Page_Size)))
            return fail("a page of the kernel's stream cannot be read");
    }
    std::uint32_t length = 0;
    std::memcpy(&length, framed.data(), 4);
    // There is at least one page here, so the subtraction cannot wrap. The length may be less than
    // the room, as the last page is padded.
    if (length > framed.size() - 4)
        return fail("the kernel's stream runs past its pages");
    Saved_System s;
    Decoder d(std::span<const std::uint8_t>(framed.data() + 4, length));
    if (!Decode(d, s))
        return fail("the kernel's stream does not decode");

    Page p;
    // The tables must carry the same checkpoint id as the stream, which ties the two parts to one
    // checkpoint.
    if (!source.Get(page, p) || Get64(p, 0) != Kernel_Tables_Tag ||
        Get32(p, 2) != Kernel_Tables_Version || Get64(p, 6) != s.checkpoint_id)
        return fail("expected the kernel's tables of this checkpoint");
    const std::uint32_t kernel_pages = Get32(p, 3);
    // The page after the kernel's tables must still lie in the entry, because the storage tables
    // follow. A count of zero would leave the walk standing on the same page.
    if (kernel_pages == 0 || page + kernel_pages > source.Pages())
        return fail("kernel tables run past the entry");
    // The interrupt records: each vector once, through a saved signal cap of a saved process.
    const std::uint32_t interrupts = Get32(p, 5);
    if (interrupts > Max_Interrupts)
        return fail("more interrupt records than the kernel's tables hold");
    std::map<std::uint32_t, const Saved_Node*> saved_nodes;
    for (const Saved_Node& n : s.nodes)
        saved_nodes[n.ref] = &n;
    std::map<std::uint32_t, std::uint64_t> process_ids;
    for (const Saved_Process& x : s.processes)
        process_ids[x.ref] = x.object_id;
    // A signal node's index is the ref of its process. That process must have been saved, and its
    // object id must be the one in the record; a vector is accepted once.
    for (std::uint32_t i = 0; i < interrupts; ++i) {
        const Saved_Interrupt x{Get32(p, 10 + i * 4), Get32(p, 11 + i * 4), Get64(p, 12 + i * 4)};
        const auto node = saved_nodes.find(x.node);
        const auto process =
            node != saved_nodes.end() ? process_ids.find(node->second->index) : process_ids.end();
        if (x.vector < Machine::First_Vector || x.vector > Machine::Last_Vector ||
            std::any_of(s.interrupts.begin(), s.interrupts.end(),
                        [&](const Saved_Interrupt& y) { return y.vector == x.vector; }))
            return fail("an interrupt record names a vector it cannot have");
        if (node == saved_nodes.end() ||
            node->second->kind != static_cast<std::uint8_t>(Kind::SIGNAL) || node->second->dead ||
            process == process_ids.end() || process->second != x.process)
            return fail("an interrupt record names no saved signal of its process");
        s.interrupts.push_back(x);
    }
    // The derivation records, and every saved cap's derivation among them.
    const std::uint32_t derivation_pages = Get32(p, 8);
    const std::uint32_t derivations = Get32(p, 9);
    // The tables page itself is part of kernel_pages, so the derivation pages must be fewer than
    // that. The page limit is checked before the buffer is made.
    if (derivation_pages > Max_Derivation_Pages ||
        derivation_pages != Pages_For(derivations, Derivations_Per_Page) ||
        derivation_pages >= kernel_pages)
        return fail("derivation records do not fit their pages");
    std::vector<std::uint8_t> derivation_bytes(std::size_t{derivation_pages} * Page_Size);
    for (std::uint32_t i = 0; i < derivation_pages; ++i)
        if (!source.Get(page + 1 + i, std::span<std::uint8_t, Page_Size>(
                                          derivation_bytes.data() + i * Page_Size, Page_Size)))
            return fail("a derivation record page cannot be read");
    if (const std::string wrong = Read_Derivations(derivations, derivation_bytes, s.derivations);
        !wrong.empty()) {
        why = wrong;
        return std::nullopt;
    }
    // Numbers count from 1 and 0 means no derivation, so a number equal to the size still names
    // the last record.
    for (const Saved_Node& n : s.nodes)
        if (n.derivation > s.derivations.size())
            return fail("a cap names a derivation record the entry does not hold");
    // Steps over the process pages unread, since the processes have come from the stream already.
    page += kernel_pages;
    if (!source.Get(page, p) || Get64(p, 0) != Storage_Tables_Tag)
        return fail("expected the storage tables");
    const std::uint32_t storage_pages = Get32(p, 5);
    if (storage_pages == 0 || page + storage_pages > source.Pages())
        return fail("storage tables run past the entry");
    page += storage_pages;

    // The memory batches name processes by number. The map points into s.processes, which must not
    // grow while it is in use.
    std::map<std::uint32_t, Saved_Process*> by_number;
    for (Saved_Process& x : s.processes) {
        if (x.number == 0 || x.number > Max_Processes || !by_number.emplace(x.number, &x).second)
            return fail("a process number is used twice or out of range");
    }
    // The batches' records first, so that each process's pages are read into room made once.
    std::map<std::uint32_t, std::size_t> counts;
    // The first of two walks over the same batches: it reads only header pages and counts the
    // pages of each process. Each batch moves at on by at least one page, so the walk ends.
    for (std::uint64_t at = page;;) {
        if (!source.Get(at, p))
            return fail("the memory pages run past the entry");
        if (Get64(p, 0) == Memory_Tables_Tag)
            break;
        if (!Read_Batch(source, at, records, data))
            return fail("expected a checkpoint header page");
        for (const auto& record : records)
            ++counts[record.first];
    }
    // When set, the source leaves the pages where they are, and each process gets digests in place
    // of bytes.
    const bool leaves_pages = source.Leaves_Pages();
    // A number that no process has is passed over here and refused in the second walk.
    for (const auto& [number, count] : counts)
        if (const auto found = by_number.find(number); found != by_number.end()) {
            if (leaves_pages)
                found->second->memory.digests.reserve(count);
            else
                Reserve_Pages(found->second->memory.bytes, count);
        }
    // The second walk, now with the data. It ends with p holding the first page of the memory
    // tables, which the checks after the loop read.
    for (;;) {
        if (!source.Get(page, p))
            return fail("the memory pages run past the entry");
        if (Get64(p, 0) == Memory_Tables_Tag)
            break;
        if (!Read_Batch(source, page, records, data))
            return fail("expected a checkpoint header page");
        // The batch's pages of one process in a row are read in runs, into place (a run at a
        // time, so that each is still in the cache when its checks are made), or checked where
        // they lie.
        const std::size_t Run_Pages = leaves_pages ? 4096 : 256;
        // A run has at least one page, since the first record always matches itself, so i always
        // moves on. Runs end at a change of process, at the end of the batch or at Run_Pages.
        for (std::size_t i = 0, run = 0; i < records.size(); i += run) {
            const auto found = by_number.find(records[i].first);
            if (found == by_number.end())
                return fail("a page belongs to an unknown process");
            Saved_Memory& m = found->second->memory;
            for (run = 0; run < Run_Pages && i + run < records.size() &&
                          records[i + run].first == records[i].first;
                 ++run) {
                // Strictly rising across batches too, so no page comes twice. Complete_From's
                // searches depend on this order.
                if (!m.pages.empty() && m.pages.back() >= records[i + run].second)
                    return fail("a process's pages are out of order");
                m.pages.push_back(records[i + run].second);
                if (const auto where = source.Log_Page(data + i + run))
                    m.log_pages.push_back(*where);
            }
            if (leaves_pages) {
                if (!source.Check_Run(data + i, run, m.digests))
                    return fail("a saved page cannot be read");
                continue;
            }
            // The new bytes go behind those of earlier runs, so page n of the list is always at n
            // * Page_Size.
            const std::size_t at = m.bytes.size();
            m.bytes.resize(at + run * Page_Size);
            if (!source.Get_Run(data + i,
                                std::span<std::uint8_t>(m.bytes.data() + at, run * Page_Size)))
                return fail("a saved page cannot be read");
        }
    }
    for (Saved_Process& x : s.processes) {
        // Without the bytes, the place and the digest are all there is of a page, so each page
        // needs both.
        if (leaves_pages && (x.memory.log_pages.size() != x.memory.pages.size() ||
                             x.memory.digests.size() != x.memory.pages.size()))
            return fail("a saved page's place in the log is not known");
        // The list is used by the same index as the pages, so a partial one would give wrong
        // places. It is kept whole or not at all.
        if (x.memory.log_pages.size() != x.memory.pages.size())
            x.memory.log_pages.clear();
    }
    if (Get32(p, 2) != Memory_Tables_Version)
        return fail("memory tables of another version");
    const bool shared = (Get32(p, 5) & 1) != 0;
    const std::uint32_t memory_pages = Get32(p, 3);
    // The memory tables may be the last part, so page may end one past the entry.
    if (memory_pages == 0 || page + memory_pages > source.Pages() + 1)
        return fail("memory tables run past the entry");
    page += memory_pages;
    if (shared) {
        std::map<std::uint32_t, Saved_Region*> by_key;
        for (Saved_Region& r : s.regions)
            by_key[r.key] = &r;
        // Saved pages are only noted while the headers are read, because their data starts after
        // the last header.
        std::vector<std::pair<Saved_Region*, std::uint32_t>> pages;
        for (;;) {
            if (page > source.Pages() || !source.Get(page, p) || Get64(p, 0) != Shared_Pages_Tag)
                return fail("expected a shared header page");
            const std::uint32_t count = Get32(p, 3);
            if (count > Shared_Records_Per_Header)
                return fail("expected a shared header page");
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t kind = Get32(p, 4 + i * 3 + 2);
                const auto found = by_key.find(Get32(p, 4 + i * 3));
                const std::uint32_t within = Get32(p, 4 + i * 3 + 1);
                if (kind != Shared_Saved && kind != Shared_Released)
                    return fail("a shared page is neither saved nor released");
                if (found == by_key.end() || within >= found->second->pages)
                    return fail("a shared page lies outside its region");
                if (kind == Shared_Saved)
                    pages.emplace_back(found->second, within);
                else
                    found->second->released.push_back(within);
            }
            ++page;
            if ((Get32(p, 2) & 1) != 0)
                break;
        }
        // Page is at most one past the entry here, so the subtraction cannot wrap.
        if (pages.size() > source.Pages() + 1 - page)
            return fail("the shared pages run past the entry");
        // Takes the data pages in record order, each region's pages strictly rising. Released
        // pages have no data and were stored above.
        for (const auto& [r, within] : pages) {
            if (!r->saved.empty() && r->saved.back() >= within)
                return fail("a region's pages are out of order");
            const std::size_t at = r->bytes.size();
            r->bytes.resize(at + Page_Size);
            if (!source.Get(page++,
                            std::span<std::uint8_t, Page_Size>(r->bytes.data() + at, Page_Size)))
                return fail("a saved shared page cannot be read");
            r->saved.push_back(within);
        }
    }
    return s;
}

// Fills the newer system's memories with pages only the older one holds. Processes are matched by
// object id, not by number. The older one's memories may be moved out, so it is not to be used
// afterwards; processes found in only one of the two are left as they are.
void Complete_From(Saved_System& newer, Saved_System& older) {
    std::map<std::uint64_t, Saved_Process*> earlier;
    for (Saved_Process& p : older.processes)
        earlier[p.object_id] = &p;
    for (Saved_Process& p : newer.processes) {
        const auto found = earlier.find(p.object_id);
        if (found == earlier.end())
            continue;
        Saved_Memory& old = found->second->memory;
        Saved_Memory& now = p.memory;
        // Subtracts instead of adding First_Page and Pages, whose sum could overflow.
        const auto inside = [&](std::uint32_t page) {
            return std::any_of(now.ranges.begin(), now.ranges.end(), [&](const auto& r) {
                return page >= r.First_Page && page - r.First_Page < r.Pages;
            });
        };
        // Places are kept only if both sides know one for each page; a mixed list would no longer
        // match the pages by index.
        const bool placed =
            now.log_pages.size() == now.pages.size() && old.log_pages.size() == old.pages.size();
        // Pages left in the log are merged by their places and digests alone.
        const bool in_log = placed && now.digests.size() == now.pages.size() &&
                            old.digests.size() == old.pages.size() && now.bytes.empty() &&
                            old.bytes.empty();
        // Mostly the newer entry saved some of the pages the older one has, and no page left its
        // ranges: the older pages are taken and the newer ones written over them.
        const bool over_older =
            std::all_of(old.pages.begin(), old.pages.end(), inside) &&
            std::all_of(now.pages.begin(), now.pages.end(), [&](std::uint32_t page) {
                return std::binary_search(old.pages.begin(), old.pages.end(), page);
            });
        if (over_older) {
            Saved_Memory merged = std::move(old);
            merged.ranges = now.ranges;
            if (!placed)
                merged.log_pages.clear();
            // Each newer page is known to be in the older list, so the search finds its exact
            // slot. With older pages 1, 2, 5, 9 and newer 2, 9, slots 1 and 3 are overwritten and
            // the list keeps its length.
            for (std::size_t a = 0; a < now.pages.size(); ++a) {
                const auto at = static_cast<std::size_t>(
                    std::lower_bound(merged.pages.begin(), merged.pages.end(), now.pages[a]) -
                    merged.pages.begin());
                if (in_log)
                    merged.digests[at] = now.digests[a];
                else
                    std::memcpy(merged.bytes.data() + at * Page_Size,
                                now.bytes.data() + a * Page_Size, Page_Size);
                if (placed)
                    merged.log_pages[at] = now.log_pages[a];
            }
            now = std::move(merged);
            continue;
        }
        // The general case: both lists are in rising order and are merged into a new one, which
        // stays in order.
        Saved_Memory merged;
        merged.ranges = now.ranges;
        if (!in_log)
            Reserve_Pages(merged.bytes, now.pages.size() + old.pages.size());
        std::size_t a = 0, b = 0;
        const auto take = [&](const Saved_Memory& from, std::size_t i) {
            merged.pages.push_back(from.pages[i]);
            if (placed)
                merged.log_pages.push_back(from.log_pages[i]);
            if (in_log)
                merged.digests.push_back(from.digests[i]);
            else
                merged.bytes.insert(merged.bytes.end(), from.bytes.begin() + i * Page_Size,
                                    from.bytes.begin() + (i + 1) * Page_Size);
        };
        while (a < now.pages.size() || b < old.pages.size()) {
            // On equal numbers the newer page wins and the older is skipped. With newer 2, 7 and
            // older 1, 2, 5, where 1 has left the ranges, the result is 2 (newer), 5 (older), 7
            // (newer).
            if (b == old.pages.size() || (a < now.pages.size() && now.pages[a] <= old.pages[b])) {
                if (b < old.pages.size() && now.pages[a] == old.pages[b])
                    ++b;
                take(now, a++);
            } else {
                // Older pages outside the newer ranges are dropped: that memory is no longer part
                // of the process.
                if (inside(old.pages[b]))
                    take(old, b);
                ++b;
            }
        }
        now = std::move(merged);
    }
}

namespace {

// Eight lanes of 32 bits over the page's words, each word multiplied in and rotated: cheap on a
// 32-bit machine, and eight multiplies at once where the processor has them (the same result
// either way).
constexpr std::uint32_t P1 = 0x9E3779B1u, P2 = 0x85EBCA77u, P3 = 0xC2B2AE3Du;

// The count must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
inline std::uint32_t Rotate(std::uint32_t x, int by) {
    return x << by | x >> (32 - by);
}

// The lanes as one vector of eight words (the compiler's vector extension: the processor's
// vector instructions where it has them, plain words otherwise).
using Lanes = std::uint32_t __attribute__((vector_size(32)));

// The lanes over the page's words; also whether any word is not zero.
#define VORN_DIGEST_LANES                                                                          \
    Lanes lanes, any{};                                                                            \
    std::memcpy(&lanes, lane, sizeof lanes);                                                       \
    for (std::size_t at = 0; at < Page_Size; at += sizeof lanes) {                                 \
        Lanes words;                                                                               \
        std::memcpy(&words, page + at, sizeof words);                                              \
        any |= words;                                                                              \
        lanes += words * P2;                                                                       \
        lanes = (lanes << 13 | lanes >> 19) * P1;                                                  \
    }                                                                                              \
    std::memcpy(lane, &lanes, sizeof lanes);                                                       \
    std::uint32_t set[8];                                                                          \
    std::memcpy(set, &any, sizeof set);                                                            \
    return (set[0] | set[1] | set[2] | set[3] | set[4] | set[5] | set[6] | set[7]) != 0

// The lanes come in seeded and go out updated. The page is copied out piece by piece, so it needs
// no alignment.
bool Digest_Lanes(const std::uint8_t* page, std::uint32_t (&lane)[8]) {
    VORN_DIGEST_LANES;
}

#if defined(__i386__) || defined(__x86_64__)
// The same body, compiled with AVX2 for this function alone. It may only be called after the
// processor check in Lanes_Digest, or it can stop on an illegal instruction.
__attribute__((target("avx2"))) bool Digest_Lanes_Wide(const std::uint8_t* page,
                                                       std::uint32_t (&lane)[8]) {
    VORN_DIGEST_LANES;
}
#endif
#undef VORN_DIGEST_LANES

// The two inputs are rotated by different amounts, so swapping them generally changes the result.
// The shifts and multiplications then carry each input bit into many others.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t seed) {
    std::uint32_t h = Rotate(a, 1) + Rotate(b, 7) + seed;
    h ^= h >> 15;
    h *= P2;
    h ^= h >> 13;
    h *= P3;
    return h ^ (h >> 16);
}

} // namespace

namespace {

// The page's digest, and whether any of its words is not zero.
std::uint64_t Lanes_Digest(const std::uint8_t* page, std::uint64_t key, bool& any) {
    // Both halves of the key go into the starting lanes, so the same page under another key gives
    // another digest. Digests can only be compared when made with one key.
    const auto low = static_cast<std::uint32_t>(key), high = static_cast<std::uint32_t>(key >> 32);
    std::uint32_t lane[8] = {low + P1 + P2, low ^ P2,  low - P1,  low + P3,
                             high,          high ^ P1, high - P2, high + P3};
#if defined(__i386__) || defined(__x86_64__)
    // Asked once, on the first call, and kept. Both versions give the same digest, so digests made
    // on processors with and without AVX2 agree.
    static const bool wide = __builtin_cpu_supports("avx2");
    any = wide ? Digest_Lanes_Wide(page, lane) : Digest_Lanes(page, lane);
#else
    any = Digest_Lanes(page, lane);
#endif
    // Folds the eight lanes pair by pair, each step using the result of the one before, so a
    // lane's position matters as well as its value.
    std::uint32_t first = P3, second = P1;
    for (int i = 0; i < 8; i += 2) {
        first = Mix(first ^ lane[i], lane[i + 1], second);
        second = Mix(second ^ lane[i + 1], Rotate(lane[i], 11), first);
    }
    return std::uint64_t{Mix(first, second, P2)} << 32 | second;
}

} // namespace

// Gives a digest for a page of zeros too; Digest_Unless_Zero sets that case apart.
std::uint64_t Digest(const std::uint8_t* page, std::uint64_t key) {
    bool any = false;
    return Lanes_Digest(page, key, any);
}

// One pass over the page answers both questions. No value means that every word is zero, so
// callers need no separate All_Zero pass.
std::optional<std::uint64_t> Digest_Unless_Zero(const std::uint8_t* page, std::uint64_t key) {
    bool any = false;
    const std::uint64_t digest = Lanes_Digest(page, key, any);
    if (!any)
        return std::nullopt;
    return digest;
}

// Gathers all words with OR and tests once at the end, without a branch for each piece. A page
// that is not zero is read to its end as well.
bool All_Zero(const std::uint8_t* page) {
    Lanes any{};
    for (std::size_t at = 0; at < Page_Size; at += sizeof any) {
        Lanes words;
        std::memcpy(&words, page + at, sizeof words);
        any |= words;
    }
    std::uint32_t words[8];
    std::memcpy(words, &any, sizeof words);
    std::uint32_t all = 0;
    for (const std::uint32_t w : words)
        all |= w;
    return all == 0;
}

// Makes room for that many more pages without changing the size, so that later appends do not move
// what is there. It also asks the system for huge pages in the unused part, which spares page
// faults while it is filled.
void Reserve_Pages(std::vector<std::uint8_t>& bytes, std::size_t pages) {
    constexpr std::uintptr_t Huge = 2u << 20;
    // Tests by division, as the product could overflow a 32-bit size. In that case nothing is
    // reserved.
    if (pages > (std::numeric_limits<std::size_t>::max() - bytes.size()) / Page_Size)
        return;
    const std::size_t wanted = bytes.size() + pages * Page_Size;
    if (wanted <= bytes.capacity())
        return;
    bytes.reserve(wanted);
    // A free stretch of 4 MiB is sure to contain a whole aligned 2 MiB page, while a shorter one
    // may not.
    if (wanted < 2 * Huge)
        return;
    // The room not filled yet, from its first whole huge page on.
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
    const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.capacity());
    // Start is rounded up and end down to 2 MiB, so only whole huge pages inside the buffer are
    // named. From 0x234000 to 0xA10000 that is 0x400000 to 0xA00000, or 6 MiB.
    const std::uintptr_t first = (start + Huge - 1) & ~(Huge - 1);
    const std::uintptr_t last = end & ~(Huge - 1);
    // Only advice, so its result is ignored: if the system declines, the memory works the same
    // with ordinary pages.
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace Vorn::Host_Kernel::Checkpoint_Tables
