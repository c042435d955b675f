// Test-side -lh5- stream writer: hand-built streams for the decoder's tests, written from the
// stream layout (decode/lh5_constants.h), independently of the decoder. Tokens are literals and
// matches; a reference expansion gives the bytes a decoder must produce.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "decode/lh5_constants.h"
#include "tests/support/bit_writer.h"

namespace lh5test {

using Bytes = std::vector<std::uint8_t>;

using BitWriter = ::TestBitWriter;

struct Token {
    int literal = -1; // 0..255, or -1 for a match
    int length = 0;   // 3..256
    int distance = 0; // 1..8192
};
inline Token lit(int byte) {
    return Token{byte, 0, 0};
}
inline Token match(int length, int distance) {
    return Token{-1, length, distance};
}

inline Bytes expand(const std::vector<Token>& tokens) {
    Bytes out;
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            out.push_back(std::uint8_t(t.literal));
            continue;
        }
        for (int i = 0; i < t.length; ++i) out.push_back(out[out.size() - t.distance]);
    }
    return out;
}

// Offset symbol and extra bits of a distance: offset = distance - 1; symbol 0 and 1 are the
// offsets 0 and 1, symbol p >= 2 covers 2^(p-1) .. 2^p - 1 with p - 1 extra bits.
inline int offset_symbol(int distance) {
    int offset = distance - 1;
    if (offset < 2) return offset;
    int p = 0;
    while ((1 << p) <= offset) ++p;
    return p;
}

// Canonical codes from lengths: shortest first, by symbol within a length.
inline std::vector<std::uint32_t> canonical_codes(const std::vector<int>& lengths) {
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    std::uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

// A complete code over the used symbols with lengths L - 1 and L; one used symbol: empty
// (the single-symbol form must be used).
inline std::vector<int> flat_lengths(const std::vector<bool>& used) {
    int k = int(std::count(used.begin(), used.end(), true));
    std::vector<int> lengths(used.size(), 0);
    if (k < 2) return lengths;
    int big = 0;
    while ((1 << big) < k) ++big;
    int shorter = (1 << big) - k; // symbols at length big - 1
    for (std::size_t s = 0; s < used.size(); ++s) {
        if (!used[s]) continue;
        lengths[s] = shorter > 0 ? big - 1 : big;
        if (shorter > 0) --shorter;
    }
    return lengths;
}

inline void put_set_length(BitWriter& w, int len) {
    if (len < 7) {
        w.put(std::uint32_t(len), 3);
        return;
    }
    w.put(7, 3);
    for (int i = 7; i < len; ++i) w.put(1, 1);
    w.put(0, 1);
}

// A length set (code-length or offset code); single-symbol form when lengths are all 0.
inline void put_length_set(BitWriter& w, const std::vector<int>& lengths, int count_bits,
                           int zero_run_index, int single_symbol) {
    int n = 0;
    for (int i = 0; i < int(lengths.size()); ++i)
        if (lengths[i]) n = i + 1;
    if (n == 0) {
        w.put(0, count_bits);
        w.put(std::uint32_t(single_symbol), count_bits);
        return;
    }
    w.put(std::uint32_t(n), count_bits);
    for (int i = 0; i < n;) {
        put_set_length(w, lengths[i++]);
        if (i == zero_run_index) {
            int run = 0;
            while (run < 3 && i + run < n && lengths[i + run] == 0) ++run;
            w.put(std::uint32_t(run), 2);
            i += run;
        }
    }
}

// Code-length symbols for the literal/length lengths: {symbol, extra value}.
inline std::vector<std::pair<int, int>> length_symbols(const std::vector<int>& lengths, int n) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n;) {
        if (lengths[i] != 0) {
            out.push_back({lengths[i] + 2, 0});
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        if (run >= 20) {
            run = std::min(run, 531);
            out.push_back({2, run - 20});
        } else if (run == 19) {
            out.push_back({0, 0});
            out.push_back({1, 15});
        } else if (run >= 3) {
            out.push_back({1, run - 3});
        } else {
            for (int k = 0; k < run; ++k) out.push_back({0, 0});
        }
        i += run;
    }
    return out;
}

struct BlockOptions {
    std::optional<std::vector<int>> literal_lengths; // instead of flat lengths over the used
    std::optional<std::vector<int>> offset_lengths;
    std::optional<std::uint32_t> stored_count; // the 16-bit count as written
};

// One block: header and codes for the given tokens.
inline void put_block(BitWriter& w, const std::vector<Token>& tokens,
                      const BlockOptions& options = {}) {
    std::vector<bool> lit_used(lh5::literal_symbols, false), off_used(lh5::offset_symbols, false);
    for (const Token& t : tokens) {
        if (t.literal >= 0) {
            lit_used[t.literal] = true;
        } else {
            lit_used[t.length + lh5::match_length_offset] = true;
            off_used[offset_symbol(t.distance)] = true;
        }
    }
    std::vector<int> lit_len = options.literal_lengths.value_or(flat_lengths(lit_used));
    std::vector<int> off_len = options.offset_lengths.value_or(flat_lengths(off_used));
    auto first_used = [](const std::vector<bool>& used) {
        auto it = std::find(used.begin(), used.end(), true);
        return it == used.end() ? 0 : int(it - used.begin());
    };

    w.put(options.stored_count.value_or(std::uint32_t(tokens.size()) & 0xFFFF), 16);

    int lit_n = 0;
    for (int i = 0; i < lh5::literal_symbols; ++i)
        if (lit_len[i]) lit_n = i + 1;
    if (lit_n == 0) {
        // Code-length code: single-symbol 0; literal code: single-symbol form.
        put_length_set(w, std::vector<int>(19, 0), 5, 3, 0);
        w.put(0, 9);
        w.put(std::uint32_t(first_used(lit_used)), 9);
    } else {
        auto syms = length_symbols(lit_len, lit_n);
        std::vector<bool> cl_used(lh5::length_symbols, false);
        for (auto& [s, extra] : syms) cl_used[s] = true;
        std::vector<int> cl_len = flat_lengths(cl_used);
        put_length_set(w, cl_len, 5, 3, first_used(cl_used));
        auto cl_codes = canonical_codes(cl_len);
        w.put(std::uint32_t(lit_n), 9);
        for (auto& [s, extra] : syms) {
            w.put(cl_codes[s], cl_len[s]);
            if (s == 1) w.put(std::uint32_t(extra), 4);
            if (s == 2) w.put(std::uint32_t(extra), 9);
        }
    }
    put_length_set(w, off_len, 4, -1, first_used(off_used));

    auto lit_codes = canonical_codes(lit_len);
    auto off_codes = canonical_codes(off_len);
    for (const Token& t : tokens) {
        int s = t.literal >= 0 ? t.literal : t.length + lh5::match_length_offset;
        w.put(lit_codes[s], lit_len[s]);
        if (t.literal >= 0) continue;
        int p = offset_symbol(t.distance);
        w.put(off_codes[p], off_len[p]);
        if (p >= 2) w.put(std::uint32_t(t.distance - 1 - (1 << (p - 1))), p - 1);
    }
}

// Tokens cut into blocks of at most block_codes codes.
inline Bytes make_stream(const std::vector<Token>& tokens, std::size_t block_codes = 65536) {
    BitWriter w;
    for (std::size_t i = 0; i < tokens.size(); i += block_codes) {
        std::size_t end = std::min(tokens.size(), i + block_codes);
        put_block(w, std::vector<Token>(tokens.begin() + i, tokens.begin() + end));
    }
    return w.finish();
}

} // namespace lh5test
