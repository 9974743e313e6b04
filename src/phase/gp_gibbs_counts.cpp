// The sub-haplotype counts of a window that the Gibbs sampler weighs its
// phase draws by: gamete by gamete (without and with missing data) and over
// the packed copy of the gametes. They draw nothing and keep apart from the
// sampler's steps, so that the fast form sits beside its plain reference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "phase/gp_gibbs.h"

// Compares both gametes of every other individual with the focal individual's two, gamete by
// gamete. The value at the focal locus picks the side: a gamete carrying gamete 1's value adds to
// exact1 or near1 when the rest of the window agrees with gamete 1, and to exact2Switched or
// near2Switched when it agrees with gamete 2. One carrying gamete 2's value feeds exact1Switched,
// near1Switched, exact2 and near2 likewise. Exact means no mismatch outside the focal locus, near
// means one; near counts are left unweighted here.
void TGenotSample::computeSubHaplFreqsHetAndHom(int const& start, int* windowLoci,
                                                int const& individual, int const& length,
                                                int const& focal) {
    exact1 = exact1Switched = exact2Switched = exact2 = 0;
    near1 = near1Switched = near2Switched = near2 = 0;
    const TGenotIndividual& me = individuals[static_cast<std::size_t>(individual)];
    const int* c1 = me.compare1();
    const int* c2 = me.compare2();
    // start and focal are positions in windowLoci, whereas the gametes are indexed by locus, so
    // each position must be translated before a value is read.
    const int lf = windowLoci[focal];
    const int a = c1[lf], b = c2[lf];
    // Windows of up to 512 positions use the stack, which spares an allocation on each call;
    // longer ones use the vector.
    int loci[512];
    std::vector<int> big;
    int* w = loci;
    if (length > 512) {
        big.resize(static_cast<std::size_t>(length));
        w = big.data();
    }
    int m = 0;
    // The focal locus is dropped because it chooses the side and must not count as a match or
    // mismatch too; absent positions (-1) would index before the arrays.
    for (int p = start; p < start + length; ++p)
        if (p != focal && windowLoci[p] >= 0) w[m++] = windowLoci[p];
    for (int o = 0; o < numIndividuals; ++o) {
        if (o == individual) continue;
        const TGenotIndividual& other = individuals[static_cast<std::size_t>(o)];
        for (int gi = 0; gi < 2; ++gi) {
            const int* g = gi == 0 ? other.compare1() : other.compare2();
            const int e = g[lf];
            // When the focal locus is homozygous, a equals b and a matching gamete is counted on
            // side A only. A gamete with neither value is skipped.
            const bool sideA = e == a;
            if (!sideA && e != b) continue;
            int l = 0, k = 0;
            for (int i = 0; i < m; ++i) {
                const int L = w[i];
                const int x = g[L];
                if (x != c1[L]) ++l;
                if (x != c2[L]) ++k;
                // Beyond one mismatch the exact number no longer matters, but both tallies must be
                // past it before stopping, as either one alone can still yield a count.
                if (l > 1 && k > 1) break;
            }
            if (sideA) {
                // The two tests are independent: where the focal individual's gametes agree over
                // the rest of the window, one gamete adds to both exact1 and exact2Switched.
                if (l == 0)
                    exact1 += 1;
                else if (l == 1)
                    near1 += 1;
                if (k == 0)
                    exact2Switched += 1;
                else if (k == 1)
                    near2Switched += 1;
            } else {
                if (l == 0)
                    exact1Switched += 1;
                else if (l == 1)
                    near1Switched += 1;
                if (k == 0)
                    exact2 += 1;
                else if (k == 1)
                    near2 += 1;
            }
        }
    }
}

// Same eight counters when values may be missing. A comparison adds the share of window positions
// that could be compared instead of 1, and a near match is further multiplied by the site weight
// of its mismatching locus. With length 5 and one non-focal locus missing, an exact match adds 4/5
// = 0.8. It dereferences siteWeight, so that vector must exist, with an entry for each locus used.
void TGenotSample::computeSubHaplFreqsNoHetMissData(int const& start, int* windowLoci,
                                                    int const& individual, int const& length,
                                                    int const& focal) {
    exact1 = exact1Switched = exact2Switched = exact2 = 0;
    near1 = near1Switched = near2Switched = near2 = 0;
    const int mc = missingCode;
    const TGenotIndividual& me = individuals[static_cast<std::size_t>(individual)];
    const int* c1 = me.compare1();
    const int* c2 = me.compare2();
    const int lf = windowLoci[focal];
    const int a = c1[lf], b = c2[lf];
    // Held as a double so that v / n and w / n below are real divisions, not integer ones that
    // would give 0 for any partial share.
    const double n = length;
    const std::vector<double>& sw = *TGenotIndividual::siteWeight;
    for (int o = 0; o < numIndividuals; ++o) {
        if (o == individual) continue;
        const TGenotIndividual& other = individuals[static_cast<std::size_t>(o)];
        for (int gi = 0; gi < 2; ++gi) {
            const int* g = gi == 0 ? other.compare1() : other.compare2();
            const int e = g[lf];
            // A missing value at the focal locus, in either gamete 1 or the other gamete, fits
            // both sides; it enters here and is credited to side B as well further down.
            const bool sideA = e == a || a == mc || e == mc;
            if (!sideA && !(e == b || b == mc)) continue;
            // v and w are the comparable positions against gamete 1 and gamete 2. They start at
            // the full length, focal position included, and lose one for each position that cannot
            // be compared.
            int v = length, w = length, l = 0, k = 0, f1 = 0, f2 = 0;
            // Stopping early leaves v and w too high, which is harmless: with both tallies above
            // one, nothing below uses them.
            for (int p = start; p < start + length && !(l > 1 && k > 1); ++p) {
                if (p == focal) continue;
                const int L = windowLoci[p];
                // An absent position (no value of the individual) counts as
                // missing on both sides.
                if (L < 0 || g[L] == mc) {
                    --v;
                    --w;
                    continue;
                }
                const int x = g[L];
                if (x != c1[L]) {
                    if (c1[L] == mc) {
                        // A value missing only in gamete 1 lowers the share for gamete 1 and is
                        // not a mismatch; w is judged separately below.
                        --v;
                    } else if (++l == 1) {
                        // Remembers the first mismatching locus; its weight is used only when l
                        // ends at 1, so it is then the sole mismatch.
                        f1 = L;
                    }
                }
                if (x != c2[L]) {
                    if (c2[L] == mc) {
                        --w;
                    } else if (++k == 1) {
                        f2 = L;
                    }
                }
            }
            const double s1 = l == 1 ? sw[static_cast<std::size_t>(f1)] : 0;
            const double s2 = k == 1 ? sw[static_cast<std::size_t>(f2)] : 0;
            if (sideA) {
                double vv = v / n, ww = w / n;
                if (a == mc || e == mc) {
                    // The focal position was not comparable either, so it leaves the share too: v
                    // = 4 of length 5 becomes 3/5 = 0.6, and that amount goes to the counters of
                    // both sides.
                    vv = (v - 1) / n;
                    ww = (w - 1) / n;
                    if (l == 0)
                        exact1Switched += vv;
                    else if (l == 1)
                        near1Switched += vv * s1;
                    if (k == 0)
                        exact2 += ww;
                    else if (k == 1)
                        near2 += ww * s2;
                }
                if (l == 0)
                    exact1 += vv;
                else if (l == 1)
                    near1 += vv * s1;
                if (k == 0)
                    exact2Switched += ww;
                else if (k == 1)
                    near2Switched += ww * s2;
            } else {
                // On this side a and e are both present, since a missing one would have made sideA
                // true; only b can still be missing.
                const double vv = b == mc ? (v - 1) / n : v / n;
                const double ww = b == mc ? (w - 1) / n : w / n;
                if (l == 0)
                    exact1Switched += vv;
                else if (l == 1)
                    near1Switched += vv * s1;
                if (k == 0)
                    exact2 += ww;
                else if (k == 1)
                    near2 += ww * s2;
            }
        }
    }
}

namespace {

// Bits set in a word; the same in every build.
int bits_set(std::uint64_t x) {
    // Adds bits in parallel: first within pairs, then groups of four, then bytes; the
    // multiplication sums the eight bytes into the top one. For binary 1011 the pairs become 1 and
    // 2, and their group 3. The largest sum, 64, fits in a byte.
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// Largest packed copy of the gametes, in 64-bit words (256 MB).
constexpr double kMaxPackedWords = 33554432.0;

}  // namespace

void TGenotSample::releasePacked() {
    packReady = false;
    packWords = 0;
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<std::uint64_t>().swap(packBits);
    std::vector<std::size_t>().swap(packOffset);
    std::vector<int>().swap(packCode);
}

bool TGenotSample::buildPacked() {
    releasePacked();
    const int n = numIndividuals;
    const int L = numPolyLoci;
    if (n <= 0 || L <= 0 || static_cast<int>(individuals.size()) < n) return false;
    const int gametes = 2 * n;
    // Rounds up to whole words: 40 individuals have 80 gametes and need 2 words per value.
    const int words = (gametes + 63) / 64;
    std::vector<std::vector<int>> values(static_cast<std::size_t>(L));
    double total = 0;
    for (int j = 0; j < L; ++j) {
        std::vector<int>& v = values[static_cast<std::size_t>(j)];
        v.reserve(static_cast<std::size_t>(gametes));
        for (int i = 0; i < n; ++i) {
            const TGenotIndividual& ind = individuals[static_cast<std::size_t>(i)];
            v.push_back(ind.compare1()[j]);
            v.push_back(ind.compare2()[j]);
        }
        // After sorting and removing duplicates, a value's position in v is its code at this
        // locus.
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        total += static_cast<double>(v.size()) * words;
    }
    // The second term is the code table, two ints to a 64-bit word. The sum is kept in double so
    // that a large sample cannot overflow it before the comparison.
    if (total + static_cast<double>(gametes) * L / 2 > kMaxPackedWords) return false;
    try {
        fillPacked(values, words);
    } catch (const std::bad_alloc&) {
        // An allocation may fail after some arrays were already sized; releasing them all restores
        // the state of having no copy.
        releasePacked();
        return false;
    }
    return true;
}

// Lays out packBits as one block per locus, holding for each distinct value a row of `words`
// words. Each list in values must be sorted and contain every value present at its locus, or the
// codes would be wrong.
void TGenotSample::fillPacked(const std::vector<std::vector<int>>& values, int words) {
    const int n = numIndividuals;
    const int L = numPolyLoci;
    const int gametes = 2 * n;
    packWords = words;
    packOffset.resize(static_cast<std::size_t>(L));
    std::size_t at = 0;
    for (int j = 0; j < L; ++j) {
        // With 2 words per row, loci of 2 and 3 values start at words 0 and 4, and the total is
        // 10.
        packOffset[static_cast<std::size_t>(j)] = at;
        at += values[static_cast<std::size_t>(j)].size() * static_cast<std::size_t>(words);
    }
    packBits.assign(at, 0);
    packCode.assign(static_cast<std::size_t>(gametes) * static_cast<std::size_t>(L), 0);
    for (int i = 0; i < n; ++i) {
        const TGenotIndividual& ind = individuals[static_cast<std::size_t>(i)];
        for (int g = 0; g < 2; ++g) {
            const int* c = g == 0 ? ind.compare1() : ind.compare2();
            const int bit = 2 * i + g;
            for (int j = 0; j < L; ++j) {
                const std::vector<int>& v = values[static_cast<std::size_t>(j)];
                // The value is in the list, so lower_bound lands exactly on it and not on a
                // neighbour.
                const int code =
                    static_cast<int>(std::lower_bound(v.begin(), v.end(), c[j]) - v.begin());
                packCode[static_cast<std::size_t>(bit) * L + j] = code;
                // Individual 40's second gamete has bit number 81, so it is bit 17 of word 1 in
                // the row of its value.
                packBits[packOffset[static_cast<std::size_t>(j)] +
                         static_cast<std::size_t>(code) * words + bit / 64] |= std::uint64_t{1}
                                                                               << (bit % 64);
            }
        }
    }
    // Set last, so that an allocation failure above never leaves a half-filled copy marked ready.
    packReady = true;
}

// Moves the two gametes between the rows of their values and exchanges their codes. It works from
// the packed codes alone, so it must run once for each swapAt at the locus; otherwise the copy and
// the individuals drift apart.
void TGenotSample::packedSwap(int individual, int locus) {
    const std::size_t L = static_cast<std::size_t>(numPolyLoci);
    const int b1 = 2 * individual, b2 = b1 + 1;
    int& c1 = packCode[static_cast<std::size_t>(b1) * L + static_cast<std::size_t>(locus)];
    int& c2 = packCode[static_cast<std::size_t>(b2) * L + static_cast<std::size_t>(locus)];
    // Not just a shortcut: with equal codes v1 and v2 are the same row, and the two updates below
    // would clear one of the bits.
    if (c1 == c2) return;
    std::uint64_t* base = packBits.data() + packOffset[static_cast<std::size_t>(locus)];
    std::uint64_t* v1 = base + static_cast<std::size_t>(c1) * packWords;
    std::uint64_t* v2 = base + static_cast<std::size_t>(c2) * packWords;
    const std::uint64_t m1 = std::uint64_t{1} << (b1 % 64);
    const std::uint64_t m2 = std::uint64_t{1} << (b2 % 64);
    // Both bits share a word: b1 is even.
    v1[b1 / 64] = (v1[b1 / 64] & ~m1) | m2;
    v2[b1 / 64] = (v2[b1 / 64] & ~m2) | m1;
    // c1 and c2 refer into packCode, so this updates the table itself.
    std::swap(c1, c2);
}

// Gets the eight counts from set operations on 64 gametes at a time. It reads the packed copy, not
// the individuals, so the copy must be built and in step with them.
void TGenotSample::computeSubHaplFreqsPacked(int const& start, int* windowLoci,
                                             int const& individual, int const& length,
                                             int const& focal) {
    const std::size_t L = static_cast<std::size_t>(numPolyLoci);
    const std::size_t W = static_cast<std::size_t>(packWords);
    const int* code1 = packCode.data() + static_cast<std::size_t>(2 * individual) * L;
    const int* code2 = code1 + L;
    const int lf = windowLoci[focal];
    // Per window locus, the sets of gametes equal to the focal
    // individual's gamete 1 and gamete 2 there.
    const std::uint64_t* eq1Small[64];
    const std::uint64_t* eq2Small[64];
    std::vector<const std::uint64_t*> big1, big2;
    const std::uint64_t** eq1 = eq1Small;
    const std::uint64_t** eq2 = eq2Small;
    if (length > 64) {
        big1.resize(static_cast<std::size_t>(length));
        big2.resize(static_cast<std::size_t>(length));
        eq1 = big1.data();
        eq2 = big2.data();
    }
    int m = 0;
    for (int p = start; p < start + length; ++p) {
        const int locus = windowLoci[p];
        if (p == focal || locus < 0) continue;
        const std::uint64_t* base = packBits.data() + packOffset[static_cast<std::size_t>(locus)];
        // Points at the row of gametes sharing gamete 1's value here, a row that includes the
        // focal individual's own bit until it is masked out below.
        eq1[m] = base + static_cast<std::size_t>(code1[locus]) * W;
        eq2[m] = base + static_cast<std::size_t>(code2[locus]) * W;
        ++m;
    }
    const std::uint64_t* fbase = packBits.data() + packOffset[static_cast<std::size_t>(lf)];
    const std::uint64_t* onA = fbase + static_cast<std::size_t>(code1[lf]) * W;
    const std::uint64_t* onB = fbase + static_cast<std::size_t>(code2[lf]) * W;
    const int self = 2 * individual;
    int e1 = 0, e1s = 0, e2s = 0, e2 = 0, n1 = 0, n1s = 0, n2s = 0, n2 = 0;
    for (std::size_t k = 0; k < W; ++k) {
        std::uint64_t sideA = onA[k];
        // Removing side A keeps a homozygous focal locus from being counted twice, as the
        // gamete-by-gamete form does by testing a first.
        std::uint64_t sideB = onB[k] & ~sideA;
        // The individual must not count itself. Its two bits are adjacent and start at an even
        // number, so the mask 3 covers both within one word.
        if (static_cast<std::size_t>(self / 64) == k) {
            const std::uint64_t mine = std::uint64_t{3} << (self % 64);
            sideA &= ~mine;
            sideB &= ~mine;
        }
        if ((sideA | sideB) == 0) continue;
        // Gametes with at least one and at least two mismatches.
        std::uint64_t one1 = 0, two1 = 0, one2 = 0, two2 = 0;
        for (int i = 0; i < m; ++i) {
            const std::uint64_t x1 = ~eq1[i][k];
            const std::uint64_t x2 = ~eq2[i][k];
            // two1 must be updated before one1, or a first mismatch would at once count as a
            // second. A gamete differing at the first and third loci sets one1 at the first and
            // two1 at the third.
            two1 |= one1 & x1;
            one1 |= x1;
            two2 |= one2 & x2;
            one2 |= x2;
        }
        // The complements also set the unused high bits of the last word, but sideA and sideB are
        // zero there, so the masks below drop them. With no other locus in the window, every
        // gamete on a side is exact.
        const std::uint64_t exactTo1 = ~one1, nearTo1 = one1 & ~two1;
        const std::uint64_t exactTo2 = ~one2, nearTo2 = one2 & ~two2;
        e1 += bits_set(sideA & exactTo1);
        n1 += bits_set(sideA & nearTo1);
        e2s += bits_set(sideA & exactTo2);
        n2s += bits_set(sideA & nearTo2);
        e1s += bits_set(sideB & exactTo1);
        n1s += bits_set(sideB & nearTo1);
        e2 += bits_set(sideB & exactTo2);
        n2 += bits_set(sideB & nearTo2);
    }
    exact1 = e1;
    exact1Switched = e1s;
    exact2Switched = e2s;
    exact2 = e2;
    near1 = n1;
    near1Switched = n1s;
    near2Switched = n2s;
    near2 = n2;
}
