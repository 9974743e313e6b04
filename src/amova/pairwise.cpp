// Pairwise comparisons of samples: every pair is a two-sample analysis of
// molecular variance at the gene-copy level, with the mean numbers of
// pairwise differences, the delta mu squared distance and the unequal-size
// divergence model, all tested by exchanging gene copies (or individuals)
// between the two samples. Permuted values come from the count vectors of
// the two samples, never from pairs of gene copies.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <limits>
#include <new>
#include <ostream>
#include <vector>

#include "amova/amova.h"
#include "amova/amova_design_util.h"
#include "comparisons/mantel.h"
#include "core/broyden.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/profile.h"
#include "core/random.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "model/dmat.h"
#include "population/popgen.h"
#include "samples/sample.h"

using amova_detail::put;
using amova_detail::put_batch;

namespace {

const double kNA = std::numeric_limits<double>::quiet_NaN();
const char* const kWhere = "Amova::CalcPairDist()";

int trunc_int(double x) { return static_cast<int>(x); }

long long elapsed_ms(std::clock_t t0) {
    return static_cast<long long>(static_cast<double>(std::clock() - t0) * 1000.0 / CLOCKS_PER_SEC);
}

// One value per unordered pair; (i, j) and (j, i) are one element.
class PairTable {
public:
    void create(int n) { v_.assign(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0); }
    bool empty() const { return v_.empty(); }
    double& operator()(int i, int j) {
        if (i < j) std::swap(i, j);
        return v_[static_cast<std::size_t>(i) * (i + 1) / 2 + static_cast<std::size_t>(j)];
    }

private:
    std::vector<double> v_;
};

// Row i column j > i: PiXY; diagonal: PiX; row j column i < j: corrected.
class SquareTable {
public:
    void create(int n) {
        n_ = n;
        v_.assign(static_cast<std::size_t>(n) * n, 0.0);
    }
    double& operator()(int i, int j) { return v_[static_cast<std::size_t>(i) * n_ + j]; }

private:
    int n_ = 0;
    std::vector<double> v_;
};

struct PairResults {
    int n = 0;
    PairTable fst, varComp, fstP, fstSd, piP, piCorrP, dmu;
    PairTable divTime, sizeRatio, ancSize, marks, divTimeP, sizeRatioP, ancSizeP;
    SquareTable pi;
};

// The Mantel test of the pass on the pairwise FST values (all 0 when no
// pair was computed), when the task asks for it.
void mantel_on_fst(Mantel* mantel, const settings& s, PairResults& r, std::vector<Population*>& all,
                   std::ostream& os) {
    if (!mantel || !(s.TaskNumber & 65536)) return;
    TriMat fst(r.n);
    if (fst.dim != r.n) return;  // reported by the allocation
    for (int i = 0; i < r.n; ++i)
        for (int j = 0; j <= i; ++j) fst(i, j) = r.fst(i, j);
    mantel->do_mantel_test(fst, all.data(), r.n, os, s.NumPermMantel);
}

void open_tag(std::ostream& os, const char* name) {
    if (xmlOutput) os << TXmlTag(name).open() << "\n";
}
void close_tag(std::ostream& os, const char* name) {
    if (xmlOutput) os << TXmlTag(name).close() << "\n";
}

void header(std::ostream& os, int c, int last) {
    for (int b = 1; b <= last; ++b) os << std::setw(b == 1 ? 2 * c + 2 : c) << b;
}

// The lower triangle of a transform of FST (for 0 <= FST < 1) into the
// document and the batch row: undefined values as such, negative FST as 0,
// FST of 1 or more as "inf".
template <class Transform>
void transformed_fst_rows(std::ostream& os, PairResults& r, int n, int c, const std::string& inf,
                          std::ostream* batch, Transform t) {
    for (int a = 1; a <= n; ++a) {
        os << std::setw(c + 2) << a;
        for (int b = 1; b <= a; ++b) {
            const double f = r.fst(a - 1, b - 1);
            if (!std::isfinite(f)) {
                put(os, f, c, 5);
                if (batch) *batch << "NA\t";
            } else if (f < 0) {
                os << std::setw(c) << "0";
                if (batch) *batch << 0 << "\t";
            } else if (f < 1) {
                put(os, t(f), c, 5);
                if (batch) *batch << t(f) << "\t";
            } else {
                os << inf;
                if (batch) *batch << "inf\t";
            }
        }
        os << "\n";
    }
}

void banner(std::ostream& os, int dashes, const char* title, int closing = -1) {
    os << "\n\n"
       << std::string(dashes, '-') << "\n"
       << title << "\n"
       << std::string(closing < 0 ? dashes : closing, '-') << "\n\n";
}

void method_line(std::ostream& os, const settings& s, bool pairwiseBlock) {
    if (s.ComputeConventionalFST) {
        os << "Computing conventional F-Statistics from haplotype frequencies\n";
        return;
    }
    if (!s.ComputeDistanceMatrixAMOVA) return;
    os << (pairwiseBlock ? "Distance method: " : "\nDistance method: ");
    const int m = s.DistanceMethodAMOVA;
    const char* name = nullptr;
    switch (ProfileSettings::DataType) {
    case DNA:
        if (m >= 0 && m <= 6) name = DistanceNames[m];
        break;
    case RFLP:
        if (m == 0) name = DistanceNames[0];
        if (m == 1) name = DistanceNames[3];
        break;
    case MICROSAT:
        if (m == 0) name = DistanceNames[7];
        if (m == 1) name = DistanceNames[8];
        break;
    case STANDARD: name = "Pairwise differences"; break;
    default: break;
    }
    if (name) os << name << "\n";
}

void fixed5(std::ostream& os) {
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.setf(std::ios::showpoint);
}

// Lower-triangle layout of the P values: rows 2 .. n, columns 1 .. row - 1.
void lower_p_layout(std::ostream& os, PairTable& m, int n, int c, std::ostream* batch) {
    header(os, c, n - 1);
    for (int a = 1; a <= n; ++a) {
        if (batch) *batch << "\n";
        os << "\n";
        if (a < n) {
            os << std::setw(c + 2) << a + 1;
            for (int b = 1; b <= a; ++b) {
                put(os, m(a, b - 1), c, 5);
                if (batch) {
                    put_batch(*batch, m(a, b - 1));
                    *batch << "\t";
                }
            }
        }
    }
}

std::ostream* batch(TBatchStream* s) { return _PAIRWISE_DIST_ && s ? s : nullptr; }

// The matrices, the pairwise summary values (storeSumStat) and the batch
// rows.
void write_outputs(std::ostream& os, const settings& s, PairResults& r,
                   const std::vector<Population*>& all, int nbPermutations, bool storeSumStat) {
    const int n = r.n;
    fixed5(os);
    os << "\n"
       << std::string(86, '=') << "\n== Comparisons of pairs of population samples"
       << "\n"
       << std::string(86, '=') << "\n"
       << "\nList of labels for population samples used below:"
       << "\n"
       << std::string(49, '-') << "\n";
    open_tag(os, "pairDistPopLabels");
    os << "Label  \tPopulation name\n"
       << "-----  \t---------------\n";
    for (int i = 0; i < n; ++i) os << "  " << i + 1 << ":\t" << all[i]->name << "\n";
    close_tag(os, "pairDistPopLabels");

    std::ostream* bPairw = batch(ofs_pairw_dist);
    std::ostream* bFst = batch(ofs_FST_dist);
    std::ostream* bVar = batch(ofs_varComp_dist);
    std::ostream* bDiffs = batch(ofs_pairw_diffs);
    std::ostream* bTau = batch(ofs_tau_uneq);
    std::ostream* bConc = batch(ofs_concest);
    std::ostream* bSlat = batch(ofs_slatkins);
    std::ostream* bNM = batch(ofs_NM_vals);
    bool slatkinRowBegun = false;

    if (s.PrintFstVals) {
        os << "\n"
           << std::string(24, '-') << "\n"
           << "Population pairwise FSTs"
           << "\n"
           << std::string(24, '-') << "\n\n";
        open_tag(os, "PairFstMat");
        method_line(os, s, false);
        header(os, 10, n);
        os << "\n";
        if (_PAIRWISE_DIST_) {
            for (TBatchStream* b : {ofs_pairw_dist, ofs_FST_dist, ofs_varComp_dist, ofs_pairw_diffs,
                                    ofs_tau_uneq, ofs_concest, ofs_slatkins, ofs_NM_vals})
                if (b) *b << "\"" << settings::input_file << "\"\t";
            slatkinRowBegun = true;
        }
        if (storeSumStat) SumStat.pairFST.count = 0;
        for (int a = 1; a <= n; ++a) {
            os << std::setw(12) << a;
            for (int b = 1; b <= a; ++b) {
                const double f = r.fst(a - 1, b - 1);
                put(os, f, 10, 5);
                if (b < a && SumStat.PAIRWISE_FST && storeSumStat) SumStat.pairFST.Add(f);
                if (bPairw) put_batch(*bPairw, f), *bPairw << "\t";
                if (bFst) put_batch(*bFst, f), *bFst << "\t";
                if (bVar) {
                    const double va = r.varComp(a - 1, b - 1);
                    put_batch(*bVar, va);
                    *bVar << "\t";
                    put_batch(*bVar, f != 0 ? va / f : 0.0);
                    *bVar << "\t";
                }
            }
            os << "\n";
            if (bPairw) *bPairw << "\n";
        }
        close_tag(os, "PairFstMat");

        if (s.TestSignificancePairewiseFST) {
            banner(os, 12, "FST P values");
            os << "Number of permutations : " << nbPermutations << "\n\n";
            open_tag(os, "PairFstPvalMat");
            os << std::setw(24) << 1;
            for (int b = 2; b <= n; ++b) os << std::setw(18) << b;
            os << "\n";
            if (bPairw)
                *bPairw << "p-Values matrix : No of permutations : " << nbPermutations << "\n";
            for (int a = 1; a <= n; ++a) {
                os << std::setw(12) << a;
                for (int b = 1; b < a; ++b) {
                    put(os, r.fstP(a - 1, b - 1), 10, 5);
                    os << "+-";
                    put(os, r.fstSd(a - 1, b - 1), 5, 4);
                    if (bPairw) put_batch(*bPairw, r.fstP(a - 1, b - 1)), *bPairw << "\t";
                }
                os << std::string(9, ' ') << "  *"
                   << "\n";
                if (bPairw) *bPairw << "\n";
            }
            close_tag(os, "PairFstPvalMat");
            os << "\n\n"
               << std::string(12, '-') << "\n"
               << "Matrix of significant Fst P values"
               << "\nSignificance Level=" << s.FSTSignifLevel << "\n"
               << std::string(12, '-') << "\n\n"
               << "Number of permutations : " << nbPermutations << "\n\n";
            header(os, 10, n);
            os << "\n";
            for (int a = 1; a <= n; ++a) {
                os << std::setw(12) << a;
                for (int b = 1; b <= n; ++b) {
                    os << std::string(9, ' ');
                    if (a == b)
                        os << " ";
                    else
                        os << (r.fstP(a - 1, b - 1) < s.FSTSignifLevel ? "+" : "-");
                }
                os << "\n";
            }
        }
    }
    for (std::ostream* b : {bPairw, bFst, bVar})
        if (b) *b << std::endl;

    int w = 10;
    if (s.PrintMissIntermatchs) {
        os << "\n\n"
           << std::string(39, '-') << "\n"
           << "Population average pairwise differences"
           << "\n"
           << std::string(40, '-') << "\n"
           << "\nAbove diagonal    : Average number of pairwise differences between populations "
              "(PiXY)"
           << "\nDiagonal elements : Average number of pairwise differences within population (PiX)"
           << "\nBelow diagonal    : Corrected average pairwise difference (PiXY-(PiX+PiY)/2)\n\n";
        method_line(os, s, true);
        open_tag(os, "pairwiseDifferenceMatrix");
        header(os, 11, n);
        os << "\n";
        if (storeSumStat) SumStat.pairPi.count = 0;
        for (int a = 1; a <= n; ++a) {
            os << std::setw(13) << a;
            for (int b = 1; b <= n; ++b) {
                put(os, r.pi(a - 1, b - 1), 11, 5);
                if (b < a && SumStat.PAIRWISE_PI && storeSumStat)
                    SumStat.pairPi.Add(r.pi(b - 1, a - 1));
                if (bDiffs) put_batch(*bDiffs, r.pi(a - 1, b - 1)), *bDiffs << "\t";
            }
            if (bDiffs) *bDiffs << "\n";
            os << "\n";
        }
        close_tag(os, "pairwiseDifferenceMatrix");
        w = 11;
        if (s.TestSignificancePairewiseFST) {
            banner(os, 11, "PXY P value");
            lower_p_layout(os, r.piP, n, 12, bDiffs);
            w = 12;
            banner(os, 21, "Corrected PXY P value");
            lower_p_layout(os, r.piCorrP, n, 13, bDiffs);
            w = 13;
        }
    }
    if (bDiffs) *bDiffs << std::endl;

    if (s.ComputeDeltaMuSqr) {
        if (storeSumStat) SumStat.pairDMuSq.count = 0;
        banner(os, 57, "Delta mu-square distance between all pairs of populations");
        const int c = w + 5;
        header(os, c, n);
        os << "\n";
        for (int a = 1; a <= n; ++a) {
            os << std::setw(c + 2) << a;
            for (int b = 1; b <= a; ++b) {
                const double d = r.dmu.empty() ? 0.0 : r.dmu(a - 1, b - 1);
                if (b < a && SumStat.PAIRWISE_DMUSQR && storeSumStat) SumStat.pairDMuSq.Add(d);
                put(os, d, c, 5);
            }
            os << std::endl;
        }
    }

    if (s.UnequalPopSizeDiv && s.PrintMissIntermatchs) {
        const int c = w;
        auto rows = [&](PairTable& m, std::ostream* b) {
            header(os, c, n);
            os << "\n";
            for (int a = 1; a <= n; ++a) {
                os << std::setw(c + 2) << a;
                for (int bb = 1; bb <= a; ++bb) {
                    put(os, m(a - 1, bb - 1), c, 5);
                    if (b) put_batch(*b, m(a - 1, bb - 1)), *b << "\t";
                    os << std::string(9, ' ');
                    if (r.marks(a - 1, bb - 1) == 1) os << "*";
                }
                os << std::endl;
            }
        };
        const char* kNote =
            "\nAn * denotes the cases where the estimation of divergence time did not converge\n";
        os << "\n\n"
           << std::string(60, '-') << "\n"
           << "Divergence times allowing for unequal population sizes (tau)"
           << "\n"
           << std::string(60, '-') << "\n\n";
        References(os, my_string("Gaggiotti_Excoffier"));
        open_tag(os, "tauMatrix");
        os << "\n\n"
           << std::string(10, '-') << "\n"
           << "tau values"
           << "\n"
           << std::string(10, '-') << "\n\n";
        rows(r.divTime, bTau);
        if (bTau) *bTau << "\n";
        os << kNote;
        close_tag(os, "tauMatrix");
        if (s.TestSignificancePairewiseFST) {
            banner(os, 12, "tau P values");
            lower_p_layout(os, r.divTimeP, n, c, bTau);
        }
        banner(os, 60, "Unequal population sizes (k)");
        rows(r.sizeRatio, bTau);
        if (bTau) *bTau << "\n";
        os << kNote;
        if (s.TestSignificancePairewiseFST) {
            banner(os, 12, "k P values");
            lower_p_layout(os, r.sizeRatioP, n, c, bTau);
        }
        banner(os, 60, "Ancestral population sizes (theta0)");
        open_tag(os, "ancestralPopSize");
        rows(r.ancSize, bTau);
        if (bTau) *bTau << "\n";
        close_tag(os, "ancestralPopSize");
        os << kNote;
        if (s.TestSignificancePairewiseFST) {
            banner(os, 15, "theta0 P values");
            lower_p_layout(os, r.ancSizeP, n, c, bTau);
        }
    }
    if (bTau) *bTau << std::endl;

    const std::string inf = std::string(static_cast<std::size_t>(std::max(0, w - 3)), ' ') + "inf";
    const int c = w;
    if (s.PrintConcestryCoeff && s.PrintFstVals) {
        os << "\n"
           << std::string(51, '-') << "\n"
           << "Matrix of coancestry coefficients as t/M=-ln(1-FST)\n"
           << "(M=N for haploid data, M=2N for diploid data)"
           << "\n"
           << std::string(51, '-') << "\n"
           << std::endl;
        References(os, my_string("Reynolds_Weir_Cockerham"));
        open_tag(os, "coancestryCoefficients");
        header(os, c, n);
        os << "\n";
        transformed_fst_rows(os, r, n, c, inf, bConc, [](double f) { return -std::log(1 - f); });
        close_tag(os, "coancestryCoefficients");
    }
    if (bConc) *bConc << std::endl;

    if (s.PrintSlatkinsDist && s.PrintFstVals) {
        os << "\n\n"
           << std::string(52, '-') << "\n"
           << "Matrix of Slatkin linearized FSTs as t/M=FST/(1-FST)\n"
           << "(M=N for haploid data, M=2N for diploid data)"
           << "\n"
           << std::string(52, '-') << "\n"
           << std::endl;
        References(os, my_string("Slatkin_2"));
        open_tag(os, "slatkinFst");
        header(os, c, n);
        os << "\n";
        transformed_fst_rows(os, r, n, c, inf, bSlat, [](double f) { return f / (1 - f); });
        if (bSlat) *bSlat << "\n";
        close_tag(os, "slatkinFst");

        os << "\n\n"
           << std::string(66, '-') << "\n"
           << "Matrix of M values (M=Nm for haploid data, M=2Nm for diploid data)"
           << "\n"
           << std::string(66, '-') << "\n"
           << "\n";
        header(os, c, n);
        os << "\n";
        for (int a = 1; a <= n; ++a) {
            os << std::setw(c + 2) << a;
            for (int b = 1; b < a; ++b) {
                const double f = r.fst(a - 1, b - 1);
                if (!std::isfinite(f)) {
                    put(os, f, c, 5);
                    if (bNM) *bNM << "NA\t";
                    continue;
                }
                const double m = f > 1 ? 0.0 : (1 - f) / (2 * f);
                if (f > 0)
                    put(os, m, c, 5);
                else
                    os << inf;
                if (bNM) {
                    if (f <= 0)
                        *bNM << "inf\t";
                    else
                        *bNM << m << "\t";
                }
            }
            os << "\n";
        }
        os << std::endl;
        if (bNM) *bNM << std::endl;
        slatkinRowBegun = false;
    }
    // A batch row that received its prefix is always ended.
    if (slatkinRowBegun)
        for (std::ostream* b : {bSlat, bNM})
            if (b) *b << std::endl;

    *_AOS_ << "\nAll FST distances have been computed and written to file\n" << std::endl;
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

}  // namespace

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
        return 1;
    }
    const int k = trunc_int(std::sqrt(static_cast<double>(nbPermutations)));
    nbPermutations = k * (nbPermutations / k + 1);
    const int perBatch = nbPermutations / k;
    if (s.CancelRun) return 0;

    settings::message = "Computing pairwise distances...";
    const std::clock_t t0 = std::clock();
    const int n = samples ? samples->populations.count : 0;
    // Every sample at its population index; samples whose index is taken or
    // out of range fill the free places in sample order.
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

    const int slots = distMat ? (distMat->num_labels > 0 ? distMat->num_labels : distMat->dim) : 0;
    int largest = 0;
    for (Population* p : all) {
        create_permutation_vectors(*p, distMat ? distMat->row_slots() : 0);
        largest = std::max(largest, trunc_int(p->sampleSize));
    }
    std::vector<int> bipop(static_cast<std::size_t>(2 * std::max(largest, 0)) + 1, 0);
    std::vector<double> ssdCache(static_cast<std::size_t>(np), -1.0);
    std::vector<double> pairSumCache(static_cast<std::size_t>(np), 0.0);
    std::vector<double> batchCounts(static_cast<std::size_t>(k) + 2, 0.0);
    std::vector<char> usable(static_cast<std::size_t>(np), 0);
    const bool fstWanted = s.ComputePairwiseFST || s.PrintMissIntermatchs;
    for (int i = 0; i < np; ++i)
        usable[static_cast<std::size_t>(i)] =
            fstWanted ? distMat && usable_sample(*all[i], slots) : all[i]->sampleSize >= 1;
    int seed = 1;

    PairResults r;
    r.n = np;
    r.fst.create(np);
    r.varComp.create(np);
    r.fstP.create(np);
    r.fstSd.create(np);
    r.pi.create(np);
    r.piP.create(np);
    r.piCorrP.create(np);
    if (s.ComputeDeltaMuSqr) r.dmu.create(np);
    if (s.UnequalPopSizeDiv)
        for (PairTable* m : {&r.divTime, &r.sizeRatio, &r.ancSize, &r.marks, &r.divTimeP,
                             &r.sizeRatioP, &r.ancSizeP})
            m->create(np);

    if (!(s.TaskNumber & 1024) && !s.ComputeDeltaMuSqr) {
        os << std::endl;
        mantel_on_fst(mantel, s, r, all, os);
        return 1;
    }

    const bool test = s.TestSignificancePairewiseFST != 0;
    std::vector<std::vector<double>> meanSizes;
    if (s.ComputeDeltaMuSqr) {
        meanSizes.resize(static_cast<std::size_t>(np));
        for (int i = 0; i < np; ++i) {
            std::vector<double>& m = meanSizes[static_cast<std::size_t>(i)];
            if (auto* g = dynamic_cast<PopGenetics*>(all[i])) {
                g->computeMeanAlleleSizes();
                m.assign(g->locus_mean_size.data,
                         g->locus_mean_size.data + g->locus_mean_size.count);
            } else {
                m = mean_allele_sizes(*all[i]);
            }
        }
    }
    bool reportedEmpty = false, reportedBad = false;
    for (int i = 0; i < np; ++i) {
        Population& pi = *all[i];
        for (int j = i + 1; j < np; ++j) {
            Population& pj = *all[j];
            const double ni = pi.sampleSize, nj = pj.sampleSize;
            const bool pairUsable =
                usable[static_cast<std::size_t>(i)] && usable[static_cast<std::size_t>(j)];
            if (!pairUsable) {
                // An empty or unusable sample leaves its own pairs undefined.
                if ((ni < 1 || nj < 1) && !reportedEmpty) {
                    E.error(ERROR, kWhere, kMsgNoDegreesOfFreedom);
                    reportedEmpty = true;
                } else if (ni >= 1 && nj >= 1 && !reportedBad) {
                    E.error(ERROR, kWhere, kMsgOutOfBounds);
                    reportedBad = true;
                }
                for (PairTable* m : {&r.fst, &r.varComp, &r.fstP, &r.fstSd, &r.piP, &r.piCorrP})
                    (*m)(i, j) = kNA;
                r.pi(i, j) = r.pi(j, i) = kNA;
                if (!usable[static_cast<std::size_t>(i)]) r.pi(i, i) = kNA;
                if (!usable[static_cast<std::size_t>(j)]) r.pi(j, j) = kNA;
                if (s.ComputeDeltaMuSqr) r.dmu(i, j) = kNA;
                if (s.UnequalPopSizeDiv)
                    for (PairTable* m : {&r.divTime, &r.sizeRatio, &r.ancSize, &r.divTimeP,
                                         &r.sizeRatioP, &r.ancSizeP})
                        (*m)(i, j) = kNA;
                continue;
            }
            const int ti = trunc_int(ni);
            const double N = ni + nj;
            const double c = N > 2 ? 1 / (N - 2) : 100000;
            const double nc = N - (ni * ni + nj * nj) / N;
            double piXY = 0, sigma2a_obs = 0, corrObs = 0;
            if (fstWanted) {
                fill_bipop_vector(&pi, &pj, bipop.data(), static_cast<int>(bipop.size()), distMat);
                set_up_vectors_after_permutation(pi, bipop.data(), slots);
                set_up_vectors_after_permutation(pj, bipop.data() + ti, slots);
                n_coef1 = nc;
                for (int x : {i, j}) {
                    if (ssdCache[static_cast<std::size_t>(x)] >= 0) continue;
                    Population& p = *all[x];
                    const double S = *ssdwp_div_freq(p, *distMat);
                    const double W = S * p.sampleSize;
                    ssdCache[static_cast<std::size_t>(x)] = S;
                    pairSumCache[static_cast<std::size_t>(x)] = W;
                    r.pi(x, x) =
                        p.sampleSize <= 1 ? 0 : 2 * W / ((p.sampleSize - 1) * p.sampleSize);
                }
                const double Si = ssdCache[static_cast<std::size_t>(i)],
                             Sj = ssdCache[static_cast<std::size_t>(j)];
                const double Wi = pairSumCache[static_cast<std::size_t>(i)],
                             Wj = pairSumCache[static_cast<std::size_t>(j)];
                const double B = compute_ssdap(pi, pj, *distMat);
                piXY = B / (ni * nj);
                const double ssdAP = (Wi + Wj + B) / N - (Si + Sj);
                const double sigma2w = c * (Si + Sj);
                sigma2a_obs = (ssdAP - sigma2w) / nc;
                const double fst = sigma2a_obs + sigma2w > 0 ? sigma2a_obs / (sigma2a_obs + sigma2w)
                                                             : sigma2a_obs * 100000;
                r.fst(i, j) = fst;
                r.varComp(i, j) = sigma2a_obs;
                r.pi(i, j) = piXY;
                corrObs = piXY - (r.pi(i, i) + r.pi(j, j)) * 0.5;
                r.pi(j, i) = corrObs;
            }
            if (s.ComputeDeltaMuSqr) {
                const auto& mi = meanSizes[static_cast<std::size_t>(i)];
                const auto& mj = meanSizes[static_cast<std::size_t>(j)];
                double sum = 0;
                int used = 0;
                for (std::size_t l = 0; l < mi.size(); ++l) {
                    const double b = l < mj.size() ? mj[l] : 0.0;
                    if (mi[l] == 0 || b == 0) continue;
                    sum += (mi[l] - b) * (mi[l] - b);
                    ++used;
                }
                r.dmu(i, j) = used ? sum / used : 0.0;
            }
            if (s.UnequalPopSizeDiv) {
                const double pxi = r.pi(i, i), pxj = r.pi(j, j);
                if (pxi == 0 || pxj == 0 || piXY == 0) {
                    r.marks(i, j) = 0;
                } else {
                    TSolveDivTimes solver(pxi, pxj, piXY);
                    const int failed = solver.solve(50);
                    r.divTime(i, j) = static_cast<double>(solver.divTime);
                    r.sizeRatio(i, j) = static_cast<double>(solver.fraction);
                    r.ancSize(i, j) = static_cast<double>(solver.size);
                    r.marks(i, j) = failed ? 1 : 0;
                }
            }
            if (!test) continue;

            std::fill(batchCounts.begin(), batchCounts.end(), 0.0);
            const double invNc = 1 / nc, negCNc = -c / nc;
            double cFst = 0, cXY = 0, cCorr = 0, solved = 0, cTau = 0, cK = 0, cTheta = 0;
            const int iN = trunc_int(N);
            int* v = bipop.data();
            for (int p = 0; p < nbPermutations; ++p) {
                if (!byIndividuals) {
                    for (int q = trunc_int(N - 1); q >= ti + 1; --q) {
                        const int rr = trunc_int(q * ran3(&seed));
                        std::swap(v[q], v[rr]);
                    }
                } else {
                    for (int q = trunc_int(N - 1); q > trunc_int(ni + 1); q -= 2) {
                        int rr = trunc_int(q * ran3(&seed));
                        if (rr % 2 == 0) rr += 1;
                        if (rr >= iN) rr -= 2;
                        std::swap(v[q], v[rr]);
                        std::swap(v[q - 1], v[rr - 1]);
                    }
                }
                set_up_vectors_after_permutation(pi, v, slots);
                set_up_vectors_after_permutation(pj, v + ti, slots);
                const double Si = *ssdwp_div_freq(pi, *distMat);
                const double Sj = *ssdwp_div_freq(pj, *distMat);
                const double Wi = pi.ssdWithin, Wj = pj.ssdWithin;
                const double B = compute_ssdap(pi, pj, *distMat);
                const double va = ((B + Wi + Wj) / N - (Si + Sj)) * invNc + (Si + Sj) * negCNc;
                if (std::fabs(va - sigma2a_obs) < 1e-10 || va > sigma2a_obs) {
                    cFst += 1;
                    batchCounts[static_cast<std::size_t>(p % k)] += 1;
                }
                const double pXY = B / (ni * nj);
                const double pX = ni <= 1 ? 0 : 2 * Si / (ni - 1);
                const double pY = nj <= 1 ? 0 : 2 * Sj / (nj - 1);
                if (!(pXY < piXY)) cXY += 1;
                if (!(pXY - (pX + pY) * 0.5 < corrObs)) cCorr += 1;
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
                    if (s.CancelRun) return 0;
                }
            }
            const double P = cFst / (nbPermutations + 1);
            double var = 0;
            for (int b = 0; b < k; ++b) {
                const double pb = batchCounts[static_cast<std::size_t>(b)] / perBatch;
                var += (pb - P) * (pb - P);
            }
            if (s.UnequalPopSizeDiv) {
                r.divTimeP(i, j) = solved ? cTau / solved : 0;
                r.sizeRatioP(i, j) = solved ? cK / solved : 0;
                r.ancSizeP(i, j) = solved ? cTheta / solved : 0;
            }
            r.piCorrP(i, j) = cCorr / nbPermutations;
            r.piP(i, j) = cXY / nbPermutations;
            r.fstP(i, j) = P;
            r.fstSd(i, j) = k > 1 ? std::sqrt(var / (static_cast<double>(k) * (k - 1))) : 0;
        }
    }

    *_AOS_ << "\n" << elapsed_ms(t0) << " ms to compute pairwise differences";
    if (test) *_AOS_ << " and test significance";
    *_AOS_ << std::endl;
    // A locus-by-locus analysis must not replace the values of the analysis
    // that names the columns.
    write_outputs(os, s, r, all, nbPermutations, locus == 0);
    os << std::endl;
    mantel_on_fst(mantel, s, r, all, os);
    return 1;
}
