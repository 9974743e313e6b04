/*
 * Classifies each site of two aligned sequences, counts the sites of each kind, and turns the
 * counts into a distance with its variance. A pair passes through three steps: add_site raises one
 * counter of PairCounts, tally reduces the counters to the sites and differences of the chosen
 * method, and distance applies that method's correction. Packed gives the same PairCounts as
 * count_pair, but from two bits per nucleotide compared 64 sites at a time, with other characters
 * handled one by one; build must run before count. The matrix writer and the conversion of
 * distances to int stand apart from this path.
 */
#include "datatypes/dnadist.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iomanip>

#include "core/recmat.h"
#include "core/messages.h"

namespace dnadist {

namespace {

// Second characters giving codes 1, 2 and 4 for a first character; any
// upper-case letter or digit of the rows gives 3 against '-'.
struct Row {
    char x;
    const char* transition;
    const char* transversion;
    const char* ambiguous;
};
// code_of stops at the first row that matches, so a character may have one row only. Each pair of
// characters is entered twice, once from either side: S stands under A and A under S. A new entry
// needs its mirror, or the code would depend on which sequence comes first.
constexpr Row kRows[] = {
    {'A', "G", "CTY", "BKS"}, {'C', "T", "AGR", "DKW"}, {'G', "A", "CTY", "HMW"},
    {'T', "C", "AGR", "MSV"}, {'R', "", "CTY", ""},     {'Y', "", "AGR", ""},
    {'M', "", "", "GKT"},     {'K', "", "", "ACM"},     {'S', "", "", "ATW"},
    {'W', "", "", "CGS"},     {'B', "", "", "A"},       {'D', "", "", "C"},
    {'H', "", "", "G"},       {'V', "", "", "T"},       {'N', "", "", ""},
    {'0', "", "", "123"},     {'1', "", "", "023"},     {'2', "", "", "013"},
    {'3', "", "", "012"},
};
constexpr char kGapPartners[] = "ABCDGHKMNRSTVWY";

constexpr bool in(const char* set, char c) {
    if (c == '\0') return false;
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// The numbering also fixes the packed form: build stores bit 2 in hi_ and bit 1 in lo_, and
// char_at reads them back through "ACGT". Changing the order here breaks sum_words, which tells
// transitions from transversions by the bits that differ.
int nucleotide(char c) {  // 0 A, 1 C, 2 G, 3 T, -1 other
    switch (c) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    default: return -1;
    }
}

// The swap leaves only the cells above the diagonal in use, so the order of the arguments does not
// matter: (3, 0) becomes (0, 3) and gives kAT. The diagonal cells are fillers that a correct call
// never reads.
Pair pair_of(int a, int b) {  // a != b, both nucleotides
    if (a > b) std::swap(a, b);
    static const Pair k[4][4] = {
        {kAC, kAC, kAG, kAT}, {kAC, kAC, kCG, kCT}, {kAG, kCG, kAG, kGT}, {kAT, kCT, kGT, kAT}};
    return k[a][b];
}

int pure_transitions(const PairCounts& c) { return c.pure[kAG] + c.pure[kCT]; }
int pure_transversions(const PairCounts& c) {
    return c.pure[kAC] + c.pure[kAT] + c.pure[kCG] + c.pure[kGT];
}

}  // namespace

namespace {

// Equality is tested first, so two gaps are not an indel. A character without a row, such as '?',
// gives kNoDiff; callers tell such sites from real matches by comparing the characters themselves.
constexpr int code_of(char x, char y) {
    if (x == y) return kNoDiff;
    if (x == '-') return in(kGapPartners, y) ? kIndel : kNoDiff;
    for (const Row& r : kRows) {
        if (r.x != x) continue;
        if (y == '-') return kIndel;
        if (in(r.transition, y)) return kTransition;
        if (in(r.transversion, y)) return kTransversion;
        if (in(r.ambiguous, y)) return kAmbiguous;
        return kNoDiff;
    }
    return kNoDiff;
}

// Every pair of bytes, looked up once: the packed walk meets the unusual
// characters at every pair of sequences. Built by the compiler, not by each
// process. Only the rows of the table's characters and of '-' can hold
// anything but kNoDiff, so only they are worked out.
struct CodeTable {
    // The zero filling stands for kNoDiff in the rows that are never worked out, so kNoDiff has to
    // stay 0.
    unsigned char code[256][256] = {};
    constexpr CodeTable() {
        for (const Row& r : kRows) fill_row(r.x);
        fill_row('-');
    }
    constexpr void fill_row(char x) {
        for (int y = 0; y < 256; ++y)
            code[static_cast<unsigned char>(x)][y] =
                static_cast<unsigned char>(code_of(x, static_cast<char>(y)));
    }
};

constexpr CodeTable kCodeTable;

}  // namespace

// The casts match those in fill_row: where char is signed, a byte above 127 would otherwise be a
// negative index.
int compare_nucleotides(char x, char y) {
    return kCodeTable.code[static_cast<unsigned char>(x)][static_cast<unsigned char>(y)];
}

// Compares counter by counter, so a counter added to PairCounts must be added here as well as to
// kScalarCounts.
bool operator==(const PairCounts& a, const PairCounts& b) {
    for (int k = 0; k < kPairs; ++k)
        if (a.pure[k] != b.pure[k]) return false;
    return a.eq_missing == b.eq_missing && a.eq_gap == b.eq_gap && a.eq_other == b.eq_other &&
           a.amb_transversion == b.amb_transversion && a.indel == b.indel &&
           a.ambiguous == b.ambiguous && a.none_gap == b.none_gap &&
           a.none_missing == b.none_missing && a.none_clean == b.none_clean;
}

// Raises exactly one counter per call, which add_flagged relies on to store a pair of characters
// as one counter number. Among equal characters missing is tested before '-', so with '-' as the
// missing character two gaps count as eq_missing.
void add_site(PairCounts& c, char x, char y, char missing) {
    if (x == y) {
        if (x == missing)
            ++c.eq_missing;
        else if (x == '-')
            ++c.eq_gap;
        else
            ++c.eq_other;
        return;
    }
    const int nx = nucleotide(x), ny = nucleotide(y);
    if (nx >= 0 && ny >= 0) {
        ++c.pure[pair_of(nx, ny)];
        return;
    }
    switch (compare_nucleotides(x, y)) {
    case kTransversion: ++c.amb_transversion; break;
    case kIndel: ++c.indel; break;
    case kAmbiguous: ++c.ambiguous; break;
    // '-' is tested before missing: with '?' as the missing character, '-' against '?' is
    // none_gap, while 'A' against '?' is none_missing.
    default:  // code 1 needs two nucleotides
        if (x == '-' || y == '-')
            ++c.none_gap;
        else if (x == missing || y == missing)
            ++c.none_missing;
        else
            ++c.none_clean;
    }
}

// A null usable takes all sites; otherwise only sites marked exactly 1 count. A sequence shorter
// than sites is read as missing past its end, so where both have ended the site goes to
// eq_missing.
PairCounts count_pair(const char* s1, int len1, const char* s2, int len2, const int* usable,
                      int sites, char missing) {
    PairCounts c;
    for (int i = 0; i < sites; ++i) {
        if (usable && usable[i] != 1) continue;
        add_site(c, i < len1 ? s1[i] : missing, i < len2 ? s2[i] : missing, missing);
    }
    return c;
}

Tally tally(int method, const PairCounts& c, const Params& p) {
    Tally t;
    const int ts = pure_transitions(c);
    const int tv = pure_transversions(c) + c.amb_transversion;
    // A weight that is not positive takes its kind of change out of the differences; the sites
    // themselves stay in the site count, apart from the ambiguous ones under the default case.
    const bool wts = p.ts_weight > 0, wtv = p.tv_weight > 0, wdel = p.indel_weight > 0;
    switch (method) {
    case 1:
    case 2:
    case 5: {
        // Method 5 takes code 0 and 3 sites only when clean of '-' and of
        // missing data; methods 1 and 2 drop them only for '-' as missing.
        int codes03 = c.none_clean;
        if (method != 5) {
            codes03 += c.none_missing;
            // With '-' as the missing character, a gap against something else is missing data and
            // leaves the site count. add_site files these pairs under none_gap or indel, not
            // none_missing, hence the separate test.
            if (p.missing != '-') codes03 += c.none_gap + c.indel;
        }
        t.sites = c.eq_other + ts + tv + c.ambiguous + codes03;
        if (method == 1) {
            t.diffs = (wts ? ts + c.ambiguous : 0) + (wtv ? tv : 0);
        } else {
            t.transitions = wts ? ts : 0;
            t.transversions = wtv ? tv : 0;
            t.diffs = t.transitions + t.transversions;
        }
        break;
    }
    // Differing sites count only when both characters are nucleotides. A-G and C-T changes stay
    // apart because tamura_nei corrects them separately; the six pair counts, used by tajima_nei,
    // ignore the weights.
    case 4:
    case 6:
        t.sites = c.eq_other + ts + pure_transversions(c);
        for (int k = 0; k < kPairs; ++k) t.pairs[k] = c.pure[k];
        t.transitions = wts ? c.pure[kAG] : 0;
        t.pyr_transitions = wts ? c.pure[kCT] : 0;
        t.transversions = wtv ? pure_transversions(c) : 0;
        if (method == 4)
            t.diffs = (wts ? ts : 0) + t.transversions;
        else
            t.diffs = t.transitions + t.pyr_transitions + t.transversions;
        break;
    default: {  // 0, 3 and every other code: weighted sites and differences
        // A kind with no positive weight still counts as one site each. With 95 equal sites, 3
        // transitions of weight 2 and no other changes, sites are 95 + 6 = 101 and differences 6.
        const double lts = wts ? p.ts_weight : 1, lv = wtv ? p.tv_weight : 1,
                     ld = wdel ? p.indel_weight : 1;
        t.sites = c.eq_gap + c.eq_other + c.none_gap + c.none_missing + c.none_clean;
        t.sites += ts * lts + tv * lv + c.indel * ld;
        t.diffs = (wts ? ts * p.ts_weight : 0) + (wtv ? tv * p.tv_weight : 0) +
                  (wdel ? c.indel * p.indel_weight : 0);
        // An ambiguous site could be either kind of change, so with transitions counted it takes
        // the smaller of the two weights, both as site and as difference. If the transversion
        // weight is 0 it then drops out of both sums. With transitions not counted it adds to the
        // sites but never to the differences.
        double amb_site = 1, amb_diff = 0;
        if (wts) {
            amb_site = amb_diff = p.ts_weight > p.tv_weight ? p.tv_weight : p.ts_weight;
        } else if (wtv) {
            amb_site = p.tv_weight;
        }
        t.sites += c.ambiguous * amb_site;
        t.diffs += c.ambiguous * amb_diff;
    }
    }
    return t;
}

namespace {

// The range a gamma distance in tamura_nei must fall in; the lower end also shuts out zero and
// negative results.
const double kMinFloat = 1.1754944e-38;
const double kMaxFloat = 3.4028235e38;

// Takes the result by value, so counts already filled in survive the failure. It leaves set_dist
// and set_var alone: a caller that wants them cleared does so first.
Result fail(Result r, int msg, bool is_error) {
    r.ok = 0;
    r.messages[0] = msg;
    r.message_is_error[0] = is_error;
    return r;
}

// Weighted number and proportion of differences.
Result weighted(int method, const Tally& t) {
    Result r;
    const double L = t.sites, D = t.diffs;
    // Weighted counts may pass the int range of the counters (a weight of
    // 2147483647 on two differences): held at its ends.
    r.sites = truncated_distance(L);
    r.diffs = truncated_distance(D);
    // Method 3 gives the proportion, the others the number of differences, each with a binomial
    // variance. For D = 5 and L = 100 that is 0.05 with variance 0.000475, or 5 with variance
    // 4.75. With no sites method 3 leaves the distance at its default.
    if (method == 3) {
        if (L > 0) {
            r.dist = D / L;
            r.var = r.dist * (1 - r.dist) / L;
        }
    } else {
        r.dist = D;
        r.var = L > 0 ? L * (D / L) * (1 - D / L) : 0;
    }
    return r;
}

// Corrects the proportion p for repeated changes at one site; a is the gamma shape, 0 for equal
// rates. With 10 differences in 100 sites b is 0.8667 and the distance 0.1073, or 0.1154 with a =
// 1.
Result jukes_cantor(const Tally& t, double a) {
    Result r;
    const int L = static_cast<int>(t.sites);
    r.sites = L;
    r.diffs = static_cast<int>(t.diffs);
    if (L == 0) return r;
    const double p = t.diffs / L;
    // From 0.75 on b is zero or negative and has no logarithm. The distance then carries minus the
    // proportion, so p = 0.8 gives -0.8, and the variance is marked as not set.
    if (p >= 0.75) {
        r.dist = -p;
        r.set_var = false;
        return fail(r, kMsgTooDivergentJukesCantor, false);
    }
    const double b = 1 - 4 * p / 3;
    if (a == 0) {
        r.dist = -0.75 * std::log(b);
        r.var = p * (1 - p) / (L * b * b);
    } else {
        r.dist = 0.75 * a * (std::pow(b, -1 / a) - 1);
        r.var = p * (1 - p) * std::pow(b, -2 * (1 / a + 1)) / L;
    }
    if (!std::isfinite(r.dist) || !std::isfinite(r.var)) {
        // Beyond what a double holds: as divergent as the correction allows.
        r.set_dist = r.set_var = false;
        return fail(r, kMsgTooDivergentJukesCantor, false);
    }
    return r;
}

// Corrects transitions (P) and transversions (Q) separately. With 10 transitions and 5
// transversions in 100 sites w1 is 0.75, w2 is 0.9 and the distance 0.1702.
Result kimura(const Tally& t, double a) {
    Result r;
    const int L = static_cast<int>(t.sites);
    r.sites = L;
    r.transitions = t.transitions;
    r.transversions = t.transversions;
    // Set before the return for an empty pair, so P and Q count as given even when there are no
    // sites.
    r.set_P = r.set_Q = true;
    if (L == 0) return r;
    const double P = static_cast<double>(t.transitions) / L,
                 Q = static_cast<double>(t.transversions) / L;
    r.P = P;
    r.Q = Q;
    const double w1 = 1 - 2 * P - Q, w2 = 1 - 2 * Q;
    if (w1 <= 0 || w2 <= 0) {
        r.set_dist = r.set_var = false;
        return fail(r, kMsgTooDivergentKimura2P, false);
    }
    double c1, c3;
    if (a == 0) {
        r.dist = 0.5 * std::log(1 / w1) + 0.25 * std::log(1 / w2);
        c1 = 1 / w1;
        c3 = (1 / w1 + 1 / w2) / 2;
    } else {
        r.dist = (a / 2) * (std::pow(w1, -1 / a) + 0.5 * std::pow(w2, -1 / a) - 1.5);
        c1 = std::pow(w1, -1 / a - 1);
        c3 = (std::pow(w1, -1 / a - 1) + std::pow(w2, -1 / a - 1)) / 2;
    }
    // The variance of a weighted sum of two proportions from the same L sites; c1 and c3 are the
    // slopes of the distance in P and Q.
    r.var = (c1 * c1 * P + c3 * c3 * Q - (c1 * P + c3 * Q) * (c1 * P + c3 * Q)) / L;
    if (!std::isfinite(r.dist) || !std::isfinite(r.var)) {
        r.set_dist = r.set_var = false;
        return fail(r, kMsgTooDivergentKimura2P, false);
    }
    return r;
}

Result tamura(const Tally& t, double gc) {
    Result r;
    const int L = static_cast<int>(t.sites);
    r.sites = L;
    r.transitions = t.transitions;
    r.transversions = t.transversions;
    r.set_P = r.set_Q = true;
    if (L == 0) return r;
    const double P = static_cast<double>(t.transitions) / L,
                 Q = static_cast<double>(t.transversions) / L;
    r.P = P;
    r.Q = Q;
    // At gc = 0.5 C is 0.5 and both the distance and its variance equal Kimura's without gamma. At
    // gc = 0 or 1 C is 0, so w1 is set to 0 instead of dividing by C and the pair is refused
    // below.
    const double C = 2 * gc * (1 - gc);
    const double w1 = C > 0 ? 1 - P / C - Q : 0, w2 = 1 - 2 * Q;
    if (C <= 0 || w1 <= 0 || w2 <= 0) {
        r.set_dist = r.set_var = false;
        return fail(r, kMsgUnbalancedForTamura, true);
    }
    r.dist = -C * std::log(w1) - 0.5 * (1 - C) * std::log(w2);
    const double c1 = 1 / w1, c2 = 1 / w2, c3 = C * c1 + (1 - C) * c2;
    r.var = (c1 * c1 * P + c3 * c3 * Q - (c1 * P + c3 * Q) * (c1 * P + c3 * Q)) / L;
    return r;
}

Result tajima_nei(const Tally& t, const double g[4]) {
    Result r;
    const int L = static_cast<int>(t.sites);
    r.sites = L;
    r.diffs = static_cast<int>(t.diffs);
    for (int k = 0; k < kPairs; ++k) r.pair_freq[k] = t.pairs[k];
    // Leaves before the frequencies are checked, so a pair without counted differences does not
    // fail for an absent nucleotide; pair_freq then holds counts, not proportions. Past this point
    // L and h are above 0, which the divisions below need.
    if (r.diffs == 0) return r;
    for (int k = 0; k < 4; ++k)
        if (!(g[k] > 0)) {
            r.set_dist = r.set_var = false;
            return fail(r, kMsgNoNucleotideForTajimaNei, true);
        }
    // g in the order C, T, A, G.
    const double gC = g[0], gT = g[1], gA = g[2], gG = g[3];
    // gi[k] must be the product for the pair that Pair numbers k, since it is matched with
    // t.pairs[k]; reordering Pair means reordering this list.
    const double gi[kPairs] = {gA * gC, gA * gG, gA * gT, gC * gG, gC * gT, gG * gT};
    double h = 0;
    for (int k = 0; k < kPairs; ++k) {
        r.pair_freq[k] = t.pairs[k] / static_cast<double>(L);
        h += r.pair_freq[k] * r.pair_freq[k] / gi[k];
    }
    h /= 2;
    const double p = static_cast<double>(r.diffs) / L;
    // b takes the place of the constant 0.75 of Jukes and Cantor. With equal frequencies and one
    // difference of each of the six pairs in 60 sites, p is 0.1, h is 0.01333, p * p / h is 0.75
    // and b is 0.75, so the distance is again 0.1073.
    const double b = (1 - (gC * gC + gT * gT + gA * gA + gG * gG) + p * p / h) / 2;
    if (p / b >= 1) {
        r.dist = r.var = 0;
        return fail(r, kMsgTooDivergentTajimaNei, false);
    }
    r.dist = -b * std::log(1 - p / b);
    r.var = p * (1 - p) / ((1 - p / b) * (1 - p / b) * L);
    return r;
}

// Here transitions are the A-G changes and pyr_transitions the C-T changes, while the result
// reports their sum. With equal frequencies, 5 A-G, 5 C-T and 5 transversions in 100 sites give w1
// = w2 = 0.75, w3 = 0.9 and 0.1702, the value of Kimura's formula.
Result tamura_nei(const Tally& t, const double g[4], double a) {
    Result r;
    const int L = static_cast<int>(t.sites);
    r.sites = L;
    r.transitions = t.transitions + t.pyr_transitions;
    r.transversions = t.transversions;
    r.diffs = static_cast<int>(t.diffs);
    if (r.diffs == 0) return r;
    const double P1 = static_cast<double>(t.transitions) / L,
                 P2 = static_cast<double>(t.pyr_transitions) / L,
                 Q = static_cast<double>(t.transversions) / L;
    r.Q = Q;
    r.set_Q = true;
    const double gC = g[0], gT = g[1], gA = g[2], gG = g[3];
    // An absent nucleotide would make k1 or k2 zero, and both are divisors below.
    if (gA == 0 || gC == 0 || gG == 0 || gT == 0) {
        r.dist = r.var = 0;
        return fail(r, kMsgUnbalancedForTamuraNei, false);
    }
    const double gR = gA + gG, gY = gC + gT;
    const double k1 = 2 * gA * gG / gR, k2 = 2 * gT * gC / gY;
    const double w1 = 1 - P1 / k1 - Q / (2 * gR), w2 = 1 - P2 / k2 - Q / (2 * gY),
                 w3 = 1 - Q / (2 * gR * gY);
    if (w1 <= 0 || w2 <= 0 || w3 <= 0) {
        r.dist = r.var = 0;
        return fail(r, kMsgUnbalancedForTamuraNei, false);
    }
    const double k3 = 2 * gR * gY - k1 * gY - k2 * gR;
    double c1, c2, c3;
    if (a == 0) {
        r.dist = -k1 * std::log(w1) - k2 * std::log(w2) - k3 * std::log(w3);
        // E1 equals 2 * gA * gG * gR * w1, and E2 is built the same way from w2. The test that w1,
        // w2 and w3 are positive therefore also keeps these divisors above zero, including the
        // last one in c3.
        const double E1 = 2 * gA * gG * gR - gR * gR * P1 - gA * gG * Q;
        const double E2 = 2 * gT * gC * gY - gY * gY * P2 - gT * gC * Q;
        c1 = 2 * gA * gG * gR / E1;
        c2 = 2 * gT * gC * gY / E2;
        c3 = 2 * gA * gA * gG * gG / (gR * E1) + 2 * gC * gC * gT * gT / (gY * E2) +
             (gR * gR * (gC * gC + gT * gT) + gY * gY * (gA * gA + gG * gG)) /
                 (2 * gR * gR * gY * gY - gR * gY * Q);
    } else {
        // The constant taken off at the end equals k1 + k2 + k3 when the frequencies add up to 1,
        // so the distance tends to 0 as the differences vanish.
        r.dist = a * (k1 * std::pow(w1, -1 / a) + k2 * std::pow(w2, -1 / a) +
                      k3 * std::pow(w3, -1 / a) - 2 * (gR * gY + gA * gG + gC * gT));
        // Written as a negated range so that a NaN fails too. The second message is added after
        // fail, which fills only the first place.
        if (!(r.dist >= kMinFloat && r.dist <= kMaxFloat)) {
            r.dist = r.var = 0;
            r = fail(r, kMsgUnbalancedForTamuraNei, false);
            r.messages[1] = kMsgMatrixNotComputed;
            return r;
        }
        c1 = std::pow(w1, -1 / a - 1);
        c2 = std::pow(w2, -1 / a - 1);
        c3 = (k1 / (2 * gR)) * c1 + (k2 / (2 * gY)) * c2 +
             std::pow(w3, -1 / a - 1) *
                 ((gA * gA + gG * gG) / (2 * gR * gR) + (gT * gT + gC * gC) / (2 * gY * gY));
    }
    // c1, c2 and c3 are the slopes of the distance in P1, P2 and Q; the variance is that of the
    // correspondingly weighted proportions over L sites.
    const double m = c1 * P1 + c2 * P2 + c3 * Q;
    r.var = (c1 * c1 * P1 + c2 * c2 * P2 + c3 * c3 * Q - m * m) / L;
    if (!std::isfinite(r.dist) || !std::isfinite(r.var)) {
        r.dist = r.var = 0;
        return fail(r, kMsgUnbalancedForTamuraNei, false);
    }
    return r;
}

}  // namespace

// Only methods 1, 2 and 6 use the gamma shape. An unknown method code is treated as method 0, here
// and in tally alike. Failures come back in the result's ok and messages.
Result distance(int method, const PairCounts& c, const Params& p) {
    const Tally t = tally(method, c, p);
    switch (method) {
    case 1: return jukes_cantor(t, p.gamma_a);
    case 2: return kimura(t, p.gamma_a);
    case 3: return weighted(3, t);
    case 4: return tajima_nei(t, p.freq);
    case 5: return tamura(t, p.gc);
    case 6: return tamura_nei(t, p.freq, p.gamma_a);
    default: return weighted(0, t);
    }
}

// ---- packed form ----

void Packed::build(const std::vector<const char*>& seqs, const std::vector<int>& lens,
                   const int* usable, int sites, char missing) {
    n_ = static_cast<int>(seqs.size());
    missing_ = missing;
    site_class_.clear();  // the table holds for one missing-data character
    used_ = 0;
    for (int i = 0; i < sites; ++i)
        if (!usable || usable[i] == 1) ++used_;
    auto at = [&](int s, int i) {
        return i < lens[static_cast<std::size_t>(s)] ? seqs[static_cast<std::size_t>(s)][i]
                                                     : missing;
    };
    // A site where every sequence holds one nucleotide adds an equal site
    // to every pair, which used_ already counts: it takes no bit. Sequence
    // data are mostly such sites.
    std::vector<unsigned char> kept(static_cast<std::size_t>(sites > 0 ? sites : 0), 1);
    // Compares the other sequences with the first one; a site that never differs from it is
    // constant. The guard is needed because lens[0] and seqs[0] are read.
    if (n_ > 0) {
        std::vector<unsigned char> varies(kept.size(), 0);
        const int len0 = lens[0];
        const char* s0 = seqs[0];
        for (int s = 1; s < n_; ++s) {
            const int len = lens[static_cast<std::size_t>(s)];
            const char* p = seqs[static_cast<std::size_t>(s)];
            const int both = std::min(std::min(len, len0), sites);
            for (int i = 0; i < both; ++i) varies[static_cast<std::size_t>(i)] |= p[i] != s0[i];
            for (int i = both; i < sites; ++i)
                varies[static_cast<std::size_t>(i)] |= at(s, i) != at(0, i);
        }
        for (int i = 0; i < sites; ++i) {
            const char c = at(0, i);
            // Only constant nucleotides may be left out: a constant gap or missing character must
            // raise eq_gap or eq_missing, not eq_other. The missing character is tested apart
            // because it may itself be a nucleotide letter.
            if (!varies[static_cast<std::size_t>(i)] && c != missing && nucleotide(c) >= 0)
                kept[static_cast<std::size_t>(i)] = 0;
        }
    }
    int bits = 0;
    for (int i = 0; i < sites; ++i)
        if ((!usable || usable[i] == 1) && kept[static_cast<std::size_t>(i)]) ++bits;
    // Rounds up to whole words: 65 kept sites take 2 words, none take 0. The words of sequence s
    // start at s * words_ in all three arrays.
    words_ = (bits + 63) / 64;
    const std::size_t total = static_cast<std::size_t>(n_) * static_cast<std::size_t>(words_);
    hi_.assign(total, 0);
    lo_.assign(total, 0);
    other_.assign(total, 0);
    other_at_.assign(static_cast<std::size_t>(n_), std::vector<int>());
    other_chars_.assign(static_cast<std::size_t>(n_), std::string());
    for (int s = 0; s < n_; ++s) {
        std::vector<int>& flagged = other_at_[static_cast<std::size_t>(s)];
        std::string& ch = other_chars_[static_cast<std::size_t>(s)];
        std::uint64_t* h = hi_.data() + static_cast<std::size_t>(s) * words_;
        std::uint64_t* l = lo_.data() + static_cast<std::size_t>(s) * words_;
        std::uint64_t* o = other_.data() + static_cast<std::size_t>(s) * words_;
        // Numbers the kept sites only, so positions in other_at_ are bit positions, not site
        // numbers. They are added in rising order, which the merge in count needs.
        int k = 0;
        for (int i = 0; i < sites; ++i) {
            if ((usable && usable[i] != 1) || !kept[static_cast<std::size_t>(i)]) continue;
            const char c = at(s, i);
            const int nuc = c == missing ? -1 : nucleotide(c);
            const std::uint64_t bit = std::uint64_t(1) << (k & 63);
            // A flagged site leaves its hi_ and lo_ bits at 0, the code of A, so readers must
            // consult the flag first.
            if (nuc < 0) {
                o[k >> 6] |= bit;
                flagged.push_back(k);
                ch += c;
            } else {
                if (nuc & 2) h[k >> 6] |= bit;
                if (nuc & 1) l[k >> 6] |= bit;
            }
            ++k;
        }
    }
}

namespace {

// Each total covers the two pairs that differ in the same bits, and the second number counts one
// of them; count gets the other by subtraction.
struct WordTotals {
    int ts = 0, ag = 0;  // A-G or C-T; of which A-G
    int at_cg = 0, at = 0;
    int ac_gt = 0, ac = 0;
};

#if defined(__GNUC__)
// Forced inlining compiles the loop anew inside each wrapper below, with that wrapper's
// instruction set.
#define PELLISTRAD_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PELLISTRAD_ALWAYS_INLINE inline
#endif

PELLISTRAD_ALWAYS_INLINE int pop(std::uint64_t w) {
#if defined(__GNUC__)
    return __builtin_popcountll(w);
#else
    int n = 0;
    // Each step clears the lowest set bit: 1100 becomes 1000, then 0, which makes 2.
    for (; w; w &= w - 1) ++n;
    return n;
#endif
}

PELLISTRAD_ALWAYS_INLINE void sum_words(const std::uint64_t* h1, const std::uint64_t* l1,
                                        const std::uint64_t* o1, const std::uint64_t* h2,
                                        const std::uint64_t* l2, const std::uint64_t* o2, int words,
                                        WordTotals& t) {
    int ts = 0, ag = 0, at_cg = 0, at = 0, ac_gt = 0, ac = 0;
    for (int w = 0; w < words; ++w) {
        // Drops the sites flagged in either sequence; count handles those by character.
        const std::uint64_t keep = ~(o1[w] | o2[w]);
        const std::uint64_t dh = (h1[w] ^ h2[w]) & keep, dl = (l1[w] ^ l2[w]) & keep;
        // With A 00, C 01, G 10 and T 11, a transition changes only the high bit, A-T and C-G
        // change both, and A-C and G-T only the low one. One bit of the first sequence then splits
        // each group: a low bit of 0 means A-G, equal bits mean A-T, a high bit of 0 means A-C.
        const std::uint64_t tr = dh & ~dl, both = dh & dl, low = dl & ~dh;
        ts += pop(tr);
        ag += pop(tr & ~l1[w]);
        at_cg += pop(both);
        at += pop(both & ~(h1[w] ^ l1[w]));
        ac_gt += pop(low);
        ac += pop(low & ~h1[w]);
    }
    t.ts = ts;
    t.ag = ag;
    t.at_cg = at_cg;
    t.at = at;
    t.ac_gt = ac_gt;
    t.ac = ac;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// May be called only after have_popcnt has returned true, since a processor without the
// instruction cannot run it.
__attribute__((target("popcnt"))) void sum_words_popcnt(
    const std::uint64_t* h1, const std::uint64_t* l1, const std::uint64_t* o1,
    const std::uint64_t* h2, const std::uint64_t* l2, const std::uint64_t* o2, int words,
    WordTotals& t) {
    sum_words(h1, l1, o1, h2, l2, o2, words, t);
}
bool have_popcnt() {
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt") != 0);
    return have;
}
#endif
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define PELLISTRAD_VPOPCNT 1
// The same loop for processors that count the bits of eight words at once:
// the compiler turns it into vector population counts; the sums are the
// same integers.
__attribute__((target("avx512f,avx512vpopcntdq"))) void sum_words_vpopcnt(
    const std::uint64_t* h1, const std::uint64_t* l1, const std::uint64_t* o1,
    const std::uint64_t* h2, const std::uint64_t* l2, const std::uint64_t* o2, int words,
    WordTotals& t) {
    sum_words(h1, l1, o1, h2, l2, o2, words, t);
}
bool have_vpopcnt() {
    // Asked once and kept. Both features are needed because the wrapper is compiled for both.
    static const bool have =
        (__builtin_cpu_init(),
         __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vpopcntdq") != 0);
    return have;
}
#endif

}  // namespace

PairCounts Packed::count(int a, int b) const {
    const std::size_t ia = static_cast<std::size_t>(a) * words_,
                      ib = static_cast<std::size_t>(b) * words_;
    // data(): no word at all when every site is left out.
    const std::uint64_t *h = hi_.data(), *l = lo_.data(), *o = other_.data();
    WordTotals t;
#if defined(PELLISTRAD_VPOPCNT)
    // The fastest form the processor supports is used. Each conditional part ends in an open else,
    // so the plain call closes the chain whichever parts are compiled in.
    if (have_vpopcnt())
        sum_words_vpopcnt(h + ia, l + ia, o + ia, h + ib, l + ib, o + ib, words_, t);
    else
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        if (have_popcnt())
        sum_words_popcnt(h + ia, l + ia, o + ia, h + ib, l + ib, o + ib, words_, t);
    else
#endif
        sum_words(h + ia, l + ia, o + ia, h + ib, l + ib, o + ib, words_, t);
    PairCounts c;
    // These are assignments, so they must come before the flagged sites: when the missing
    // character is a nucleotide letter, add_flagged can raise the pure counts too.
    c.pure[kAG] = t.ag;
    c.pure[kCT] = t.ts - t.ag;
    c.pure[kAT] = t.at;
    c.pure[kCG] = t.at_cg - t.at;
    c.pure[kAC] = t.ac;
    c.pure[kGT] = t.ac_gt - t.ac;
    int flagged = 0;  // sites where either is flagged
    // Sites where either holds anything but a nucleotide, character by
    // character: a merge of the two flagged lists.
    const std::vector<int>& pa = other_at_[static_cast<std::size_t>(a)];
    const std::vector<int>& pb = other_at_[static_cast<std::size_t>(b)];
    const std::string& ca = other_chars_[static_cast<std::size_t>(a)];
    const std::string& cb = other_chars_[static_cast<std::size_t>(b)];
    std::size_t x = 0, y = 0;
    for (; x < pa.size() || y < pb.size(); ++flagged) {
        // The lower position goes first. The other sequence is not flagged there, so char_at may
        // read its nucleotide from the bits; a position flagged in both is taken once and moves
        // both lists on.
        if (y == pb.size() || (x < pa.size() && pa[x] < pb[y])) {
            add_flagged(c, ca[x], char_at(b, pa[x]));
            ++x;
        } else if (x == pa.size() || pb[y] < pa[x]) {
            add_flagged(c, char_at(a, pb[y]), cb[y]);
            ++y;
        } else {
            add_flagged(c, ca[x], cb[y]);
            ++x;
            ++y;
        }
    }
    // The rest are equal nucleotides, including the constant sites build left out. With 100 used
    // sites, 4 flagged and 3, 1 and 2 differences that adds 90. It adds instead of assigning
    // because flagged pairs such as N and N have already raised eq_other.
    c.eq_other += used_ - flagged - t.ts - t.at_cg - t.ac_gt;
    return c;
}

namespace {

// The counts of PairCounts in a fixed order, for the pair table: the
// scalars, then the six pure pairs.
int PairCounts::*const kScalarCounts[] = {
    &PairCounts::eq_missing,       &PairCounts::eq_gap,       &PairCounts::eq_other,
    &PairCounts::amb_transversion, &PairCounts::indel,        &PairCounts::ambiguous,
    &PairCounts::none_gap,         &PairCounts::none_missing, &PairCounts::none_clean};
// Numbers 0 to 8 are the scalars and 9 to 14 the pure pairs. The 9 is the length of kScalarCounts
// and must change with it, here and in kCountFields.
inline int& count_field(PairCounts& c, int k) {
    return k < 9 ? c.*kScalarCounts[k] : c.pure[k - 9];
}
constexpr int kCountFields = 9 + kPairs;

}  // namespace

void Packed::add_flagged(PairCounts& c, char x, char y) const {
    // The table is made at the first flagged site and filled pair by pair as pairs turn up. 0xFF
    // marks a pair not yet classified, so kCountFields must stay below it.
    if (site_class_.empty()) site_class_.assign(65536, 0xFF);
    unsigned char& k = site_class_[static_cast<std::size_t>(static_cast<unsigned char>(x)) * 256 +
                                   static_cast<unsigned char>(y)];
    if (k == 0xFF) {
        // Where add_site puts the pair: the one count it raises.
        PairCounts one;
        add_site(one, x, y, missing_);
        for (int f = 0; f < kCountFields; ++f)
            if (count_field(one, f) == 1) k = static_cast<unsigned char>(f);
    }
    ++count_field(c, k);
}

// site_class_ is left out: it is a cache whose filling depends on which pairs have been counted,
// not on the data packed.
bool Packed::operator==(const Packed& o) const {
    return n_ == o.n_ && words_ == o.words_ && used_ == o.used_ && missing_ == o.missing_ &&
           hi_ == o.hi_ && lo_ == o.lo_ && other_ == o.other_ && other_at_ == o.other_at_ &&
           other_chars_ == o.other_chars_;
}

char Packed::char_at(int s, int k) const {  // k not flagged in s
    const std::size_t w = static_cast<std::size_t>(s) * words_ + static_cast<std::size_t>(k >> 6);
    const int bit = k & 63;
    // High bit 1 and low bit 0 give index 2, which is G. A flagged site would wrongly read as A.
    return "ACGT"[((hi_[w] >> bit) & 1) * 2 + ((lo_[w] >> bit) & 1)];
}

}  // namespace dnadist

void write_distance_matrix(std::ostream& out, const RectMat& m, int n) {
    out << "\nInter-haplotypic distance matrix:\n\n"
        << std::fixed << std::showpoint << std::setprecision(4);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < r; ++c) out << std::setw(8) << m(r, c);
        // Eight blanks stand for the diagonal, as wide as one value, so the columns stay aligned.
        // The number format set above remains on the stream afterwards.
        out << "        ";
        for (int c = r + 1; c < n; ++c) out << std::setw(8) << m(r, c);
        out << "\n";
    }
}

// Drops the fraction toward zero, 3.9 to 3, and holds the result within int, since converting a
// double outside that range is undefined. The negated test also catches NaN, which gives 0.
int truncated_distance(double d) {
    if (!(d < static_cast<double>(INT_MAX))) return d > 0 ? INT_MAX : 0;
    return d > static_cast<double>(INT_MIN) ? static_cast<int>(d) : INT_MIN;
}
