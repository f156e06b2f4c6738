#include "pack_encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <queue>
#include <thread>

#include "platform/base/byte_order.h"

namespace {

constexpr uint32_t kReach = 8191;    // farthest distance
constexpr uint32_t kLongest = 8191;  // longest copy (13-bit length)
constexpr uint32_t kMinMatch = 2;
constexpr uint32_t kFarDistance = 16384;  // a distance field of 0 copies from a whole window back
constexpr uint32_t kChunk = 1u << 18;     // positions parsed together
constexpr uint32_t kGroup = 16;           // chunks priced alike and parsed side by side
constexpr uint32_t kAlignGuess = 4;       // bits a stored run loses to alignment, on average
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint16_t kStored = 0xFFFF;  // distance mark of a stored run item
constexpr int kHashBits = 16;

struct Level {
    int chain;        // match candidates looked at per position
    uint32_t nice;    // a match this long is taken without looking further
    int passes;       // parses of each chunk, each with the statistics of the one before
    int global;       // parses of the whole file again, under the whole file's statistics
    int first_chain;  // candidates in the parses before the last (their statistics only)
};

Level level_settings(int level) {
    // The trees are the whole file's, so pricing every chunk by the whole file's statistics
    // gains more than more passes per chunk; those statistics come well enough from a parse
    // with fewer candidates.
    static const Level table[] = {
        {4, 16, 1, 0, 4},       {8, 32, 1, 0, 8},        {16, 64, 2, 0, 16},
        {32, 128, 2, 1, 16},    {128, 512, 2, 1, 32},    {512, 1024, 2, 1, 64},
        {1024, 1024, 3, 2, 64}, {2048, 2048, 3, 2, 256}, {4096, 8191, 4, 2, 1024},
    };
    if (level < PACK_MIN_LEVEL) level = PACK_MIN_LEVEL;
    if (level > PACK_MAX_LEVEL) level = PACK_MAX_LEVEL;
    return table[level - 1];
}

// An item of the parse: a literal (length 1, distance 0), a copy, or a stored run.
struct Item {
    uint16_t length;
    uint16_t distance;
};

struct Stats {
    uint32_t literal[256] = {};
    uint32_t length[256] = {};
    uint32_t high[256] = {};
    void add(const Stats& o) {
        for (int i = 0; i < 256; ++i) {
            literal[i] += o.literal[i];
            length[i] += o.length[i];
            high[i] += o.high[i];
        }
    }
};

// The distance field of a copy: its high part goes through tree 3 and its low 5 bits follow
// as they are; a whole window back is written as 0.
uint32_t distance_high(uint32_t distance) {
    return (distance & 8191) >> 5;
}

uint32_t length_symbol(uint32_t length) {
    return length < 254 ? length : 254;
}

void count(Stats* s, const uint8_t* data, uint32_t pos, Item it) {
    if (it.distance == kStored) {
        ++s->length[255];
    } else if (it.distance == 0) {
        ++s->literal[data[pos]];
    } else {
        ++s->length[length_symbol(it.length)];
        ++s->high[distance_high(it.distance)];
    }
}

// A prefix tree from symbol counts (Huffman's construction; any prefix tree is valid).
struct CodeTree {
    struct Node {
        int child[2];
        int symbol;
    };
    std::vector<Node> nodes;
    int root = 0;
    uint8_t length[256] = {};
    uint64_t code[256] = {};  // bits in reading order, first bit in bit 0 (codes up to 64 bits)
    bool present[256] = {};
};

void assign_codes(CodeTree* t, int node, int depth, uint64_t code) {
    const auto& n = t->nodes[node];
    if (n.child[0] < 0) {
        t->length[n.symbol] = static_cast<uint8_t>(depth > 255 ? 255 : depth);
        t->code[n.symbol] = code;
        t->present[n.symbol] = true;
        return;
    }
    assign_codes(t, n.child[0], depth + 1, code);
    assign_codes(t, n.child[1], depth + 1, depth < 64 ? code | (uint64_t{1} << depth) : code);
}

CodeTree build_tree(const uint32_t* counts) {
    CodeTree t;
    using Entry = std::pair<uint64_t, int>;  // weight, node
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (int s = 0; s < 256; ++s) {
        if (counts[s] == 0) continue;
        t.nodes.push_back({{-1, -1}, s});
        heap.push({counts[s], static_cast<int>(t.nodes.size() - 1)});
    }
    if (heap.empty()) {
        t.nodes.push_back({{-1, -1}, 0});
        heap.push({0, 0});
    }
    while (heap.size() > 1) {
        Entry a = heap.top();
        heap.pop();
        Entry b = heap.top();
        heap.pop();
        t.nodes.push_back({{a.second, b.second}, -1});
        heap.push({a.first + b.first, static_cast<int>(t.nodes.size() - 1)});
    }
    t.root = heap.top().second;
    assign_codes(&t, t.root, 0, 0);
    return t;
}

// Costs of every choice, in sixteenths of a bit, from statistics: each symbol priced by its
// share of the counts rather than by a tree's whole-bit code lengths, so that the parses between
// one set of statistics and the next move smoothly (symbols not seen yet cost a little more than
// any, and no code is shorter than a bit).
constexpr uint32_t kScale = 16;

struct Costs {
    uint32_t literal[256];
    uint32_t length[256];
    uint32_t high[256];
};

void costs_from(const uint32_t* counts, uint32_t* cost) {
    uint64_t total = 0;
    int present = 0;
    for (int s = 0; s < 256; ++s) {
        total += counts[s];
        present += counts[s] > 0;
    }
    uint32_t dearest = kScale;
    for (int s = 0; s < 256; ++s) {
        if (counts[s] == 0) continue;
        double bits = std::log2(static_cast<double>(total) / counts[s]);
        cost[s] = present == 1 ? 0 : std::max(kScale, static_cast<uint32_t>(bits * kScale + 0.5));
        dearest = std::max(dearest, cost[s]);
    }
    for (int s = 0; s < 256; ++s)
        if (counts[s] == 0) cost[s] = dearest + 2 * kScale;
}

Costs make_costs(const Stats& s) {
    Costs c;
    costs_from(s.literal, c.literal);
    costs_from(s.length, c.length);
    costs_from(s.high, c.high);
    return c;
}

// A first guess before any statistics: literals from the chunk's byte counts, and lengths and
// distances shaped as they usually come out.
Stats guess_stats(const uint8_t* data, uint32_t begin, uint32_t end) {
    Stats s;
    for (uint32_t i = begin; i < end; ++i) ++s.literal[data[i]];
    for (int l = 0; l < 256; ++l) s.length[l] = l < 2 ? 0 : (end - begin) / (8 * l * l / 4 + 8) + 1;
    s.length[254] = (end - begin) / 4096 + 1;
    s.length[255] = 1;
    for (int h = 0; h < 256; ++h) s.high[h] = (end - begin) / (64 * (h + 1)) + 1;
    return s;
}

struct Match {
    uint16_t length;
    uint16_t distance;  // 1 to 8191, or kFarDistance
};

// Hash chains over the whole input; only the last 8192 positions are kept.
class MatchFinder {
  public:
    MatchFinder(const uint8_t* data, uint32_t size)
        : data_(data),
          size_(size),
          head2_(1u << 16, kNone),
          prev2_(8192, kNone),
          head3_(1u << kHashBits, kNone),
          head4_(1u << kHashBits, kNone),
          prev3_(8192, kNone),
          prev4_(8192, kNone) {}

    void reset() {
        std::fill(head2_.begin(), head2_.end(), kNone);
        std::fill(prev2_.begin(), prev2_.end(), kNone);
        std::fill(head3_.begin(), head3_.end(), kNone);
        std::fill(head4_.begin(), head4_.end(), kNone);
        std::fill(prev3_.begin(), prev3_.end(), kNone);
        std::fill(prev4_.begin(), prev4_.end(), kNone);
    }

    void insert(uint32_t pos) {
        if (pos + 2 > size_) return;
        uint32_t h = hash2(pos);
        prev2_[pos & 8191] = head2_[h];
        head2_[h] = pos;
        if (pos + 3 > size_) return;
        h = hash3(pos);
        prev3_[pos & 8191] = head3_[h];
        head3_[h] = pos;
        if (pos + 4 > size_) return;
        h = hash4(pos);
        prev4_[pos & 8191] = head4_[h];
        head4_[h] = pos;
    }

    // Candidates after inserting pos: each longer than those nearer, at the nearest distance
    // that reaches it, and the copy from a whole window back (whose distance is the cheapest
    // field there is) when it matches. `limit` bounds the length. The nearest 2- and 3-byte
    // matches come from short walks; longer ones from the 4-byte chains, which hold far fewer
    // positions that match only 3 bytes.
    int find(uint32_t pos, uint32_t limit, int chain, uint32_t nice, Match* out, int max_out) {
        int n = 0;
        if (pos + 2 > size_ || limit < 2) {
            insert(pos);
            return 0;
        }
        uint32_t cand2 = head2_[hash2(pos)];
        uint32_t cand3 = pos + 3 <= size_ ? head3_[hash3(pos)] : kNone;
        uint32_t cand4 = pos + 4 <= size_ ? head4_[hash4(pos)] : kNone;
        insert(pos);
        uint32_t best = 1;
        auto keep = [&](uint32_t len, uint32_t distance) {
            if (n == max_out) --n;
            out[n++] = {static_cast<uint16_t>(len), static_cast<uint16_t>(distance)};
            best = len;
        };
        if (pos >= kFarDistance) {
            uint32_t len = common(pos, pos - kFarDistance, limit);
            if (len >= 2) keep(len, kFarDistance);
        }
        if (cand2 != kNone && pos - cand2 <= kReach) {
            uint32_t len = common(pos, cand2, limit);
            if (len > best) keep(len, pos - cand2);
        }
        if (best >= nice || best >= limit || limit < 3) return n;
        // The 3-byte walk looks for the nearest 3-byte match only; longer ones are the
        // 4-byte chains' work.
        for (int steps = 0; best < 3 && cand3 != kNone && steps < kShortWalk; ++steps) {
            uint32_t distance = pos - cand3;
            if (distance > kReach || distance == 0) break;
            uint32_t len = common(pos, cand3, limit);
            if (len > best) {
                keep(len, distance);
                break;
            }
            uint32_t next = prev3_[cand3 & 8191];
            if (next == kNone || next >= cand3) break;
            cand3 = next;
        }
        if (best >= nice || best >= limit || limit < 4) return n;
        const uint8_t* here = data_ + pos;
        for (int steps = 0; cand4 != kNone && steps < chain; ++steps) {
            uint32_t distance = pos - cand4;
            if (distance > kReach || distance == 0) break;
            const uint8_t* there = data_ + cand4;
            if (there[best] == here[best]) {
                uint32_t len = common(pos, cand4, limit);
                if (len > best) {
                    keep(len, distance);
                    if (len >= nice || len >= limit) break;
                    // Once a good match is in hand, a longer one is seldom far down the chain.
                    if (len >= nice / 4 && chain > 8) chain /= 4;
                }
            }
            uint32_t next = prev4_[cand4 & 8191];
            if (next == kNone || next >= cand4) break;
            cand4 = next;
        }
        return n;
    }

  private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr int kShortWalk = 16;

    uint32_t common(uint32_t pos, uint32_t cand, uint32_t limit) const {
        const uint8_t* here = data_ + pos;
        const uint8_t* there = data_ + cand;
        uint32_t len = 0;
        while (len + 8 <= limit) {
            uint64_t a, b;
            std::memcpy(&a, here + len, 8);
            std::memcpy(&b, there + len, 8);
            if (a != b) return len + static_cast<uint32_t>(__builtin_ctzll(a ^ b) >> 3);
            len += 8;
        }
        while (len < limit && here[len] == there[len]) ++len;
        return len;
    }
    uint32_t hash2(uint32_t pos) const { return data_[pos] | (data_[pos + 1] << 8); }
    uint32_t hash3(uint32_t pos) const {
        uint32_t v = data_[pos] | (data_[pos + 1] << 8) | (data_[pos + 2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    uint32_t hash4(uint32_t pos) const {
        uint32_t v;
        std::memcpy(&v, data_ + pos, 4);
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    const uint8_t* data_;
    uint32_t size_;
    std::vector<uint32_t> head2_;
    std::vector<uint32_t> prev2_;
    std::vector<uint32_t> head3_;
    std::vector<uint32_t> head4_;
    std::vector<uint32_t> prev3_;
    std::vector<uint32_t> prev4_;
};

int32_t stored_k(const uint8_t* data, uint32_t pos) {
    return le16s(data + pos + 8);
}

// One chunk's matches and parse. Each chunk finds its own matches, its finder warmed up with the
// reach before the chunk, so that chunks can be parsed side by side.
class ChunkParser {
  public:
    ChunkParser(const uint8_t* data, uint32_t size, const Level& level)
        : data_(data), level_(level), finder_(data, size) {}

    // The items from begin to end; `before` holds the statistics of the chunks that price this
    // one (none for the first ones, which start from a guess).
    void parse(uint32_t begin, uint32_t end, const Stats* before, int passes, int chain,
               std::vector<Item>* out) {
        finder_.reset();
        for (uint32_t p = begin > kReach ? begin - kReach : 0; p < begin; ++p) finder_.insert(p);
        find_matches(begin, end, chain);
        // Literals the parse avoided still get a fair price from the chunk's own bytes, so
        // that a pass cannot talk itself into codes the final trees will not have.
        Stats bytes;
        for (uint32_t i = begin; i < end; ++i) ++bytes.literal[data_[i]];
        for (uint32_t& c : bytes.literal) c = c ? c / 16 + 1 : 0;
        Stats base = before ? *before : Stats();
        Stats model = before ? *before : guess_stats(data_, begin, end);
        for (int pass = 0; pass < passes; ++pass) {
            Stats priced = model;
            priced.add(bytes);
            optimal(begin, end, make_costs(priced), out);
            // The chunk's own choices weigh as much as everything before it.
            model = base;
            model.add(stats_of(data_, begin, *out));
        }
    }

    static Stats stats_of(const uint8_t* data, uint32_t begin, const std::vector<Item>& items) {
        Stats s;
        uint32_t pos = begin;
        for (const Item& it : items) {
            count(&s, data, pos, it);
            pos += it.length;
        }
        return s;
    }

  private:
    struct Step {
        uint32_t cost;
        uint16_t length;
        uint16_t distance;
    };

    static constexpr int kMaxCandidates = 12;

    void find_matches(uint32_t begin, uint32_t end, int chain) {
        uint32_t n = end - begin;
        match_start_.assign(n + 1, 0);
        matches_.clear();
        Match found[kMaxCandidates];
        uint32_t skip_to = begin;
        for (uint32_t pos = begin; pos < end; ++pos) {
            match_start_[pos - begin] = static_cast<uint32_t>(matches_.size());
            if (pos < skip_to) {
                finder_.insert(pos);
                continue;
            }
            uint32_t limit = std::min(kLongest, end - pos);
            int k = finder_.find(pos, limit, chain, level_.nice, found, kMaxCandidates);
            matches_.insert(matches_.end(), found, found + k);
            if (k > 0 && found[k - 1].length >= level_.nice) skip_to = pos + found[k - 1].length;
        }
        match_start_[n] = static_cast<uint32_t>(matches_.size());
    }

    // Copies from step i with the match's distance and the lengths from `from` on.
    void try_copies(uint32_t i, uint32_t from, const Match& match, const Costs& c) {
        const uint32_t here = steps_[i].cost + 6 * kScale + c.high[distance_high(match.distance)];
        const uint32_t to = match.length;
        // Lengths from 254 on all cost the same: only the longest is worth trying.
        for (uint32_t l = from; l <= to && l < 254; ++l) {
            uint32_t cost = here + c.length[l];
            if (cost < steps_[i + l].cost)
                steps_[i + l] = {cost, static_cast<uint16_t>(l), match.distance};
        }
        if (to >= 254) {
            uint32_t cost = here + c.length[254] + 13 * kScale;
            if (cost < steps_[i + to].cost) steps_[i + to] = {cost, match.length, match.distance};
        }
    }

    // Cheapest items from begin to end under the costs.
    void optimal(uint32_t begin, uint32_t end, const Costs& c, std::vector<Item>* out) {
        uint32_t n = end - begin;
        steps_.assign(n + 1, Step{kInfinite, 0, 0});
        steps_[0].cost = 0;
        const uint32_t stored_base = (1 + kAlignGuess) * kScale + c.length[255];
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t here = steps_[i].cost;
            if (here == kInfinite) continue;
            uint32_t pos = begin + i;
            uint32_t lit = here + kScale + c.literal[data_[pos]];
            if (lit < steps_[i + 1].cost) steps_[i + 1] = {lit, 1, 0};
            if (pos + 10 <= end) {
                int32_t k = stored_k(data_, pos);
                uint32_t run = 12 + static_cast<uint32_t>(k > 0 ? k : 0);
                if (i + run <= n) {
                    uint32_t cost = here + stored_base + 8 * kScale * run;
                    if (cost < steps_[i + run].cost)
                        steps_[i + run] = {cost, static_cast<uint16_t>(run), kStored};
                }
            }
            // The copy from a whole window back, when it matches, comes first; the others grow
            // longer one after the other, each tried for the lengths that the nearer ones miss.
            uint32_t first = match_start_[i], last = match_start_[i + 1];
            if (first < last && matches_[first].distance == kFarDistance) {
                try_copies(i, kMinMatch, matches_[first], c);
                ++first;
            }
            uint32_t from = kMinMatch;
            for (uint32_t m = first; m < last; ++m) {
                try_copies(i, from, matches_[m], c);
                from = matches_[m].length + 1u;
            }
        }
        out->clear();
        for (uint32_t i = n; i > 0;) {
            const Step& s = steps_[i];
            out->push_back({s.length, s.distance});
            i -= s.length;
        }
        std::reverse(out->begin(), out->end());
    }

    const uint8_t* data_;
    Level level_;
    MatchFinder finder_;
    std::vector<uint32_t> match_start_;
    std::vector<Match> matches_;
    std::vector<Step> steps_;
};

// Helper threads of all files packed at once, kept to the number of cores (each holds a chunk's
// matches and parse).
std::atomic<int> helpers_busy{0};

bool take_helper() {
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (helpers_busy.fetch_add(1) < cores) return true;
    --helpers_busy;
    return false;
}

// The whole file's parse. Chunks go in groups: every chunk of a group is priced by the
// statistics of the groups before it, so the chunks of a group are parsed side by side and the
// result does not depend on how many threads there are.
class Packer {
  public:
    Packer(const uint8_t* data, uint32_t size, const Level& level)
        : data_(data), size_(size), level_(level) {}

    void run() {
        const uint32_t chunks = (size_ + kChunk - 1) / kChunk;
        std::vector<std::unique_ptr<ChunkParser>> parsers;
        parsers.push_back(std::make_unique<ChunkParser>(data_, size_, level_));
        std::vector<std::vector<Item>> parsed(chunks);
        // Chunks first, each group priced by the groups before it; then, since the trees are
        // the whole file's, every chunk again under the whole file's statistics.
        for (int pass = 0; pass <= level_.global; ++pass) {
            Stats whole = total_;
            total_ = Stats();
            uint32_t step = pass == 0 ? kGroup : chunks;
            for (uint32_t group = 0; group < chunks; group += step) {
                const uint32_t count = std::min(step, chunks - group);
                const Stats* before = pass > 0 ? &whole : group == 0 ? nullptr : &total_;
                int passes = pass > 0 ? 1 : before ? std::max(1, level_.passes - 1) : level_.passes;
                int chain = pass < level_.global ? level_.first_chain : level_.chain;
                std::atomic<uint32_t> next{0};
                auto work = [&](ChunkParser* parser) {
                    for (uint32_t k; (k = next.fetch_add(1)) < count;) {
                        uint32_t begin = (group + k) * kChunk;
                        uint32_t end = std::min<uint64_t>(size_, uint64_t{begin} + kChunk);
                        parser->parse(begin, end, before, passes, chain, &parsed[group + k]);
                    }
                };
                std::vector<std::thread> pool;
                for (uint32_t t = 1; t < count && take_helper(); ++t) {
                    if (parsers.size() <= t)
                        parsers.push_back(std::make_unique<ChunkParser>(data_, size_, level_));
                    pool.emplace_back(work, parsers[t].get());
                }
                work(parsers[0].get());
                for (std::thread& t : pool) t.join();
                helpers_busy -= static_cast<int>(pool.size());
                Stats added;
                for (uint32_t k = group; k < group + count; ++k)
                    added.add(ChunkParser::stats_of(data_, k * kChunk, parsed[k]));
                total_.add(added);
            }
        }
        size_t n = 0;
        for (const auto& p : parsed) n += p.size();
        items_.reserve(n);
        for (const auto& p : parsed) items_.insert(items_.end(), p.begin(), p.end());
    }

    const std::vector<Item>& items() const { return items_; }
    const Stats& stats() const { return total_; }

  private:
    const uint8_t* data_;
    uint32_t size_;
    Level level_;
    std::vector<Item> items_;
    Stats total_;
};

class BitSink {
  public:
    void bits(uint64_t value, int count) {
        // count <= 32 per call keeps the accumulator from overflowing.
        acc_ |= (value & ((uint64_t{1} << count) - 1)) << used_;
        used_ += count;
        while (used_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    void code(const CodeTree& t, int symbol) {
        int len = t.length[symbol];
        uint64_t c = t.code[symbol];
        while (len > 32) {
            bits(c, 32);
            c >>= 32;
            len -= 32;
        }
        if (len) bits(c, len);
    }
    void align() {
        if (used_ % 8) bits(0, 8 - used_ % 8);
    }
    void bytes(const uint8_t* p, size_t n) {
        align();
        out_.insert(out_.end(), p, p + n);
    }
    std::vector<uint8_t> finish() {
        align();
        return std::move(out_);
    }
    // Preorder: 1 and the symbol for a leaf; 0, the 0-branch, the 1-branch for an inner node.
    void tree(const CodeTree& t, int node) {
        const auto& n = t.nodes[node];
        if (n.child[0] < 0) {
            bits(1, 1);
            bits(static_cast<uint32_t>(n.symbol), 8);
            return;
        }
        bits(0, 1);
        tree(t, n.child[0]);
        tree(t, n.child[1]);
    }

  private:
    std::vector<uint8_t> out_;
    uint64_t acc_ = 0;
    int used_ = 0;
};

}  // namespace

std::vector<uint8_t> pack_encode(const uint8_t* data, size_t size, const char* name, int level) {
    const uint32_t n = static_cast<uint32_t>(size);
    Packer packer(data, n, level_settings(level));
    packer.run();
    const Stats& s = packer.stats();
    CodeTree trees[3] = {build_tree(s.literal), build_tree(s.length), build_tree(s.high)};

    BitSink out;
    const char magic[] = "Packed File ";
    for (int i = 0; i < 12; ++i) out.bits(static_cast<uint8_t>(magic[i]), 8);
    size_t name_len = std::min<size_t>(std::strlen(name), 12);
    for (size_t i = 0; i < 12; ++i) out.bits(i < name_len ? static_cast<uint8_t>(name[i]) : 0, 8);
    out.bits(0, 8);
    out.bits(1, 8);
    out.bits(10, 8);
    out.bits(n, 32);
    for (const CodeTree& t : trees) out.tree(t, t.root);

    uint32_t pos = 0;
    for (const Item& it : packer.items()) {
        if (it.distance == kStored) {
            out.bits(0, 1);
            out.code(trees[1], 255);
            out.bytes(data + pos, it.length);
        } else if (it.distance == 0) {
            out.bits(1, 1);
            out.code(trees[0], data[pos]);
        } else {
            out.bits(0, 1);
            out.code(trees[1], static_cast<int>(length_symbol(it.length)));
            if (it.length >= 254) out.bits(it.length, 13);
            out.bits(it.distance & 31, 5);
            out.code(trees[2], static_cast<int>(distance_high(it.distance)));
        }
        pos += it.length;
    }
    return out.finish();
}
