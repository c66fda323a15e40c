// Kernel cap 11 and its image processes (image_processes.hpp).
#include "platform/kernel/image_processes.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "library/launch/command_manifest.hpp"
#include "library/launch/elf_section.hpp"
#include "platform/kernel/kernel_state.hpp"
#include "platform/kernel/kinds.hpp"

namespace Vorn::Host_Kernel {

namespace {

// Whether the image's command manifest (its ".vorn_command" section) has "transient true": such
// a process is left out of every checkpoint, as one vorn run starts by its manifest is. An image
// without a manifest, or with one that does not read, is not transient.
bool Manifest_Says_Transient(std::span<const std::uint8_t> image) {
    const auto section = Command_Manifests::Find_Section(image, ".vorn_command");
    if (!section.Found)
        return false;
    try {
        return Command_Manifests::Parse(
                   {reinterpret_cast<const char*>(section.Bytes.data()), section.Bytes.size()})
            .Transient;
    } catch (const std::exception&) {
        return false;
    }
}

namespace I = Image_Processes;

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// Whether the bytes are an executable this machine starts: a static 32-bit little-endian x86
// executable whose program headers and loaded parts all lie in the bytes. The reason when not.
std::string Executable_Fault(const std::vector<std::uint8_t>& image) {
    Elf32_Ehdr header{};
    if (image.size() < sizeof header)
        return "it is shorter than an executable's header";
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "it is not an executable";
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_386)
        return "it is not an executable for this machine";
    if (header.e_type != ET_EXEC)
        return "it is not a static executable";
    if (header.e_phentsize != sizeof(Elf32_Phdr) || header.e_phnum == 0)
        return "its program headers are missing";
    const std::uint64_t headers_end =
        std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * sizeof(Elf32_Phdr);
    if (headers_end > image.size())
        return "its program headers lie past the image's end";
    for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
        Elf32_Phdr program{};
        std::memcpy(&program, image.data() + header.e_phoff + i * sizeof program, sizeof program);
        if (program.p_type == PT_INTERP)
            return "it asks for an interpreter";
        if (program.p_type == PT_LOAD &&
            std::uint64_t{program.p_offset} + program.p_filesz > image.size())
            return "a loaded part lies past the image's end";
    }
    return {};
}

// A sealed memfd holding the bytes, as a read-only descriptor (a process cannot be started from
// a file that is open for writing); -1 with the reason when the host refuses.
int Sealed_Copy(const std::string& name, const std::vector<std::uint8_t>& bytes, std::string& why) {
    int writable = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (writable < 0 && errno == EINVAL)
        writable = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (writable < 0) {
        why = std::string("no memfd: ") + std::strerror(errno);
        return -1;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(writable, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            why = std::string("cannot write the memfd: ") + std::strerror(errno);
            close(writable);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    fcntl(writable, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    const std::string path = "/proc/self/fd/" + std::to_string(writable);
    const int readable = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    close(writable);
    if (readable < 0)
        why = std::string("cannot reopen the memfd: ") + std::strerror(errno);
    return readable;
}

// Sealed copies of images started before, kept with a read-only mapping of their bytes: the
// same program made again (every probe of a test, every holder, every server) starts from the
// copy made the first time, found by its size and its bytes compared whole. The oldest goes
// when there are Most_Kept_Images.
struct Kept_Image {
    int fd = -1;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};
constexpr std::size_t Most_Kept_Images = 64;

// A read-only descriptor of a sealed copy of the bytes (kept, or made and kept); -1 with the
// reason when the host refuses.
int Image_Copy(const std::string& name, const std::vector<std::uint8_t>& image, std::string& why) {
    static std::vector<Kept_Image> kept;
    for (const Kept_Image& k : kept)
        if (k.size == image.size() && std::memcmp(k.bytes, image.data(), k.size) == 0) {
            const int copy = fcntl(k.fd, F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                why = std::string("cannot copy the image's descriptor: ") + std::strerror(errno);
            return copy;
        }
    const int fd = Sealed_Copy(name, image, why);
    if (fd < 0 || image.empty())
        return fd;
    void* const at = mmap(nullptr, image.size(), PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        return fd; // started from, but not kept
    if (kept.size() == Most_Kept_Images) {
        munmap(const_cast<std::uint8_t*>(kept.front().bytes), kept.front().size);
        close(kept.front().fd);
        kept.erase(kept.begin());
    }
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        munmap(at, image.size());
        return fd;
    }
    kept.push_back({copy, static_cast<const std::uint8_t*>(at), image.size()});
    return fd;
}

std::string Describe_Maker(const State&, const Object&) {
    return "image processes";
}

void Make_Image_Process(Request& c) {
    State& k = c.kernel;
    const Object* region = c.Argument(0, Kind::REGION, 0b011);
    const Object* bank = c.Argument(1, Kind::BANK);
    if (c.count < 3 || region == nullptr || bank == nullptr || !c.Has_Buffer() || c.length == 0 ||
        c.length > I::Max_Name) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    if (!k.storage.Region_Live(region->index) || !k.storage.Bank_Live(bank->index)) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    const std::uint64_t region_bytes =
        std::uint64_t{k.storage.Region_Pages(region->index)} * Wire::Page_Size;
    const std::uint64_t offset = std::uint64_t{c.words[0]} * Wire::Page_Size;
    const std::uint64_t asked = c.Word_64(1);
    // An image shorter than its size: the size, from the first page, passes the region's end.
    if (offset >= region_bytes || asked > region_bytes - offset) {
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const std::uint64_t size = asked != 0 ? asked : region_bytes - offset;
    // One buffer for every launch: a fresh megabyte each time cost the kernel a page fault a
    // page before the image was even read.
    static std::vector<std::uint8_t> image;
    image.resize(static_cast<std::size_t>(size));
    std::size_t read = 0;
    while (read < image.size()) {
        const std::size_t n = k.storage.Read(region->index, offset + read,
                                             {image.data() + read, image.size() - read});
        if (n == 0)
            break;
        read += n;
    }
    const std::string name(reinterpret_cast<const char*>(c.payload), c.length);
    std::string why = read == image.size() ? Executable_Fault(image) : "the region ends early";
    const int fd = why.empty() ? Image_Copy(name, image, why) : -1;
    if (fd < 0) {
        k.Say(k.Who(c.caller) + ": no process of the image '" + name + "': " + why);
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
    const Image_Ref made = k.images.Make();
    Image_Process& process = k.images[made];
    process.name = name;
    process.image = fd;
    process.bank = bank->index;
    process.heap_limit = c.count >= 4 ? c.words[3] : 0;
    process.transient = Manifest_Says_Transient(image);
    c.Give(Object{Kind::IMAGE_PROCESS, made.Value(), 0});
}

std::string Describe_Image_Process(const State& kernel, const Object& o) {
    return "the image process of " + kernel.images[Image_Ref{o.index}].name;
}

void Retain_Image_Process(State& kernel, const Object& o) {
    kernel.images.Retain(Image_Ref{o.index});
}

void Drop_Held(State& kernel, Image_Process& process) {
    for (const Node_Ref n : process.caps)
        kernel.Free_Node(n);
    process.caps.clear();
    if (process.image >= 0)
        close(process.image);
    process.image = -1;
}

void Release_Image_Process(State& kernel, const Object& o) {
    const Image_Ref r{o.index};
    if (!kernel.images.Release(r))
        return;
    Drop_Held(kernel, kernel.images[r]);
    kernel.images.Free(r);
}

void Start(Request& c, Image_Process& process, bool for_launch) {
    State& k = c.kernel;
    if (!k.storage.Bank_Live(process.bank)) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    Process_Options options;
    options.Name = process.name;
    options.Executable = process.name;
    options.Executable_Fd = process.image;
    if (process.heap_limit != 0)
        options.Heap_Limit_Pages = process.heap_limit;
    options.Transient = process.transient;
    // Cap 1 is the process's own object, made once the process is; the caps given follow.
    std::vector<Node_Ref> initial;
    if (!for_launch) {
        initial.push_back(Node_Ref{});
        initial.insert(initial.end(), process.caps.begin(), process.caps.end());
    }
    std::string why;
    const Process_Id made = k.Create(options, why, process.bank, for_launch ? nullptr : &initial);
    if (made == 0) {
        k.Say(k.Who(c.caller) + ": the image process of " + process.name + " cannot start: " + why);
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    process.started = true;
    Process& p = *k.Find(made);
    // The process's record keeps the image, which a checkpoint reads by its path.
    p.image = process.image;
    p.executable = "/proc/self/fd/" + std::to_string(process.image);
    process.image = -1;
    Drop_Held(k, process);
    if (!for_launch) {
        p.table[1] = k.New_Node(Object{Kind::PROCESS, p.id.Value(), 0}, {}, Holder::PROCESS);
        p.unpublished_start = true;
    }
    Answer a;
    if (for_launch)
        k.Give(c.caller, a,
               {{Object{Kind::PROCESS_CONTROL, p.id.Value(), 0}, Node_Ref{}},
                {Object{Kind::ENDPOINT, p.launch_endpoint.Value(), 0}, Node_Ref{}}});
    else
        k.Give(c.caller, a, {{Object{Kind::PROCESS_CONTROL, p.id.Value(), 0}, Node_Ref{}}});
    k.Send_Answer(c.caller, a);
}

void Invoke_Image_Process(Request& c) {
    State& k = c.kernel;
    Image_Process& process = k.images[Image_Ref{c.object.index}];
    if (process.started) {
        c.Error(Error_Kind::INVALID_OBJECT);
        return;
    }
    const Word what = c.count >= 1 ? c.words[0] : 0;
    switch (what) {
    case I::Add_Caps:
        if (process.caps.size() + static_cast<std::size_t>(c.sent_count) > I::Max_Caps) {
            c.Error(Error_Kind::TOO_MANY_CAPABILITIES);
            return;
        }
        // Copies held by the kernel; a null or dead cap keeps its place empty.
        for (int i = 0; i < c.sent_count; ++i)
            process.caps.push_back(
                c.sent[i] ? k.New_Node(k.caps[c.sent[i]].object, c.sent[i], Holder::KERNEL)
                          : Node_Ref{});
        c.Ok();
        return;
    case I::Start:
    case I::Start_For_Launch:
        Start(c, process, what == I::Start_For_Launch);
        return;
    default:
        c.Error(Error_Kind::REQUEST_ERROR);
        return;
    }
}

} // namespace

const Kind_Operations Image_Maker_Kind{
    .Describe = Describe_Maker,
    .Invoke = Make_Image_Process,
};

const Kind_Operations Image_Process_Kind{
    .Describe = Describe_Image_Process,
    .Retain = Retain_Image_Process,
    .Release = Release_Image_Process,
    .Invoke = Invoke_Image_Process,
};

} // namespace Vorn::Host_Kernel
