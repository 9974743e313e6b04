// Detection of loci under selection: every locus's FST and heterozygosity
// between populations are compared with loci simulated under a neutral
// island model (finite, or hierarchical with demes in groups), through the
// kernel density of FST given heterozygosity. This file holds the run of a
// scan, the state it borrows from the project, the observed loci, their
// tests and the report; the simulations are in selection_simulation.cpp.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "amova/amova_results.h"
#include "core/errors.h"
#include "core/glbobj.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "population/popgen.h"
#include "project/fdist_kernel.h"
#include "project/project.h"
#include "project/selection_scan.h"
#include "project/selection_stats.h"
#include "project/struct.h"
#include "samples/sample.h"

using selectionscan::kSimOut;
using selectionscan::ScanState;
using selectionscan::show_progress;
using selectionscan::SimulatedValues;

namespace {

// The log text in measure_observed spells out "fewer than 10 loci" as a literal, while the skip
// message is built from this constant, so a new value has to be put in both places.
constexpr int kMinLoci = 10;
// FST bandwidth, heterozygosity half-window and grid sizes of the kernel.
constexpr double kFstBandwidth = 0.025;
constexpr double kHetWindow = 0.04;
constexpr int kPvalueGrid = 200;
constexpr int kQuantileGrid = 400;
constexpr const char* kCtx = "Project::detectSelectedLociFromFSTHetComparison()";
constexpr const char* kObsOut = kSelectionObservedFile;

// Trades the buffers of two arrays by exchanging their pointer, limit and count. No element moves,
// so a pointer to an element stays good, but it now belongs to the other array. An index built
// over either array is stale afterwards, which is why callers reindex.
template <class T>
void swap_items(MY_TIArrayAsVector<T>& a, MY_TIArrayAsVector<T>& b) {
    std::swap(a.data, b.data);
    std::swap(a.lim, b.lim);
    std::swap(a.count, b.count);
}

// Exchanges two matrices member by member without copying any rows. A member added to DistMat has
// to be added here as well, or it would stay behind with the wrong matrix when the scan parks and
// restores the project's own.
void swap_matrices(DistMat& a, DistMat& b) {
    std::swap(a.dim, b.dim);
    std::swap(a.rows, b.rows);
    std::swap(a.diag_value, b.diag_value);
    std::swap(a.off_diag_value, b.off_diag_value);
    std::swap(a.conventional, b.conventional);
    std::swap(a.label_position, b.label_position);
    std::swap(a.name, b.name);
    std::swap(a.num_labels, b.num_labels);
    std::swap(a.labels, b.labels);
    std::swap(a.label_rows, b.label_rows);
    std::swap(a.allele_table, b.allele_table);
}

// Merges every group into the first, in place: the members of each later
// group are appended from its last to its first.
void merge_into_one_group(Structure& st) {
    // Without a first group there is nothing to merge into, and the structure, its group count
    // included, is left untouched.
    if (st.groups.empty() || !st.groups[0]) return;
    TGroup& first = *st.groups[0];
    for (std::size_t g = 1; g < st.groups.size(); ++g) {
        const TGroup* group = st.groups[g].get();
        if (!group) continue;
        // With groups {A, B} and {C, D, E} the first group becomes A, B, E, D, C. Population order
        // within the group therefore differs from the order in the project file.
        for (int m = group->count - 1; m >= 0; --m) first.Add(group->data[m]);
    }
    // The later groups are dropped only after their members have been added. The count and the
    // sizes must follow, since other code reads nbGroups rather than the length of groups; in the
    // example above the sizes become {5}.
    st.groups.resize(1);
    st.nbGroups = 1;
    st.groupSizes.assign(1, first.count);
}

std::string rule(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// FST, het WP and FCT of every locus of db, in locus order.
std::vector<ObservedLocus> observed_locus_values(const TAlleleDB& db, int L) {
    std::vector<ObservedLocus> loci;
    loci.reserve(static_cast<std::size_t>(L));
    for (int l = 0; l < L; ++l) {
        const TLocus* locus = db.locus(l);
        // A missing locus still gets an entry, with undefined statistics and zero heterozygosity,
        // so that position l in the result always means locus l of db.
        loci.push_back({locus ? locus->stats[8] : kUndefinedFStat, locus ? locus->stats[0] : 0.0,
                        locus ? locus->stats[10] : kUndefinedFStat});
    }
    return loci;
}

// The p-value of an observed locus against the simulated loci and its
// 1-FST quantile; -1 and -1 without heterozygosity between populations.
struct LocusTest {
    double p, q;
};

LocusTest test_observed_locus(double fst, double hetBP, SimulatedValues& sim) {
    LocusTest r{-1.0, -1.0};
    // A locus with no heterozygosity has no place on the simulated axis, so the kernel is not
    // consulted and both values keep their -1.
    if (hetBP == 0.0) return r;
    // r.q goes in as the last argument to receive the quantile, while the p-value comes back as
    // the result.
    r.p = calcFSTpvalue4(fst, sim.het, sim.fst, kFstBandwidth, hetBP, kHetWindow, kPvalueGrid, r.q);
    // No kernel mass: out of the simulated range, or a tail too thin.
    if (r.p == 0.0) r.p = (hetBP < sim.minHet || hetBP > sim.maxHet) ? 2.0 : 1e-7;
    return r;
}

// One row of the quantile table: a heterozygosity and the FST limits of
// the seven probabilities (above 1 when the mass ran out).
struct QuantileRow {
    double het;
    std::vector<double> limits;
};

std::vector<QuantileRow> quantile_rows(SimulatedValues& sim) {
    MY_TArrayAsVector<double> probabilities(7, 1), limits(7, 7);
    for (double v : {0.01, 0.05, 0.1, 0.5, 0.9, 0.95, 0.99}) probabilities.Add(v);
    // Twenty rows span nineteen steps, so both ends of the simulated range get a row. From 0.05 to
    // 0.43 the step is 0.02, and the last row falls at 0.05 + 19 * 0.02 = 0.43.
    const double step = (sim.maxHet - sim.minHet) / 19.0;
    std::vector<QuantileRow> rows;
    for (int r = 0; r < 20; ++r) {
        double het = sim.minHet + r * step;
        // One buffer serves all rows, so its count is reset before each call and the limits are
        // copied out into the row before the next call reuses it.
        limits.count = 0;
        calcCILimits(sim.het, sim.fst, kFstBandwidth, het, kHetWindow, kQuantileGrid, probabilities,
                     limits);
        rows.push_back({het, std::vector<double>(limits.data, limits.data + limits.count)});
    }
    return rows;
}

// --- writers -------------------------------------------------------------------

void write_report_head(std::ostream& doc, const Structure& tested, bool hier, int G, int D,
                       int finiteDemes, int nSim) {
    doc << "-------------------------\n"
        << "Tested Genetic Structure:\n"
        << "-------------------------\n\n"
        << "No. of groups : " << tested.nbGroups << "\n\n"
        << tested << "\n-------------------------\n\n";
    // The element opened here stays open across the locus rows; test_observed_loci closes it after
    // the last one.
    if (xmlOutput) doc << TXmlTag("detSel_FStat_Pval").open() << "\n";
    // The same two widths are written again for the closing rule in test_observed_loci and must
    // change together.
    const int width = hier ? 84 : 53;
    if (hier) {
        doc << "--------------------------\n"
            << "Hierarchical island model:\n"
            << "--------------------------\n"
            << "No. of simulated groups:                 " << std::setw(8) << G << "\n"
            << "No. of simulated demes per groups:       " << std::setw(8) << D << "\n"
            << "No. of coalescent simulations performed: " << std::setw(8) << nSim << "\n\n";
    } else {
        doc << "--------------------\n"
            << "Finite island model:\n"
            << "--------------------\n"
            << "No. of simulated demes:       " << std::setw(8) << finiteDemes << "\n"
            << "No. of coalescent simulations performed: " << std::setw(8) << nSim << "\n\n";
    }
    doc << rule(width, '=') << "\n"
        << std::right << std::setw(8) << "Locus" << std::setw(15) << "Obs. Het. BP" << std::setw(15)
        << "Obs. FST" << std::setw(20) << "FST P-value" << std::setw(20) << "1-FST quantile"
        << (hier
                ? "\t(if P-value=2 -> uncomputed value due to Obs.Het.BP out of simulated bounds)\n"
                : "\t(if P-value=2 -> uncomputed value due to Obs.Het.BP out. of simulated "
                  "bounds)\n")
        << rule(width, '=') << "\n";
}

void write_obs_header(std::ostream& out) {
    out << "Locus\tObs. Het. BP\tObs FST\tFST P-value\t1-FST quantile\t(if P-value=2 -> "
           "uncomputed value because Obs.Het.BP is out of simulated bounds)\n";
}

// A tested locus's row in the report and in "fdist2_ObsOut.txt"; the file
// takes 8 significant digits from the first row's quantile on (finite
// model).
void write_locus_rows(std::ostream& doc, std::ostream& obsOut, int i, double hetBP, double fst,
                      const LocusTest& test, bool hier, bool firstRow) {
    const double p = test.p, q = test.q;
    // The stream flags are sticky: each row sets fixed notation for heterozygosity and FST,
    // scientific for the p-value and quantile, and goes back to fixed at its end, so the next
    // writer does not inherit scientific notation.
    doc << std::fixed << std::setprecision(8) << std::setw(8) << i << std::setw(15) << hetBP
        << std::setw(15) << fst;
    // In the finite model the marker for an uncomputed p-value is printed as a bare 2; in the
    // hierarchical model it goes through the scientific format like any other p-value.
    if (!hier && p == 2.0)
        doc << std::setw(20) << "2" << std::scientific << std::setw(20) << q;
    else
        doc << std::scientific << std::setw(20) << p << std::setw(20) << q;
    doc << std::fixed << "\n";
    obsOut << i << "\t" << hetBP << "\t" << fst << "\t";
    // For the same marker the finite model's file row ends after the p-value, so it has four
    // columns instead of five. A reader of the file has to accept both lengths.
    if (!hier && p == 2.0) {
        obsOut << "2\n";
        // When the first row carries the marker, it has no quantile, and the new precision first
        // shows in the next row.
        if (firstRow) obsOut << std::setprecision(8);
    } else {
        obsOut << p << "\t";
        if (firstRow && !hier) obsOut << std::setprecision(8);
        obsOut << q << "\n";
    }
}

void write_quantile_table(std::ostream& doc, const std::vector<QuantileRow>& rows) {
    if (xmlOutput) doc << TXmlTag("detSel_FST_CI").open() << "\n";
    // The frame is built for rows of 94 characters: 10 for the heterozygosity and seven limits of
    // 12 each. Changing a column width means changing the rules and the heading offsets too.
    doc << rule(94, '-') << "\n"
        << std::setw(10) << "Het. BP." << std::setw(60) << "FST null distribution quantiles"
        << "\n"
        << std::setw(15) << "-" << rule(79, '-') << "\n"
        << std::setw(22) << "0.01";
    for (const char* h : {"0.05", "0.10", "0.50", "0.90", "0.95", "0.99"})
        doc << std::setw(12) << h;
    doc << "\n" << std::setw(95) << rule(91, '-') << "\n";
    for (const QuantileRow& row : rows) {
        doc << std::fixed << std::setprecision(6) << std::setw(10) << row.het;
        for (double limit : row.limits) {
            // An FST cannot exceed 1, so a larger limit says that the probability was not reached.
            // A blank of full width keeps the later columns in place.
            if (limit > 1.0)
                doc << std::setw(12) << " ";
            else
                doc << std::setw(12) << limit;
        }
        doc << "\n";
    }
    doc << rule(94, '-') << "\n\n";
    if (xmlOutput) doc << TXmlTag("detSel_FST_CI").close() << "\n";
}

void write_closing_text(std::ostream& doc) {
    doc << "Additional results can be found in files \"" << kObsOut << "\" and  \"" << kSimOut
        << "\"\n"
        << "File \"" << kObsOut
        << "\" contains observed F-statistics and their associated p-values\n"
        << "File \"" << kSimOut << "\" contains all simulated heterozygosities and F-statistics\n"
        << "These files can be used to produce graphical representations of observed  vs. "
           "simulated data\n\n";
}

// Appends one tab-separated line per scan: input file, number of simulated values, number of tests
// counted, then the lower and the upper tail counts over all levels. The closing std::endl
// flushes, so the line is handed on before the next project of a batch starts.
void write_batch_line(std::ostream& batch, int nSim, const TailCounts& tails) {
    batch << settings::input_file.str << "\t" << nSim << "\t" << tails.computed;
    for (int t = 0; t < TailCounts::kLevels; ++t) batch << "\t" << tails.lower[t];
    for (int t = 0; t < TailCounts::kLevels; ++t) batch << "\t" << tails.upper[t];
    batch << std::endl;
}

}  // namespace

namespace selectionscan {

void show_progress(const char* text) {
    settings::message = text;
    settings::print_message();
}

// Copies the scalar results and the lengths of the lists, not the lists' contents. The order of v_
// is a contract with the destructor, which writes the values back by position through its own
// array of addresses.
KeepAmovaRecord::KeepAmovaRecord(amova_results& r)
    : r_(r),
      locus_(r.locus),
      type_(r.type),
      df_{r.df1, r.df2, r.df3, r.df4, r.dfT},
      v_{r.SSD1, r.vc1, r.SSD2, r.vc2, r.SSD3, r.vc3,   r.SSD4,  r.vc4,   r.SSDT,  r.vcT,
         r.FST,  r.FSC, r.FCT,  r.FIT, r.FIS,  r.P_FST, r.P_FSC, r.P_FCT, r.P_FIT, r.P_FIS},
      counts_{r.Va.count,     r.Vb.count,     r.Vc.count,      r.Vd.count,
              r.popFST.count, r.popFIS.count, r.popExtra.count} {}

// Cuts each list back to its length at construction by lowering the count. If Va held 3 values and
// later analyses appended 5, its count goes from 8 to 3. Lists that are no longer than before are
// left alone, and values overwritten within the old length are not brought back.
void KeepAmovaRecord::trim() {
    MY_TArrayAsVector<double>* lists[] = {&r_.Va,     &r_.Vb,     &r_.Vc,      &r_.Vd,
                                          &r_.popFST, &r_.popFIS, &r_.popExtra};
    for (int i = 0; i < 7; ++i)
        if (lists[i]->count > counts_[i]) lists[i]->count = counts_[i];
}

KeepAmovaRecord::~KeepAmovaRecord() {
    trim();
    r_.locus = locus_;
    r_.type = type_;
    r_.df1 = df_[0], r_.df2 = df_[1], r_.df3 = df_[2], r_.df4 = df_[3], r_.dfT = df_[4];
    double* fields[] = {&r_.SSD1, &r_.vc1,   &r_.SSD2,  &r_.vc2,   &r_.SSD3,  &r_.vc3,  &r_.SSD4,
                        &r_.vc4,  &r_.SSDT,  &r_.vcT,   &r_.FST,   &r_.FSC,   &r_.FCT,  &r_.FIT,
                        &r_.FIS,  &r_.P_FST, &r_.P_FSC, &r_.P_FCT, &r_.P_FIT, &r_.P_FIS};
    // Relies on fields having the same twenty members in the same order as v_ in the constructor;
    // a mismatch would compile and silently exchange results.
    for (int i = 0; i < 20; ++i) *fields[i] = v_[i];
}

// The initializers read the flags before the body clears them, so the saved values are those of
// the caller. While the object lives, the AMOVAs of the scan find these summary statistics
// switched off.
QuietSumStat::QuietSumStat()
    : flags_{SumStat.GLOBAL_FSTAT, SumStat.GLOBALSD_FSTAT, SumStat.PAIRWISE_FST,
             SumStat.PAIRWISE_PI, SumStat.PAIRWISE_DMUSQR},
      has_{SumStat.hasFIS, SumStat.hasFST, SumStat.hasFCT, SumStat.hasFSC, SumStat.hasFIT},
      values_{SumStat.FIS, SumStat.FST, SumStat.FCT, SumStat.FSC, SumStat.FIT},
      pairCounts_{SumStat.pairFST.count, SumStat.pairPi.count, SumStat.pairDMuSq.count} {
    SumStat.GLOBAL_FSTAT = SumStat.GLOBALSD_FSTAT = false;
    SumStat.PAIRWISE_FST = SumStat.PAIRWISE_PI = SumStat.PAIRWISE_DMUSQR = false;
}

QuietSumStat::~QuietSumStat() {
    SumStat.GLOBAL_FSTAT = flags_[0];
    SumStat.GLOBALSD_FSTAT = flags_[1];
    SumStat.PAIRWISE_FST = flags_[2];
    SumStat.PAIRWISE_PI = flags_[3];
    SumStat.PAIRWISE_DMUSQR = flags_[4];
    SumStat.hasFIS = has_[0];
    SumStat.hasFST = has_[1];
    SumStat.hasFCT = has_[2];
    SumStat.hasFSC = has_[3];
    SumStat.hasFIT = has_[4];
    SumStat.FIS = values_[0];
    SumStat.FST = values_[1];
    SumStat.FCT = values_[2];
    SumStat.FSC = values_[3];
    SumStat.FIT = values_[4];
    // As with the AMOVA lists, only entries appended since construction are cut off; a list that
    // became shorter keeps its present length.
    if (SumStat.pairFST.count > pairCounts_[0]) SumStat.pairFST.count = pairCounts_[0];
    if (SumStat.pairPi.count > pairCounts_[1]) SumStat.pairPi.count = pairCounts_[1];
    if (SumStat.pairDMuSq.count > pairCounts_[2]) SumStat.pairDMuSq.count = pairCounts_[2];
}

// Saves what a scan disturbs, then silences its output. It accepts a project without samples or
// structure, because the entry method builds this object before testing for them. The destructor
// undoes the changes on whichever path the scan ends.
ScanState::ScanState(Project& p)
    : p_(p),
      samples_(p.samples),
      structure_(p.structure),
      log_(_AOS_),
      document_(p.settings.ResultsStream),
      reporterDocument_(E.resultStream),
      html_(htmlOutput),
      record_(p.amovaResults),
      vectorsBuilt_(p.alleleVectorsBuilt),
      converted_(p.phenotypesConverted),
      genotypic_(p.samples ? p.samples->profile.GenotypicData : 0),
      operands_(std::in_place, p.settings),
      scope_(p.settings) {
    // The analyses of the scan name their own samples, structure, matrix
    // and list, and change the keys of the AMOVA they run.
    operands_->keep(&settings::CurrentSamples, &settings::CurrentStructure,
                    &settings::CurrentDistanceMatrix, &settings::CurrentHaplotypeList);
    // The destructor below does not restore these settings by name; that is left to scope_, so a
    // further setting changed by the scan belongs in this list.
    scope_.keep(&settings::LocByLocAMOVA, &settings::HaplAMOVA, &settings::TaskNumber,
                &settings::NumPermutationsAMOVA, &settings::ComputeDistanceMatrixAMOVA,
                &settings::ComputeConventionalFST, &settings::IncludeIndividualLevel,
                &settings::TargetHetHighBound, &settings::AlleleDB, &settings::DistanceMethodAMOVA);
    // The project's own structure, for the merge and the rebinding.
    if (structure_) {
        // A copy of the contents is needed beside the pointer structure_, because merging the
        // groups alters the project's structure in place.
        savedStructure_.reset(new Structure);
        *savedStructure_ = *structure_;
    }
    for (int l = 0; l < p.alleleDB.num_loci(); ++l) {
        const TLocus* locus = p.alleleDB.locus(l);
        // An entry is added even for a missing locus, so that stats_ and the allele database keep
        // the same indices when the statistics are copied back.
        stats_.emplace_back();
        if (locus) std::copy(locus->stats, locus->stats + 12, stats_.back().begin());
    }
    silent_.open("", std::ios::out);
    // The log, the results stream and the reporter's stream all go to silent_, so the many
    // analyses of a scan do not fill the user's files. The originals remain reachable through
    // log() and document(), which the scan uses for its own text.
    _AOS_ = &silent_;
    scope_.set(&settings::ResultsStream, &silent_);
    E.resultStream = &silent_;
    scope_.set(&settings::DetectingSelectedLoci, true);
    htmlOutput = false;
}

ScanState::~ScanState() {
    // The project gets its own samples and structure back before anything is freed, so it never
    // points to an object of the scan that the steps below destroy.
    p_.samples = samples_;
    p_.structure = structure_;
    // The scan's structure, matrix and list named by its analyses go.
    operands_.reset();
    // The simulated samples point to the simulated definitions and
    // alleles: they go first.
    simulated.reset();
    dataSet.reset();
    working.reset();
    if (parked_) {
        // After this swap list_ holds the simulated haplotypes and the project its own again, so
        // the flush frees the simulated ones. Flushing before the swap would destroy the project's
        // data. The loci below follow the same order.
        swap_items(p_.haplotypeList.haplotypes, list_.haplotypes);
        list_.haplotypes.Flush();
        p_.haplotypeList.reindex();
        swap_items(p_.alleleDB.loci, alleles_.loci);
        std::swap(p_.alleleDB.alleleDbPrepared, alleles_.alleleDbPrepared);
        alleles_.destroy();
        p_.alleleDB.reindex_loci();
        swap_matrices(p_.distanceMatrix, matrix_);
    }
    // Has to come after the swap back, since before it the project's database may hold simulated
    // loci. The second bound protects stats_ if the number of loci has grown.
    for (int l = 0; l < p_.alleleDB.num_loci() && l < static_cast<int>(stats_.size()); ++l)
        if (TLocus* locus = p_.alleleDB.locus(l))
            std::copy(stats_[l].begin(), stats_[l].end(), locus->stats);
    if (structure_ && savedStructure_) *structure_ = *savedStructure_;
    if (samples_) samples_->profile.GenotypicData = genotypic_;
    p_.alleleVectorsBuilt = vectorsBuilt_;
    p_.phenotypesConverted = converted_;
    _AOS_ = log_;
    E.resultStream = reporterDocument_;
    htmlOutput = html_;
    PopGenetics::globalAllelicDB.destroy();
    // The branch list and the hit counters describe the freed genealogy.
    TTree::matchingNodes.count = 0;
    TTree::nodeWeights.count = 0;
    TNode::hits.count = 0;
}

void ScanState::park() {
    // A second exchange would bring the observed data back into the path of the simulations, so
    // repeated calls, as for several data sets, do nothing.
    if (parked_) return;
    parked_ = true;
    // Moves the project's haplotypes, loci and distance matrix aside and leaves the scan's own
    // containers in their place. From here on the observed loci are out of reach through the
    // project, which is why measure_observed copies their values into obs_ beforehand.
    swap_items(p_.haplotypeList.haplotypes, list_.haplotypes);
    p_.haplotypeList.reindex();
    swap_items(p_.alleleDB.loci, alleles_.loci);
    std::swap(p_.alleleDB.alleleDbPrepared, alleles_.alleleDbPrepared);
    p_.alleleDB.reindex_loci();
    swap_matrices(p_.distanceMatrix, matrix_);
}

// Lets messages through for the lifetime of the object. The results stream in the settings stays
// silent, so only the log and the reporter's stream are heard.
ScanState::Audible::Audible(ScanState& st) : st_(st) {
    _AOS_ = st.log_;
    E.resultStream = st.reporterDocument_;
}

ScanState::Audible::~Audible() {
    // Goes back to silent_, not to whatever stream was active before, so nesting two of these
    // objects would end the outer one's effect early.
    _AOS_ = &st_.silent_;
    E.resultStream = &st_.silent_;
}

void ScanState::refuse(int index, const std::string& why) {
    // Must come before the error call, which would otherwise report into the silent stream.
    Audible audible(*this);
    E.error(ERROR, kCtx, index);
    log() << "\tDetection of loci under selection: " << why << "\n";
    SumStat.tell_skipped(std::string(kScanNamed) + " is skipped", why);
}

}  // namespace selectionscan

SelectionScan::SelectionScan(Project& p, ScanState& state)
    : p_(p), s_(p.settings), state_(state), observed_(p.samples) {}

// Heterozygosities and F-statistics of the observed loci (the structure
// merged into one group without the hierarchical model) and their weighted
// means, which must lie within ]0, 1[.
bool SelectionScan::measure_observed(bool hierarchical) {
    // Being a reference, this follows p_.structure: reads after the AMOVA see whatever structure
    // the project names at that moment.
    Structure*& structure = p_.structure;
    // The frequency vectors are sized by the numbers of populations and groups before the
    // heterozygosities are computed, and with the groups as they stand before any merge.
    p_.alleleDB.create_pop_freq_vector(observed_->populations.count);
    p_.alleleDB.create_group_freq_vector(structure->nbGroups);
    p_.computeMeanHeterozygosityOverSamplesInStructure(*observed_, *structure);

    L_ = p_.alleleDB.num_loci();
    if (L_ < kMinLoci) {
        for (std::ostream* os : {&state_.log(), &state_.document()})
            *os << "\tThe input file contains information on only " << L_ << " loci!\n"
                << "\tDetecting outlier loci is not possible when fewer than 10 loci are "
                   "available\n";
        SumStat.tell_skipped(std::string(selectionscan::kScanNamed) + " is skipped",
                             "the project holds " + std::to_string(L_) +
                                 (L_ == 1 ? " locus" : " loci") + "; it needs at least " +
                                 std::to_string(kMinLoci));
        return false;
    }
    settings::global_work_done += L_;
    settings::print_message();
    if (s_.CancelRun) return false;

    // Observed F-statistics from the locus-by-locus AMOVA.
    s_.LocByLocAMOVA = 1;
    s_.HaplAMOVA = 0;
    // The observed F-statistics come from the ordinary AMOVA task, reached by changing its
    // settings. Permutations are set to 0 because significance comes from the simulated loci
    // instead.
    s_.TaskNumber = kTaskAmova;
    s_.NumPermutationsAMOVA = 0;
    s_.ComputeDistanceMatrixAMOVA = 1;
    s_.ComputeConventionalFST = 0;
    // Haploid gene copies form no individuals: with the level on, the
    // engine would count half as many units as copies.
    if (!s_.GenotypicData) s_.IncludeIndividualLevel = 0;
    if (!hierarchical) merge_into_one_group(*structure);
    // Copied after the merge, so the working structure has the same grouping as the one the
    // observed values are computed with.
    state_.working.reset(new Structure);
    *state_.working = *structure;
    observedStructure_ = structure;
    p_.GenStructCalculations(&state_.silent());

    // The model follows the structure, not the request: a hierarchical scan of a project with a
    // single group runs as a finite island model, and FCT is then neither weighed nor checked.
    hier_ = structure->nbGroups >= 2;
    obs_ = weigh_observed_loci(observed_locus_values(p_.alleleDB, L_), hier_);
    // The values are already complete here; the loop only refreshes the progress message and looks
    // for a cancel, twice for 25 loci.
    for (int l = 10; l <= L_; l += 10) {
        settings::print_message();
        if (s_.CancelRun) return false;
    }
    meanFST_ = obs_.meanFST;
    meanFCT_ = obs_.meanFCT;
    // Migration rates are derived from these means: an FST of 0 would need unlimited migration and
    // an FST of 1 none at all. The negated form also refuses a NaN, for which every comparison is
    // false.
    if (!(meanFST_ > 0.0 && meanFST_ < 1.0) || (hier_ && !(meanFCT_ > 0.0 && meanFCT_ < 1.0))) {
        for (std::ostream* os : {&state_.log(), &state_.document()})
            *os << "\tObserved F-statistics lead to invalid migration rates. Coalescent "
                   "simulations "
                   "cannot be performed.\n"
                << "Perform a simple AMOVA to check that all F-statistics are within the interval "
                   "]0..1[\n";
        SumStat.tell_skipped(std::string(selectionscan::kScanNamed) + " is skipped",
                             "the observed mean F-statistics are not within ]0, 1[, so no "
                             "island model can be simulated");
        return false;
    }
    return true;
}

// The report head, then every observed locus against the simulated ones:
// its rows and its tail counts; false on a cancel.
bool SelectionScan::test_observed_loci() {
    std::ostream& doc = state_.document();
    // The number of simulations reported is the count of simulated FST values at hand, not the
    // number asked for.
    write_report_head(doc, *observedStructure_, hier_, G_, D_, finiteDemes_, simValues_->fst.count);
    open_result_file(obsOut_, outDir_ + kObsOut, std::ios::out | std::ios::trunc);
    write_obs_header(obsOut_);
    // batch_ doubles as the switch for the tail counts: when it is null, nothing is counted below
    // and finish writes no batch line.
    batch_ = _DETECT_SELECTION_ && ofs_selection_res && ofs_selection_res->is_open()
                 ? ofs_selection_res
                 : nullptr;
    bool firstRow = true;
    char progress[160];
    for (int i = 1; i <= L_; ++i) {
        settings::global_work_done += 1;
        if (i % 10 == 0) {
            settings::print_message();
            if (s_.CancelRun) return false;
        }
        const double fst = obs_.fst[static_cast<std::size_t>(i - 1)];
        const double hetBP = obs_.het[static_cast<std::size_t>(i - 1)];
        const LocusTest test = test_observed_locus(fst, hetBP, *simValues_);
        // A locus with an undefined FST or no heterozygosity is kept out of the tail counts, as
        // its p-value would be meaningless there.
        if (batch_ && fst != kUndefinedFStat && hetBP != 0.0) tails_.add(meanFST_, fst, test.p);
        // Undefined loci get no row, but the numbering keeps their place: if locus 7 is undefined,
        // the rows go from 6 to 8. firstRow stays set until a row is really written.
        if (fst != kUndefinedFStat) {
            write_locus_rows(doc, obsOut_, i, hetBP, fst, test, hier_, firstRow);
            firstRow = false;
        }
        std::snprintf(progress, sizeof progress,
                      "Detecting loci under selection: Calculating pValue of %i/%i locus ... ", i,
                      L_);
        show_progress(progress);
    }
    doc << rule(hier_ ? 84 : 53, '=') << "\n\n";
    if (xmlOutput) doc << TXmlTag("detSel_FStat_Pval").close() << "\n";
    return true;
}

// Quantiles of the simulated FST along the heterozygosity range, the
// closing text, "fdist2_ObsOut.txt" closed and the batch line.
void SelectionScan::finish() {
    // Depends on test_observed_loci having run to its end, since that opened obsOut_, chose batch_
    // and filled the tail counts used here.
    std::ostream& doc = state_.document();
    write_quantile_table(doc, quantile_rows(*simValues_));
    write_closing_text(doc);
    show_progress("Detecting loci under selection: done ... ");
    close_result_file(obsOut_, outDir_ + kObsOut);
    if (batch_) write_batch_line(*batch_, simValues_->fst.count, tails_);
}

void Project::detectSelectedLociFromFSTHetComparison(bool hierarchical) {
    show_progress("Detecting loci under selection ...");
    // Declared before the scan, which holds a reference to it, so it is destroyed after the scan.
    // Each return below thereby restores the project, also after a refusal or a cancel.
    ScanState state(*this);
    if (!samples || !structure) return;
    SelectionScan scan(*this, state);
    // The order matters: planning works from the means that measure_observed stores, and a false
    // from either step ends the scan before anything is simulated.
    if (!scan.measure_observed(hierarchical) || !scan.plan_simulations()) return;
    for (int k = 1; k <= scan.data_sets(); ++k)
        if (!scan.simulate_data_set(k)) return;
    // A run that only simulates stops here, without the report, the observed-loci file or the
    // quantile table.
    if (scan.simulation_only() || !scan.test_observed_loci()) return;
    scan.finish();
}
