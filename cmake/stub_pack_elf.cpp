// The packed stub's file: the ELF header and program headers, then a loader segment (read and
// execute) of the loader, its parameters and the first part of the stream; the data segment at
// the file offset its address fixes, as it was (so the settings block is found by its tag and
// rewritten in place as before); the second part of the stream after it, still inside the loader
// segment. The code segment keeps its address and size in memory, with no file bytes, writable
// until the loader has unpacked it. The loader segment lies in the pages below the code.
#include "stub_pack.h"

#include <cstring>

extern "C" const unsigned char sfx_loader_begin[], sfx_loader_params[], sfx_loader_end[];

namespace {

constexpr std::size_t elf_header_bytes = 64, phdr_bytes = 56;
constexpr std::uint32_t pt_load = 1, pt_dynamic = 2, pt_interp = 3, pt_tls = 7;
constexpr std::uint32_t pf_x = 1, pf_w = 2, pf_r = 4;
// The payload's marker as found (platform's copy differs in its fifth byte): a stream that
// happened to spell it would be taken for the payload.
constexpr unsigned char marker[5] = {0x01, 'V', 'T', 'Q', 0x01};
constexpr std::uint64_t lowest_address = 0x10000; // below it the kernel maps nothing

struct Segment {
    std::uint32_t type, flags;
    std::uint64_t offset, vaddr, paddr, filesz, memsz, align;
};

std::uint64_t get(const Bytes& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
    return v;
}

void put(Bytes* b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        (*b)[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

Segment read_segment(const Bytes& b, std::size_t at) {
    return Segment{std::uint32_t(get(b, at, 4)),
                   std::uint32_t(get(b, at + 4, 4)),
                   get(b, at + 8, 8),
                   get(b, at + 16, 8),
                   get(b, at + 24, 8),
                   get(b, at + 32, 8),
                   get(b, at + 40, 8),
                   get(b, at + 48, 8)};
}

void write_segment(Bytes* b, std::size_t at, const Segment& s) {
    put(b, at, s.type, 4);
    put(b, at + 4, s.flags, 4);
    put(b, at + 8, s.offset, 8);
    put(b, at + 16, s.vaddr, 8);
    put(b, at + 24, s.paddr, 8);
    put(b, at + 32, s.filesz, 8);
    put(b, at + 40, s.memsz, 8);
    put(b, at + 48, s.align, 8);
}

bool fail(std::string* error, const char* text) {
    *error = text;
    return false;
}

// The program headers of a 64-bit little-endian x86-64 executable whose headers and segments
// lie inside the file.
bool read_segments(const Bytes& b, std::vector<Segment>* out, std::string* error) {
    if (b.size() < elf_header_bytes || std::memcmp(b.data(), "\177ELF\2\1", 6) != 0 ||
        get(b, 16, 2) != 2 || get(b, 18, 2) != 62)
        return fail(error, "not a 64-bit little-endian x86-64 executable");
    std::uint64_t phoff = get(b, 32, 8), phentsize = get(b, 54, 2), phnum = get(b, 56, 2);
    if (phentsize != phdr_bytes || phoff > b.size() || phnum * phdr_bytes > b.size() - phoff)
        return fail(error, "its program headers lie outside the file");
    out->clear();
    for (std::uint64_t i = 0; i < phnum; ++i) {
        Segment s = read_segment(b, std::size_t(phoff + i * phdr_bytes));
        if (s.type == pt_load && (s.offset > b.size() || s.filesz > b.size() - s.offset))
            return fail(error, "a loadable segment lies outside the file");
        out->push_back(s);
    }
    return true;
}

std::uint64_t round_up(std::uint64_t v, std::uint64_t page) {
    return (v + page - 1) / page * page;
}

bool has_marker(const Bytes& b) {
    for (std::size_t i = 0; i + sizeof marker <= b.size(); ++i)
        if (std::memcmp(b.data() + i, marker, sizeof marker) == 0) return true;
    return false;
}

} // namespace

LoaderCode stub_loader() {
    return LoaderCode{sfx_loader_begin, std::size_t(sfx_loader_end - sfx_loader_begin),
                      std::size_t(sfx_loader_params - sfx_loader_begin)};
}

bool code_segment(const Bytes& elf, Bytes* code, std::uint64_t* address, std::string* error) {
    std::vector<Segment> segments;
    if (!read_segments(elf, &segments, error)) return false;
    for (const Segment& s : segments) {
        if (s.type != pt_load) continue;
        code->assign(elf.begin() + long(s.offset), elf.begin() + long(s.offset + s.filesz));
        *address = s.vaddr;
        return true;
    }
    return fail(error, "no loadable segment");
}

bool pack_stub(const Bytes& elf, const LoaderCode& loader, Bytes* out, PackReport* report,
               std::string* error) {
    std::vector<Segment> segments;
    if (!read_segments(elf, &segments, error)) return false;
    std::vector<std::size_t> loads;
    std::uint64_t page = 1;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        if (s.type == pt_dynamic || s.type == pt_interp || s.type == pt_tls)
            return fail(error, "not a static executable without thread-local storage");
        if (s.type != pt_load) continue;
        loads.push_back(i);
        if (s.align > page) page = s.align;
    }
    if (loads.size() != 2) return fail(error, "not two loadable segments, code then data");
    const Segment code = segments[loads[0]], data = segments[loads[1]];
    if ((code.flags & (pf_x | pf_w)) != pf_x || (data.flags & pf_x) != 0)
        return fail(error, "not two loadable segments, code then data");
    if (code.vaddr % page != 0 || code.filesz > code.memsz || code.memsz == 0 ||
        round_up(code.vaddr + code.memsz, page) > data.vaddr / page * page)
        return fail(error, "its code does not begin on a page and end on a page before the data");
    if (data.vaddr + data.memsz > UINT32_MAX || elf.size() < elf_header_bytes)
        return fail(error, "its segments lie above 4 GiB, out of the loader's reach");

    const std::size_t headers = elf_header_bytes + (segments.size() + 1) * phdr_bytes;
    const std::size_t first_at = headers + loader.size;
    std::size_t data_at = std::size_t(data.vaddr % page);
    while (data_at < first_at) data_at += std::size_t(page);
    Bytes plain(elf.begin() + long(code.offset), elf.begin() + long(code.offset + code.filesz));
    PackedCode packed = pack_code(plain, std::uint32_t(code.vaddr), data_at - first_at);
    const std::size_t second_at = data_at + std::size_t(data.filesz);
    const std::size_t end = second_at + packed.second.size();
    const std::uint64_t base = code.vaddr - round_up(end, page);
    if (code.vaddr < round_up(end, page) + lowest_address)
        return fail(error, "no room below its code for the loader segment");

    out->assign(end, 0);
    std::memcpy(out->data(), elf.data(), elf_header_bytes);
    put(out, 24, base + headers, 8);      // the entry: the loader
    put(out, 32, elf_header_bytes, 8);    // program headers right behind
    put(out, 40, 0, 8);                   // no section table
    put(out, 56, segments.size() + 1, 2); // one more program header
    put(out, 60, 0, 4);                   // no sections, no section names
    std::size_t at = elf_header_bytes;
    write_segment(out, at, Segment{pt_load, pf_r | pf_x, 0, base, base, end, end, page});
    for (const Segment& s : segments) {
        Segment n = s;
        if (&s == &segments[loads[0]]) {
            n.flags = pf_r | pf_w;
            n.offset = n.vaddr % page;
            n.filesz = 0;
        } else if (&s == &segments[loads[1]]) {
            n.offset = data_at;
        }
        write_segment(out, at += phdr_bytes, n);
    }
    std::memcpy(out->data() + headers, loader.bytes, loader.size);
    unsigned char* params = out->data() + headers + loader.params;
    const std::uint32_t fields[] = {
        std::uint32_t(code.vaddr),       std::uint32_t(code.memsz),
        std::uint32_t(base + first_at),  std::uint32_t(code.vaddr + packed.split),
        std::uint32_t(base + second_at), std::uint32_t(code.vaddr + code.filesz)};
    put(out, std::size_t(params - out->data()), get(elf, 24, 8), 8);
    for (std::size_t i = 0; i < 6; ++i)
        put(out, std::size_t(params - out->data()) + 8 + 4 * i, fields[i], 4);
    std::memcpy(out->data() + first_at, packed.first.data(), packed.first.size());
    std::memcpy(out->data() + data_at, elf.data() + data.offset, std::size_t(data.filesz));
    std::memcpy(out->data() + second_at, packed.second.data(), packed.second.size());

    // Checked as the loader will read it, from the file itself.
    Bytes unpacked;
    std::uint64_t address = 0;
    if (!unpack_stub(*out, &unpacked, &address, error)) return false;
    if (unpacked != plain || address != code.vaddr)
        return fail(error, "the packed file does not unpack to its code (a fault of the packer)");
    if (has_marker(*out)) return fail(error, "the packed file spells the payload's marker");
    report->code_bytes = plain.size();
    report->stream_bytes = packed.first.size() + packed.second.size();
    report->padding = data_at - first_at - packed.first.size();
    return true;
}

bool unpack_stub(const Bytes& packed, Bytes* code, std::uint64_t* address, std::string* error) {
    std::vector<Segment> segments;
    if (!read_segments(packed, &segments, error)) return false;
    const LoaderCode loader = stub_loader();
    const Segment* outer = nullptr;
    const Segment* data = nullptr;
    for (const Segment& s : segments) {
        if (s.type != pt_load) continue;
        if (!outer)
            outer = &s;
        else if (s.filesz != 0 && !data)
            data = &s;
    }
    std::uint64_t entry = get(packed, 24, 8);
    if (!outer || !data || outer->offset != 0 || entry < outer->vaddr ||
        entry - outer->vaddr + loader.size > outer->filesz ||
        std::memcmp(packed.data() + (entry - outer->vaddr), loader.bytes, loader.params) != 0)
        return fail(error, "not a packed stub (no loader at its entry)");
    const std::size_t p = std::size_t(entry - outer->vaddr + loader.params);
    std::uint64_t to = get(packed, p + 8, 4), first = get(packed, p + 16, 4);
    std::uint64_t split = get(packed, p + 20, 4), second = get(packed, p + 24, 4);
    std::uint64_t stop = get(packed, p + 28, 4);
    std::uint64_t first_at = first - outer->vaddr, second_at = second - outer->vaddr;
    if (split < to || stop < split || first_at > data->offset || second_at > outer->filesz ||
        first < outer->vaddr || second < outer->vaddr)
        return fail(error, "its loader's parameters lie outside the file");
    *address = to;
    if (!unpack_code(packed.data() + first_at, std::size_t(data->offset - first_at),
                     packed.data() + second_at, std::size_t(outer->filesz - second_at),
                     std::size_t(split - to), std::size_t(stop - to), std::uint32_t(to), code))
        return fail(error, "its packed code is damaged");
    return true;
}
