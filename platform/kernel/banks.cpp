// Banks and regions, served through Storage.Bank, Storage.Dependent, Storage.Region and
// Streams.Reader over the kernel's storage (host_storage.hpp): the storage counts and keeps the
// pages; these kinds turn its answers into replies, tell a bank's dependents when it goes and
// end the processes made in it.
#include <algorithm>

#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

std::string View_Text(const Object& o) {
    return o.extra != 0 ? " as interface " + std::to_string(o.extra) : "";
}

std::string Describe_Bank(const State& kernel, const Object& o) {
    return "bank " + std::to_string(kernel.storage.Index(o.index)) + View_Text(o);
}

bool Bank_Live(const State& kernel, const Object& o) {
    return kernel.storage.Bank_Live(o.index);
}

void Bank_Method(Request& c, Endpoint_Id id) {
    namespace B = Vorn::Interfaces::Storage::Bank;
    State& k = c.kernel;
    const Storage::Bank_Id bank = c.object.index;
    Storage_Error error = Storage_Error::OK;
    switch (id) {
    case B::Reserve_Storage_Endpoint: {
        if (c.count < 2) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        const Storage::Region_Id r = k.storage.Reserve(bank, c.Word_64(0), error);
        if (r == 0) {
            c.Error(Error_Of(error));
            return;
        }
        c.Give(Object{Kind::REGION, r, 0});
        return;
    }
    case B::Create_Sub_Bank_Endpoint: {
        if (c.count < 3) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        const Storage::Bank_Id sub =
            k.storage.Create_Sub_Bank(bank, c.Word_64(0), c.words[2], error);
        if (sub == 0) {
            c.Error(Error_Of(error));
            return;
        }
        c.Give(Object{Kind::BANK, sub, 0});
        return;
    }
    case B::Add_Dependent_Endpoint: {
        if (c.sent_count < 1 || !c.sent[0]) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        const Node_Ref cap = k.New_Node(k.caps[c.sent[0]].object, c.sent[0], Holder::KERNEL);
        const Dependent_Ref d = k.dependents.Make(Dependent{bank, cap});
        c.Give(Object{Kind::DEPENDENT, d.Value(), 0});
        return;
    }
    case B::Get_Usage_Endpoint: {
        const Bank_Usage u = k.storage.Usage(bank);
        c.Words({static_cast<Word>(u.Pages), static_cast<Word>(u.Pages >> 32), u.Regions,
                 static_cast<Word>(u.Page_Limit), static_cast<Word>(u.Page_Limit >> 32),
                 u.Region_Limit});
        return;
    }
    case B::Destroy_Endpoint:
        if (bank == k.storage.Prime()) {
            c.Error(Error_Kind::NO_ACCESS);
            return;
        }
        k.Destroy_Bank(bank);
        c.Ok(); // nothing when the invoker was in the bank
        return;
    case B::Index_Endpoint:
        c.Words({k.storage.Index(bank)});
        return;
    case B::Observer_Token_Endpoint: {
        const std::uint64_t token = k.storage.Observer_Token(bank);
        c.Words({static_cast<Word>(token), static_cast<Word>(token >> 32)});
        return;
    }
    default:
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
}

std::string Describe_Dependent(const State&, const Object& o) {
    return "dependent " + std::to_string(o.index) + View_Text(o);
}

void Retain_Dependent(State& kernel, const Object& o) {
    kernel.dependents.Retain(Dependent_Ref{o.index});
}

void Release_Dependent(State& kernel, const Object& o) {
    const Dependent_Ref d{o.index};
    if (kernel.dependents.Release(d))
        kernel.Forget_Dependent(d);
}

bool Dependent_Live(const State& kernel, const Object& o) {
    const Dependent_Ref d{o.index};
    return kernel.dependents.Has(d) && !kernel.dependents[d].released;
}

void Dependent_Method(Request& c, Endpoint_Id id) {
    namespace D = Vorn::Interfaces::Storage::Dependent;
    Dependent& dep = c.kernel.dependents[Dependent_Ref{c.object.index}];
    if (id == D::Destroyed_Endpoint) {
        c.Words({dep.destroyed ? 1u : 0u});
        return;
    }
    if (id == D::Release_Endpoint) {
        dep.released = true;
        const Node_Ref cap = dep.cap;
        dep.cap = {};
        c.kernel.Free_Node(cap);
        c.Ok();
        return;
    }
    c.Error(Error_Kind::INVALID_OPERATION);
}

std::string Describe_Region(const State&, const Object& o) {
    return "region " + std::to_string(o.index) + View_Text(o);
}

bool Region_Live(const State& kernel, const Object& o) {
    return kernel.storage.Region_Live(o.index);
}

void Region_Method(Request& c, Endpoint_Id id) {
    namespace R = Vorn::Interfaces::Storage::Region;
    State& k = c.kernel;
    Process& p = c.caller;
    const Storage::Region_Id region = c.object.index;
    Storage_Error error = Storage_Error::OK;
    switch (id) {
    case R::Get_Range_Endpoint: {
        const std::uint64_t first = k.storage.First_Id(region);
        const std::uint64_t past = k.storage.Past_Id(region);
        c.Words({static_cast<Word>(first), static_cast<Word>(first >> 32), static_cast<Word>(past),
                 static_cast<Word>(past >> 32)});
        return;
    }
    case R::Get_Endpoint: {
        if (c.count < 2) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        std::size_t length = 0;
        error = k.storage.Get(region, c.Word_64(0),
                              {k.page.data(), std::min<std::size_t>(k.page.size(), p.capacity)},
                              length);
        if (error != Storage_Error::OK) {
            c.Error(Error_Of(error));
            return;
        }
        k.Answer_Bytes(p, {k.page.data(), length}, false);
        return;
    }
    case R::Put_Endpoint:
        if (c.count < 2 || !c.Has_Buffer()) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        {
            // Bytes longer than a page go to the pages that follow, a page each, all of which must
            // lie in the region (a program image is written in one call instead of one a page).
            const std::uint64_t first = c.Word_64(0);
            const std::uint64_t pages =
                (std::uint64_t{c.length} + Wire::Page_Size - 1) / Wire::Page_Size;
            if (pages > 1 && k.storage.Region_Live(region) &&
                (first < k.storage.First_Id(region) ||
                 first - k.storage.First_Id(region) + pages > k.storage.Region_Pages(region))) {
                c.Error(Error_Kind::REQUEST_ERROR);
                return;
            }
            error = Storage_Error::OK;
            for (std::uint64_t i = 0;
                 i < std::max<std::uint64_t>(pages, 1) && error == Storage_Error::OK; ++i) {
                const std::size_t at = static_cast<std::size_t>(i * Wire::Page_Size);
                error = k.storage.Put(
                    region, first + i,
                    {c.payload + at, std::min<std::size_t>(Wire::Page_Size, c.length - at)});
            }
            if (error != Storage_Error::OK) {
                c.Error(Error_Of(error));
                return;
            }
            c.Ok();
            return;
        }
    case R::Read_Endpoint: {
        const Reader_Ref r = k.readers.Make(Region_Reader{region, 0});
        c.Give(Object{Kind::READER, r.Value(), 0});
        return;
    }
    case R::Release_Endpoint:
        k.storage.Release(region);
        c.Ok();
        return;
    case R::Create_Subregion_Endpoint: {
        if (c.count < 5) {
            c.Error(Error_Kind::REQUEST_ERROR);
            return;
        }
        const Storage::Region_Id sub =
            k.storage.Subregion(region, c.Word_64(0), c.Word_64(2), error);
        if (sub == 0) {
            c.Error(Error_Of(error));
            return;
        }
        c.Give(Object{Kind::REGION, sub, 0});
        return;
    }
    default:
        c.Error(Error_Kind::INVALID_OPERATION);
        return;
    }
}

std::string Describe_Reader(const State&, const Object& o) {
    return "reader " + std::to_string(o.index);
}

void Retain_Reader(State& kernel, const Object& o) {
    kernel.readers.Retain(Reader_Ref{o.index});
}

void Release_Reader(State& kernel, const Object& o) {
    const Reader_Ref r{o.index};
    if (kernel.readers.Release(r))
        kernel.readers.Free(r);
}

bool Reader_Live(const State& kernel, const Object& o) {
    const Reader_Ref r{o.index};
    return kernel.readers.Has(r) && kernel.storage.Region_Live(kernel.readers[r].region);
}

// Streams.Reader's one method: the next bytes of the region, as many as the caller offers room
// for, word 0 their count (0 at the end).
void Reader_Method(Request& c, Endpoint_Id) {
    State& k = c.kernel;
    Region_Reader& reader = k.readers[Reader_Ref{c.object.index}];
    std::vector<std::uint8_t>& bytes = k.scratch;
    bytes.resize(std::min<std::size_t>(c.caller.capacity, Wire::Max_Buffer));
    const std::size_t n = k.storage.Read(reader.region, reader.position, bytes);
    reader.position += n;
    k.Answer_Bytes(c.caller, {bytes.data(), n}, true);
}

} // namespace

const Kind_Operations Bank_Kind{
    .Describe = Describe_Bank,
    .Interfaces = &Kernel_Interfaces::Bank,
    .Live = Bank_Live,
    .Method = Bank_Method,
};

const Kind_Operations Dependent_Kind{
    .Describe = Describe_Dependent,
    .Interfaces = &Kernel_Interfaces::Dependent,
    .Retain = Retain_Dependent,
    .Release = Release_Dependent,
    .Live = Dependent_Live,
    .Method = Dependent_Method,
};

const Kind_Operations Region_Kind{
    .Describe = Describe_Region,
    .Interfaces = &Kernel_Interfaces::Region,
    .Live = Region_Live,
    .Method = Region_Method,
};

const Kind_Operations Reader_Kind{
    .Describe = Describe_Reader,
    .Interfaces = &Kernel_Interfaces::Reader,
    .Retain = Retain_Reader,
    .Release = Release_Reader,
    .Live = Reader_Live,
    .Method = Reader_Method,
};

// A dependent nobody holds goes once its bank no longer needs it.
void State::Forget_Dependent(Dependent_Ref d) {
    Dependent& dep = dependents[d];
    if (dependents.References(d) != 0 || !(dep.released || dep.destroyed))
        return;
    const Node_Ref cap = dep.cap;
    dependents.Free(d);
    Free_Node(cap);
}

// Destroys the bank and everything made from it: the banks below it, their regions and their
// processes (which end as destroyed: their callers are told); the dependents of each are told
// and their caps signalled.
void State::Destroy_Bank(Storage::Bank_Id bank) {
    const Storage::Destroyed gone = storage.Destroy(bank);
    const auto dead = [&](Storage::Bank_Id b) {
        return std::find(gone.Banks.begin(), gone.Banks.end(), b) != gone.Banks.end();
    };
    dependents.For_Each([&](Dependent_Ref d, Dependent& dep) {
        if (dep.released || dep.destroyed || !dead(dep.bank))
            return;
        dep.destroyed = true;
        const Node_Ref cap = dep.cap;
        dep.cap = {};
        Notify(cap);
        Free_Node(cap);
        Forget_Dependent(d);
    });
    processes.For_Each([&](Process_Ref, Process& process) {
        if (process.run != Run::DEAD && dead(process.bank))
            End(process, End_Reason::DESTROYED, 0);
    });
}

// Tells the holder of a dependent's cap that the bank is gone: a signal cap is signalled, an
// endpoint gets a call without reply cap.
void State::Notify(Node_Ref n) {
    if (!Live(n))
        return;
    const Object o = caps[n].object;
    if (o.kind == Kind::SIGNAL) {
        Process& owner = Of(Process_Ref{o.index});
        if (owner.run != Run::DEAD)
            Signal(owner, o.extra);
        return;
    }
    if (o.kind != Kind::ENDPOINT)
        return;
    const Endpoint& e = endpoints[Endpoint_Ref{o.index}];
    if (queues[e.queue].closed)
        return;
    const Message_Ref m = messages.Make();
    messages[m].endpoint = e.id;
    messages[m].identifier = e.identifier;
    messages[m].sender = Sender::KERNEL;
    Enqueue(e.queue, m);
}

} // namespace Vorn::Host_Kernel
