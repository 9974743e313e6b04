// The scan's null distribution: the plan of the simulations, the loci
// simulated under the island model (read straight from the genealogy or
// through samples and the AMOVA engine) and the files they are written to.
// It stands apart from the observed loci and the report, which only read
// the simulated values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "amova/amova.h"
#include "core/cstring.h"
#include "core/escape.h"
#include "core/glbobj.h"
#include "core/messages.h"
#include "core/public.h"
#include "core/random.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "population/popgen.h"
#include "project/project.h"
#include "project/selection_fast.h"
#include "project/selection_scan.h"
#include "project/selection_stats.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

// Simulated loci a scan may ask for: the value vectors are sized once.
constexpr int kMaxSimulations = 5000000;
// Data-set files the simulation-only mode may write.
constexpr int kMaxDataSets = 100000;
// Demes (times groups) the structured coalescent accepts.
constexpr long long kMaxDemes = 1LL << 24;
constexpr const char* kParamFile = "simParamFile.txt";

double draw() {
    int one = 1;
    return ran3(&one);
}

std::string folder_of(const char* path) {
    my_string p(path ? path : "");
    p.extract_path();
    return p.str ? std::string(p.str) : std::string();
}

// Whether the file read at path is the regular file at output (not
// followed through a link there: the writers replace a link).
bool is_same_regular_file(const char* path, const std::string& output) {
    struct stat read, written;
    return ::stat(path, &read) == 0 && ::lstat(output.c_str(), &written) == 0 &&
           S_ISREG(written.st_mode) && read.st_dev == written.st_dev &&
           read.st_ino == written.st_ino;
}

std::string base_name_without_extension(const char* path) {
    my_string p(path ? path : "");
    p.rm_path();
    my_string stem = path_without_extension(p);
    return stem.str ? std::string(stem.str) : std::string();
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
    std::ifstream in;
    if (open_input_file(in, path.c_str()) != 0) return false;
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

// A file of simulated values: its first line skipped, then lines of three
// (finite model) or seven (hierarchical model) columns until one cannot be
// read whole. The columns not used are read as words: the scan's own file
// holds "NA" in the second for DNA and RFLP data. The number of lines
// taken; error: why the file could not be opened, else 0; unread: the
// first row not read (1 after the header) when text follows from there, 0
// when the rows end with the file or with blank lines alone.
int read_simulation_file(const char* path, bool hierarchical, selectionscan::SimulatedValues& v,
                         int& error, long& unread) {
    std::ifstream in;
    unread = 0;
    error = open_input_file(in, path);
    if (error != 0) return 0;
    std::string line;
    if (!std::getline(in, line)) return 0;
    int taken = 0;
    // Columns kept, in their order; the others are skipped.
    static const bool kKeptFinite[] = {true, false, true};
    static const bool kKeptHierarchical[] = {true, false, true, false, true, false, true};
    const bool* const kept = hierarchical ? kKeptHierarchical : kKeptFinite;
    const int want = hierarchical ? 7 : 3;
    std::string word;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        double x[7];
        int got = 0;
        while (got < want &&
               (kept[got] ? static_cast<bool>(is >> x[got]) : static_cast<bool>(is >> word)))
            ++got;
        if (got < want) {
            // Values that stop part way are told; blank lines that end the
            // file are no values.
            do
                if (line.find_first_not_of(" \t\r") != std::string::npos) {
                    unread = taken + 1;
                    break;
                }
            while (std::getline(in, line));
            break;
        }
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

}  // namespace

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
    // The simulated loci are measured as the observed ones were: the
    // locus-by-locus AMOVA takes the number of differences for DNA and RFLP
    // whatever the method (a corrected distance between one-site
    // haplotypes that differ is undefined, and no locus would be kept).
    if (ProfileSettings::DataType == DNA || ProfileSettings::DataType == RFLP)
        s_.DistanceMethodAMOVA = 0;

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
        batchList_.open(outDir_ + kSelectionListFile, std::ios::out | std::ios::trunc);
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

    simValues_.reset(new selectionscan::SimulatedValues(numSims_ > 0 ? numSims_ : 1, 5000));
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
    selectionscan::ScanState::Audible audible(state_);
    const bool ok = hier_ ? TTree::check_hierarchical(sizes.data(), counts.data(),
                                                      static_cast<int>(counts.size()), meanFST_,
                                                      meanFCT_, D_, G_)
                          : TTree::check_island(sizes.data(), static_cast<int>(sizes.size()),
                                                meanFST_, finiteDemes_);
    if (!ok) {
        state_.log() << "\tDetection of loci under selection: the island model cannot be "
                        "simulated with these settings\n";
        SumStat.tell_skipped(std::string(selectionscan::kScanNamed) + " is skipped",
                             "the island model cannot be simulated with these settings (see "
                             "the log)");
    }
    return ok;
}

// Data set k: the simulated loci (or those of a simulation file), its
// project file and, with several data sets, its line in "sims.vxb".
bool SelectionScan::simulate_data_set(int k) {
    state_.dataSet.reset(new Samples);
    // A simulation file is read before "fdist2_simOut.txt" is emptied: it
    // may be that very file.
    int fromFile = 0;
    if (s_.UseSimFileForFDist2 && s_.SimFileNameForFDist2.length > 0) {
        int error = 0;
        long unread = 0;
        fromFile =
            read_simulation_file(s_.SimFileNameForFDist2.str, hier_, *simValues_, error, unread);
        if (fromFile > 0 && unread > 0)
            SumStat.tell_skipped(
                std::string(selectionscan::kScanNamed) + " uses " + std::to_string(fromFile) +
                    (fromFile == 1 ? " simulation" : " simulations") +
                    " of the simulation file \"" +
                    escaped_text(std::string(s_.SimFileNameForFDist2.str)) + "\"",
                "its row " + std::to_string(unread) + " (line " + std::to_string(unread + 1) +
                    ") does not hold " + (hier_ ? "seven" : "three") +
                    " numbers, and no row from there on is read");
        // The loci are simulated instead: a user who named the file hears
        // why, once for all data sets.
        if (fromFile == 0 && k == 1) {
            const std::string why =
                "the simulation file of the selection scan \"" +
                escaped_text(std::string(s_.SimFileNameForFDist2.str)) + "\" " +
                (error != 0 ? std::string("could not be read (") + std::strerror(error) + ")"
                            : std::string("gives no row of ") + (hier_ ? "seven" : "three") +
                                  " columns after its header") +
                ": the loci are simulated";
            selectionscan::ScanState::Audible audible(state_);
            state_.log() << "\tDetection of loci under selection: " << why << "\n";
            SumStat.tell_na(why);
        }
    }
    if (dnaLike_ && s_.TargetHetHighBound > 0.5) s_.TargetHetHighBound = 0.5;
    const int toSimulate = fromFile > 0 ? 0 : numSims_;
    if (toSimulate > 0 && !structureChecked_) {
        if (!check_island_model()) return false;
        structureChecked_ = true;
    }
    std::ofstream simOut;
    // Read back, the scan's own file already holds the simulations taken:
    // rewritten, it would keep only its header.
    const bool ownFileRead = fromFile > 0 && is_same_regular_file(s_.SimFileNameForFDist2.str,
                                                                  outDir_ + selectionscan::kSimOut);
    if (dataSets_ == 1 && !ownFileRead) {
        open_result_file(simOut, outDir_ + selectionscan::kSimOut, std::ios::out | std::ios::trunc);
        write_sim_header(simOut, hier_, meanFST_);
    }
    if (!simulate_loci(toSimulate, simOut)) return false;
    close_result_file(simOut, outDir_ + selectionscan::kSimOut);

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
        selectionscan::show_progress(progress);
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
            selectionscan::show_progress(progress);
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
