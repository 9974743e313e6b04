/*
 * Tallies, for each site of a set of equal-length byte sequences, the summed weight of each
 * character and the first sequence showing it. The sequences are compared with the first one, so
 * later work grows with the differences found. The tables have one row per site and one column per
 * character present anywhere.
 */
#include "model/sitetally.h"

#include <cstdint>
#include <cstring>

void SiteTally::build(const unsigned char* const* seqs, const long long* weights, int n,
                      int sites) {
    chars.clear();
    std::memset(slot, 0, sizeof slot);
    count.clear();
    first.clear();
    diffs_.clear();
    if (n <= 0 || sites <= 0) return;
    const unsigned char* ref = seqs[0];
    const std::size_t L = static_cast<std::size_t>(sites);
    bool seen[256] = {};
    for (std::size_t l = 0; l < L; ++l) seen[ref[l]] = true;
    for (int i = 1; i < n; ++i) {
        const unsigned char* s = seqs[i];
        std::size_t l = 0;
        // Equal blocks of eight sites are skipped whole; memcpy allows reads at unaligned
        // addresses. With 20 sites, blocks cover 0 to 15 and the tail loop 16 to 19.
        for (; l + 8 <= L; l += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, ref + l, 8);
            std::memcpy(&b, s + l, 8);
            if (a == b) continue;
            for (std::size_t k = l; k < l + 8; ++k)
                if (s[k] != ref[k]) {
                    diffs_.push_back({i, static_cast<int>(k)});
                    seen[s[k]] = true;
                }
        }
        for (; l < L; ++l)
            if (s[l] != ref[l]) {
                diffs_.push_back({i, static_cast<int>(l)});
                seen[s[l]] = true;
            }
    }
    // Slots follow ascending byte value. An absent character keeps slot 0, which also belongs to
    // the first present one, so slot alone doesn't prove presence.
    for (int c = 0; c < 256; ++c)
        if (seen[c]) {
            slot[c] = static_cast<unsigned char>(chars.size());
            chars.push_back(static_cast<unsigned char>(c));
        }
    const std::size_t S = chars.size();
    count.assign(L * S, 0);
    first.assign(L * S, kUnseen);
    // Every sequence is first counted on the first one's character; each
    // difference then moves its weight. Unsigned sums wrap, so the result is
    // the exact sum whenever that fits.
    std::uint64_t total = 0;
    for (int i = 0; i < n; ++i) total += static_cast<std::uint64_t>(weights[i]);
    for (std::size_t l = 0; l < L; ++l) {
        const std::size_t at = l * S + slot[ref[l]];
        count[at] = static_cast<long long>(total);
        first[at] = 0;
    }
    // Weights 2, 3, 4 on A, A, G start as A 9, then become A 5, G 4.
    for (const Diff& d : diffs_) {
        const std::size_t row = static_cast<std::size_t>(d.site) * S;
        const std::size_t at = row + slot[seqs[d.seq][d.site]];
        const std::size_t from = row + slot[ref[d.site]];
        const std::uint64_t w = static_cast<std::uint64_t>(weights[d.seq]);
        // Differences were stored in increasing sequence order, so the first hit is the lowest
        // index.
        if (first[at] == kUnseen) first[at] = d.seq;
        count[at] = static_cast<long long>(static_cast<std::uint64_t>(count[at]) + w);
        count[from] = static_cast<long long>(static_cast<std::uint64_t>(count[from]) - w);
    }
}
