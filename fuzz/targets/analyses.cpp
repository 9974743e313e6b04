// The analyses of a project, as a run makes them: the core driver runs the
// project with the settings, "ssdefs.txt" and "glbstreams.txt" of one of the
// example projects (both passes, every within-sample analysis, the AMOVA,
// pairwise comparisons, Mantel test), and the statistics line is written.
//
// Input: the first byte picks the example: 'a' the first of the folders of
// examples/ in sorted order, 'b' the second, and so on, any byte counting
// round modulo their number. The rest is the project file. A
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
    {"NumIterationsNeutralityTests", 30},
    {"NumSimulFuTest", 30},
    {"NumPermMantel", 30},
    {"NumBootSFS", 2},
};

// Past these the analyses of one input take seconds: the project is only
// read and checked. Gene copies cost in the simulations and permutations,
// samples in the pairwise comparisons.
const double kMostCopiesPerSample = 400;
const double kMostCopies = 1500;
const int kMostSamples = 12;
// Longer inputs are not run at all.
const size_t kMostInput = 1 << 15;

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

struct Example {
    std::string settings, ssdefs, streams;
    bool hasStreams = false;
};

const std::vector<Example>& examples() {
    static const std::vector<Example> all = [] {
        std::vector<fs::path> folders;
        for (const fs::directory_entry& e : fs::directory_iterator(PELLISTRAD_EXAMPLES_DIR))
            if (e.is_directory() && fs::exists(e.path() / "vxl_run.vxs"))
                folders.push_back(e.path());
        std::sort(folders.begin(), folders.end());
        std::vector<Example> made;
        for (const fs::path& f : folders) {
            Example x;
            x.settings = capped(read_text(f / "vxl_run.vxs"));
            x.ssdefs = read_text(f / "ssdefs.txt");
            x.hasStreams = fs::exists(f / "glbstreams.txt");
            if (x.hasStreams) x.streams = read_text(f / "glbstreams.txt");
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
                    double copies = 0;
                    for (int i = 0; i < pops.count; ++i) {
                        const Population* pop = pops.data[i];
                        if (!pop) continue;
                        if (!(pop->sampleSize <= kMostCopiesPerSample)) cheap = false;
                        copies += pop->sampleSize;
                    }
                    if (pops.count > kMostSamples || !(copies <= kMostCopies)) cheap = false;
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
    const int n = static_cast<int>(examples().size());
    const Example& example = examples()[static_cast<size_t>(((data[0] - 'a') % n + n) % n)];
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
