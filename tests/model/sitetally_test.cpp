/*
 * Checks the per-site weighted character counts of SiteTally::build against a direct count that
 * serves as the reference. Each random case goes through expect_same, which runs both on the same
 * sequences and weights and compares the characters, counts and first occurrences. A case worked
 * out by hand pins the table layout without relying on the reference, and the last test covers
 * zero sequences and zero sites.
 */
#include "model/sitetally.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The plain count: every site of every sequence, one at a time.
struct PlainTally {
    // Distinct characters in ascending byte order; a character's position here is its column in
    // the two tables.
    std::vector<unsigned char> chars;
    std::vector<long long> count;
    // Index of the first sequence with the character at that site. It is set even when that
    // sequence has weight 0, so a count of 0 does not imply kUnseen.
    std::vector<int> first;

    PlainTally(const std::vector<std::string>& seqs, const std::vector<long long>& w, int L) {
        bool seen[256] = {};
        unsigned char slot[256] = {};
        for (const std::string& s : seqs)
            for (int l = 0; l < L; ++l) seen[static_cast<unsigned char>(s[l])] = true;
        // Scanning byte values upwards is what sorts chars, whatever order the sequences bring
        // them in.
        for (int c = 0; c < 256; ++c)
            if (seen[c]) {
                slot[c] = static_cast<unsigned char>(chars.size());
                chars.push_back(static_cast<unsigned char>(c));
            }
        const std::size_t S = chars.size();
        count.assign(static_cast<std::size_t>(L) * S, 0);
        first.assign(count.size(), SiteTally::kUnseen);
        for (std::size_t i = 0; i < seqs.size(); ++i)
            for (int l = 0; l < L; ++l) {
                // Tables are row by site, column by character. With S = 4, T (slot 3) at site 1
                // lands in cell 1 * 4 + 3 = 7.
                const std::size_t at =
                    static_cast<std::size_t>(l) * S + slot[static_cast<unsigned char>(seqs[i][l])];
                if (first[at] == SiteTally::kUnseen) first[at] = static_cast<int>(i);
                count[at] += w[i];
            }
    }
};

void expect_same(const std::vector<std::string>& seqs, const std::vector<long long>& w, int L) {
    // These pointers borrow the strings' storage, so seqs must stay unchanged while they are in
    // use.
    std::vector<const unsigned char*> p;
    for (const std::string& s : seqs) p.push_back(reinterpret_cast<const unsigned char*>(s.data()));
    SiteTally fast;
    fast.build(p.data(), w.data(), static_cast<int>(seqs.size()), L);
    const PlainTally plain(seqs, w, L);
    EXPECT_EQ(fast.chars, plain.chars);
    EXPECT_EQ(fast.count, plain.count);
    EXPECT_EQ(fast.first, plain.first);
    // Slots are compared only for characters that occur; nothing is asserted about the others.
    for (std::size_t k = 0; k < plain.chars.size(); ++k) EXPECT_EQ(fast.slot[plain.chars[k]], k);
}

TEST(SiteTally, SmallCaseByHand) {
    // Sites: A/A/G, C/T/T; weights 2, 3, 5.
    const std::vector<std::string> seqs = {"AC", "AT", "GT"};
    const std::vector<long long> w = {2, 3, 5};
    std::vector<const unsigned char*> p;
    for (const std::string& s : seqs) p.push_back(reinterpret_cast<const unsigned char*>(s.data()));
    SiteTally t;
    t.build(p.data(), w.data(), 3, 2);
    ASSERT_EQ(t.chars, (std::vector<unsigned char>{'A', 'C', 'G', 'T'}));
    // Four cells per site: A at site 0 gets 2 + 3 = 5, T at site 1 gets 3 + 5 = 8.
    EXPECT_EQ(t.count, (std::vector<long long>{5, 0, 5, 0, 0, 2, 0, 8}));
    const int u = SiteTally::kUnseen;
    EXPECT_EQ(t.first, (std::vector<int>{0, u, 2, u, u, 0, u, 1}));
}

TEST(SiteTally, MatchesThePlainCount) {
    std::mt19937 rng(7);
    // Lengths around the 8-byte steps, a single sequence, sequences that
    // differ everywhere, and sparse differences as in real samples.
    for (int L : {1, 7, 8, 9, 16, 23, 200}) {
        for (int n : {1, 2, 5, 40}) {
            for (int density : {0, 2, 50, 100}) {
                // Weights include 0, so cells that are seen but count nothing come up too.
                std::uniform_int_distribution<int> pct(0, 99), base(0, 4), wt(0, 9);
                std::string ref(static_cast<std::size_t>(L), 'A');
                for (char& c : ref) c = "ACGT-"[base(rng)];
                std::vector<std::string> seqs;
                std::vector<long long> w;
                for (int i = 0; i < n; ++i) {
                    std::string s = ref;
                    // Density is the percentage of characters redrawn: 0 leaves exact copies of
                    // ref, while 100 redraws every site, though a draw can repeat the old
                    // character.
                    for (char& c : s)
                        if (pct(rng) < density) c = "ACGT?"[base(rng)];
                    seqs.push_back(s + "xyz");  // text past the sites is ignored
                    w.push_back(wt(rng));
                }
                SCOPED_TRACE("L=" + std::to_string(L) + " n=" + std::to_string(n) +
                             " density=" + std::to_string(density));
                expect_same(seqs, w, L);
            }
        }
    }
}

TEST(SiteTally, NothingToCount) {
    SiteTally t;
    const unsigned char* none = nullptr;
    const long long w = 1;
    t.build(&none, &w, 0, 10);
    EXPECT_TRUE(t.chars.empty());
    EXPECT_TRUE(t.count.empty());
    const std::string s = "AC";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    // The same object is built again, now with one sequence but no sites.
    t.build(&p, &w, 1, 0);
    EXPECT_TRUE(t.chars.empty());
    EXPECT_TRUE(t.first.empty());
}

}  // namespace
