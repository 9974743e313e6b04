// The analyses of a project, as a run makes them: the core driver runs the
// project with the settings, "ssdefs.txt" and "glbstreams.txt" of one of the
// example projects (both passes, every within-sample analysis, the AMOVA,
// pairwise comparisons, Mantel test), and the statistics line is written.
//
// Input: the first byte picks the example and the analyses. Counted from
// 'a' (round modulo 256), it picks the example modulo the number of folders
// of examples/ in sorted order ('a' the first, 'b' the second, ...), and
// by the quotient one of kVariants: 0 (the letters of the folders) the
// example's own settings, the others settings that switch on analyses no
// example runs, so that every analysis is reached. The rest is the
// project file. A
// line "%%% name" ends the project and starts a file of that name beside
// it, for the project to name after EXTERN (names of letters, digits, '.',
// '-' and '_' only).
//
// Each input stays cheap: the examples' counts of permutations, simulations
// and chain steps are capped, and a project whose samples hold more gene
// copies than can be analysed in a moment is only read and checked. A project
// that the reading or the checks refuse goes on to the run, which refuses it
// as it would refuse it anyway.
//
// The line written is checked as pipelines read it: a header and a value
// line, both whole and of as many columns, and no mean or s.d. over samples
// of a size that only the mark of a value not computed (3.40282e+38) makes.
// A line that fails aborts, and the engine keeps the input.
//
// A run writes some files into its working directory: the target works in
// its scratch folder while it runs an input. The engine's relative paths
// (corpus folders, the prefix of the inputs it keeps) are made absolute at
// start, so that what it writes meanwhile lands where it was asked to.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/glbobj.h"
#include "core/proj_prep.h"
#include "core/profile.h"
#include "core/public.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "fuzz_support.h"
#include "population/popbase.h"
#include "project/project.h"
#include "run/morvstart.h"
#include "run/run_state.h"
#include "samples/sample.h"

namespace fs = std::filesystem;

namespace {

// Counts of the settings that make the work of a run, and the most an input
// may ask for.
struct Cap {
    const char* key;
    long long most;
};
const Cap kCaps[] = {
    {"MarkovChainStepsHW", 2000},
    {"MarkovChainDememorisationStepsHW", 200},
    {"MarkovChainStepsLD", 200},
    {"MarkovChainDememorisationStepsLD", 50},
    {"NumBootExpDem", 5},
    {"InitialConditionsEM", 3},
    {"MaximumNumOfIterationsEM", 100},
    {"NumBootstrapReplicatesEM", 3},
    {"NumInitCondBootstrapEM", 2},
    {"EMNumZipRandOrders", 2},
    {"GibbsBurnIn", 200},
    {"GibbsSamplingInterval", 5},
    {"GibbsNumSamples", 20},
    {"NumPermutationsAMOVA", 30},
    {"NumPermutationsFST", 30},
    {"NumPermutPopDiff", 300},
    {"NumDememoPopDiff", 50},
    {"NumberOfSimsForFDist2", 20},
    {"NumberOfDemesForFDist2", 10},
    {"NumberOfGroupsForFDist2", 3},
    {"NumIterationsNeutralityTests", 30},
    {"NumSimulFuTest", 30},
    {"NumPermMantel", 30},
    {"NumBootSFS", 2},
};

// Settings that switch analyses on, as keys put over an example's settings
// (before the caps): each names what it reaches. Every one also switches
// every batch summary file on. New ones go at the end: the seeds' leading
// bytes name them by position, and one byte holds 256 choices (with nine
// example folders, 28 variants).
struct Variant {
    const char* what;
    const char* keys;  // "Key=value" lines
};
const Variant kVariants[] = {
    {"the example's own settings", ""},
    {"Ewens-Watterson test", "TaskNumber=129\nEwensWattersonHomozygosityTest=1\n"},
    {"Chakraborty's test", "TaskNumber=257\n"},
    {"assignment test", "TaskNumber=32769\n"},
    {"site frequency spectra",
     "TaskNumber=1\nComputePopSFS=1\nComputeJointSFS=1\nComputeMultiSFS=1\nNumBootSFS=2\n"},
    {"selection scan, island model",
     "TaskNumber=1\nDetectSelectedLoci=1\nUseHierarchicalIslandModel=0\nUseSimFileForFDist2=0\n"},
    {"selection scan, hierarchical model, bounds",
     "TaskNumber=1\nDetectSelectedLoci=1\nUseHierarchicalIslandModel=1\nUseSimFileForFDist2=0\n"
     "TargetHetLowBound=0.1\nTargetHetHighBound=0.9\nMinDafFreq=0.05\n"},
    // The simulations come from the input: a file "sims.txt" after it.
    {"selection scan from a simulation file",
     "TaskNumber=1\nDetectSelectedLoci=1\nUseSimFileForFDist2=1\nSimFileNameForFDist2=sims.txt\n"},
    {"Mantel test", "TaskNumber=66561\nComputePairwiseFST=1\n"},
    {"exact test of differentiation", "TaskNumber=8193\n"},
    {"mismatch with both expansion fits",
     "TaskNumber=7\nMismatchDemogExp=1\nMismatchSpatialExp=1\nMismatchSpatialExpNumParams=2\n"
     "NumBootExpDem=5\n"},
    {"mismatch, spatial fit of four parameters, corrected distance",
     "TaskNumber=5\nMismatchDemogExp=1\nMismatchSpatialExp=1\nMismatchSpatialExpNumParams=4\n"
     "MismatchDistanceMethod=1\nMismatchGammaAValue=0.5\nNumBootExpDem=3\n"},
    {"gametic phase by the Gibbs sampler",
     "TaskNumber=9\nGibbsInferGamPhase=1\nGibbsOutputGamPhase=1\nGibbsHetSiteInfluenceZone=-1\n"
     "GibbsPercentageOfRecSteps=0.2\n"},
    {"EM frequencies and linkage disequilibrium",
     "TaskNumber=25\nComputeAllHaplotypesEM=1\nComputeAllAllelesEM=1\n"
     "ComputeAllSubHaplotypesEM=1\nEMEstimateInbreedingCoeff=1\nNumBootstrapReplicatesEM=3\n"
     "MakeExactTestLD=1\nComputeDvalues=1\nPrintFlagHistogramLD=1\n"},
    {"zipper EM, recessive alleles",
     "TaskNumber=11\nComputeAllHaplotypesEM=1\nComputeAllAllelesEM=1\nEMUseZipper=1\n"
     "EMLociRandOrder=1\nEMNumZipRandOrders=2\nEMCheckPhenRedundancy=1\nRecessiveAllelesEM=1\n"},
    {"Hardy-Weinberg test of loci and haplotypes",
     "TaskNumber=33\nMakeHWExactTest=1\nTypeOfTestHW=2\n"},
    {"Tajima's and Fu's tests, every theta", "TaskNumber=16451\nComputeTheta=15\n"},
    {"AMOVA over haplotypes and locus by locus, with its tests",
     "TaskNumber=513\nHaplAMOVA=1\nLocByLocAMOVA=1\nPopSpecificFST=1\nPopSpecificFIS=1\n"
     "ComputeConventionalFST=1\nIncludeIndividualLevel=1\nNumPermutationsAMOVA=20\n"
     "PrintDistanceMatrix=1\nPrintMinSpannNetworkGlob=1\n"},
    {"pairwise comparisons with every print, distance matrices",
     "TaskNumber=3073\nComputePairwiseFST=1\nComputeDeltaMuSqr=1\nPrintFstVals=1\n"
     "PrintConcestryCoeff=1\nPrintSlatkinsDist=1\nPrintMissIntermatchs=1\nUnequalPopSizeDiv=1\n"
     "NumPermutationsFST=10\nDistanceMethodAMOVA=2\nGammaAValueAMOVA=0.5\n"},
    {"diversity on a corrected distance, merged haplotypes, frequency files",
     "TaskNumber=2055\nDistanceMethod=4\nGammaAValue=0.5\nComputeAllAlleleFreqs=1\n"
     "ComputeMissDataFreq=1\nPrintHaplDistMat=1\nPrintMinSpannNetworkPop=1\n"
     "InferHaplotypeDefinitionFromDistanceMatrix=1\nEliminateRedondHaplodefs=1\n"},
    {"allele vectors for AMOVA permutations alone", "TaskNumber=4096\n"},
    {"every analysis at once",
     "TaskNumber=126975\nEwensWattersonHomozygosityTest=1\nComputePopSFS=1\nComputeJointSFS=1\n"
     "DetectSelectedLoci=1\nHaplAMOVA=1\nLocByLocAMOVA=1\nComputePairwiseFST=1\n"
     "ComputeDeltaMuSqr=1\nPrintFstVals=1\nPrintMissIntermatchs=1\nMismatchDemogExp=1\n"
     "MismatchSpatialExp=1\nMismatchSpatialExpNumParams=3\nComputeAllHaplotypesEM=1\n"
     "MakeExactTestLD=1\nComputeDvalues=1\nMakeHWExactTest=1\nComputeTheta=15\n"},
    {"Ewens-Watterson and Chakraborty tests on classes merged from the distances",
     "TaskNumber=385\nEwensWattersonHomozygosityTest=1\n"
     "InferHaplotypeDefinitionFromDistanceMatrix=1\n"},
    // Unknown phase: the designs of haplotypes within individuals.
    {"AMOVA without the individual level, and locus by locus",
     "TaskNumber=513\nHaplAMOVA=1\nLocByLocAMOVA=1\nIncludeIndividualLevel=0\n"
     "ComputeConventionalFST=0\nNumPermutationsAMOVA=20\n"},
    {"recessive alleles: standard indices, linkage disequilibrium, AMOVA",
     "TaskNumber=529\nRecessiveAllelesEM=1\nMakeExactTestLD=1\nHaplAMOVA=1\nLocByLocAMOVA=1\n"
     "IncludeIndividualLevel=0\nComputeConventionalFST=0\nNumPermutationsAMOVA=20\n"
     "MarkovChainStepsLD=20\nInitialCondEMLD=1\n"},
    // The selection scan measures its loci by the number of differences
    // whatever the distance of the AMOVA.
    {"DNA distances of Jukes-Cantor, Tamura and Tamura-Nei, with the selection scan",
     "TaskNumber=519\nDistanceMethod=1\nGammaAValue=0.5\nMismatchDistanceMethod=5\n"
     "DistanceMethodAMOVA=6\nGammaAValueAMOVA=0.5\nComputeDistanceMatrixAMOVA=1\nHaplAMOVA=1\n"
     "DetectSelectedLoci=1\nUseHierarchicalIslandModel=0\nUseSimFileForFDist2=0\n"},
};
const int kVariantCount = sizeof kVariants / sizeof kVariants[0];

// The batch summary files of the variants: every keyword.
const char* const kEveryStream =
    "Every batch summary file\n_GENE_DIVERSITY_ _NUCLEOTIDE_COMPOSITION_ _MOLECULAR_DIVERSITY_\n"
    "_MISMATCH_ _THETA_ _LINKAGE_DISEQUILIBRIUM_ _HARDY_WEINBERG_ _TAJIMA_ _FU_FS_\n"
    "_EWENS_WATTERSON_ _CHAKRABORTY_ _PAIRWISE_DIST_ _AMOVA_RES_ _ALLELE_FREQS_\n"
    "_DETECT_SELECTION_\n";

// Past these the analyses of one input take seconds: the project is only
// read and checked. Gene copies cost in the simulations and permutations,
// samples in the pairwise comparisons.
const double kMostCopiesPerSample = 400;
const double kMostCopies = 1500;
const int kMostSamples = 12;
// Longer inputs are not run at all.
const size_t kMostInput = 1 << 15;
// Cells of a multidimensional spectrum (the product of the sample sizes +
// 1) past which it is not afforded.
const double kMostSpectrumCells = 1e5;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings with every count of kCaps lowered to its cap.
std::string capped(const std::string& settingsText) {
    std::istringstream in(settingsText);
    std::string out, line;
    while (std::getline(in, line)) {
        const std::string::size_type eq = line.find('=');
        if (eq != std::string::npos && line[0] != '#') {
            const std::string key = line.substr(0, eq);
            for (const Cap& cap : kCaps)
                if (key == cap.key && std::atoll(line.c_str() + eq + 1) > cap.most)
                    line = key + "=" + std::to_string(cap.most);
        }
        out += line + "\n";
    }
    return out;
}

std::string key_of(const std::string& line) {
    const std::string::size_type eq = line.find('=');
    return eq == std::string::npos || line.empty() || line[0] == '#' ? std::string()
                                                                     : line.substr(0, eq);
}

// The settings with the keys of the variant in place of the example's, and
// those the example lacks after them.
std::string with_keys(const std::string& settingsText, const std::string& keys) {
    std::vector<std::string> given;
    std::istringstream k(keys);
    for (std::string line; std::getline(k, line);) given.push_back(line);
    std::vector<bool> used(given.size(), false);
    std::istringstream in(settingsText);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const std::string key = key_of(line);
        for (size_t i = 0; i < given.size() && !key.empty(); ++i)
            if (key_of(given[i]) == key) {
                line = given[i];
                used[i] = true;
            }
        out += line + "\n";
    }
    for (size_t i = 0; i < given.size(); ++i)
        if (!used[i]) out += given[i] + "\n";
    return out;
}

struct Example {
    std::string settings, ssdefs, streams;
    bool hasStreams = false;
};

// Examples by variant: all[v * folders + e].

const std::vector<Example>& examples() {
    static const std::vector<Example> all = [] {
        std::vector<fs::path> folders;
        for (const fs::directory_entry& e : fs::directory_iterator(PELLISTRAD_EXAMPLES_DIR))
            if (e.is_directory() && fs::exists(e.path() / "vxl_run.vxs"))
                folders.push_back(e.path());
        std::sort(folders.begin(), folders.end());
        std::vector<Example> made;
        for (const Variant& v : kVariants)
            for (const fs::path& f : folders) {
                Example x;
                x.settings = capped(with_keys(read_text(f / "vxl_run.vxs"), v.keys));
                x.ssdefs = read_text(f / "ssdefs.txt");
                x.hasStreams = fs::exists(f / "glbstreams.txt");
                if (x.hasStreams) x.streams = read_text(f / "glbstreams.txt");
                if (*v.keys) {
                    x.hasStreams = true;
                    x.streams = kEveryStream;
                }
                made.push_back(x);
            }
        if (made.empty()) std::abort();  // no settings: nothing can run
        return made;
    }();
    return all;
}

void put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) std::abort();
}

bool usable_name(const std::string& name) {
    if (name.empty() || name.size() > 40 || name == "." || name == "..") return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

// Writes the project and the files after it into the folder; the project's
// path.
std::string write_project(const std::string& dir, const std::string& input) {
    static const std::string kMark = "\n%%% ";
    std::string::size_type end = input.find(kMark);
    const std::string project = dir + "/p.vxp";
    put(project, input.substr(0, end));
    while (end != std::string::npos) {
        const std::string::size_type nameStart = end + kMark.size();
        std::string::size_type nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string::npos) nameEnd = input.size();
        std::string name = input.substr(nameStart, nameEnd - nameStart);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        end = nameEnd < input.size() ? input.find(kMark, nameEnd) : std::string::npos;
        const std::string::size_type from = std::min(nameEnd + 1, input.size());
        const std::string body =
            input.substr(from, (end == std::string::npos ? input.size() : end) - from);
        // The target's own files are not to be replaced.
        if (usable_name(name) && name != "p.vxp" && name.compare(0, 7, "vxl_run") != 0 &&
            name != "ssdefs.txt" && name != "glbstreams.txt" && name != "table.txt")
            put(dir + "/" + name, body);
    }
    return project;
}

// Reads and checks the project as the run will, from the state a run starts
// with; whether its analyses can be afforded. A project that is refused is
// affordable: its run ends at the refusal.
bool affordable(const std::string& project, const std::string& settingsPath) {
    reset_run_state();
    fuzz_support::open_discarding_log();
    bool cheap = true;
    {
        Project p;
        my_string settingsName(settingsPath.c_str());
        p.settings.read_settings(settingsName);
        cleaner clean;
        clean.execute(ProfileSettings::LocusSeparator, project.c_str());
        if (clean.get_clean_proj()) {
            settings::input_file = clean.get_clean_proj();
            p.build_res_bac_names();
            p.profile.initialize();
            p.profile.aux = &p.settings;
            if (p.newOpen()) {
                p.samples->convert_dna_upper();
                p.samples->rm_separators();
                if (p.make_run_possible()) {
                    const MY_TIArrayAsVector<Population>& pops = p.samples->populations;
                    double copies = 0, cells = 1;
                    for (int i = 0; i < pops.count; ++i) {
                        const Population* pop = pops.data[i];
                        if (!pop) continue;
                        if (!(pop->sampleSize <= kMostCopiesPerSample)) cheap = false;
                        copies += pop->sampleSize;
                        cells *= pop->sampleSize + 1;
                    }
                    if (pops.count > kMostSamples || !(copies <= kMostCopies)) cheap = false;
                    if (p.settings.ComputeMultiSFS && !(cells <= kMostSpectrumCells)) cheap = false;
                }
            }
            p.clean();
        }
        clean.rm_clean_files();
    }
    reset_run_state();
    return cheap;
}

[[noreturn]] void fail(const std::string& why, const std::string& table) {
    std::fprintf(stderr, "analyses: %s\n%s", why.c_str(), table.c_str());
    std::abort();
}

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    std::string::size_type from = 0;
    for (std::string::size_type tab; (tab = line.find('\t', from)) != std::string::npos;
         from = tab + 1)
        out.push_back(line.substr(from, tab - from));
    if (from < line.size()) out.push_back(line.substr(from));
    return out;
}

void check_table(const std::string& path) {
    const std::string table = read_text(path);
    const std::string::size_type cut = table.find('\n');
    if (cut == std::string::npos || table.back() != '\n' ||
        table.find('\n', cut + 1) + 1 != table.size())
        fail("the table is not a header and a value line, each whole", table);
    const std::vector<std::string> names = columns(table.substr(0, cut));
    const std::vector<std::string> values = columns(table.substr(cut + 1, table.size() - cut - 2));
    if (names.size() != values.size()) fail("the lines have different numbers of columns", table);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (name.compare(0, 3, "gr_") == 0) name.erase(0, 3);
        if (name.compare(0, 5, "mean_") != 0 && name.compare(0, 3, "sd_") != 0) continue;
        if (std::fabs(std::strtod(values[i].c_str(), nullptr)) >= 1e37)
            fail("\"" + names[i] + "\" averages a mark: " + values[i], table);
    }
}

int fixed_seed() { return 314159; }

std::string& start_directory() {
    static std::string dir;
    return dir;
}

void enter(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    start_directory() = fs::current_path().string();
    const std::string here = start_directory() + "/";
    bool prefixGiven = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i > 0 && !a.empty() && a[0] != '-' && a[0] != '/') a = here + a;
        for (const char* key : {"-artifact_prefix=", "-exact_artifact_path="}) {
            const size_t n = std::strlen(key);
            if (i == 0 || a.compare(0, n, key) != 0) continue;
            if (std::strcmp(key, "-artifact_prefix=") == 0) prefixGiven = true;
            if (a.size() == n || a[n] != '/') a = key + here + a.substr(n);
        }
        args.push_back(a);
    }
    if (!prefixGiven) args.push_back("-artifact_prefix=" + here);
    for (std::string& a : args) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMostInput) return 0;
    // The same draws for the same input.
    clockSeedSource = &fixed_seed;
    const std::string& dir = fuzz_support::scratch_dir();
    if (start_directory().empty()) start_directory() = fs::current_path().string();
    enter(dir);
    const int n = static_cast<int>(examples().size()) / kVariantCount;
    const int picked = static_cast<uint8_t>(data[0] - 'a');
    const Example& example =
        examples()[static_cast<size_t>((picked / n) % kVariantCount * n + picked % n)];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        fs::remove_all(e.path(), ec);
    const std::string project = write_project(dir, input);
    put(dir + "/vxl_run.vxs", example.settings);
    put(dir + "/ssdefs.txt", example.ssdefs);
    if (example.hasStreams) put(dir + "/glbstreams.txt", example.streams);

    if (affordable(project, dir + "/vxl_run.vxs")) {
        // As the program's entry point makes the run, from "ssdefs.txt" to
        // the table.
        put(dir + "/" + getVxlRunString().str,
            dir + "\nuse_interf_settings\n" + project + "\n0\n0\nend\n");
        SumStat.defFileName = "ssdefs.txt";
        SumStat.readDefSSFile(my_string((dir + "/ssdefs.txt").c_str()));
        if (SumStat.groupLevel || SumStat.popLevel) {
            SumStat.outputFileName = (dir + "/table.txt").c_str();
            SumStat.appendToFile = false;
            SumStat.computeSumStats = true;
            hold_last_success_line(true);
            const int outcome = morvstart((dir + "/").c_str());
            const bool written = outcome == runOk && SumStat.writeToFile(1);
            end_run_log(written ? std::string() : std::string("not written"));
            if (written) check_table(dir + "/table.txt");
        }
        free_run_globals();
        reset_run_state();
    }
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        fs::remove_all(e.path(), ec);
    enter(start_directory());
    return 0;
}
