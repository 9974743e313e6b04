// Detection of loci under selection: every locus's FST and heterozygosity
// between populations are compared with loci simulated under a neutral
// island model (finite, or hierarchical with demes in groups), through the
// kernel density of FST given heterozygosity.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/resfile.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/random.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "population/popgen.h"
#include "amova/amova.h"
#include "core/tasks.h"
#include "project/fdist_kernel.h"
#include "project/selection_fast.h"
#include "project/selection_stats.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

constexpr int kMinLoci = 10;
// FST bandwidth, heterozygosity half-window and grid sizes of the kernel.
constexpr double kFstBandwidth = 0.025;
constexpr double kHetWindow = 0.04;
constexpr int kPvalueGrid = 200;
constexpr int kQuantileGrid = 400;
// Simulated loci a scan may ask for: the value vectors are sized once.
constexpr int kMaxSimulations = 5000000;
// Data-set files the simulation-only mode may write.
constexpr int kMaxDataSets = 100000;
// Demes (times groups) the structured coalescent accepts.
constexpr long long kMaxDemes = 1LL << 24;
constexpr const char* kCtx = "Project::detectSelectedLociFromFSTHetComparison()";
constexpr const char* kSimOut = "fdist2_simOut.txt";
constexpr const char* kObsOut = "fdist2_ObsOut.txt";
constexpr const char* kParamFile = "simParamFile.txt";

double draw() {
    int one = 1;
    return ran3(&one);
}

void show_progress(const char* text) {
    settings::message = text;
    settings::print_message();
}

std::string folder_of(const char* path) {
    my_string p(path ? path : "");
    p.extract_path();
    return p.str ? std::string(p.str) : std::string();
}

std::string base_name_without_extension(const char* path) {
    my_string p(path ? path : "");
    p.rm_path();
    my_string stem = path_without_extension(p);
    return stem.str ? std::string(stem.str) : std::string();
}

template <class T>
void swap_items(MY_TIArrayAsVector<T>& a, MY_TIArrayAsVector<T>& b) {
    std::swap(a.data, b.data);
    std::swap(a.lim, b.lim);
    std::swap(a.count, b.count);
}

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

// The pass's whole-data-set AMOVA record: its numbers, and the lengths of
// its lists, which every later AMOVA would lengthen.
class KeepAmovaRecord {
public:
    explicit KeepAmovaRecord(amova_results& r)
        : r_(r),
          locus_(r.locus),
          type_(r.type),
          df_{r.df1, r.df2, r.df3, r.df4, r.dfT},
          v_{r.SSD1, r.vc1, r.SSD2, r.vc2, r.SSD3, r.vc3,   r.SSD4,  r.vc4,   r.SSDT,  r.vcT,
             r.FST,  r.FSC, r.FCT,  r.FIT, r.FIS,  r.P_FST, r.P_FSC, r.P_FCT, r.P_FIT, r.P_FIS},
          counts_{r.Va.count,     r.Vb.count,     r.Vc.count,      r.Vd.count,
                  r.popFST.count, r.popFIS.count, r.popExtra.count} {}
    // Drops what the simulated loci appended.
    void trim() {
        MY_TArrayAsVector<double>* lists[] = {&r_.Va,     &r_.Vb,     &r_.Vc,      &r_.Vd,
                                              &r_.popFST, &r_.popFIS, &r_.popExtra};
        for (int i = 0; i < 7; ++i)
            if (lists[i]->count > counts_[i]) lists[i]->count = counts_[i];
    }
    ~KeepAmovaRecord() {
        trim();
        r_.locus = locus_;
        r_.type = type_;
        r_.df1 = df_[0], r_.df2 = df_[1], r_.df3 = df_[2], r_.df4 = df_[3], r_.dfT = df_[4];
        double* fields[] = {&r_.SSD1,  &r_.vc1,   &r_.SSD2,  &r_.vc2,   &r_.SSD3,
                            &r_.vc3,   &r_.SSD4,  &r_.vc4,   &r_.SSDT,  &r_.vcT,
                            &r_.FST,   &r_.FSC,   &r_.FCT,   &r_.FIT,   &r_.FIS,
                            &r_.P_FST, &r_.P_FSC, &r_.P_FCT, &r_.P_FIT, &r_.P_FIS};
        for (int i = 0; i < 20; ++i) *fields[i] = v_[i];
    }

private:
    amova_results& r_;
    int locus_, type_;
    int df_[5];
    double v_[20];
    int counts_[7];
};

// While loci are scanned nothing reaches the summary-statistics line: the
// stores are switched off and the values the pass made are put back.
class QuietSumStat {
public:
    QuietSumStat()
        : flags_{SumStat.GLOBAL_FSTAT, SumStat.GLOBALSD_FSTAT, SumStat.PAIRWISE_FST,
                 SumStat.PAIRWISE_PI, SumStat.PAIRWISE_DMUSQR},
          has_{SumStat.hasFIS, SumStat.hasFST, SumStat.hasFCT, SumStat.hasFSC, SumStat.hasFIT},
          values_{SumStat.FIS, SumStat.FST, SumStat.FCT, SumStat.FSC, SumStat.FIT},
          pairCounts_{SumStat.pairFST.count, SumStat.pairPi.count, SumStat.pairDMuSq.count} {
        SumStat.GLOBAL_FSTAT = SumStat.GLOBALSD_FSTAT = false;
        SumStat.PAIRWISE_FST = SumStat.PAIRWISE_PI = SumStat.PAIRWISE_DMUSQR = false;
    }
    ~QuietSumStat() {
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
        if (SumStat.pairFST.count > pairCounts_[0]) SumStat.pairFST.count = pairCounts_[0];
        if (SumStat.pairPi.count > pairCounts_[1]) SumStat.pairPi.count = pairCounts_[1];
        if (SumStat.pairDMuSq.count > pairCounts_[2]) SumStat.pairDMuSq.count = pairCounts_[2];
    }

private:
    bool flags_[5];
    bool has_[5];
    double values_[5];
    int pairCounts_[3];
};

// Everything the scan changes in the project, given back on every way out.
class ScanState {
public:
    explicit ScanState(Project& p)
        : p_(p),
          s_(p.settings),
          samples_(p.samples),
          structure_(p.structure),
          log_(_AOS_),
          document_(p.settings.ResultsStream),
          reporterDocument_(E.resultStream),
          html_(htmlOutput),
          record_(p.amovaResults),
          keys_{s_.LocByLocAMOVA,
                s_.HaplAMOVA,
                s_.TaskNumber,
                s_.NumPermutationsAMOVA,
                s_.ComputeDistanceMatrixAMOVA,
                s_.ComputeConventionalFST,
                s_.IncludeIndividualLevel},
          targetHigh_(s_.TargetHetHighBound),
          currentSamples_(s_.CurrentSamples),
          currentStructure_(s_.CurrentStructure),
          currentMatrix_(s_.CurrentDistanceMatrix),
          currentList_(s_.CurrentHaplotypeList),
          currentAlleles_(s_.AlleleDB),
          vectorsBuilt_(p.alleleVectorsBuilt),
          converted_(p.phenotypesConverted),
          genotypic_(p.samples ? p.samples->profile.GenotypicData : 0) {
        // The project's own structure, for the merge and the rebinding.
        if (structure_) {
            savedStructure_.reset(new Structure);
            *savedStructure_ = *structure_;
        }
        for (int l = 0; l < p.alleleDB.num_loci(); ++l) {
            const TLocus* locus = p.alleleDB.locus(l);
            stats_.emplace_back();
            if (locus) std::copy(locus->stats, locus->stats + 12, stats_.back().begin());
        }
        silent_.open("", std::ios::out);
        _AOS_ = &silent_;
        s_.ResultsStream = &silent_;
        E.resultStream = &silent_;
        s_.DetectingSelectedLoci = true;
        htmlOutput = false;
    }

    ~ScanState() {
        p_.samples = samples_;
        p_.structure = structure_;
        // The scan's structure, matrix and list named by its analyses go.
        s_.CurrentSamples = currentSamples_;
        s_.CurrentStructure = currentStructure_;
        s_.CurrentDistanceMatrix = currentMatrix_;
        s_.CurrentHaplotypeList = currentList_;
        // The simulated samples point to the simulated definitions and
        // alleles: they go first.
        simulated.reset();
        dataSet.reset();
        working.reset();
        if (parked_) {
            swap_items(p_.haplotypeList.haplotypes, list_.haplotypes);
            list_.haplotypes.Flush();
            p_.haplotypeList.reindex();
            swap_items(p_.alleleDB.loci, alleles_.loci);
            std::swap(p_.alleleDB.alleleDbPrepared, alleles_.alleleDbPrepared);
            alleles_.destroy();
            p_.alleleDB.reindex_loci();
            swap_matrices(p_.distanceMatrix, matrix_);
        }
        for (int l = 0; l < p_.alleleDB.num_loci() && l < static_cast<int>(stats_.size()); ++l)
            if (TLocus* locus = p_.alleleDB.locus(l))
                std::copy(stats_[l].begin(), stats_[l].end(), locus->stats);
        if (structure_ && savedStructure_) *structure_ = *savedStructure_;
        if (samples_) samples_->profile.GenotypicData = genotypic_;
        s_.LocByLocAMOVA = keys_[0];
        s_.HaplAMOVA = keys_[1];
        s_.TaskNumber = keys_[2];
        s_.NumPermutationsAMOVA = keys_[3];
        s_.ComputeDistanceMatrixAMOVA = keys_[4];
        s_.ComputeConventionalFST = keys_[5];
        s_.IncludeIndividualLevel = keys_[6];
        s_.TargetHetHighBound = targetHigh_;
        s_.AlleleDB = currentAlleles_;
        p_.alleleVectorsBuilt = vectorsBuilt_;
        p_.phenotypesConverted = converted_;
        _AOS_ = log_;
        s_.ResultsStream = document_;
        E.resultStream = reporterDocument_;
        s_.DetectingSelectedLoci = false;
        htmlOutput = html_;
        PopGenetics::globalAllelicDB.destroy();
        // The branch list and the hit counters describe the freed genealogy.
        TTree::matchingNodes.count = 0;
        TTree::nodeWeights.count = 0;
        TNode::hits.count = 0;
    }

    // Puts the observed haplotype list, allele database and distance matrix
    // aside, so that the simulated loci work on empty ones.
    void park() {
        if (parked_) return;
        parked_ = true;
        swap_items(p_.haplotypeList.haplotypes, list_.haplotypes);
        p_.haplotypeList.reindex();
        swap_items(p_.alleleDB.loci, alleles_.loci);
        std::swap(p_.alleleDB.alleleDbPrepared, alleles_.alleleDbPrepared);
        p_.alleleDB.reindex_loci();
        swap_matrices(p_.distanceMatrix, matrix_);
    }

    // While one lives, reports reach the run's log and result document.
    class Audible {
    public:
        explicit Audible(ScanState& st) : st_(st) {
            _AOS_ = st.log_;
            E.resultStream = st.reporterDocument_;
        }
        ~Audible() {
            _AOS_ = &st_.silent_;
            E.resultStream = &st_.silent_;
        }

    private:
        ScanState& st_;
    };
    // An ERROR of the scan, with a log line saying why.
    void refuse(int index, const std::string& why) {
        Audible audible(*this);
        E.error(ERROR, kCtx, index);
        log() << "\tDetection of loci under selection: " << why << "\n";
    }

    std::ostream& log() { return log_ ? *log_ : static_cast<std::ostream&>(silent_); }
    std::ostream& document() {
        return document_ ? static_cast<std::ostream&>(*document_)
                         : static_cast<std::ostream&>(silent_);
    }
    std::fstream& silent() { return silent_; }
    KeepAmovaRecord& record() { return record_; }
    int observedGenotypic() const { return genotypic_; }

    std::unique_ptr<Structure> working;
    std::unique_ptr<Samples> simulated;
    std::unique_ptr<Samples> dataSet;

private:
    Project& p_;
    ::settings& s_;
    Samples* samples_;
    Structure* structure_;
    std::ostream* log_;
    std::fstream* document_;
    std::ostream* reporterDocument_;
    bool html_;
    QuietSumStat quiet_;
    KeepAmovaRecord record_;
    int keys_[7];
    double targetHigh_;
    Samples* currentSamples_;
    Structure* currentStructure_;
    DistMat* currentMatrix_;
    Haplo_DB* currentList_;
    TAlleleDB* currentAlleles_;
    int vectorsBuilt_, converted_, genotypic_;
    std::unique_ptr<Structure> savedStructure_;
    std::vector<std::array<double, 12>> stats_;
    std::fstream silent_;
    bool parked_ = false;
    Haplo_DB list_;
    TAlleleDB alleles_;
    DistMat matrix_;
};

// Merges every group into the first, in place: the members of each later
// group are appended from its last to its first.
void merge_into_one_group(Structure& st) {
    if (st.groups.empty() || !st.groups[0]) return;
    TGroup& first = *st.groups[0];
    for (std::size_t g = 1; g < st.groups.size(); ++g) {
        const TGroup* group = st.groups[g].get();
        if (!group) continue;
        for (int m = group->count - 1; m >= 0; --m) first.Add(group->data[m]);
    }
    st.groups.resize(1);
    st.nbGroups = 1;
    st.groupSizes.assign(1, first.count);
}

struct SimParameters {
    int dataSets = 1;
    int loci = 0;
    int groups = 0;
    int demes = 0;
    double F1 = 0.0;
    double F2 = 0.0;
};

// "simParamFile.txt": a free line, then six label lines each followed by
// its value. False when the file is missing or a value cannot be read.
bool read_sim_parameters(const std::string& path, SimParameters& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line)) return false;
    std::string values[6];
    for (std::string& v : values)
        if (!std::getline(in, line) || !std::getline(in, v)) return false;
    auto as_int = [](const std::string& t, int& v) {
        std::istringstream is(t);
        return static_cast<bool>(is >> v);
    };
    auto as_real = [](const std::string& t, double& v) {
        std::istringstream is(t);
        return static_cast<bool>(is >> v);
    };
    return as_int(values[0], out.dataSets) && as_int(values[1], out.loci) &&
           as_int(values[2], out.groups) && as_int(values[3], out.demes) &&
           as_real(values[4], out.F1) && as_real(values[5], out.F2);
}

struct SimulatedValues {
    MY_TArrayAsVector<double> fst, het, fct, extra;
    double minHet = 10000.0;
    double maxHet = -10.0;
    SimulatedValues(int room, int step)
        : fst(room, step), het(room, step), fct(room, step), extra(room, step) {}
    void bound(double h) {
        if (h < minHet) minHet = h;
        if (h > maxHet) maxHet = h;
    }
};

// A file of simulated values: its first line skipped, then lines of three
// (finite model) or seven (hierarchical model) numbers until one cannot be
// read whole. The number of lines taken.
int read_simulation_file(const char* path, bool hierarchical, SimulatedValues& v) {
    std::ifstream in(path);
    if (!in) return 0;
    std::string line;
    if (!std::getline(in, line)) return 0;
    int taken = 0;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        double x[7];
        const int want = hierarchical ? 7 : 3;
        int got = 0;
        while (got < want && (is >> x[got])) ++got;
        if (got < want) break;
        if (hierarchical) {
            v.fst.Add(x[0]);
            v.fct.Add(x[2]);
            v.het.Add(x[4]);
            v.extra.Add(x[6]);
            v.bound(x[4]);
        } else {
            v.fst.Add(x[0]);
            v.het.Add(x[2]);
            v.bound(x[2]);
        }
        ++taken;
    }
    return taken;
}

// The key of the first setting no simulation can use, or null.
const char* refused_setting(int sims, int demes, int groups, bool hierarchical, double low,
                            double high) {
    if (sims < 0 || sims > kMaxSimulations) return "NumberOfSimsForFDist2";
    if (demes < 1 || demes > kMaxDemes) return "NumberOfDemesForFDist2";
    if (hierarchical && (groups < 1 || static_cast<long long>(groups) * demes > kMaxDemes))
        return "NumberOfGroupsForFDist2";
    if (!(low >= 0.0 && low <= 1.0)) return "TargetHetLowBound";
    if (!(high >= low && high <= 1.0)) return "TargetHetHighBound";
    return nullptr;
}

Mut_Type mutation_model() {
    switch (ProfileSettings::DataType) {
    case DNA: return kMutDNA;
    case RFLP: return kMutTwoState;
    case MICROSAT: return kMutStepwise;
    default: return kMutInfAlleles;
    }
}

// The reader of simulated loci for this scan, or false when the engine's
// reading of these settings has no fast form here: other distances than
// the ones below, samples sharing a name, a sample listed twice, an empty
// group, recessive data.
bool fast_reader_setup(SelectionLocusReader& reader, const Samples& observed,
                       const Structure& observedStructure, const Structure& working,
                       bool hierarchical, bool genotypic, const ProfileSettings& profile,
                       const ::settings& s) {
    SelectionLocusReader::Setup st;
    const TDataType type = ProfileSettings::DataType;
    const int method = s.DistanceMethodAMOVA;
    st.model = mutation_model();
    st.oneCharAlleles = ProfileSettings::LocusSeparator == 0;
    st.sizeDistance = type == MICROSAT && method != 0;
    st.dna = type == DNA;
    st.twoState = type == RFLP;
    st.transitionWeight = s.TransitionWeight;
    st.transversionWeight = s.TranversionWeight;
    if (type == DNA && method > 0 && method <= 6) return false;
    if (type == RFLP && method != 0) return false;
    if (type != STANDARD && type != MICROSAT && type != DNA && type != RFLP) return false;
    if (s.ComputeConventionalFST || !s.ComputeDistanceMatrixAMOVA) return false;
    if ((profile.GenotypicData != 0) != genotypic) return false;
    if (genotypic && profile.RecessiveData) return false;
    st.diploid = genotypic;
    st.indivLevel = s.IncludeIndividualLevel != 0;

    // Samples in the order their gene copies lie along the tips.
    std::vector<const Population*> order;
    if (hierarchical) {
        for (const auto& group : observedStructure.groups)
            if (group)
                for (int m = 0; m < group->count; ++m)
                    if (group->data[m]) order.push_back(group->data[m]);
    } else {
        for (int i = 0; i < observed.populations.count; ++i)
            if (observed.populations.data[i]) order.push_back(observed.populations.data[i]);
    }
    std::vector<std::string> names;
    for (const Population* p : order) {
        st.sizes.push_back(p->sampleSize > 0 ? static_cast<int>(p->sampleSize) : 0);
        names.push_back(p->name.str ? p->name.str : "");
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (names[i] == names[j]) return false;
    // Members of the analysed structure, by name, each once.
    std::vector<char> listed(order.size(), 0);
    int firstCount = 0;
    for (std::size_t g = 0; g < working.groups.size(); ++g) {
        const TGroup* group = working.groups[g].get();
        if (!group || group->count == 0) return false;
        int count = 0;
        for (int m = 0; m < group->count; ++m) {
            const Population* p = group->data[m];
            if (!p) return false;
            const std::string name = p->name.str ? p->name.str : "";
            std::size_t k = 0;
            while (k < names.size() && names[k] != name) ++k;
            if (k == names.size() || listed[k]) return false;
            listed[k] = 1;
            st.members.push_back(static_cast<int>(k));
            ++count;
        }
        st.groupCounts.push_back(count);
        if (g == 0) firstCount = count;
    }
    st.design = amova_design_code(genotypic, observed.profile.GameticPhase != 0, st.indivLevel,
                                  s.RecessiveAllelesEM != 0, false,
                                  static_cast<int>(working.groups.size()), firstCount);
    return reader.configure(st);
}

std::string rule(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// FST, het WP and FCT of every locus of db, in locus order.
std::vector<ObservedLocus> observed_locus_values(const TAlleleDB& db, int L) {
    std::vector<ObservedLocus> loci;
    loci.reserve(static_cast<std::size_t>(L));
    for (int l = 0; l < L; ++l) {
        const TLocus* locus = db.locus(l);
        loci.push_back({locus ? locus->stats[8] : kUndefinedFStat, locus ? locus->stats[0] : 0.0,
                        locus ? locus->stats[10] : kUndefinedFStat});
    }
    return loci;
}

// Gene copies of the samples in the order the coalescent takes them: the
// structure's members group by group (hierarchical model, with the member
// count of each group) or the samples in set order.
void sample_sizes(const Samples& observed, const Structure& st, bool hierarchical,
                  std::vector<int>& sizes, std::vector<int>& counts) {
    if (hierarchical) {
        for (const auto& group : st.groups) {
            int members = 0;
            if (group)
                for (int m = 0; m < group->count; ++m)
                    if (const Population* p = group->data[m]) {
                        sizes.push_back(p->sampleSize > 0 ? static_cast<int>(p->sampleSize) : 0);
                        ++members;
                    }
            counts.push_back(members);
        }
    } else {
        for (int i = 0; i < observed.populations.count; ++i) {
            const Population* p = observed.populations.data[i];
            sizes.push_back(p && p->sampleSize > 0 ? static_cast<int>(p->sampleSize) : 0);
        }
    }
}

// The p-value of an observed locus against the simulated loci and its
// 1-FST quantile; -1 and -1 without heterozygosity between populations.
struct LocusTest {
    double p, q;
};

LocusTest test_observed_locus(double fst, double hetBP, SimulatedValues& sim) {
    LocusTest r{-1.0, -1.0};
    if (hetBP == 0.0) return r;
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
    const double step = (sim.maxHet - sim.minHet) / 19.0;
    std::vector<QuantileRow> rows;
    for (int r = 0; r < 20; ++r) {
        double het = sim.minHet + r * step;
        limits.count = 0;
        calcCILimits(sim.het, sim.fst, kFstBandwidth, het, kHetWindow, kQuantileGrid, probabilities,
                     limits);
        rows.push_back({het, std::vector<double>(limits.data, limits.data + limits.count)});
    }
    return rows;
}

// --- writers -------------------------------------------------------------------

void write_sim_header(std::ostream& out, bool hier, double meanFST) {
    out << "FST\tTarget Het.\t" << (hier ? "ExpHetBP" : "MeanHetBP")
        << "\tMeanHetWP\tNumMutsOnTree\tTarget Mean FST = " << meanFST << "\n";
}

void write_sim_row(std::ostream& out, double fst, double H, bool dnaLike, const SimulatedHet& het,
                   int mutations) {
    out << fst << "\t";
    if (dnaLike)
        out << "NA";
    else
        out << H;
    out << "\t" << het.between << "\t" << het.within << "\t" << mutations << "\n";
}

void write_report_head(std::ostream& doc, const Structure& tested, bool hier, int G, int D,
                       int finiteDemes, int nSim) {
    doc << "-------------------------\n"
        << "Tested Genetic Structure:\n"
        << "-------------------------\n\n"
        << "No. of groups : " << tested.nbGroups << "\n\n"
        << tested << "\n-------------------------\n\n";
    if (xmlOutput) doc << TXmlTag("detSel_FStat_Pval").open() << "\n";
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
    doc << std::fixed << std::setprecision(8) << std::setw(8) << i << std::setw(15) << hetBP
        << std::setw(15) << fst;
    if (!hier && p == 2.0)
        doc << std::setw(20) << "2" << std::scientific << std::setw(20) << q;
    else
        doc << std::scientific << std::setw(20) << p << std::setw(20) << q;
    doc << std::fixed << "\n";
    obsOut << i << "\t" << hetBP << "\t" << fst << "\t";
    if (!hier && p == 2.0) {
        obsOut << "2\n";
        if (firstRow) obsOut << std::setprecision(8);
    } else {
        obsOut << p << "\t";
        if (firstRow && !hier) obsOut << std::setprecision(8);
        obsOut << q << "\n";
    }
}

void write_quantile_table(std::ostream& doc, const std::vector<QuantileRow>& rows) {
    if (xmlOutput) doc << TXmlTag("detSel_FST_CI").open() << "\n";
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

void write_batch_line(std::ostream& batch, int nSim, const TailCounts& tails) {
    batch << settings::input_file.str << "\t" << nSim << "\t" << tails.computed;
    for (int t = 0; t < TailCounts::kLevels; ++t) batch << "\t" << tails.lower[t];
    for (int t = 0; t < TailCounts::kLevels; ++t) batch << "\t" << tails.upper[t];
    batch << std::endl;
}

}  // namespace

// One scan: the observed loci, the plan of the simulations, the simulated
// values and the tests. Its steps run in order; each returns false when
// the scan ends there (a message, a refusal or a cancel).
class SelectionScan {
public:
    SelectionScan(Project& p, ScanState& state)
        : p_(p), s_(p.settings), state_(state), observed_(p.samples) {}

    bool measure_observed(bool hierarchical);
    bool plan_simulations();
    bool simulate_data_set(int k);
    bool test_observed_loci();
    void finish();

    int data_sets() const { return dataSets_; }
    bool simulation_only() const { return simOnly_; }

private:
    bool check_island_model();
    bool simulate_loci(int count, std::ostream& simOut);
    int simulate_tree(double theta);
    bool read_through_samples(int mutations, double& fst, double& hetWP);

    Project& p_;
    ::settings& s_;
    ScanState& state_;
    Samples* observed_;
    Structure* observedStructure_ = nullptr;
    int L_ = 0;
    ObservedLoci obs_;
    bool hier_ = false;
    double meanFST_ = 0.0, meanFCT_ = 0.0;
    int genotypic_ = 0;
    Mut_Type model_ = kMutInfAlleles;
    int numSims_ = 0, D_ = 0, G_ = 0, finiteDemes_ = 0;
    double cap_ = 0.0;
    bool simOnly_ = false;
    int dataSets_ = 1;
    std::string outDir_, runProject_, dataSetStem_;
    TResultStream batchList_;
    std::unique_ptr<SimulatedValues> simValues_;
    SelectionLocusReader reader_;
    bool fast_ = false, dnaLike_ = false, structureChecked_ = false;
    std::ofstream obsOut_;
    TBatchStream* batch_ = nullptr;
    TailCounts tails_;
};

// Heterozygosities and F-statistics of the observed loci (the structure
// merged into one group without the hierarchical model) and their weighted
// means, which must lie within ]0, 1[.
bool SelectionScan::measure_observed(bool hierarchical) {
    Structure*& structure = p_.structure;
    p_.alleleDB.create_pop_freq_vector(observed_->populations.count);
    p_.alleleDB.create_group_freq_vector(structure->nbGroups);
    p_.computeMeanHeterozygosityOverSamplesInStructure(*observed_, *structure);

    L_ = p_.alleleDB.num_loci();
    if (L_ < kMinLoci) {
        for (std::ostream* os : {&state_.log(), &state_.document()})
            *os << "\tThe input file contains information on only " << L_ << " loci!\n"
                << "\tDetecting outlier loci is not possible when fewer than 10 loci are "
                   "available\n";
        return false;
    }
    settings::global_work_done += L_;
    settings::print_message();
    if (s_.CancelRun) return false;

    // Observed F-statistics from the locus-by-locus AMOVA.
    s_.LocByLocAMOVA = 1;
    s_.HaplAMOVA = 0;
    s_.TaskNumber = kTaskAmova;
    s_.NumPermutationsAMOVA = 0;
    s_.ComputeDistanceMatrixAMOVA = 1;
    s_.ComputeConventionalFST = 0;
    // Haploid gene copies form no individuals: with the level on, the
    // engine would count half as many units as copies.
    if (!s_.GenotypicData) s_.IncludeIndividualLevel = 0;
    if (!hierarchical) merge_into_one_group(*structure);
    state_.working.reset(new Structure);
    *state_.working = *structure;
    observedStructure_ = structure;
    p_.GenStructCalculations(&state_.silent());

    hier_ = structure->nbGroups >= 2;
    obs_ = weigh_observed_loci(observed_locus_values(p_.alleleDB, L_), hier_);
    for (int l = 10; l <= L_; l += 10) {
        settings::print_message();
        if (s_.CancelRun) return false;
    }
    meanFST_ = obs_.meanFST;
    meanFCT_ = obs_.meanFCT;
    if (!(meanFST_ > 0.0 && meanFST_ < 1.0) || (hier_ && !(meanFCT_ > 0.0 && meanFCT_ < 1.0))) {
        for (std::ostream* os : {&state_.log(), &state_.document()})
            *os << "\tObserved F-statistics lead to invalid migration rates. Coalescent "
                   "simulations "
                   "cannot be performed.\n"
                << "Perform a simple AMOVA to check that all F-statistics are within the interval "
                   "]0..1[\n";
        return false;
    }
    return true;
}

// The simulated sample set and structure in place of the observed ones,
// the island model's parameters (from "simParamFile.txt" in the
// simulation-only mode) and the reading of the simulated loci.
bool SelectionScan::plan_simulations() {
    genotypic_ = s_.GenotypicData;
    observed_->profile.GenotypicData = 0;
    state_.simulated.reset(new Samples);
    Samples& sim = *state_.simulated;
    sim.profile = observed_->profile;
    sim.profile.GenotypicData = 0;
    sim.numHaplClasses = observed_->numHaplClasses;
    state_.park();
    p_.samples = &sim;
    p_.structure = state_.working.get();
    s_.CurrentSamples = p_.samples;
    model_ = mutation_model();
    s_.TaskNumber = kTaskAmova;
    s_.HaplAMOVA = 1;
    s_.LocByLocAMOVA = 0;
    s_.NumPermutationsAMOVA = 0;

    numSims_ = s_.NumberOfSimsForFDist2;
    D_ = s_.NumberOfDemesForFDist2;
    G_ = std::max(s_.NumberOfGroupsForFDist2, observedStructure_->nbGroups);
    outDir_ = folder_of(settings::input_file.str);
    runProject_ = proj_file && proj_file[0] ? proj_file : settings::input_file.str;
    SimParameters params;
    simOnly_ = read_sim_parameters(folder_of(runProject_.c_str()) + kParamFile, params);
    if (simOnly_) {
        dataSets_ = params.dataSets;
        G_ = params.groups;
        D_ = params.demes;
        meanFST_ = 1.0 - (1.0 - params.F1) * (1.0 - params.F2);
        meanFCT_ = params.F2;
        batchList_.open(outDir_ + "sims.vxb", std::ios::out | std::ios::trunc);
        if (params.loci > 0) numSims_ = params.loci;
        if (dataSets_ < 0 || dataSets_ > kMaxDataSets) {
            state_.refuse(kMsgInvalidKeywordValue,
                          std::string("invalid number of data sets in ") + kParamFile);
            return false;
        }
    }
    if (const char* key = refused_setting(numSims_, hier_ ? D_ : s_.NumberOfDemesForFDist2, G_,
                                          hier_, s_.TargetHetLowBound, s_.TargetHetHighBound)) {
        state_.refuse(kMsgInvalidKeywordValue,
                      std::string("invalid value of ") + key + "; no simulation performed");
        return false;
    }
    cap_ = meanFST_ > 0.0 ? std::min(1.0, 1.0 / meanFST_ - 1.0) : 0.0;
    finiteDemes_ = s_.NumberOfDemesForFDist2;

    simValues_.reset(new SimulatedValues(numSims_ > 0 ? numSims_ : 1, 5000));
    // Simulated loci are read straight from the genealogy unless the setup
    // has no such form (then every locus goes through samples and AMOVA).
    fast_ = !simOnly_ && !p_.plainSelectionScan &&
            fast_reader_setup(reader_, *observed_, *observedStructure_, *p_.structure, hier_,
                              genotypic_ != 0, p_.profile, s_) &&
            p_.IsAmovaStructure();
    dnaLike_ = ProfileSettings::DataType == DNA || ProfileSettings::DataType == RFLP;
    dataSetStem_ = outDir_ + base_name_without_extension(runProject_.c_str()) + "_sim";
    return true;
}

// The builders' own checks, once, before the first genealogy.
bool SelectionScan::check_island_model() {
    std::vector<int> sizes, counts;
    sample_sizes(*observed_, *observedStructure_, hier_, sizes, counts);
    ScanState::Audible audible(state_);
    const bool ok = hier_ ? TTree::check_hierarchical(sizes.data(), counts.data(),
                                                      static_cast<int>(counts.size()), meanFST_,
                                                      meanFCT_, D_, G_)
                          : TTree::check_island(sizes.data(), static_cast<int>(sizes.size()),
                                                meanFST_, finiteDemes_);
    if (!ok)
        state_.log() << "\tDetection of loci under selection: the island model cannot be "
                        "simulated with these settings\n";
    return ok;
}

// Data set k: the simulated loci (or those of a simulation file), its
// project file and, with several data sets, its line in "sims.vxb".
bool SelectionScan::simulate_data_set(int k) {
    state_.dataSet.reset(new Samples);
    // A simulation file is read before "fdist2_simOut.txt" is emptied: it
    // may be that very file.
    int fromFile = 0;
    if (s_.UseSimFileForFDist2 && s_.SimFileNameForFDist2.length > 0)
        fromFile = read_simulation_file(s_.SimFileNameForFDist2.str, hier_, *simValues_);
    if (dnaLike_ && s_.TargetHetHighBound > 0.5) s_.TargetHetHighBound = 0.5;
    const int toSimulate = fromFile > 0 ? 0 : numSims_;
    if (toSimulate > 0 && !structureChecked_) {
        if (!check_island_model()) return false;
        structureChecked_ = true;
    }
    std::ofstream simOut;
    if (dataSets_ == 1) {
        open_result_file(simOut, outDir_ + kSimOut, std::ios::out | std::ios::trunc);
        write_sim_header(simOut, hier_, meanFST_);
    }
    if (!simulate_loci(toSimulate, simOut)) return false;
    close_result_file(simOut, outDir_ + kSimOut);

    {
        const std::string name = dataSetStem_ + std::to_string(k) + ".vxp";
        std::ofstream file;
        open_result_file(file, name, std::ios::out | std::ios::trunc);
        file << p_.profile << "\n" << *state_.dataSet << "\n" << *observedStructure_ << std::endl;
        close_result_file(file, name);
    }
    if (dataSets_ > 1) {
        char progress[160];
        std::snprintf(progress, sizeof progress,
                      "Detecting loci under selection: File %i/%i with %i simulated loci done ... ",
                      k, dataSets_, numSims_);
        show_progress(progress);
        batchList_ << base_name_without_extension(runProject_.c_str()) << "_sim" << k << ".vxp"
                   << "\n";
    }
    return true;
}

// count simulated loci, each kept with its FST and heterozygosities and
// written to "fdist2_simOut.txt"; false on a cancel.
bool SelectionScan::simulate_loci(int count, std::ostream& simOut) {
    Samples& sim = *state_.simulated;
    const double demes = hier_ ? static_cast<double>(D_) * G_ : static_cast<double>(finiteDemes_);
    char progress[160];
    for (int sIdx = 1; sIdx <= count; ++sIdx) {
        const SimulationTarget target =
            simulation_target(ProfileSettings::DataType, s_.TargetHetLowBound,
                              s_.TargetHetHighBound, demes, cap_, &draw);

        settings::global_work_done += 10;
        if (sIdx % 10 == 0) {
            std::snprintf(progress, sizeof progress,
                          "Detecting loci under selection: %i/%i simulations done ... ", sIdx,
                          count);
            show_progress(progress);
            if (s_.CancelRun) return false;
        }

        const int mutations = simulate_tree(target.theta);
        double fst = std::nan(""), hetWP = 0.0;
        bool read = false;
        if (fast_ && mutations >= 0) {
            read = reader_.evaluate(sim.tree, fst, hetWP);
            if (read) sim.tree.cleanDemes();
        }
        if (!read) read = read_through_samples(mutations, fst, hetWP);
        if (!read || !std::isfinite(fst)) continue;
        const SimulatedHet het = simulated_het(fst, hetWP);
        if (!std::isfinite(het.between)) continue;
        simValues_->fst.Add(fst);
        simValues_->het.Add(het.between);
        simValues_->bound(het.between);
        if (p_.selectionTrace)
            p_.selectionTrace->insert(p_.selectionTrace->end(), {fst, het.between, het.within});
        write_sim_row(simOut, fst, target.H, dnaLike_, het, mutations);
    }
    return true;
}

// The genealogy of one simulated locus with its mutations: the number of
// mutations, or -1 when none can be built.
int SelectionScan::simulate_tree(double theta) {
    // The tree alone first: the fast reading needs no samples.
    p_.simTreeOnly_ = true;
    const int mutations =
        hier_ ? p_.simulateSample(theta, 1, model_, 0.0, 1.0, 1.0, 1.0 / 3.0, 0, meanFST_, meanFCT_,
                                  observed_, observedStructure_, D_, G_, genotypic_ != 0)
              : p_.simulateSample(theta, 1, model_, 0.0, 1.0, 1.0, 1.0 / 3.0, 0, meanFST_,
                                  observed_, observedStructure_, finiteDemes_, genotypic_ != 0);
    p_.simTreeOnly_ = false;
    return mutations;
}

// The simulated locus turned into samples and analysed by the AMOVA
// engine (in the simulation-only mode: added to the data set). False when
// it gave no value.
bool SelectionScan::read_through_samples(int mutations, double& fst, double& hetWP) {
    Samples& sim = *state_.simulated;
    // The previous locus's samples (also the last one of an earlier data
    // set) point to the definitions emptied here.
    sim.clean();
    p_.haplotypeList.haplotypes.Flush();
    p_.haplotypeList.haplotypes.count = 0;
    p_.haplotypeList.reindex();
    p_.alleleVectorsBuilt = 0;
    p_.phenotypesConverted = 0;
    if (mutations >= 0)
        p_.read_simulated_sample(observed_, observedStructure_, model_, genotypic_ != 0, hier_);

    sim.profile.GenotypicData = genotypic_;
    PopGenetics::globalAllelicDB.destroy();
    if (p_.profile.GenotypicData) {
        sim.phen_to_gam(&p_.haplotypeList, &p_.profile, &s_);
        p_.phenotypesConverted = 1;
    }
    p_.alleleDB.destroy();
    p_.alleleDB.loci.Reallocate(2);
    if (genotypic_) {
        sim.build_all_vectors(ProfileSettings::LocusSeparator);
    } else {
        p_.build_all_vectors(p_.alleleDB);
        p_.alleleVectorsBuilt = 1;
    }
    if (simOnly_ && numSims_ > 0) state_.dataSet->addLocus(sim, 0, numSims_, genotypic_ != 0);
    p_.alleleDB.create_pop_freq_vector(sim.populations.count);
    p_.alleleDB.create_group_freq_vector(p_.structure->nbGroups);

    if (simOnly_ || mutations < 0) return false;
    p_.amovaResults.FST = std::nan("");
    p_.GenStructCalculations(&state_.silent());
    state_.record().trim();
    fst = p_.amovaResults.FST;
    if (std::isfinite(fst)) {
        p_.computeMeanHeterozygosityOverSamplesInStructure(sim, *p_.structure);
        const TLocus* first = p_.alleleDB.locus(0);
        hetWP = first ? first->stats[0] : 0.0;
    }
    return true;
}

// The report head, then every observed locus against the simulated ones:
// its rows and its tail counts; false on a cancel.
bool SelectionScan::test_observed_loci() {
    std::ostream& doc = state_.document();
    write_report_head(doc, *observedStructure_, hier_, G_, D_, finiteDemes_, simValues_->fst.count);
    open_result_file(obsOut_, outDir_ + kObsOut, std::ios::out | std::ios::trunc);
    write_obs_header(obsOut_);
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
        if (batch_ && fst != kUndefinedFStat && hetBP != 0.0) tails_.add(meanFST_, fst, test.p);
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
    std::ostream& doc = state_.document();
    write_quantile_table(doc, quantile_rows(*simValues_));
    write_closing_text(doc);
    show_progress("Detecting loci under selection: done ... ");
    close_result_file(obsOut_, outDir_ + kObsOut);
    if (batch_) write_batch_line(*batch_, simValues_->fst.count, tails_);
}

void Project::detectSelectedLociFromFSTHetComparison(bool hierarchical) {
    show_progress("Detecting loci under selection ...");
    ScanState state(*this);
    if (!samples || !structure) return;
    SelectionScan scan(*this, state);
    if (!scan.measure_observed(hierarchical) || !scan.plan_simulations()) return;
    for (int k = 1; k <= scan.data_sets(); ++k)
        if (!scan.simulate_data_set(k)) return;
    if (scan.simulation_only() || !scan.test_observed_loci()) return;
    scan.finish();
}
