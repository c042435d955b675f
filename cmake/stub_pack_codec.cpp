// The compressor and decompressor of the stub's code segment (the form: cmake/stub_pack.h).
// The compressor parses optimally for the form's bit costs (a shortest path over the positions,
// the last offset carried along each position's best path), which on the stub's code takes
// well under a second.
#include "stub_pack.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t literal_bits = 9;
constexpr std::size_t candidates = 4096; // earlier positions tried per position
constexpr std::size_t lengths = 512;     // match lengths tried from one position, beyond its last
constexpr std::size_t enough = 256;      // a match this long ends the search at its position

std::uint32_t load32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void store32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The call filter; `sign` +1 packs, -1 unpacks (the same bytes are scanned either way, since the
// 0xE8 bytes themselves never change).
void filter_calls(Bytes* code, std::uint32_t address, std::uint32_t sign) {
    unsigned char* b = code->data();
    for (std::size_t i = 0; i + 5 <= code->size();) {
        if (b[i] != 0xE8) {
            ++i;
            continue;
        }
        store32(b + i + 1, load32(b + i + 1) + sign * (address + std::uint32_t(i) + 1));
        i += 5;
    }
}

int top_bit(std::uint32_t v) {
    return 31 - __builtin_clz(v);
}
std::uint32_t gamma_bits(std::uint32_t v) {
    return 2 * std::uint32_t(top_bit(v));
}
std::uint32_t offset_head(std::uint32_t offset) {
    return ((offset - 1) >> 8) + 3;
}
std::uint32_t length_code(std::uint32_t offset, std::uint32_t length) {
    return offset >= stub_pack_far_offset ? length - 1 : length;
}

struct Node {
    std::uint64_t cost = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t from = 0;
    std::uint32_t offset = 0; // of the token that ends here; 0 for a literal
    bool rep = false;
    std::uint32_t last = 0; // the last offset after it
};

struct Parser {
    const Bytes& code;
    std::vector<std::uint32_t> previous; // the last earlier position with the same two bytes
    std::vector<Node> nodes;

    explicit Parser(const Bytes& c) : code(c), previous(c.size(), UINT32_MAX), nodes(c.size() + 1) {
        std::vector<std::uint32_t> head(65536, UINT32_MAX);
        for (std::size_t i = 0; i + 1 < c.size(); ++i) {
            std::uint32_t key = std::uint32_t(c[i]) | std::uint32_t(c[i + 1]) << 8;
            previous[i] = head[key];
            head[key] = std::uint32_t(i);
        }
    }

    void relax(std::size_t to, std::uint64_t cost, std::size_t from, std::uint32_t offset, bool rep,
               std::uint32_t last) {
        Node& n = nodes[to];
        if (cost >= n.cost) return;
        n = Node{cost, std::uint32_t(from), offset, rep, last};
    }

    std::size_t match(std::size_t at, std::size_t from, std::size_t end) const {
        std::size_t l = 0;
        while (at + l < end && code[from + l] == code[at + l]) ++l;
        return l;
    }

    // Best paths from `begin` (where the last offset is `last`) to every position up to `end`.
    void parse(std::size_t begin, std::size_t end, std::uint32_t last) {
        for (std::size_t i = begin; i <= end; ++i) nodes[i] = Node{};
        nodes[begin].cost = 0;
        nodes[begin].last = last;
        for (std::size_t i = begin; i < end; ++i) {
            const Node here = nodes[i];
            relax(i + 1, here.cost + literal_bits, i, 0, false, here.last);
            if (here.last != 0 && here.last <= i) {
                std::size_t l = match(i, i - here.last, end);
                for (std::size_t n = 2; n <= l; ++n) {
                    if (n > lengths && n != l) continue;
                    relax(i + n, here.cost + 1 + gamma_bits(2) + gamma_bits(std::uint32_t(n)), i,
                          here.last, true, here.last);
                }
            }
            std::size_t best = 1, tried = 0;
            for (std::uint32_t j = previous[i]; j != UINT32_MAX && tried < candidates;
                 j = previous[j], ++tried) {
                std::uint32_t offset = std::uint32_t(i - j);
                if (offset > stub_pack_window) break;
                std::size_t l = match(i, j, end);
                if (l <= best) continue;
                std::uint64_t head = here.cost + 1 + gamma_bits(offset_head(offset)) + 8;
                std::size_t least = offset >= stub_pack_far_offset ? 3 : 2;
                for (std::size_t n = std::max(best + 1, least); n <= l; ++n) {
                    if (n > best + lengths && n != l) continue;
                    relax(i + n, head + gamma_bits(length_code(offset, std::uint32_t(n))), i,
                          offset, false, offset);
                }
                best = l;
                if (l >= enough) break;
            }
        }
    }
};

struct BitWriter {
    Bytes* out;
    std::size_t at = 0;
    int left = 0;

    void bit(unsigned b) {
        if (left == 0) {
            at = out->size();
            out->push_back(0);
            left = 8;
        }
        --left;
        if (b) (*out)[at] = static_cast<unsigned char>((*out)[at] | 1u << left);
    }
    void gamma(std::uint32_t v) {
        for (int i = top_bit(v) - 1; i >= 0; --i) {
            bit(v >> i & 1);
            bit(i > 0);
        }
    }
};

// The stream of the best path from begin to end (after a parse from begin).
Bytes write_stream(const Parser& p, std::size_t begin, std::size_t end) {
    std::vector<std::size_t> path;
    for (std::size_t i = end; i != begin; i = p.nodes[i].from) path.push_back(i);
    Bytes out;
    BitWriter w{&out};
    std::size_t at = begin;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Node& n = p.nodes[*it];
        std::uint32_t length = std::uint32_t(*it - at);
        if (n.offset == 0) {
            w.bit(0);
            out.push_back(p.code[at]);
        } else if (n.rep) {
            w.bit(1);
            w.gamma(2);
            w.gamma(length);
        } else {
            w.bit(1);
            w.gamma(offset_head(n.offset));
            out.push_back(static_cast<unsigned char>(n.offset - 1));
            w.gamma(length_code(n.offset, length));
        }
        at = *it;
    }
    return out;
}

struct BitReader {
    const unsigned char* p;
    const unsigned char* end;
    unsigned buffer = 0;
    int left = 0;
    bool bad = false;

    unsigned byte() {
        if (p == end) {
            bad = true;
            return 0;
        }
        return *p++;
    }
    unsigned bit() {
        if (left == 0) {
            buffer = byte();
            left = 8;
        }
        --left;
        return buffer >> left & 1;
    }
    std::uint32_t gamma() {
        std::uint32_t v = 1;
        do {
            v = 2 * v + bit();
            if (v > 0x01000000) bad = true;
        } while (!bad && bit());
        return v;
    }
};

// Unpacks into out[at, stop); false when the stream is cut short or goes wrong.
bool unpack_part(const unsigned char* stream, std::size_t size, std::size_t at, std::size_t stop,
                 std::uint32_t* last, Bytes* out) {
    BitReader r{stream, stream + size};
    unsigned char* o = out->data();
    while (at < stop) {
        if (r.bit() == 0) {
            o[at++] = static_cast<unsigned char>(r.byte());
            if (r.bad) return false;
            continue;
        }
        std::uint32_t head = r.gamma(), length;
        if (head == 2) {
            length = r.gamma();
        } else {
            if (head - 3 > 0xFF) return false;
            *last = ((head - 3) << 8 | r.byte()) + 1;
            length = r.gamma() + (*last >= stub_pack_far_offset ? 1 : 0);
        }
        if (r.bad || *last == 0 || *last > at || length > stop - at) return false;
        for (std::uint32_t i = 0; i < length; ++i, ++at) o[at] = o[at - *last];
    }
    return !r.bad;
}

} // namespace

PackedCode pack_code(const Bytes& code, std::uint32_t address, std::size_t room) {
    Bytes filtered = code;
    filter_calls(&filtered, address, 1);
    Parser p(filtered);
    std::size_t n = filtered.size();
    p.parse(0, n, 0);
    // The longest start whose stream fits the room (a stream's bytes are its bits' in eights).
    std::size_t split = n;
    while (split > 0 && (p.nodes[split].cost + 7) / 8 > room) --split;
    PackedCode packed;
    packed.split = split;
    packed.first = write_stream(p, 0, split);
    if (split < n) {
        p.parse(split, n, p.nodes[split].last);
        packed.second = write_stream(p, split, n);
    }
    return packed;
}

bool unpack_code(const unsigned char* first, std::size_t first_size, const unsigned char* second,
                 std::size_t second_size, std::size_t split, std::size_t size,
                 std::uint32_t address, Bytes* out) {
    if (split > size) return false;
    out->assign(size, 0);
    std::uint32_t last = 0;
    if (!unpack_part(first, first_size, 0, split, &last, out) ||
        !unpack_part(second, second_size, split, size, &last, out))
        return false;
    filter_calls(out, address, std::uint32_t(-1));
    return true;
}
