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
#include "project/fdist_kernel.h"
#include "project/selection_fast.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

constexpr int kTaskAmova = 512;
constexpr int kMinLoci = 10;
constexpr double kUndefined = -2.0;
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
        s_.CurrentSamples = currentSamples_;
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

}  // namespace

void Project::detectSelectedLociFromFSTHetComparison(bool hierarchical) {
    ::settings& s = settings;
    show_progress("Detecting loci under selection ...");
    ScanState state(*this);
    std::fstream& silent = state.silent();
    Samples* observed = samples;
    if (!observed || !structure) return;
    const int numSamples = observed->populations.count;

    // Observed heterozygosities.
    alleleDB.create_pop_freq_vector(numSamples);
    alleleDB.create_group_freq_vector(structure->nbGroups);
    computeMeanHeterozygosityOverSamplesInStructure(*observed, *structure);

    const int L = alleleDB.num_loci();
    if (L < kMinLoci) {
        for (std::ostream* os : {&state.log(), &state.document()})
            *os << "\tThe input file contains information on only " << L << " loci!\n"
                << "\tDetecting outlier loci is not possible when fewer than 10 loci are "
                   "available\n";
        return;
    }
    settings::global_work_done += L;
    settings::print_message();
    if (s.CancelRun) return;

    // Observed F-statistics from the locus-by-locus AMOVA.
    s.LocByLocAMOVA = 1;
    s.HaplAMOVA = 0;
    s.TaskNumber = kTaskAmova;
    s.NumPermutationsAMOVA = 0;
    s.ComputeDistanceMatrixAMOVA = 1;
    s.ComputeConventionalFST = 0;
    // Haploid gene copies form no individuals: with the level on, the
    // engine would count half as many units as copies.
    if (!s.GenotypicData) s.IncludeIndividualLevel = 0;
    if (!hierarchical) merge_into_one_group(*structure);
    state.working.reset(new Structure);
    *state.working = *structure;
    Structure* observedStructure = structure;
    GenStructCalculations(&silent);

    // Weighted means over the loci.
    std::vector<double> obsFST, obsHet, obsFCT;
    obsFST.reserve(static_cast<std::size_t>(L));
    obsHet.reserve(static_cast<std::size_t>(L));
    const bool grouped = structure->nbGroups >= 2;
    double W = 0.0, SF = 0.0, SC = 0.0;
    for (int l = 0; l < L; ++l) {
        const TLocus* locus = alleleDB.locus(l);
        const double fst = locus ? locus->stats[8] : kUndefined;
        const double hetWP = locus ? locus->stats[0] : 0.0;
        const double weight = (fst == 1.0 || fst == kUndefined) ? 1.0 : hetWP / (1.0 - fst);
        obsFST.push_back(fst);
        if (fst != kUndefined) {
            W += weight;
            SF += weight * fst;
        }
        obsHet.push_back(weight);
        if ((l + 1) % 10 == 0) {
            settings::print_message();
            if (s.CancelRun) return;
        }
        if (grouped) {
            const double fct = locus ? locus->stats[10] : kUndefined;
            obsFCT.push_back(fct);
            if (fct != kUndefined) SC += weight * fct;
        }
    }
    double meanFST = W != 0.0 ? SF / W : 0.0;
    double meanFCT = W != 0.0 ? SC / W : 0.0;
    const bool hier = grouped;

    if (!(meanFST > 0.0 && meanFST < 1.0) || (hier && !(meanFCT > 0.0 && meanFCT < 1.0))) {
        for (std::ostream* os : {&state.log(), &state.document()})
            *os << "\tObserved F-statistics lead to invalid migration rates. Coalescent "
                   "simulations "
                   "cannot be performed.\n"
                << "Perform a simple AMOVA to check that all F-statistics are within the interval "
                   "]0..1[\n";
        return;
    }

    // Simulation set-up.
    const int genotypic = s.GenotypicData;
    observed->profile.GenotypicData = 0;
    state.simulated.reset(new Samples);
    Samples& sim = *state.simulated;
    sim.profile = observed->profile;
    sim.profile.GenotypicData = 0;
    sim.numHaplClasses = observed->numHaplClasses;
    state.park();
    samples = &sim;
    structure = state.working.get();
    s.CurrentSamples = samples;
    const Mut_Type model = mutation_model();
    s.TaskNumber = kTaskAmova;
    s.HaplAMOVA = 1;
    s.LocByLocAMOVA = 0;
    s.NumPermutationsAMOVA = 0;

    int numSims = s.NumberOfSimsForFDist2;
    int D = s.NumberOfDemesForFDist2;
    int G = std::max(s.NumberOfGroupsForFDist2, observedStructure->nbGroups);
    const std::string outDir = folder_of(settings::input_file.str);
    const char* runProject = proj_file && proj_file[0] ? proj_file : settings::input_file.str;
    SimParameters params;
    const bool simOnly = read_sim_parameters(folder_of(runProject) + kParamFile, params);
    TResultStream batchList;
    int dataSets = 1;
    if (simOnly) {
        dataSets = params.dataSets;
        G = params.groups;
        D = params.demes;
        meanFST = 1.0 - (1.0 - params.F1) * (1.0 - params.F2);
        meanFCT = params.F2;
        batchList.open(outDir + "sims.vxb", std::ios::out | std::ios::trunc);
        if (params.loci > 0) numSims = params.loci;
        if (dataSets < 0 || dataSets > kMaxDataSets) {
            state.refuse(kMsgInvalidKeywordValue,
                         std::string("invalid number of data sets in ") + kParamFile);
            return;
        }
    }
    if (const char* key = refused_setting(numSims, hier ? D : s.NumberOfDemesForFDist2, G, hier,
                                          s.TargetHetLowBound, s.TargetHetHighBound)) {
        state.refuse(kMsgInvalidKeywordValue,
                     std::string("invalid value of ") + key + "; no simulation performed");
        return;
    }
    const double cap = meanFST > 0.0 ? std::min(1.0, 1.0 / meanFST - 1.0) : 0.0;
    const int finiteDemes = s.NumberOfDemesForFDist2;

    SimulatedValues simValues(numSims > 0 ? numSims : 1, 5000);
    // Simulated loci are read straight from the genealogy unless the setup
    // has no such form (then every locus goes through samples and AMOVA).
    SelectionLocusReader reader;
    const bool fast = !simOnly && !plainSelectionScan &&
                      fast_reader_setup(reader, *observed, *observedStructure, *structure, hier,
                                        genotypic != 0, profile, s) &&
                      IsAmovaStructure();
    const bool dnaLike = ProfileSettings::DataType == DNA || ProfileSettings::DataType == RFLP;
    const std::string dataSetStem = outDir + base_name_without_extension(runProject) + "_sim";
    bool structureChecked = false;

    for (int k = 1; k <= dataSets; ++k) {
        state.dataSet.reset(new Samples);
        Samples& dataSet = *state.dataSet;
        // A simulation file is read before "fdist2_simOut.txt" is emptied:
        // it may be that very file.
        int fromFile = 0;
        if (s.UseSimFileForFDist2 && s.SimFileNameForFDist2.length > 0)
            fromFile = read_simulation_file(s.SimFileNameForFDist2.str, hier, simValues);
        if (dnaLike && s.TargetHetHighBound > 0.5) s.TargetHetHighBound = 0.5;
        const int toSimulate = fromFile > 0 ? 0 : numSims;
        if (toSimulate > 0 && !structureChecked) {
            // The builders' own checks, once, before the first genealogy.
            std::vector<int> sizes, counts;
            if (hier) {
                for (const auto& group : observedStructure->groups) {
                    int members = 0;
                    if (group)
                        for (int m = 0; m < group->count; ++m)
                            if (const Population* p = group->data[m]) {
                                sizes.push_back(p->sampleSize > 0 ? static_cast<int>(p->sampleSize)
                                                                  : 0);
                                ++members;
                            }
                    counts.push_back(members);
                }
            } else {
                for (int i = 0; i < numSamples; ++i) {
                    const Population* p = observed->populations.data[i];
                    sizes.push_back(p && p->sampleSize > 0 ? static_cast<int>(p->sampleSize) : 0);
                }
            }
            ScanState::Audible audible(state);
            const bool ok = hier ? TTree::check_hierarchical(sizes.data(), counts.data(),
                                                             static_cast<int>(counts.size()),
                                                             meanFST, meanFCT, D, G)
                                 : TTree::check_island(sizes.data(), static_cast<int>(sizes.size()),
                                                       meanFST, finiteDemes);
            if (!ok) {
                state.log() << "\tDetection of loci under selection: the island model cannot be "
                               "simulated with these settings\n";
                return;
            }
            structureChecked = true;
        }
        std::ofstream simOut;
        if (dataSets == 1) {
            open_result_file(simOut, outDir + kSimOut, std::ios::out | std::ios::trunc);
            simOut << "FST\tTarget Het.\t" << (hier ? "ExpHetBP" : "MeanHetBP")
                   << "\tMeanHetWP\tNumMutsOnTree\tTarget Mean FST = " << meanFST << "\n";
        }
        char progress[160];
        for (int sIdx = 1; sIdx <= toSimulate; ++sIdx) {
            const double U = draw();
            double H = s.TargetHetLowBound + U * (s.TargetHetHighBound - s.TargetHetLowBound);
            double theta;
            if (ProfileSettings::DataType == MICROSAT) {
                theta = (1.0 / ((1.0 - H) * (1.0 - H)) - 1.0) / 2.0;
            } else if (dnaLike) {
                if (H >= 0.5) H = 0.45 + 0.05 * draw();
                theta = H / (1.0 - 2.0 * H);
            } else {
                theta = 1.0 / (1.0 - H) - 1.0;
            }
            theta /= hier ? static_cast<double>(D) * G : static_cast<double>(finiteDemes);
            if (theta > cap) theta = cap * 0.95;

            settings::global_work_done += 10;
            if (sIdx % 10 == 0) {
                std::snprintf(progress, sizeof progress,
                              "Detecting loci under selection: %i/%i simulations done ... ", sIdx,
                              toSimulate);
                show_progress(progress);
                if (s.CancelRun) return;
            }

            // The tree alone first: the fast reading needs no samples.
            simTreeOnly_ = true;
            const int mutations =
                hier ? simulateSample(theta, 1, model, 0.0, 1.0, 1.0, 1.0 / 3.0, 0, meanFST,
                                      meanFCT, observed, observedStructure, D, G, genotypic != 0)
                     : simulateSample(theta, 1, model, 0.0, 1.0, 1.0, 1.0 / 3.0, 0, meanFST,
                                      observed, observedStructure, finiteDemes, genotypic != 0);
            simTreeOnly_ = false;
            double fst = std::nan(""), hetWP = 0.0;
            bool read = false;
            if (fast && mutations >= 0) {
                read = reader.evaluate(sim.tree, fst, hetWP);
                if (read) sim.tree.cleanDemes();
            }
            if (!read) {
                // The previous locus's samples (also the last one of an
                // earlier data set) point to the definitions emptied here.
                sim.clean();
                haplotypeList.haplotypes.Flush();
                haplotypeList.haplotypes.count = 0;
                haplotypeList.reindex();
                alleleVectorsBuilt = 0;
                phenotypesConverted = 0;
                if (mutations >= 0)
                    read_simulated_sample(observed, observedStructure, model, genotypic != 0, hier);

                sim.profile.GenotypicData = genotypic;
                PopGenetics::globalAllelicDB.destroy();
                if (profile.GenotypicData) {
                    sim.phen_to_gam(&haplotypeList, &profile, &s);
                    phenotypesConverted = 1;
                }
                alleleDB.destroy();
                alleleDB.loci.Reallocate(2);
                if (genotypic) {
                    sim.build_all_vectors(ProfileSettings::LocusSeparator);
                } else {
                    build_all_vectors(alleleDB);
                    alleleVectorsBuilt = 1;
                }
                if (simOnly && numSims > 0) dataSet.addLocus(sim, 0, numSims, genotypic != 0);
                alleleDB.create_pop_freq_vector(sim.populations.count);
                alleleDB.create_group_freq_vector(structure->nbGroups);

                if (!simOnly && mutations >= 0) {
                    amovaResults.FST = std::nan("");
                    GenStructCalculations(&silent);
                    state.record().trim();
                    fst = amovaResults.FST;
                    if (std::isfinite(fst)) {
                        computeMeanHeterozygosityOverSamplesInStructure(sim, *structure);
                        const TLocus* first = alleleDB.locus(0);
                        hetWP = first ? first->stats[0] : 0.0;
                    }
                    read = true;
                }
            }
            if (read && std::isfinite(fst)) {
                double hetBP;
                if (fst == 0.0)
                    hetBP = hetWP = 0.0;
                else if (fst == 1.0 || fst == kUndefined)
                    hetBP = 1.0;
                else
                    hetBP = hetWP / (1.0 - fst);
                if (std::isfinite(hetBP)) {
                    simValues.fst.Add(fst);
                    simValues.het.Add(hetBP);
                    simValues.bound(hetBP);
                    if (selectionTrace)
                        selectionTrace->insert(selectionTrace->end(), {fst, hetBP, hetWP});
                    simOut << fst << "\t";
                    if (dnaLike)
                        simOut << "NA";
                    else
                        simOut << H;
                    simOut << "\t" << hetBP << "\t" << hetWP << "\t" << mutations << "\n";
                }
            }
        }
        close_result_file(simOut, outDir + kSimOut);

        {
            const std::string name = dataSetStem + std::to_string(k) + ".vxp";
            std::ofstream file;
            open_result_file(file, name, std::ios::out | std::ios::trunc);
            file << profile << "\n" << dataSet << "\n" << *observedStructure << std::endl;
            close_result_file(file, name);
        }
        if (dataSets > 1) {
            std::snprintf(
                progress, sizeof progress,
                "Detecting loci under selection: File %i/%i with %i simulated loci done ... ", k,
                dataSets, numSims);
            show_progress(progress);
            batchList << base_name_without_extension(runProject) << "_sim" << k << ".vxp"
                      << "\n";
        }
    }
    if (simOnly) return;

    // Per-locus tests.
    std::ostream& doc = state.document();
    const int nSim = simValues.fst.count;
    doc << "-------------------------\n"
        << "Tested Genetic Structure:\n"
        << "-------------------------\n\n"
        << "No. of groups : " << observedStructure->nbGroups << "\n\n"
        << *observedStructure << "\n-------------------------\n\n";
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

    std::ofstream obsOut;
    open_result_file(obsOut, outDir + kObsOut, std::ios::out | std::ios::trunc);
    obsOut << "Locus\tObs. Het. BP\tObs FST\tFST P-value\t1-FST quantile\t(if P-value=2 -> "
              "uncomputed value because Obs.Het.BP is out of simulated bounds)\n";
    TBatchStream* batch = _DETECT_SELECTION_ && ofs_selection_res && ofs_selection_res->is_open()
                              ? ofs_selection_res
                              : nullptr;
    int lower[5] = {0, 0, 0, 0, 0}, upper[5] = {0, 0, 0, 0, 0};
    const double levels[5] = {0.001, 0.005, 0.01, 0.025, 0.05};
    int computed = 0;
    bool firstRow = true;
    char progress[160];
    for (int i = 1; i <= L; ++i) {
        settings::global_work_done += 1;
        if (i % 10 == 0) {
            settings::print_message();
            if (s.CancelRun) return;
        }
        double fst = obsFST[static_cast<std::size_t>(i - 1)];
        const double hetBP = obsHet[static_cast<std::size_t>(i - 1)];
        double q = -1.0, p;
        if (hetBP == 0.0) {
            p = -1.0;
        } else {
            p = calcFSTpvalue4(fst, simValues.het, simValues.fst, kFstBandwidth, hetBP, kHetWindow,
                               kPvalueGrid, q);
            if (p == 0.0) p = (hetBP < simValues.minHet || hetBP > simValues.maxHet) ? 2.0 : 1e-7;
        }
        if (batch && fst != kUndefined && hetBP != 0.0) {
            for (int t = 0; t < 5; ++t) {
                if (meanFST > fst && p <= levels[t]) ++lower[t];
                if (fst > meanFST && p <= levels[t]) ++upper[t];
            }
            if (p < 2.0) ++computed;
        }
        if (fst != kUndefined) {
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
            firstRow = false;
        }
        std::snprintf(progress, sizeof progress,
                      "Detecting loci under selection: Calculating pValue of %i/%i locus ... ", i,
                      L);
        show_progress(progress);
    }
    doc << rule(width, '=') << "\n\n";
    if (xmlOutput) doc << TXmlTag("detSel_FStat_Pval").close() << "\n";

    // Quantiles of the simulated FST along the heterozygosity range.
    if (xmlOutput) doc << TXmlTag("detSel_FST_CI").open() << "\n";
    doc << rule(94, '-') << "\n"
        << std::setw(10) << "Het. BP." << std::setw(60) << "FST null distribution quantiles"
        << "\n"
        << std::setw(15) << "-" << rule(79, '-') << "\n"
        << std::setw(22) << "0.01";
    for (const char* h : {"0.05", "0.10", "0.50", "0.90", "0.95", "0.99"})
        doc << std::setw(12) << h;
    doc << "\n" << std::setw(95) << rule(91, '-') << "\n";
    MY_TArrayAsVector<double> probabilities(7, 1), limits(7, 7);
    for (double v : {0.01, 0.05, 0.1, 0.5, 0.9, 0.95, 0.99}) probabilities.Add(v);
    const double step = (simValues.maxHet - simValues.minHet) / 19.0;
    for (int r = 0; r < 20; ++r) {
        double het = simValues.minHet + r * step;
        limits.count = 0;
        calcCILimits(simValues.het, simValues.fst, kFstBandwidth, het, kHetWindow, kQuantileGrid,
                     probabilities, limits);
        doc << std::fixed << std::setprecision(6) << std::setw(10) << het;
        for (int j = 0; j < limits.count; ++j) {
            if (limits.data[j] > 1.0)
                doc << std::setw(12) << " ";
            else
                doc << std::setw(12) << limits.data[j];
        }
        doc << "\n";
    }
    doc << rule(94, '-') << "\n\n";
    if (xmlOutput) doc << TXmlTag("detSel_FST_CI").close() << "\n";

    doc << "Additional results can be found in files \"" << kObsOut << "\" and  \"" << kSimOut
        << "\"\n"
        << "File \"" << kObsOut
        << "\" contains observed F-statistics and their associated p-values\n"
        << "File \"" << kSimOut << "\" contains all simulated heterozygosities and F-statistics\n"
        << "These files can be used to produce graphical representations of observed  vs. "
           "simulated data\n\n";
    show_progress("Detecting loci under selection: done ... ");
    close_result_file(obsOut, outDir + kObsOut);
    if (batch) {
        *batch << settings::input_file.str << "\t" << nSim << "\t" << computed;
        for (int t = 0; t < 5; ++t) *batch << "\t" << lower[t];
        for (int t = 0; t < 5; ++t) *batch << "\t" << upper[t];
        *batch << std::endl;
    }
}
