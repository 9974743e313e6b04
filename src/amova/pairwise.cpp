// Pairwise comparisons of samples: every pair is a two-sample analysis of
// molecular variance at the gene-copy level, with the mean numbers of
// pairwise differences, the delta mu squared distance and the unequal-size
// divergence model, all tested by exchanging gene copies (or individuals)
// between the two samples. Permuted values come from the count vectors of
// the two samples, never from pairs of gene copies.
#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "amova/amova.h"
#include "amova/pairwise.h"
#include "comparisons/mantel.h"
#include "core/broyden.h"
#include "core/counts.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/random.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "model/dmat.h"
#include "population/popgen.h"
#include "samples/sample.h"

namespace pairwise_detail {
namespace {

const double kNA = std::numeric_limits<double>::quiet_NaN();
const char* const kWhere = "Amova::CalcPairDist()";

// Truncated toward zero, held in the int range.
int trunc_int(double x) {
    if (!(x < static_cast<double>(INT_MAX))) return x > 0 ? INT_MAX : 0;
    return x > static_cast<double>(INT_MIN) ? static_cast<int>(x) : INT_MIN;
}

// The gene copies of a pair go into one vector whose places are ints.
constexpr long long kMostPairCopies = INT_MAX;

long long whole_copies(const Population& p) { return trunc_int(p.sampleSize); }

long long elapsed_ms(std::clock_t t0) {
    return static_cast<long long>(static_cast<double>(std::clock() - t0) * 1000.0 / CLOCKS_PER_SEC);
}

// The Mantel test asked for and not made, or not whole, told once a run;
// the selection scan's runs tell nothing, nor a project without the
// section, which the run has told of.
void tell_mantel(const settings& s, const Mantel* mantel, const char* befalls,
                 const std::string& why, const std::string& where = std::string()) {
    if ((s.TaskNumber & kTaskMantel) && mantel && mantel->matrixSize != 0 &&
        !s.DetectingSelectedLoci)
        SumStat.tell_skipped(task_words(kTaskMantel) + befalls, why, where);
}

// The Mantel test of the pass on the pairwise FST values (all 0 when no
// pair was computed), when the task asks for it.
void mantel_on_fst(Mantel* mantel, const settings& s, PairResults& r, std::vector<Population*>& all,
                   std::ostream& os, bool fstComputed) {
    if (!mantel || !(s.TaskNumber & kTaskMantel)) return;
    TriMat fst(r.n);
    if (fst.dim != r.n) {  // reported by the allocation
        tell_mantel(s, mantel, " is skipped", "there was not enough memory for its work matrices",
                    SumStat.pass_named(!all.empty() && all[0] && all[0]->isPooledGroup));
        return;
    }
    // A Y of pairwise FST that were not computed is a Y of 0: the test is
    // cut short, if it runs at all (a test skipped tells why itself). The
    // pass that took the comparisons away says why.
    std::string zeroY;
    if (!fstComputed && !mantel->y_given())
        zeroY = !s.PairwiseFstDropped.empty() ? s.PairwiseFstDropped
                : (s.TaskNumber & kTaskPairwiseFst)
                    ? "its Y matrix is made of pairwise FST, which are not computed "
                      "(ComputePairwiseFST=0)"
                    : "";
    for (int i = 0; i < r.n; ++i)
        for (int j = 0; j <= i; ++j) fst(i, j) = r.fst(i, j);
    if (mantel->do_mantel_test(fst, all.data(), r.n, os, s.NumPermMantel) && !zeroY.empty())
        tell_mantel(s, mantel, " is cut short",
                    zeroY + ": each statistic of Y reads \"not computable\"");
}

// The gene-copy list of a sample is usable when every copy has a row of
// the distance matrix and the copies make up its size.
bool usable_sample(const Population& p, int slots) {
    if (p.sampleSize < 1) return false;
    const PHaploList& list = gene_copy_list(p);
    double copies = 0;
    for (int e = 0; e < list.count; ++e) {
        const PHaploDef* entry = list.data[e];
        if (!entry || entry->count < 1) continue;
        if (!entry->hapl || entry->hapl->index < 0 || entry->hapl->index >= slots) return false;
        copies += entry->count;
    }
    return copies == static_cast<double>(trunc_int(p.sampleSize));
}

// Every sample at its population index; samples whose index is taken or
// out of range fill the free places in sample order.
std::vector<Population*> samples_by_index(const Samples* samples) {
    const int n = samples ? samples->populations.count : 0;
    std::vector<Population*> all(static_cast<std::size_t>(n), nullptr);
    std::vector<Population*> unplaced;
    for (int i = 0; i < n; ++i) {
        Population* p = samples->populations.data[i];
        const int at = p ? p->sampleIndex : -1;
        if (at >= 0 && at < n && !all[static_cast<std::size_t>(at)])
            all[static_cast<std::size_t>(at)] = p;
        else if (p)
            unplaced.push_back(p);
    }
    {
        std::size_t u = 0;
        for (auto& slot : all)
            if (!slot && u < unplaced.size()) slot = unplaced[u++];
    }
    all.erase(std::remove(all.begin(), all.end(), nullptr), all.end());
    return all;
}

// The mean allele size of every locus of every sample.
std::vector<std::vector<double>> mean_sizes_of(const std::vector<Population*>& all) {
    std::vector<std::vector<double>> meanSizes(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::vector<double>& m = meanSizes[i];
        if (auto* g = dynamic_cast<PopGenetics*>(all[i])) {
            g->computeMeanAlleleSizes();
            m.assign(g->locus_mean_size.data, g->locus_mean_size.data + g->locus_mean_size.count);
        } else {
            m = mean_allele_sizes(*all[i]);
        }
    }
    return meanSizes;
}

// What the pairs of one comparison share: the settings they read, the
// gene-copy vector of the current pair, the per-sample caches and the
// counts of the permutation batches.
struct PairWork {
    PairWork(const settings& settings_, const DistMat* m) : s(settings_), distMat(m) {}
    const settings& s;
    const DistMat* distMat;
    int slots = 0;
    bool fstWanted = false, test = false, byIndividuals = false;
    int nbPermutations = 0, k = 0, perBatch = 0;
    int seed = 1;  // a positive seed continues the one global stream
    std::vector<int> bipop;
    std::vector<double> ssdCache, pairSumCache, batchCounts;
    std::vector<char> usable;
    std::vector<std::vector<double>> meanSizes;
    bool reportedEmpty = false, reportedBad = false;
};

// The pair vector's length: the most gene copies of a pair of usable
// samples, plus one. Not twice the largest sample, which may pass the int
// range; a total past it is refused by the reader.
void size_pair_vector(PairWork& w, const std::vector<Population*>& all) {
    long long need = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!w.usable[i]) continue;
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (!w.usable[j]) continue;
            need = std::max(
                need, std::min(whole_copies(*all[i]) + whole_copies(*all[j]), kMostPairCopies));
        }
    }
    w.bipop.assign(static_cast<std::size_t>(need) + 1, 0);
}

// The observed values of a pair that its permutations are compared with.
struct ObservedPair {
    PairVariance var;
    double piXY = 0, corr = 0;
};

// The values of the pair of samples i and j that its gene copies' distances
// give are undefined; (δμ)² takes none of them.
void clear_pair(PairWork& w, PairResults& r, int i, int j) {
    for (PairTable* m : {&r.fst, &r.varComp, &r.fstP, &r.fstSd, &r.piP, &r.piCorrP})
        (*m)(i, j) = kNA;
    r.pi(i, j) = r.pi(j, i) = kNA;
    if (!w.usable[static_cast<std::size_t>(i)]) r.pi(i, i) = kNA;
    if (!w.usable[static_cast<std::size_t>(j)]) r.pi(j, j) = kNA;
    if (w.s.UnequalPopSizeDiv)
        for (PairTable* m :
             {&r.divTime, &r.sizeRatio, &r.ancSize, &r.divTimeP, &r.sizeRatioP, &r.ancSizeP})
            (*m)(i, j) = kNA;
}

// An empty or unusable sample leaves its own pairs undefined; each kind of
// fault is reported once per comparison. Without a matrix the caller has
// told why no distance is used.
void mark_undefined_pair(PairWork& w, PairResults& r, int i, int j, double ni, double nj) {
    if ((ni < 1 || nj < 1) && !w.reportedEmpty) {
        E.error(ERROR, kWhere, kMsgNoDegreesOfFreedom);
        w.reportedEmpty = true;
    } else if (ni >= 1 && nj >= 1 && w.distMat && !w.reportedBad) {
        E.error(ERROR, kWhere, kMsgOutOfBounds);
        w.reportedBad = true;
    }
    clear_pair(w, r, i, j);
    if (w.s.ComputeDeltaMuSqr && (ni < 1 || nj < 1)) r.dmu(i, j) = kNA;
}

// A pair of samples holding a distance that could not be computed (NaN in
// the matrix) has no values; the console hears of it, naming the pair.
void tell_undefined_distances(const settings& s, const Population& a, const Population& b) {
    const int method = s.DistanceMethodAMOVA;
    const std::string name = ProfileSettings::DataType == DNA && method >= 0 && method <= 6
                                 ? DistanceNames[method]
                                 : "chosen";
    std::ostringstream shape;
    if (s.GammaAValueAMOVA != 0) shape << " with gamma a=" << s.GammaAValueAMOVA;
    auto quoted = [](const Population& p) {
        return "\"" + escaped_text(p.name.str ? p.name.str : "") + "\"";
    };
    // The pass of the groups compares groups.
    const char* what = a.isPooledGroup ? "groups" : "samples";
    SumStat.tell_na("the " + name + shape.str() + " distances of " + what + " " + quoted(b) +
                    " and " + quoted(a) +
                    " could not all be computed: FST and PI between the two " + what + " are NA");
}

// FST and the pairwise differences of samples i and j from their unpermuted
// gene copies; a sample's own sums are computed at its first pair.
ObservedPair observe_pair(PairWork& w, PairResults& r, const std::vector<Population*>& all, int i,
                          int j) {
    Population& pi = *all[i];
    Population& pj = *all[j];
    const double ni = pi.sampleSize, nj = pj.sampleSize;
    fill_bipop_vector(&pi, &pj, w.bipop.data(), static_cast<int>(w.bipop.size()), w.distMat);
    set_up_vectors_after_permutation(pi, w.bipop.data(), w.slots);
    set_up_vectors_after_permutation(pj, w.bipop.data() + trunc_int(ni), w.slots);
    for (int x : {i, j}) {
        if (w.ssdCache[static_cast<std::size_t>(x)] >= 0) continue;
        Population& p = *all[x];
        const double S = *ssdwp_div_freq(p, *w.distMat);
        const double W = S * p.sampleSize;
        w.ssdCache[static_cast<std::size_t>(x)] = S;
        w.pairSumCache[static_cast<std::size_t>(x)] = W;
        r.pi(x, x) = p.sampleSize <= 1 ? 0 : 2 * W / ((p.sampleSize - 1) * p.sampleSize);
    }
    const double B = compute_ssdap(pi, pj, *w.distMat);
    ObservedPair o;
    o.var = pair_variance(ni, nj, w.ssdCache[static_cast<std::size_t>(i)],
                          w.ssdCache[static_cast<std::size_t>(j)],
                          w.pairSumCache[static_cast<std::size_t>(i)],
                          w.pairSumCache[static_cast<std::size_t>(j)], B);
    o.piXY = B / (ni * nj);
    r.fst(i, j) = o.var.fst;
    r.varComp(i, j) = o.var.sigma2a;
    r.pi(i, j) = o.piXY;
    o.corr = o.piXY - (r.pi(i, i) + r.pi(j, j)) * 0.5;
    r.pi(j, i) = o.corr;
    return o;
}

// Divergence time, size ratio and ancestral size of the unequal-size model
// of a pair; nothing is estimated when a mean difference is 0.
void fit_unequal_sizes(PairResults& r, int i, int j, double piXY) {
    const double pxi = r.pi(i, i), pxj = r.pi(j, j);
    if (pxi == 0 || pxj == 0 || piXY == 0) {
        r.marks(i, j) = 0;
        return;
    }
    TSolveDivTimes solver(pxi, pxj, piXY);
    const int failed = solver.solve(50);
    r.divTime(i, j) = static_cast<double>(solver.divTime);
    r.sizeRatio(i, j) = static_cast<double>(solver.fraction);
    r.ancSize(i, j) = static_cast<double>(solver.size);
    r.marks(i, j) = failed ? 1 : 0;
}

// Moves gene copies (or whole individuals, at 2m and 2m + 1) of the second
// sample, at ni and beyond of the N entries of v, each with one at or below
// its place; one draw per moving place, from the last down.
void exchange_between_samples(int* v, double N, double ni, bool byIndividuals, int& seed) {
    if (!byIndividuals) {
        for (int q = trunc_int(N - 1); q >= trunc_int(ni) + 1; --q) {
            const int rr = trunc_int(q * ran3(&seed));
            std::swap(v[q], v[rr]);
        }
        return;
    }
    const int iN = trunc_int(N);
    for (int q = trunc_int(N - 1); q > trunc_int(ni + 1); q -= 2) {
        int rr = trunc_int(q * ran3(&seed));
        if (rr % 2 == 0) rr += 1;
        if (rr >= iN) rr -= 2;
        std::swap(v[q], v[rr]);
        std::swap(v[q - 1], v[rr - 1]);
    }
}

// Tests the observed values of pair (i, j) against the permutations of its
// gene copies and stores the P values; false when the run was cancelled.
bool test_pair(PairWork& w, PairResults& r, Population& pi, Population& pj, int i, int j,
               const ObservedPair& o) {
    const settings& s = w.s;
    const double ni = pi.sampleSize, nj = pj.sampleSize;
    const double N = ni + nj;
    const int ti = trunc_int(ni);
    std::fill(w.batchCounts.begin(), w.batchCounts.end(), 0.0);
    const double invNc = 1 / o.var.nc, negCNc = -o.var.c / o.var.nc;
    double cFst = 0, cXY = 0, cCorr = 0, solved = 0, cTau = 0, cK = 0, cTheta = 0;
    int* v = w.bipop.data();
    for (int p = 0; p < w.nbPermutations; ++p) {
        exchange_between_samples(v, N, ni, w.byIndividuals, w.seed);
        set_up_vectors_after_permutation(pi, v, w.slots);
        set_up_vectors_after_permutation(pj, v + ti, w.slots);
        const double Si = *ssdwp_div_freq(pi, *w.distMat);
        const double Sj = *ssdwp_div_freq(pj, *w.distMat);
        const double Wi = pi.ssdWithin, Wj = pj.ssdWithin;
        const double B = compute_ssdap(pi, pj, *w.distMat);
        const double va = ((B + Wi + Wj) / N - (Si + Sj)) * invNc + (Si + Sj) * negCNc;
        if (std::fabs(va - o.var.sigma2a) < 1e-10 || va > o.var.sigma2a) {
            cFst += 1;
            w.batchCounts[static_cast<std::size_t>(p % w.k)] += 1;
        }
        const double pXY = B / (ni * nj);
        const double pX = ni <= 1 ? 0 : 2 * Si / (ni - 1);
        const double pY = nj <= 1 ? 0 : 2 * Sj / (nj - 1);
        if (!(pXY < o.piXY)) cXY += 1;
        if (!(pXY - (pX + pY) * 0.5 < o.corr)) cCorr += 1;
        if (s.UnequalPopSizeDiv && pX != 0 && pY != 0 && pXY != 0) {
            TSolveDivTimes solver(pX, pY, pXY);
            if (solver.solve(20) == 0) {
                solved += 1;
                if (!(static_cast<double>(solver.divTime) < r.divTime(i, j))) cTau += 1;
                if (!(static_cast<double>(solver.fraction) < r.sizeRatio(i, j))) cK += 1;
                if (!(static_cast<double>(solver.size) < r.ancSize(i, j))) cTheta += 1;
            }
        }
        if (p % 100 == 0) {
            settings::global_work_done += 1;
            settings::print_message();
            if (s.CancelRun) return false;
        }
    }
    const double P = cFst / (static_cast<double>(w.nbPermutations) + 1);
    double var = 0;
    for (int b = 0; b < w.k; ++b) {
        const double pb = w.batchCounts[static_cast<std::size_t>(b)] / w.perBatch;
        var += (pb - P) * (pb - P);
    }
    if (s.UnequalPopSizeDiv) {
        r.divTimeP(i, j) = solved ? cTau / solved : 0;
        r.sizeRatioP(i, j) = solved ? cK / solved : 0;
        r.ancSizeP(i, j) = solved ? cTheta / solved : 0;
    }
    r.piCorrP(i, j) = cCorr / w.nbPermutations;
    r.piP(i, j) = cXY / w.nbPermutations;
    r.fstP(i, j) = P;
    r.fstSd(i, j) = w.k > 1 ? std::sqrt(var / (static_cast<double>(w.k) * (w.k - 1))) : 0;
    return true;
}

// Every pair in index order: observed values, delta mu squared, the
// unequal-size model and the tests. nCoef receives the n coefficient of
// the last pair computed; false when the run was cancelled.
bool compare_pairs(PairWork& w, PairResults& r, const std::vector<Population*>& all,
                   double& nCoef) {
    const settings& s = w.s;
    const int np = r.n;
    for (int i = 0; i < np; ++i) {
        Population& pi = *all[i];
        for (int j = i + 1; j < np; ++j) {
            Population& pj = *all[j];
            const double ni = pi.sampleSize, nj = pj.sampleSize;
            // (δμ)² takes the mean allele sizes alone: the distances
            // between gene copies, whatever they give, leave it be.
            if (s.ComputeDeltaMuSqr && ni >= 1 && nj >= 1)
                r.dmu(i, j) = delta_mu_squared(w.meanSizes[static_cast<std::size_t>(i)],
                                               w.meanSizes[static_cast<std::size_t>(j)]);
            if (!w.usable[static_cast<std::size_t>(i)] || !w.usable[static_cast<std::size_t>(j)]) {
                mark_undefined_pair(w, r, i, j, ni, nj);
                continue;
            }
            ObservedPair o;
            if (w.fstWanted) {
                o = observe_pair(w, r, all, i, j);
                if (!std::isfinite(o.var.fst) || !std::isfinite(o.piXY)) {
                    clear_pair(w, r, i, j);
                    tell_undefined_distances(s, pi, pj);
                    continue;
                }
                nCoef = o.var.nc;
            }
            if (s.UnequalPopSizeDiv) fit_unequal_sizes(r, i, j, o.piXY);
            if (w.test && !test_pair(w, r, pi, pj, i, j, o)) return false;
        }
    }
    return true;
}

}  // namespace

void PairResults::create(int samples, bool deltaMu, bool unequalSizes) {
    n = samples;
    fst.create(n);
    varComp.create(n);
    fstP.create(n);
    fstSd.create(n);
    pi.create(n);
    piP.create(n);
    piCorrP.create(n);
    if (deltaMu) dmu.create(n);
    if (unequalSizes)
        for (PairTable* m :
             {&divTime, &sizeRatio, &ancSize, &marks, &divTimeP, &sizeRatioP, &ancSizeP})
            m->create(n);
}

PairVariance pair_variance(double ni, double nj, double Si, double Sj, double Wi, double Wj,
                           double B) {
    PairVariance v;
    const double N = ni + nj;
    v.c = N > 2 ? 1 / (N - 2) : 100000;
    v.nc = N - (ni * ni + nj * nj) / N;
    const double ssdAP = (Wi + Wj + B) / N - (Si + Sj);
    const double sigma2w = v.c * (Si + Sj);
    v.sigma2a = (ssdAP - sigma2w) / v.nc;
    v.fst = v.sigma2a + sigma2w > 0 ? v.sigma2a / (v.sigma2a + sigma2w) : v.sigma2a * 100000;
    return v;
}

double delta_mu_squared(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    int used = 0;
    for (std::size_t l = 0; l < a.size(); ++l) {
        const double y = l < b.size() ? b[l] : 0.0;
        if (a[l] == 0 || y == 0) continue;
        sum += (a[l] - y) * (a[l] - y);
        ++used;
    }
    return used ? sum / used : 0.0;
}

}  // namespace pairwise_detail

int fill_bipop_vector(Population* first, Population* second, int* v, int cap, const DistMat* m) {
    int k = 0;
    for (Population* p : {first, second}) {
        if (!p) continue;
        const PHaploList& list = gene_copy_list(*p);
        for (int e = 0; e < list.count; ++e) {
            const PHaploDef* entry = list.data[e];
            if (!entry) continue;
            const int h = !entry->hapl ? -1
                          : m          ? m->row_of(entry->hapl->index)
                                       : entry->hapl->index;
            for (int c = 0; c < entry->count && k < cap; ++c) v[k++] = h;
        }
    }
    return k;
}

using namespace pairwise_detail;

int Amova::CalcPairDist() {
    settings& s = *sett;
    nbPermutations = s.NumPermutationsFST;
    if (nbPermutations <= 0) {
        nbPermutations = 1;
        s.TestSignificancePairewiseFST = 0;
    } else {
        s.TestSignificancePairewiseFST = (s.ComputePairwiseFST || s.PrintMissIntermatchs) ? 1 : 0;
    }
    std::ofstream discard;
    std::ostream& os = s.ResultsStream ? static_cast<std::ostream&>(*s.ResultsStream) : discard;

    const bool genotypic = samples && samples->profile.GenotypicData;
    const bool byIndividuals = genotypic && !samples->profile.GameticPhase;
    if (byIndividuals && s.RecessiveAllelesEM) {
        os << "Population pairwise FSTs not possible with recessive Data" << std::endl;
        const char* why =
            "the pairwise comparisons are not made on recessive data "
            "(RecessiveAllelesEM=1)";
        if ((s.TaskNumber & kTaskPairwiseFst) && !s.DetectingSelectedLoci)
            SumStat.tell_skipped(task_words(kTaskPairwiseFst, s.TasksSwitchedOn) + " is skipped",
                                 why);
        if (!mantel || !mantel->y_given()) {
            tell_mantel(s, mantel, " is skipped", why);
        } else if (s.TaskNumber & kTaskMantel) {
            // A Y given in the section takes no comparison.
            std::vector<Population*> all = samples_by_index(samples);
            const int n = static_cast<int>(all.size());
            TriMat none(n);
            mantel->do_mantel_test(none, all.data(), n, os, s.NumPermMantel);
        }
        return 1;
    }
    // Whole batches may pass the int range: such a count gets no test,
    // rather than a wrapped one.
    if (batched_count(nbPermutations) > INT_MAX) {
        if (s.TestSignificancePairewiseFST)
            refuse_setting(
                "Amova::CalcPairDist()",
                "Pairwise FST test not run: NumPermutationsFST=" + std::to_string(nbPermutations) +
                    " makes " + std::to_string(batched_count(nbPermutations)) +
                    " permutations in whole batches, more than 2147483647",
                kMsgInvalidKeywordValue);
        nbPermutations = 1;
        s.TestSignificancePairewiseFST = 0;
    }
    const int k = trunc_int(std::sqrt(static_cast<double>(nbPermutations)));
    nbPermutations = static_cast<int>(batched_count(nbPermutations));
    if (s.CancelRun) return 0;

    settings::message = "Computing pairwise distances...";
    const std::clock_t t0 = std::clock();
    std::vector<Population*> all = samples_by_index(samples);
    const int np = static_cast<int>(all.size());

    // pops lists every sample while the comparisons run; the permutation
    // vectors go with them on every way out.
    struct Restore {
        Amova& a;
        std::vector<Population*> kept;
        std::vector<Population*>& all;
        ~Restore() {
            for (Population* p : all) p->DeletePermutationVectors();
            a.pops.swap(kept);
        }
    } restore{*this, {}, all};
    restore.kept.swap(pops);
    pops = all;

    PairWork w(s, distMat);
    w.slots = distMat ? (distMat->num_labels > 0 ? distMat->num_labels : distMat->dim) : 0;
    for (Population* p : all)
        create_permutation_vectors(*p, distMat ? distMat->row_slots() : 0, distMat);
    w.ssdCache.assign(static_cast<std::size_t>(np), -1.0);
    w.pairSumCache.assign(static_cast<std::size_t>(np), 0.0);
    w.batchCounts.assign(static_cast<std::size_t>(k) + 2, 0.0);
    // Without bit 1024 or the AMOVA (a Mantel test alone) no FST is
    // computed: the haplotype numbers were not matched to the matrix.
    w.fstWanted = (s.TaskNumber & (kTaskAmova | kTaskPairwiseFst)) &&
                  (s.ComputePairwiseFST || s.PrintMissIntermatchs);
    w.usable.assign(static_cast<std::size_t>(np), 0);
    for (int i = 0; i < np; ++i)
        w.usable[static_cast<std::size_t>(i)] =
            w.fstWanted ? distMat && usable_sample(*all[i], w.slots) : all[i]->sampleSize >= 1;
    if (w.fstWanted) size_pair_vector(w, all);

    PairResults r;
    r.create(np, s.ComputeDeltaMuSqr, s.UnequalPopSizeDiv);
    if (!(s.TaskNumber & kTaskPairwiseFst) && !s.ComputeDeltaMuSqr) {
        os << std::endl;
        mantel_on_fst(mantel, s, r, all, os, false);
        return 1;
    }

    w.test = w.fstWanted && s.TestSignificancePairewiseFST != 0;
    w.byIndividuals = byIndividuals;
    w.nbPermutations = nbPermutations;
    w.k = k;
    w.perBatch = nbPermutations / k;
    if (s.ComputeDeltaMuSqr) w.meanSizes = mean_sizes_of(all);
    if (!compare_pairs(w, r, all, n_coef1)) return 0;

    *_AOS_ << "\n" << elapsed_ms(t0) << " ms to compute pairwise differences";
    if (w.test) *_AOS_ << " and test significance";
    *_AOS_ << std::endl;
    // A locus-by-locus analysis must not replace the values of the analysis
    // that names the columns.
    write_outputs(os, s, r, all, nbPermutations, locus == 0);
    os << std::endl;
    mantel_on_fst(mantel, s, r, all, os, w.fstWanted);
    return 1;
}
