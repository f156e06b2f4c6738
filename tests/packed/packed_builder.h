#pragma once
// Test-only writer of packed files from explicit trees and items. It knows nothing of the
// packer: every tree is given as its codes, every item as what it means, so a test can build
// exactly the file a case needs, valid or not.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace packed_test {

// Bits into bytes, bit 0 of each byte first.
class BitWriter {
  public:
    void bit(int b) {
        if (used_ == 0) bytes_.push_back(0);
        if (b) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
        used_ = (used_ + 1) & 7;
    }
    void field(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) bit((value >> i) & 1);
    }
    void code(const std::string& bits) {
        for (char c : bits) bit(c == '1');
    }
    void align() {
        while (used_ != 0) bit(0);
    }
    void byte(uint8_t b) { field(b, 8); }
    void text(const std::string& s) {
        for (char c : s) byte(static_cast<uint8_t>(c));
    }
    uint64_t bit_count() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
    int used_ = 0;
};

// A code tree given by its leaves: (code as '0'/'1' in reading order, symbol). The codes must
// form a full prefix code; a single leaf with the code "" is a one-leaf tree.
struct Tree {
    std::vector<std::pair<std::string, int>> leaves;

    std::string code_of(int symbol) const {
        for (const auto& [code, s] : leaves)
            if (s == symbol) return code;
        return "?";  // a test asked for a symbol its tree lacks
    }

    // Preorder: 1 + symbol for a leaf, 0 + 0-branch + 1-branch for an inner node.
    void write(BitWriter& w, const std::string& prefix = "") const {
        for (const auto& [code, s] : leaves) {
            if (code == prefix) {
                w.bit(1);
                w.field(static_cast<uint32_t>(s), 8);
                return;
            }
        }
        w.bit(0);
        write(w, prefix + "0");
        write(w, prefix + "1");
    }
};

// Every symbol 0..255 with an 8-bit code (its bits from the high one down).
inline Tree flat_tree() {
    Tree t;
    for (int s = 0; s < 256; ++s) {
        std::string code;
        for (int i = 7; i >= 0; --i) code += ((s >> i) & 1) ? '1' : '0';
        t.leaves.push_back({code, s});
    }
    return t;
}

inline Tree single_leaf(int symbol) {
    return Tree{{{"", symbol}}};
}

// A chain: symbols[i] gets the code "1"*i + "0", the last one "1"*(n-1).
inline Tree chain_tree(const std::vector<int>& symbols) {
    Tree t;
    for (size_t i = 0; i < symbols.size(); ++i) {
        std::string code(i, '1');
        if (i + 1 < symbols.size()) code += '0';
        t.leaves.push_back({code, symbols[i]});
    }
    return t;
}

struct Header {
    std::string name = "TEST.TXT";
    uint32_t size = 0;
    int major = 1;
    int minor = 10;
    int unused = 0;
};

// A whole packed file, item by item.
class PackedBuilder {
  public:
    PackedBuilder(const Header& h, Tree t1 = flat_tree(), Tree t2 = flat_tree(),
                  Tree t3 = flat_tree())
        : trees_{std::move(t1), std::move(t2), std::move(t3)} {
        w.text("Packed File ");
        std::string name = h.name;
        name.resize(12, '\0');
        w.text(name);
        w.byte(static_cast<uint8_t>(h.unused));
        w.byte(static_cast<uint8_t>(h.major));
        w.byte(static_cast<uint8_t>(h.minor));
        w.field(h.size & 0xFFFF, 16);
        w.field(h.size >> 16, 16);
    }
    PackedBuilder& trees() {
        for (const Tree& t : trees_) t.write(w);
        return *this;
    }
    PackedBuilder& literal(int b) {
        w.bit(1);
        w.code(trees_[0].code_of(b));
        return *this;
    }
    PackedBuilder& literals(const std::string& s) {
        for (char c : s) literal(static_cast<uint8_t>(c));
        return *this;
    }
    // A copy of `length` bytes from `distance`; lengths from 254 on go through symbol 254.
    PackedBuilder& copy(uint32_t length, uint32_t distance, bool long_form = false) {
        w.bit(0);
        if (length < 254 && !long_form) {
            w.code(trees_[1].code_of(static_cast<int>(length)));
        } else {
            w.code(trees_[1].code_of(254));
            w.field(length, 13);
        }
        w.field(distance & 31, 5);
        w.code(trees_[2].code_of(static_cast<int>(distance >> 5)));
        return *this;
    }
    // A stored run: the code of 255, alignment, then the bytes as given (12 + K of them).
    PackedBuilder& stored(const std::string& bytes) {
        w.bit(0);
        w.code(trees_[1].code_of(255));
        w.align();
        w.text(bytes);
        return *this;
    }
    std::string bytes() const { return w.bytes(); }

    BitWriter w;

  private:
    Tree trees_[3];
};

// The 12 record bytes of a stored run whose 9th and 10th bytes give `k`.
inline std::string stored_record(int16_t k, char fill = 'r', uint8_t eleventh = 0,
                                 uint8_t twelfth = 0) {
    std::string r(12, fill);
    uint16_t u = static_cast<uint16_t>(k);
    r[8] = static_cast<char>(u & 0xFF);
    r[9] = static_cast<char>(u >> 8);
    r[10] = static_cast<char>(eleventh);
    r[11] = static_cast<char>(twelfth);
    return r;
}

}  // namespace packed_test
