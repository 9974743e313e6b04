// docs/columns.md is the table: every row names a keyword of "ssdefs.txt",
// the columns it gives, the data types that have them and what they need
// before they hold a value. This test reads those rows and runs the program
// on a shipped example of each data type, once with nothing the rows need
// and once with exactly the needs of each row, every keyword chosen at once.
// It checks that the header holds exactly the columns the rows promise for
// the type and design, and that a column reads NA exactly where its row
// says it does: a statement that the program does not keep fails here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kTypeNames[] = {"DNA", "RFLP", "MICROSAT", "STANDARD", "FREQUENCY"};

int type_index(const std::string& name) {
    for (int t = 0; t < 5; ++t)
        if (name == kTypeNames[t]) return t;
    return -1;
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The data conditions the document states in words, in a row's "needs" or
// in a sentence of its section's text (which holds for the rows whose
// columns it names, or for every row of the section when it names none).
// Each phrase is the document's own; the test knows what it means for an
// example.
const char kKnownPhase[] = "genotypes of known phase";
const char kUnknownPhase[] = "genotypes of unknown phase";
const char kNoLoci[] = "FREQUENCY data have no loci";
const char kTwoPolymorphic[] = "fewer than two polymorphic loci";
const char kNeighbours[] = "without two neighbouring polymorphic loci";
const char kStructure[] = "`[[Structure]]`";
// Columns whose number follows the data rather than the design.
const char kVariable[] = "one per pair of neighbouring loci";
// The fixation indices: columns only once an AMOVA stored them.
const char kPresence[] = "those the design gives";

// One way to meet a row: every group must be met, a group by any of its
// alternatives ("bit 16", "ComputeDvalues=1"), and the project must have a
// structure where the way names one.
struct Way {
    std::vector<std::vector<std::string>> needs;
    bool structure = false;
};

// One row of a keyword table.
struct Row {
    std::string keyword;
    std::vector<std::string> columns;  // as written: K_i, FST_i_j, mean_K
    unsigned types = 0;                // bit t for the type of value t
    // What the row needs: any one of these ways ("...; or ..." in the cell).
    std::vector<Way> ways;
    bool dnaOnly = false, knownPhase = false, noLoci = false, twoPolymorphic = false,
         neighbours = false, variable = false, presence = false;
};

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    size_t at = 1;  // after the opening "|"
    for (size_t bar = line.find('|', at); bar != std::string::npos; bar = line.find('|', at)) {
        cells.push_back(trim(line.substr(at, bar - at)));
        at = bar + 1;
    }
    return cells;
}

std::vector<std::string> code_spans(const std::string& cell) {
    std::vector<std::string> spans;
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
        const size_t close = cell.find('`', open + 1);
        if (close == std::string::npos) break;
        spans.push_back(cell.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return spans;
}

// "bit 1024, `PrintFstVals=1`, and `ComputePairwiseFST=1` (or
// `PrintMissIntermatchs=1`)": requirements joined by "or" are alternatives.
std::vector<std::vector<std::string>> needs_of(const std::string& cell) {
    static const std::regex atom("bit ([0-9]+)|`([A-Za-z0-9]+=[0-9.]+)`");
    std::vector<std::vector<std::string>> groups;
    size_t last = std::string::npos;
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), atom);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string name = m[1].matched ? "bit " + m[1].str() : m[2].str();
        std::string between;
        if (last != std::string::npos)
            for (char c : cell.substr(last, static_cast<size_t>(m.position(0)) - last))
                if (c != ' ' && c != '(' && c != ')' && c != ',') between += c;
        if (between == "or" && !groups.empty())
            groups.back().push_back(name);
        else
            groups.push_back({name});
        last = static_cast<size_t>(m.position(0) + m.length(0));
    }
    return groups;
}

// The sentences of a section's text that hold for a row: those naming one
// of its columns, and those naming no column of the section.
std::string sentences_for(const std::vector<std::string>& columns, const std::string& section,
                          const std::set<std::string>& sectionColumns) {
    std::string text = section, out;
    std::replace(text.begin(), text.end(), '\n', ' ');
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(". ", at);
        if (end == std::string::npos) end = text.size();
        const std::string sentence = text.substr(at, end - at);
        bool namesOwn = false, namesOther = false;
        for (const std::string& c : code_spans(sentence)) {
            if (std::find(columns.begin(), columns.end(), c) != columns.end())
                namesOwn = true;
            else if (sectionColumns.count(c))
                namesOther = true;
        }
        if (namesOwn || !namesOther) out += sentence + "\n";
        at = end + 2;
    }
    return out;
}

Row row_of(const std::vector<std::string>& cells, const std::string& section,
           const std::set<std::string>& sectionColumns, const std::string& line) {
    Row r;
    r.keyword = code_spans(cells[0]).empty() ? cells[0] : code_spans(cells[0])[0];
    if (!has(cells[1], "never written") && cells[1] != "none") r.columns = code_spans(cells[1]);
    if (cells[2] == "all") {
        r.types = 0x1f;
    } else if (cells[2] != "—") {
        size_t at = 0;
        while (at <= cells[2].size()) {
            size_t comma = cells[2].find(',', at);
            if (comma == std::string::npos) comma = cells[2].size();
            const int t = type_index(trim(cells[2].substr(at, comma - at)));
            if (t < 0)
                ADD_FAILURE() << "unknown data type in: " << line;
            else
                r.types |= 1u << t;
            at = comma + 1;
        }
    }
    const std::string& needs = cells[4];
    // "bit 1024 and `X=1`; or bit 512 with ...": ways joined by "; or ".
    for (size_t at = 0; at <= needs.size();) {
        size_t next = needs.find("; or ", at);
        if (next == std::string::npos) next = needs.size();
        const std::string way = needs.substr(at, next - at);
        r.ways.push_back({needs_of(way), has(way, kStructure)});
        at = next + 5;
    }
    // "bit 2; DNA (RFLP data get `NA`)": a clause naming DNA alone.
    for (size_t at = 0; at <= needs.size();) {
        size_t semi = needs.find(';', at);
        if (semi == std::string::npos) semi = needs.size();
        const std::string clause = trim(needs.substr(at, semi - at));
        if (clause == "DNA" || clause.rfind("DNA ", 0) == 0) r.dnaOnly = true;
        at = semi + 1;
    }
    const std::string sentences = sentences_for(r.columns, section, sectionColumns);
    const std::string conditions = needs + "\n" + sentences;
    r.knownPhase = has(conditions, kKnownPhase) || has(conditions, kUnknownPhase);
    r.noLoci = has(conditions, kNoLoci);
    r.twoPolymorphic = has(conditions, kTwoPolymorphic);
    r.neighbours = has(conditions, kNeighbours);
    r.variable = has(sentences, kVariable);
    r.presence = has(cells[1], kPresence);
    return r;
}

// The rows of "Which keyword gives which columns", each with the text of
// its own section.
std::vector<Row> document_rows() {
    const std::string text =
        test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) + "/docs/columns.md");
    const std::vector<std::string> lines = test_support::split_lines(text);
    std::vector<Row> rows;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("## ", 0) == 0) inside = line == "## Which keyword gives which columns";
        if (!inside || line.rfind("### ", 0) != 0) continue;
        // A section: its text, then its table.
        std::string section;
        std::vector<std::string> table;
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("#", 0) != 0; ++j) {
            if (lines[j].rfind("| `", 0) == 0)
                table.push_back(lines[j]);
            else
                section += lines[j] + "\n";
        }
        std::set<std::string> sectionColumns;
        for (const std::string& t : table) {
            const std::vector<std::string> cells = cells_of(t);
            if (cells.size() != 5) continue;
            for (const std::string& c : code_spans(cells[1])) sectionColumns.insert(c);
        }
        for (const std::string& t : table) {
            const std::vector<std::string> cells = cells_of(t);
            if (cells.size() != 5)
                ADD_FAILURE() << "a row without its five cells: " << t;
            else
                rows.push_back(row_of(cells, section, sectionColumns, t));
        }
    }
    return rows;
}

// What the test knows of an example beyond its project file, read by hand
// from the data drawn in the file's comment: per sample (or group) the
// number of polymorphic loci and of pairs of neighbouring polymorphic loci,
// and the fixation indices its design gives (docs/columns.md, "Which
// indices appear depends on the design").
struct Pass {
    std::vector<int> polymorphic, neighbours;
    std::vector<std::string> haplotypeIndices, locusIndices;
};

struct Example {
    const char* folder;
    const char* project;
    Pass samples;
    bool groupLevel;  // also the pass over the groups
    Pass groups;
    // A project written in place of the folder's (whose settings it runs
    // with), or null.
    const char* text = nullptr;
};

// Two microsatellite samples where B never typed locus 2 (docs/columns.md,
// "Averages over loci"): its columns over loci still hold values.
//   locus        1          2
//   A  A1    100/102    200/202
//      A2    101/101    204/204
//   B  B1    100/103      ?/?
//      B2    106/106      ?/?
const char kUntypedLocus[] =
    "[Profile]\n Title=\"untyped\"\n NbSamples=2\n GenotypicData=1\n GameticPhase=0\n"
    " DataType=MICROSAT\n LocusSeparator=WHITESPACE\n MissingData='?'\n[Data]\n [[Samples]]\n"
    " SampleName=\"A\"\n SampleSize=2\n SampleData={\n  A1 1 100 200\n       102 202\n"
    "  A2 1 101 204\n       101 204\n }\n SampleName=\"B\"\n SampleSize=2\n SampleData={\n"
    "  B1 1 100 ?\n       103 ?\n  B2 1 106 ?\n       106 ?\n }\n";

const Example kExamples[] = {
    // Pop 1 holds h1, h2 (site 10); Pop 2 h1, h2, h5 (sites 1, 10); Pop 3 h1,
    // h3, h4 (4, 8); Pop 4 h3, h4, h5 (1, 4, 8, 10). Two groups: FST, FCT,
    // FSC; the groups pooled: Pop 1 with Pop 2 (1, 10), Pop 3 (4, 8).
    {"dna_haplist",
     "dna_haplist.vxp",
     {{1, 2, 2, 4}, {0, 0, 0, 0}, {"FST", "FCT", "FSC"}, {"FST", "FCT", "FSC"}},
     true,
     {{2, 2}, {0, 0}, {"FST"}, {"FST"}}},
    // Island: sites 1 and 6; Mainland: sites 3, 4 and 7. No structure.
    {"rflp", "rflp.vxp", {{2, 3}, {0, 1}, {}, {}}, false, {}},
    // Three loci, polymorphic in both samples; one group with individuals
    // and IncludeIndividualLevel=1: FIS, FST, FIT.
    {"microsat_unphased",
     "microsat_unphased.vxp",
     {{3, 3}, {2, 2}, {"FIS", "FST", "FIT"}, {"FIS", "FST", "FIT"}},
     false,
     {}},
    // Sample 1: loci 1 and 2; Sample 2: all three. No structure.
    {"basic", "example.vxp", {{2, 3}, {1, 2}, {}, {}}, false, {}},
    // Both farms: all four loci polymorphic. No structure.
    {"standard_genotypic", "standard_genotypic.vxp", {{4, 4}, {3, 3}, {}, {}}, false, {}},
    // Haplotype frequencies: no loci; one group of three samples.
    {"frequency", "frequency.vxp", {{0, 0, 0}, {0, 0, 0}, {"FST"}, {}}, false, {}},
    // A: both loci polymorphic; B: locus 1 alone. No structure.
    {"microsat_unphased", "untyped.vxp", {{2, 1}, {1, 0}, {}, {}}, false, {}, kUntypedLocus},
};

// The profile of an example's project file.
struct Profile {
    int type = -1;
    bool genotypic = false, phaseKnown = false, structure = false;
    int samples = 0, groups = 0;
};

int profile_value(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(key + "=([0-9]+)"))) return -1;
    return std::stoi(m[1].str());
}

Profile profile_of(const std::string& text) {
    Profile p;
    std::smatch m;
    if (std::regex_search(text, m, std::regex("DataType=([A-Z]+)"))) p.type = type_index(m[1]);
    p.genotypic = profile_value(text, "GenotypicData") == 1;
    p.phaseKnown = profile_value(text, "GameticPhase") == 1;
    p.samples = profile_value(text, "NbSamples");
    p.structure = has(text, "[[Structure]]");
    p.groups = p.structure ? profile_value(text, "NbGroups") : 0;
    return p;
}

// A set of requirements switched on: TaskNumber bits and settings keys.
using OnSet = std::set<std::string>;

// A way of a row is met; with bitsOnly, its TaskNumber bits are on,
// whatever its settings keys.
bool way_met(const Way& w, const OnSet& on, bool structure, bool bitsOnly) {
    if (w.structure && !structure) return false;
    for (const std::vector<std::string>& group : w.needs)
        if ((!bitsOnly || group.front().rfind("bit ", 0) == 0) &&
            std::none_of(group.begin(), group.end(),
                         [&](const std::string& a) { return on.count(a) != 0; }))
            return false;
    return true;
}

bool needs_met(const Row& r, const OnSet& on, bool structure, bool bitsOnly = false) {
    return std::any_of(r.ways.begin(), r.ways.end(),
                       [&](const Way& w) { return way_met(w, on, structure, bitsOnly); });
}

// Every set that meets a way of a row: one alternative of each group.
void ways_to_meet(const Way& w, size_t g, OnSet on, std::set<OnSet>& out) {
    if (g == w.needs.size()) {
        out.insert(on);
        return;
    }
    for (const std::string& a : w.needs[g]) {
        OnSet next = on;
        next.insert(a);
        ways_to_meet(w, g + 1, next, out);
    }
}

struct Column {
    std::string name, keyword;
    bool value;  // false: the document says NA
};

// The columns the rows promise for one pass.
std::vector<Column> promised(const std::vector<Row>& rows, const Profile& p, const Pass& pass,
                             int units, const std::string& prefix, const OnSet& on) {
    std::vector<Column> out;
    for (const Row& r : rows) {
        if (((r.types >> p.type) & 1u) == 0) continue;
        const bool data = (!r.dnaOnly || p.type == 0) &&
                          (!r.knownPhase || !p.genotypic || p.phaseKnown) &&
                          (!r.noLoci || p.type != 4);
        const bool met = data && needs_met(r, on, p.structure);
        const bool runs = data && needs_met(r, on, p.structure, true);
        if (r.presence) {
            if (!met) continue;
            const bool haplotypes = on.count("HaplAMOVA=1") != 0;
            for (const std::string& index : haplotypes ? pass.haplotypeIndices : pass.locusIndices)
                out.push_back({prefix + index, r.keyword, true});
            continue;
        }
        for (const std::string& c : r.columns) {
            const size_t n = c.size();
            if (n > 4 && c.compare(n - 4, 4, "_i_j") == 0) {
                for (int a = 2; a <= units; ++a)
                    for (int b = 1; b < a; ++b)
                        out.push_back({prefix + c.substr(0, n - 3) + std::to_string(a) + "_" +
                                           std::to_string(b),
                                       r.keyword, met});
            } else if (n > 2 && c.compare(n - 2, 2, "_i") == 0) {
                const std::string stem = prefix + c.substr(0, n - 1);
                if (r.variable) {
                    // One column per pair of neighbouring polymorphic loci once
                    // the analysis runs (its bits), a value once every need is met.
                    int count = 0;
                    if (runs)
                        count = std::accumulate(pass.neighbours.begin(), pass.neighbours.end(), 0);
                    for (int i = 1; i <= count; ++i)
                        out.push_back({stem + std::to_string(i), r.keyword, met});
                    continue;
                }
                for (int i = 1; i <= units; ++i) {
                    const size_t u = static_cast<size_t>(i - 1);
                    const bool unit = (!r.twoPolymorphic || pass.polymorphic.at(u) >= 2) &&
                                      (!r.neighbours || pass.neighbours.at(u) >= 1);
                    out.push_back({stem + std::to_string(i), r.keyword, met && unit});
                }
            } else {
                out.push_back({prefix + c, r.keyword, met});
            }
        }
    }
    return out;
}

// The settings file of a run: the example's own, with TaskNumber and every
// key that a row needs set to what the run switches on, and the counts of
// simulations, permutations, bootstraps and Markov chain steps cut, which
// change no column's presence.
std::string settings_for(std::string text, const std::set<std::string>& keys, const OnSet& on) {
    int task = 0;
    std::map<std::string, std::string> values;
    for (const std::string& a : on)
        if (a.rfind("bit ", 0) == 0) task += std::stoi(a.substr(4));
    for (const std::string& k : keys) {
        const size_t eq = k.find('=');
        values[k.substr(0, eq)] = on.count(k) ? k.substr(eq + 1) : "0";
    }
    values["TaskNumber"] = std::to_string(task);
    for (const char* k : {"NumSimulFuTest", "NumIterationsNeutralityTests", "NumPermutationsFST",
                          "NumPermutationsAMOVA", "NumPermMantel", "NumBootExpDem",
                          "MarkovChainDememorisationStepsHW", "MarkovChainDememorisationStepsLD",
                          "NumDememoPopDiff"})
        values[k] = "10";
    // The chains of the exact tests (Hardy-Weinberg, linkage, differentiation)
    // and the simulations of the loci under selection: as few steps as the
    // tests take.
    for (const char* k :
         {"MarkovChainStepsHW", "MarkovChainStepsLD", "NumPermutPopDiff", "NumberOfSimsForFDist2"})
        values[k] = "100";
    // Every line "Key=..." of a key set here is written anew; the keys the
    // file lacks are added at its end. Plain string work: std::regex, one
    // per key and run, took most of the test's time under the sanitizers.
    std::set<std::string> found;
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const size_t eq = text.find('=', at);
        const auto v = eq < end ? values.find(text.substr(at, eq - at)) : values.end();
        if (v != values.end()) {
            found.insert(v->first);
            out += v->first + "=" + v->second;
        } else {
            out.append(text, at, end - at);
        }
        if (end < text.size()) out += '\n';
        at = end + 1;
    }
    for (const auto& kv : values)
        if (!found.count(kv.first)) out += "\n" + kv.first + "=" + kv.second + "\n";
    return out;
}

struct ProgramRun {
    OnSet on;
    std::string dir;
    pid_t pid = -1;
    int status = -1;
};

std::string describe(const OnSet& on) {
    std::string s;
    for (const std::string& a : on) s += (s.empty() ? "" : ", ") + a;
    return s.empty() ? "nothing" : s;
}

pid_t start_in(const std::string& dir, const std::string& project) {
    const std::string program = PELLISTRAD_BINARY;
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int o = ::open((dir + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || o < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) _exit(127);
    execl(program.c_str(), program.c_str(), project.c_str(), "out.txt", "0", "1",
          static_cast<char*>(nullptr));
    _exit(127);
}

// Exit status of a started run; -1 after a signal, -2 when it had to be
// killed. The limit only catches a hang: a sanitizer build on a loaded
// machine takes over a minute for the linkage runs.
int finish(pid_t pid) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    pid_t got = 0;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (got == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ColumnsDocument, EveryKeywordGivesTheColumnsAndNAItsRowPromises) {
    const std::vector<Row> rows = document_rows();
    ASSERT_GE(rows.size(), 50u) << "docs/columns.md: the keyword tables were not found";

    std::set<std::string> keys;  // every settings key a row needs
    for (const Row& r : rows)
        for (const Way& w : r.ways)
            for (const auto& group : w.needs)
                for (const std::string& a : group)
                    if (a.rfind("bit ", 0) != 0) keys.insert(a);

    std::string ssdefs;
    for (const Row& r : rows) ssdefs += r.keyword + "\n";

    test_support::ScratchDir scratch("columns_doc");
    for (const Example& ex : kExamples) {
        SCOPED_TRACE(std::string(ex.folder) + "/" + ex.project);
        const std::string source = std::string(PELLISTRAD_SOURCE_DIR) + "/examples/" + ex.folder;
        const Profile p =
            profile_of(ex.text ? ex.text : test_support::read_file(source + "/" + ex.project));
        ASSERT_GE(p.type, 0);
        ASSERT_EQ(ex.samples.polymorphic.size(), static_cast<size_t>(p.samples));
        if (ex.groupLevel) {
            ASSERT_EQ(ex.groups.polymorphic.size(), static_cast<size_t>(p.groups));
        }

        // Nothing switched on, and each way to meet each row of the type.
        std::set<OnSet> onSets{OnSet{}};
        for (const Row& r : rows)
            if ((r.types >> p.type) & 1u)
                for (const Way& w : r.ways) ways_to_meet(w, 0, {}, onSets);

        const std::string settings = test_support::read_file(source + "/vxl_run.vxs");
        std::vector<ProgramRun> runs;
        for (const OnSet& on : onSets) {
            ProgramRun run;
            run.on = on;
            run.dir = scratch.file(std::string(ex.project) + "_" + std::to_string(runs.size()));
            fs::create_directories(run.dir);
            test_support::copy_example(ex.folder, run.dir);
            if (ex.text) test_support::write_file(run.dir + "/" + ex.project, ex.text);
            test_support::write_file(run.dir + "/vxl_run.vxs", settings_for(settings, keys, on));
            test_support::write_file(
                run.dir + "/ssdefs.txt",
                std::string(ex.groupLevel ? "GROUP_LEVEL\n" : "") + "POP_LEVEL\n" + ssdefs);
            runs.push_back(run);
        }
        // A few at a time: the runs are independent, each in its own folder.
        const size_t batch = 4;
        for (size_t first = 0; first < runs.size(); first += batch) {
            const size_t last = std::min(runs.size(), first + batch);
            for (size_t i = first; i < last; ++i) runs[i].pid = start_in(runs[i].dir, ex.project);
            for (size_t i = first; i < last; ++i) runs[i].status = finish(runs[i].pid);
        }

        for (const ProgramRun& run : runs) {
            SCOPED_TRACE("switched on: " + describe(run.on));
            ASSERT_EQ(run.status, 0) << test_support::read_file(run.dir + "/console.txt");
            const std::vector<std::string> lines =
                test_support::split_lines(test_support::read_file(run.dir + "/out.txt"));
            ASSERT_EQ(lines.size(), 2u);
            std::vector<std::string> names, values;
            for (auto* split : {&names, &values}) {
                const std::string& line = lines[split == &names ? 0 : 1];
                size_t at = 0;
                for (size_t tab = line.find('\t'); tab != std::string::npos;
                     tab = line.find('\t', at)) {
                    split->push_back(line.substr(at, tab - at));
                    at = tab + 1;
                }
                EXPECT_EQ(at, line.size()) << "a line that does not end with a tab";
            }
            ASSERT_EQ(names.size(), values.size());

            std::vector<Column> expected;
            if (ex.groupLevel) expected = promised(rows, p, ex.groups, p.groups, "gr_", run.on);
            for (const Column& c : promised(rows, p, ex.samples, p.samples, "", run.on))
                expected.push_back(c);

            std::map<std::string, std::string> written;
            for (size_t i = 0; i < names.size(); ++i) written[names[i]] = values[i];
            std::set<std::string> promisedNames;
            for (const Column& c : expected) {
                promisedNames.insert(c.name);
                const auto w = written.find(c.name);
                if (w == written.end()) {
                    ADD_FAILURE() << c.keyword << ": the column " << c.name << " is missing";
                    continue;
                }
                EXPECT_EQ(w->second != "NA", c.value)
                    << c.keyword << ": " << c.name << " is " << w->second << " where the document "
                    << (c.value ? "promises a value" : "says NA");
            }
            for (const std::string& n : names)
                EXPECT_TRUE(promisedNames.count(n)) << "the column " << n << " is not promised";
        }
    }
}

// Statements of the document beside its keyword tables, each shown by a run
// on a copy of a shipped example.
class ColumnsDocumentRun : public ::testing::Test {
protected:
    void use(const std::string& example) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        test_support::copy_example(example, dir.path());
        project = example + ".vxp";
    }
    void set(const std::string& key, const std::string& value) {
        const std::string path = dir.file("vxl_run.vxs");
        const std::regex line("(^|\n)" + key + "=[^\n]*");
        const std::string text = test_support::read_file(path);
        ASSERT_TRUE(std::regex_search(text, line)) << key;
        test_support::write_file(path, std::regex_replace(text, line, "$1" + key + "=" + value));
    }
    // The line's values by column name.
    std::map<std::string, std::string> run() {
        fs::remove_all(dir.file(project.substr(0, project.size() - 4) + ".res"));
        fs::remove(dir.file("out.txt"));
        const pid_t pid = start_in(dir.path(), project);
        EXPECT_EQ(finish(pid), 0) << test_support::read_file(dir.file("console.txt"));
        const auto lines = test_support::split_lines(test_support::read_file(dir.file("out.txt")));
        std::map<std::string, std::string> columns;
        if (lines.size() != 2) return columns;
        std::vector<std::string> names, values;
        for (auto* split : {&names, &values}) {
            const std::string& l = lines[split == &names ? 0 : 1];
            size_t at = 0;
            for (size_t tab = l.find('\t'); tab != std::string::npos; tab = l.find('\t', at)) {
                split->push_back(l.substr(at, tab - at));
                at = tab + 1;
            }
        }
        for (size_t i = 0; i < names.size() && i < values.size(); ++i)
            columns[names[i]] = values[i];
        return columns;
    }
    // The rows of a batch file that name the sample, split at tabs.
    std::vector<std::vector<std::string>> rows_of(const std::string& file,
                                                  const std::string& sample) const {
        std::vector<std::vector<std::string>> rows;
        for (const std::string& l :
             test_support::split_lines(test_support::read_file(dir.file(file)))) {
            if (l.find("\"" + sample + "\"") == std::string::npos) continue;
            std::vector<std::string> cells;
            size_t at = 0;
            for (size_t tab = l.find('\t'); tab != std::string::npos; tab = l.find('\t', at)) {
                cells.push_back(l.substr(at, tab - at));
                at = tab + 1;
            }
            cells.push_back(l.substr(at));
            rows.push_back(cells);
        }
        return rows;
    }

    static std::string document() {
        std::string text =
            test_support::read_file(std::string(PELLISTRAD_SOURCE_DIR) + "/docs/columns.md");
        std::replace(text.begin(), text.end(), '\n', ' ');
        return std::regex_replace(text, std::regex("  +"), " ");
    }

    test_support::ScratchDir dir{"columns_doc_run"};
    std::string project;
};

// tajima.sum's beta approximation is -1 in every row, a polymorphic sample
// (Valley: S = 3) as a monomorphic one.
TEST_F(ColumnsDocumentRun, TajimaBatchFileHasNoBetaApproximation) {
    EXPECT_NE(document().find("the column `P-value beta approx.` holds −1 in every row"),
              std::string::npos);
    use("dna_gene_copies");
    set("TaskNumber", "64");
    set("NumSimulFuTest", "2");
    test_support::write_file(dir.file("glbstreams.txt"), "title\n_TAJIMA_\n");
    run();
    for (const char* sample : {"Valley", "Ridge"}) {
        const auto rows = rows_of("tajima.sum", sample);
        ASSERT_EQ(rows.size(), 1u) << sample;
        ASSERT_EQ(rows[0].size(), 11u);
        EXPECT_EQ(rows[0][7], "-1.000000") << sample;
        EXPECT_EQ(rows[0][10], "2") << sample;
    }
    EXPECT_EQ(rows_of("tajima.sum", "Valley")[0][3], "3");
}

// Valley varies at sites 3 (V5), 6 (V3) and 9 (V4): loci 2, 5 and 8 of
// l_d_val.sum. hw.sum starts at locus 1.
TEST_F(ColumnsDocumentRun, LinkageBatchFileCountsLociFromZero) {
    EXPECT_NE(document().find("the sixth site of `examples/dna_gene_copies` is locus 5 in "
                              "`l_d_val.sum`"),
              std::string::npos);
    use("dna_gene_copies");
    set("TaskNumber", "16");
    set("ComputeDvalues", "1");
    test_support::write_file(dir.file("glbstreams.txt"), "title\n_LINKAGE_DISEQUILIBRIUM_\n");
    run();
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto& r : rows_of("l_d_val.sum", "Valley")) pairs.insert({r.at(2), r.at(3)});
    EXPECT_EQ(pairs,
              (std::set<std::pair<std::string, std::string>>{{"2", "5"}, {"2", "8"}, {"5", "8"}}));

    use("standard_genotypic");
    set("TaskNumber", "32");
    set("MakeHWExactTest", "1");
    test_support::write_file(dir.file("glbstreams.txt"), "title\n_HARDY_WEINBERG_\n");
    run();
    const std::string hw = test_support::read_file(dir.file("hw.sum"));
    const size_t farm = hw.find("\"Farm 1\"\n");
    ASSERT_NE(farm, std::string::npos) << hw;
    EXPECT_EQ(hw.compare(farm + 9, 2, "1\t"), 0) << hw.substr(farm);
}

// With ComputeDistanceMatrixAMOVA=0 the pairwise columns read the project's
// matrix: doubled distances double the mean differences and leave FST, a
// ratio of them; with 1 the matrix is not read.
TEST_F(ColumnsDocumentRun, PairwiseColumnsTakeTheProjectsMatrix) {
    EXPECT_NE(document().find("With `ComputeDistanceMatrixAMOVA=0` and a `[[DistanceMatrix]]` in "
                              "the project, `FST_i_j` and `PI_i_j` take their distances from that "
                              "matrix"),
              std::string::npos);
    use("dna_haplist");
    set("TaskNumber", "1024");
    set("PrintMissIntermatchs", "1");
    set("ComputeDistanceMatrixAMOVA", "0");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nPAIRWISE_FST PAIRWISE_PI\n");
    auto shipped = run();
    const std::string path = dir.file(project);
    std::string text = test_support::read_file(path);
    for (const auto& row : {std::make_pair("\t\t\t1 0\n", "\t\t\t2 0\n"),
                            std::make_pair("\t\t\t1 2 0\n", "\t\t\t2 4 0\n"),
                            std::make_pair("\t\t\t2 3 1 0\n", "\t\t\t4 6 2 0\n"),
                            std::make_pair("\t\t\t2 1 3 4 0\n", "\t\t\t4 2 6 8 0\n")}) {
        const size_t at = text.find(row.first);
        ASSERT_NE(at, std::string::npos) << row.first;
        text.replace(at, std::string(row.first).size(), row.second);
    }
    test_support::write_file(path, text);
    auto doubled = run();
    set("ComputeDistanceMatrixAMOVA", "1");
    auto computed = run();
    for (const char* pi : {"PI_2_1", "PI_4_3"}) {
        EXPECT_NEAR(std::stod(doubled[pi]), 2 * std::stod(shipped[pi]), 1e-5) << pi;
        EXPECT_EQ(computed[pi], shipped[pi]) << pi;
    }
    EXPECT_EQ(doubled["FST_2_1"], shipped["FST_2_1"]);
    EXPECT_EQ(shipped["PI_2_1"], "0.65625");
}

// Copies AC, GT, AC, GN: the last cell of the table is (G, N): pG = 1/2,
// pN = 1/4, pGN = 1/4, D = 1/8 > 0, Dmax = min(1/2 * 3/4, 1/2 * 1/4) = 1/8,
// so |D'| = 1, and r2 = (1/64) / (1/4 * 3/16) = 1/3.
TEST_F(ColumnsDocumentRun, LinkageColumnsTakeTheLastPairOfAlleles) {
    EXPECT_NE(document().find("|D′| and r² of the last allele of the first locus with the last "
                              "allele of the second"),
              std::string::npos);
    EXPECT_NE(document().find("G with N gives |D′| 1 and r² 0.333333"), std::string::npos);
    use("standard_genotypic");
    project = "ambiguity.vxp";
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nFLANK_DPRIME FLANK_R2\n");
    set("TaskNumber", "16");
    set("ComputeDvalues", "1");
    set("AllowedLevelOfMissingData", "0.5");
    test_support::write_file(dir.file(project),
                             "[Profile]\n Title=\"n\"\n NbSamples=1\n GenotypicData=0\n"
                             " GameticPhase=1\n DataType=DNA\n LocusSeparator=NONE\n"
                             " MissingData='?'\n[Data]\n [[Samples]]\n SampleName=\"A\"\n"
                             " SampleSize=4\n SampleData={\n  h1 1 AC\n  h2 1 GT\n  h3 1 AC\n"
                             "  h4 1 GN\n }\n");
    auto v = run();
    EXPECT_EQ(v["flank_D'_1"], "1");
    EXPECT_NEAR(std::stod(v["flank_R2_1"]), 1.0 / 3, 1e-6);
}

}  // namespace
