/*
 * Reduces one single-site locus, held as states on the tips of a tree, to an AMOVA FST and a mean
 * within-sample heterozygosity. configure fixes the sample layout and must succeed before evaluate
 * is called. For each locus, evaluate numbers the distinct states, tabulates them per member, and
 * derives both results from those tables. Pair sums weight the distance between two haplotypes by
 * their counts, so gene copies are compared one by one only within individuals. The row length of
 * the count tables is the current locus's number of haplotypes or alleles, so a table means
 * nothing once the tips are renumbered.
 */
#include "project/selection_fast.h"

#include <cmath>

namespace {

// Above this the samples reader refuses a one-character allele.
constexpr int kMaxCharState = 200;

// Equal codes also give true, so delta tests for equality before it asks. Codes 2 and 3 are a
// transition, 1 and 2 are not.
bool is_transition(int a, int b) {
    // Nucleotide classes: 0 A, 1 G, 2 C, 3 T.
    return (a <= 1 && b <= 1) || (a >= 2 && b >= 2);
}

}  // namespace

// The setup is stored before it is checked, so after a false return the reader holds a rejected
// setup and must be configured again before use.
bool SelectionLocusReader::configure(const Setup& s) {
    s_ = s;
    if (s.design < 3 || s.design > 10) return false;
    // Individuals are pairs of consecutive gene copies.
    const bool withIndividuals = s.design == 4 || s.design == 6;
    // Designs 4 and 6 need both flags set, and every other design needs at least one of them
    // clear. Design 3 with diploid alone passes, while design 3 with both flags is refused.
    if (withIndividuals != (s.indivLevel && s.diploid)) return false;
    const int samples = static_cast<int>(s.sizes.size());
    first_.assign(s.sizes.size(), 0);
    tips_ = 0;
    for (int i = 0; i < samples; ++i) {
        if (s.sizes[static_cast<std::size_t>(i)] < 0) return false;
        // Running offset into the tips: sizes 4, 6 and 2 give first tips 0, 4 and 10, and 12 tips
        // in all.
        first_[static_cast<std::size_t>(i)] = tips_;
        tips_ += s.sizes[static_cast<std::size_t>(i)];
        // Unpaired copies are refused by the reader of diploid samples.
        if (s.diploid && s.sizes[static_cast<std::size_t>(i)] % 2 != 0) return false;
    }
    int listed = 0;
    for (int c : s.groupCounts) listed += c;
    // The group loops walk the members with one running index, so a sum of counts larger than the
    // list would read past its end.
    if (listed != static_cast<int>(s.members.size()) || s.members.empty()) return false;
    for (int m : s.members)
        if (m < 0 || m >= samples) return false;
    const std::size_t P = s.members.size();
    // A tip adds at most one haplotype and one allele, so the tip count bounds these lists and
    // they are not reallocated between loci.
    const std::size_t room = static_cast<std::size_t>(tips_ > 0 ? tips_ : 1);
    hapOfTip_.assign(room, 0);
    hapKey_.reserve(room);
    hapState_.reserve(room);
    alleleOf_.reserve(room);
    alleleKey_.reserve(room);
    // The first loci have few alleles; a larger locus grows these once.
    const std::size_t start = P * 64;
    counts_.reserve(start);
    alleleCounts_.reserve(start);
    present_.reserve(start);
    presentCount_.assign(P, 0);
    ssdWithin_.assign(P, 0.0);
    popMat_.assign(P * P, 0.0);
    return true;
}

// Under dna, a state outside 1 to 3 falls into class 0, so 7 counts as 0. Under twoState, which is
// tested first, everything but 1 is class 0. Otherwise the state is its own class.
int SelectionLocusReader::allele_class(int state) const {
    if (s_.twoState) return state == 1 ? 1 : 0;
    if (s_.dna) return state >= 1 && state <= 3 ? state : 0;
    return state;
}

// Takes haplotype indices, not states. The comparison is on allele classes, so two haplotypes with
// different states but one class are at distance zero.
double SelectionLocusReader::delta(int a, int b) const {
    const int ca = alleleKey_[static_cast<std::size_t>(alleleOf_[static_cast<std::size_t>(a)])];
    const int cb = alleleKey_[static_cast<std::size_t>(alleleOf_[static_cast<std::size_t>(b)])];
    if (ca == cb) return 0.0;
    if (s_.sizeDistance) {
        // The shift is the same on both sides and cancels: states 12 and 15 become 212 and 215,
        // giving 9.
        const double x = hapState_[static_cast<std::size_t>(a)] + 200.0;
        const double y = hapState_[static_cast<std::size_t>(b)] + 200.0;
        return (x - y) * (x - y);
    }
    if (s_.dna) {
        // A weight of zero or less makes the two nucleotides count as identical.
        if (is_transition(ca, cb)) return s_.transitionWeight > 0 ? s_.transitionWeight : 0.0;
        return s_.transversionWeight > 0 ? s_.transversionWeight : 0.0;
    }
    return 1.0;
}

// Sum over unordered pairs of the member's copies, present haplotypes in
// ascending order as the engine takes them.
double SelectionLocusReader::ssdwp(int m) const {
    const std::size_t K = hapKey_.size();
    const double* w = counts_.data() + static_cast<std::size_t>(m) * K;
    const int* h = present_.data() + static_cast<std::size_t>(m) * K;
    const int n = presentCount_[static_cast<std::size_t>(m)];
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const int a = h[i];
        const double c = w[a];
        // The c copies of one haplotype form c(c-1)/2 pairs, all at distance zero, so only unlike
        // haplotypes add to the sum. Counts 3 and 2 at distance 1 give 6.
        sum += c * 0.5 * (c - 1) * delta(a, a);
        for (int j = i + 1; j < n; ++j) {
            const int b = h[j];
            sum += delta(a, b) * c * w[b];
        }
    }
    return sum;
}

// Sums over every pair with one copy in m and the other in q. The members must differ, since m
// against itself would count each unlike pair twice. Counts (3,1) against (2,2) at distance 1 give
// 3*2 + 1*2 = 8.
double SelectionLocusReader::ssdap(int m, int q) const {
    const std::size_t K = hapKey_.size();
    const double* wm = counts_.data() + static_cast<std::size_t>(m) * K;
    const double* wq = counts_.data() + static_cast<std::size_t>(q) * K;
    const int* hm = present_.data() + static_cast<std::size_t>(m) * K;
    const int* hq = present_.data() + static_cast<std::size_t>(q) * K;
    double sum = 0;
    for (int i = 0; i < presentCount_[static_cast<std::size_t>(m)]; ++i) {
        const int a = hm[i];
        const double c = wm[a];
        for (int j = 0; j < presentCount_[static_cast<std::size_t>(q)]; ++j) {
            const int b = hq[j];
            sum += c * wq[b] * delta(a, b);
        }
    }
    return sum;
}

// Half the distances within the individuals, each member's pairs of
// consecutive copies in tip order, summed member by member.
double SelectionLocusReader::ssdwi() const {
    double total = 0;
    for (std::size_t m = 0; m < s_.members.size(); ++m) {
        const int smp = s_.members[m];
        const int first = first_[static_cast<std::size_t>(smp)];
        const int n = s_.sizes[static_cast<std::size_t>(smp)];
        double sum = 0;
        // Pairs are (0,1), (2,3) and so on from the sample's first tip. This relies on the even
        // sizes that configure demands of diploid data.
        for (int k = 0; k + 1 < n; k += 2)
            sum += delta(hapOfTip_[static_cast<std::size_t>(first + k)],
                         hapOfTip_[static_cast<std::size_t>(first + k + 1)]);
        total += sum * 0.5;
    }
    return total;
}

double SelectionLocusReader::size_of(int member) const {
    return s_.sizes[static_cast<std::size_t>(s_.members[static_cast<std::size_t>(member)])];
}

// Dividing a member's pair sum by its size turns it into a sum of squared deviations, while D
// keeps the undivided pair sums. Members with counts (3,1) and (2,2) at distance 1 have 3 and 4
// within and 8 between, so D is 15, ssdWP is 3/4 + 4/4 = 1.75 and S2 is 32.
SelectionLocusReader::PopulationSums SelectionLocusReader::population_sums() {
    PopulationSums r;
    const int P = static_cast<int>(s_.members.size());
    for (int p = 0; p < P; ++p) {
        const double n = size_of(p);
        const double within = ssdwp(p);
        r.D += within;
        r.ssdWP += within / n;
        r.S2 += n * n;
        for (int q = p + 1; q < P; ++q) r.D += ssdap(p, q);
    }
    return r;
}

// C is the total number of gene copies. The member matrix is filled first because the total and
// the group sums both read it.
SelectionLocusReader::GroupSums SelectionLocusReader::group_sums(double C) {
    const int P = static_cast<int>(s_.members.size());
    const std::size_t PP = static_cast<std::size_t>(P);
    for (int i = 0; i < P; ++i) {
        popMat_[static_cast<std::size_t>(i) * PP + static_cast<std::size_t>(i)] = ssdwp(i);
        for (int j = i + 1; j < P; ++j)
            popMat_[static_cast<std::size_t>(i) * PP + static_cast<std::size_t>(j)] = ssdap(i, j);
    }
    // Only the diagonal and upper triangle are filled, so the indices are swapped when i exceeds
    // j.
    auto mat = [&](int i, int j) {
        return i <= j ? popMat_[static_cast<std::size_t>(i) * PP + static_cast<std::size_t>(j)]
                      : popMat_[static_cast<std::size_t>(j) * PP + static_cast<std::size_t>(i)];
    };
    GroupSums r;
    for (int i = 0; i < P; ++i)
        for (int j = 0; j <= i; ++j) r.total += mat(i, j);
    // Index of the current group's first member, which requires the members to be listed group by
    // group.
    int m = 0;
    for (std::size_t g = 0; g < s_.groupCounts.size(); ++g) {
        const int count = s_.groupCounts[g];
        double Ng = 0;
        for (int i = 0; i < count; ++i) Ng += size_of(m + i);
        r.S += Ng * Ng;
        double D = 0, Qg = 0;
        for (int i = 0; i < count; ++i) {
            const int pi = m + i;
            const double n = size_of(pi);
            D += mat(pi, pi);
            for (int j = i + 1; j < count; ++j) D += mat(pi, m + j);
            r.T += mat(pi, pi) / n;
            Qg += n * n;
            // Each term equals n*n/Ng - n*n/C, so the sum is R - Q/C in another form. With n = 4,
            // Ng = 8 and C = 20 it is 2 - 0.8 = 1.2.
            r.Aprime += n * n * (C - Ng) / (C * Ng);
        }
        r.Q += Qg;
        r.R += Qg / Ng;
        r.W += D / Ng;
        m += count;
    }
    return r;
}

// The first tips_ nodes of the tree are read as the tips, in sample order. A refusal midway leaves
// the lists partly filled, and the next call clears them.
bool SelectionLocusReader::number_tips(const TTree& tree) {
    if (!tree.nodes || tree.size < tips_) return false;
    const bool oneChar = s_.model == kMutInfAlleles && s_.oneCharAlleles;
    hapKey_.clear();
    hapState_.clear();
    alleleOf_.clear();
    alleleKey_.clear();
    for (int t = 0; t < tips_; ++t) {
        const TNode& tip = tree.nodes[t];
        if (!tip.states || tip.num_sites != 1 || tip.states->size < 1) return false;
        const int state = tip.states->data[0];
        if (oneChar && state > kMaxCharState) return false;
        const int cls = allele_class(state);
        // Diploid data merge states of one class into one haplotype. Otherwise each state stays a
        // haplotype of its own, and several may share an allele through alleleOf_.
        const int key = s_.diploid ? cls : state;
        int h = 0;
        const int K = static_cast<int>(hapKey_.size());
        while (h < K && hapKey_[static_cast<std::size_t>(h)] != key) ++h;
        if (h == K) {
            hapKey_.push_back(key);
            // Only the first state seen is kept, and delta takes its size from it.
            hapState_.push_back(state);
            int a = 0;
            const int A = static_cast<int>(alleleKey_.size());
            while (a < A && alleleKey_[static_cast<std::size_t>(a)] != cls) ++a;
            if (a == A) alleleKey_.push_back(cls);
            alleleOf_.push_back(a);
        }
        hapOfTip_[static_cast<std::size_t>(t)] = h;
    }
    return true;
}

void SelectionLocusReader::count_members() {
    const std::size_t K = hapKey_.size(), A = alleleKey_.size();
    const int P = static_cast<int>(s_.members.size());
    // Both count tables are cleared and laid out anew, because the row length changes with the
    // locus.
    counts_.assign(static_cast<std::size_t>(P) * K, 0.0);
    alleleCounts_.assign(static_cast<std::size_t>(P) * A, 0);
    // Old values may remain here; only the first presentCount_ entries of each row are valid.
    present_.resize(static_cast<std::size_t>(P) * K);
    for (int m = 0; m < P; ++m) {
        const int smp = s_.members[static_cast<std::size_t>(m)];
        const int first = first_[static_cast<std::size_t>(smp)];
        const int n = s_.sizes[static_cast<std::size_t>(smp)];
        double* w = counts_.data() + static_cast<std::size_t>(m) * K;
        long long* ac = alleleCounts_.data() + static_cast<std::size_t>(m) * A;
        for (int t = 0; t < n; ++t) {
            const int h = hapOfTip_[static_cast<std::size_t>(first + t)];
            w[h] += 1;
            ac[alleleOf_[static_cast<std::size_t>(h)]] += 1;
        }
        int* pres = present_.data() + static_cast<std::size_t>(m) * K;
        int c = 0;
        for (std::size_t h = 0; h < K; ++h)
            if (w[h] != 0) pres[c++] = static_cast<int>(h);
        presentCount_[static_cast<std::size_t>(m)] = c;
    }
}

// Works on allele classes, not haplotypes, with the correction n/(n-1). Counts (3,1) give 4/3 * (1
// - 10/16) = 0.5.
double SelectionLocusReader::mean_within_het() const {
    const std::size_t A = alleleKey_.size();
    double N = 0, Sw = 0;
    int m = 0;
    for (int count : s_.groupCounts) {
        double Ng = 0;
        for (int i = 0; i < count; ++i, ++m) {
            const int n =
                s_.sizes[static_cast<std::size_t>(s_.members[static_cast<std::size_t>(m)])];
            const long long* ac = alleleCounts_.data() + static_cast<std::size_t>(m) * A;
            double H = 0;
            // The correction would divide by zero for one copy. Such a member has H of zero, yet
            // its size still enters the weight.
            if (n >= 2) {
                const double nn = n;
                double s2 = 0;
                for (std::size_t a = 0; a < A; ++a)
                    s2 += static_cast<double>(ac[a]) * static_cast<double>(ac[a]);
                H = nn / (nn - 1) * (1 - s2 / (nn * nn));
            }
            Ng += n;
            Sw += n * H;
        }
        N += Ng;
    }
    return N != 0.0 ? Sw / N : 0.0;
}

// When it returns false, fst has not been written.
bool SelectionLocusReader::design_fst(double& fst) {
    const int P = static_cast<int>(s_.members.size());
    const int G = static_cast<int>(s_.groupCounts.size());
    double C = 0;
    for (int m = 0; m < P; ++m)
        C += s_.sizes[static_cast<std::size_t>(s_.members[static_cast<std::size_t>(m)])];
    // Designs 4 and 6 have even sizes already, as they need diploid data; 7 and 8 can also come
    // with haploid data, so the test matters there.
    const bool paired = s_.design == 4 || s_.design == 6 || s_.design == 7 || s_.design == 8;
    if (paired)
        for (int m = 0; m < P; ++m)
            if (static_cast<int>(size_of(m)) % 2 != 0) return false;
    const double units = C;
    switch (s_.design) {
    case 3:
    case 7: {
        const double U = units;
        const int dfAG = P - G, dfAP = static_cast<int>(U) - P;
        // Both are divisors below: the first is zero when every group has one member, the second
        // when there are as many copies as members.
        if (dfAG == 0 || dfAP == 0) return false;
        const PopulationSums ps = population_sums();
        const double D = ps.D, ssdWP = ps.ssdWP, S2 = ps.S2;
        const double SSDAP = D / U - ssdWP;
        const double MSD1 = SSDAP / dfAG, MSD2 = ssdWP / dfAP;
        // The effective member size; with one group and equal sizes it is that size. For counts
        // (3,1) and (2,2), nc is (8 - 32/8)/1 = 4, MSD1 is 0.125 and MSD2 is 1.75/6, so sa is
        // about -0.042, sT is 0.25 and fst is about -0.167. Negative values are kept.
        const double nc = (U - S2 / U) / dfAG;
        const double sb = MSD2, sa = (MSD1 - MSD2) / nc;
        const double sT = sa + sb;
        fst = sT != 0 ? sa / sT : 0;
        return true;
    }
    case 5:
    case 8: {
        const double Nc = C;
        const int dfAG = G - 1, dfAP = P - G, dfWP = static_cast<int>(Nc) - P;
        if (dfAG == 0 || dfAP == 0 || dfWP == 0) return false;
        const GroupSums gs = group_sums(Nc);
        const double total = gs.total, S = gs.S, R = gs.R, Q = gs.Q, W = gs.W, T = gs.T;
        const double SSDAG = total / Nc - W, SSDAP = W - T, SSDWP = T;
        const double MSD1 = SSDAG / dfAG, MSD2 = SSDAP / dfAP, MSD3 = SSDWP / dfWP;
        // Coefficients of the variance components in the mean squares. Two groups of two members
        // with 5 copies each give Nc = 20, R = 10, Q = 100 and S = 200, hence n1 = 5, n2 = 5 and
        // n3 = 10.
        const double n1 = (Nc - R) / dfAP, n2 = (R - Q / Nc) / dfAG, n3 = (Nc - S / Nc) / dfAG;
        // Solved from the lowest level upwards, since sa needs sb and sb needs MSD3.
        const double sc = MSD3, sb = (MSD2 - MSD3) / n1, sa = (MSD1 - MSD3 - n2 * sb) / n3;
        const double sT = sa + sb + sc;
        // The differences among groups and among members within groups both count here, unlike in
        // design 3.
        fst = std::fabs(sT) > 0 ? (sa + sb) / sT : 0;
        return true;
    }
    case 4: {
        const int M = static_cast<int>(C / 2);
        // Each individual holds two copies and so brings one degree of freedom within it. Sizes 6
        // and 4 give M = 5 and degrees of freedom 1, 3 and 5, which add up to C - 1 = 9.
        const int dfAG = P - 1, dfAP = M - P, dfWP = M;
        if (dfAG == 0 || dfAP == 0 || M == 0) return false;
        const double ssdWI = ssdwi();
        const PopulationSums ps = population_sums();
        const double D = ps.D, ssdWP = ps.ssdWP, S2 = ps.S2;
        const double SSDAP = D / C - ssdWP, SSDWP = ssdWP - ssdWI;
        const double MSD1 = SSDAP / dfAG, MSD2 = SSDWP / dfAP, MSD3 = ssdWI / dfWP;
        const double nc = (C - S2 / C) / dfAG;
        // The factor 0.5 stands for the two copies per individual.
        const double sc = MSD3, sb = (MSD2 - MSD3) * 0.5, sa = (MSD1 - MSD2) / nc;
        const double sT = sa + sb + sc;
        fst = std::fabs(sT) > 0 ? sa / sT : 0;
        return true;
    }
    case 6: {
        const int N = static_cast<int>(C / 2);
        const int dfAG = G - 1, dfAP = P - G, dfWP = N - P, dfWI = N;
        const GroupSums gs = group_sums(C);
        const double ssdWI = ssdwi();
        const double total = gs.total, S = gs.S, R = gs.R, Aprime = gs.Aprime, W = gs.W, T = gs.T;
        const double A = C - R;
        // T holds everything within members, so taking off the part within individuals leaves the
        // part among individuals.
        const double SSDAG = total / C - W, SSDAP = W - T, SSDWP = T - ssdWI;
        const double MSD1 = SSDAG / dfAG, MSD2 = SSDAP / dfAP, MSD3 = SSDWP / dfWP,
                     MSD4 = ssdWI / dfWI;
        // The same three coefficients as in designs 5 and 8, with Aprime in place of R - Q/C.
        const double n1 = A / dfAP, n2 = Aprime / dfAG, n3 = (C - S / C) / dfAG;
        const double sd = MSD4, sc = (MSD3 - MSD4) / 2, sb = (MSD2 - MSD3) / n1,
                     sa = (MSD1 - MSD3 - n2 * sb) / n3;
        const double sT = sa + sb + sc + sd;
        fst = sT == 0 ? 0 : (sa + sb) / sT;
        return true;
    }
    // Of the codes configure accepts, 9 and 10 arrive here. The result is still true, so hetWP can
    // be used beside the undefined FST.
    default:
        // Designs that compute nothing leave the FST undefined.
        fst = std::nan("");
        return true;
    }
}

// If the tips are refused, neither output is written; if the design is refused, hetWP is already
// set.
bool SelectionLocusReader::evaluate(const TTree& tree, double& fst, double& hetWP) {
    // Haplotypes and alleles numbered in order of first appearance along
    // the tips, as the lists built from the samples number them.
    if (!number_tips(tree)) return false;
    // Needs the numbering just made, and must come before both results, which read its tables.
    count_members();
    // Mean expected heterozygosity within samples, weighted by their sizes.
    hetWP = mean_within_het();
    return design_fst(fst);
}
