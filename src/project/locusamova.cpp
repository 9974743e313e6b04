// The AMOVA of every polymorphic locus on its own, on one-locus copies of
// the structured samples, with its per-locus tables and its averages.
#include <algorithm>
#include <climits>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "amova/amova.h"
#include "core/counts.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/settings_scope.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "project/amova_order.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

constexpr double kUndefinedStatistic = -2;

void run_locus_amova(::settings& s, AmovaStructure* st, Samples* set, DistMat* matrix,
                     Haplo_DB* list, TAlleleDB* alleles, Mantel* mantel, amova_results* record) {
    Amova engine(s, st, set, matrix, list, alleles, mantel, 0, 1, record);
}

// The locus's ten AMOVA statistics: Va, Vb, Vc, Vd, VT, FIS, FST, FSC, FCT,
// FIT after the two heterozygosities.
void store_statistics(TLocus& locus, const amova_results& r) {
    const double v[10] = {r.vc1, r.vc2, r.vc3, r.vc4, r.vcT, r.FIS, r.FST, r.FSC, r.FCT, r.FIT};
    std::copy(v, v + 10, locus.stats + 2);
}

void mark_undefined(TLocus& locus) {
    std::fill(locus.stats + 2, locus.stats + 12, kUndefinedStatistic);
}

// Exchanges two matrices without copying their values.
void swap_matrices(DistMat& a, DistMat& b) {
    std::swap(a.dim, b.dim);
    std::swap(a.rows, b.rows);
    std::swap(a.diag_value, b.diag_value);
    std::swap(a.off_diag_value, b.off_diag_value);
    std::swap(a.conventional, b.conventional);
    std::swap(a.profile, b.profile);
    std::swap(a.label_position, b.label_position);
    std::swap(a.name, b.name);
    std::swap(a.num_labels, b.num_labels);
    std::swap(a.labels, b.labels);
    std::swap(a.label_rows, b.label_rows);
    std::swap(a.allele_table, b.allele_table);
}

// The settings and project state the analysis changes for its own runs,
// given back however it ends.
class KeepRunState {
public:
    explicit KeepRunState(Project& p)
        : p_(p),
          s_(p.settings),
          matrixSize_(p.distanceMatrixSize),
          matrixComputed_(p.distMatComputed),
          run_(p.settings) {
        run_.keep(&settings::DistanceMethodAMOVA);
        swap_matrices(saved_, p_.distanceMatrix);
        // The one-locus matrices are built from a fresh one with the
        // project's name and profile.
        p_.distanceMatrix.name = saved_.name;
        p_.distanceMatrix.profile = saved_.profile;
        p_.distanceMatrix.label_position = saved_.label_position;
    }
    ~KeepRunState() {
        end_locus();
        swap_matrices(saved_, p_.distanceMatrix);
        p_.distanceMatrixSize = matrixSize_;
        p_.distMatComputed = matrixComputed_;
    }
    KeepRunState(const KeepRunState&) = delete;
    KeepRunState& operator=(const KeepRunState&) = delete;

    // Settings of one locus's analysis: no pairwise comparisons, no Mantel
    // test, no null-distribution files; no permutations once refused. The
    // locus's structure and list are destroyed after its run: the caller's
    // operands come back with the rest when the locus ends.
    void begin_locus() {
        SettingsScope& locus = locus_.emplace(s_);
        locus.set(&settings::TaskNumber, s_.TaskNumber & ~(kTaskPairwiseFst | kTaskMantel));
        locus.set(&settings::KeepNullDistrib, 0);
        if (noPermutations_)
            locus.set(&settings::NumPermutationsAMOVA, 0);
        else
            locus.keep(&settings::NumPermutationsAMOVA);
        locus.keep(&settings::CurrentSamples, &settings::CurrentStructure,
                   &settings::CurrentDistanceMatrix, &settings::CurrentHaplotypeList,
                   &settings::AlleleDB);
    }
    void refuse_permutations() { noPermutations_ = true; }
    void end_locus() { locus_.reset(); }

private:
    Project& p_;
    ::settings& s_;
    bool noPermutations_ = false;
    int matrixSize_, matrixComputed_;
    DistMat saved_;  // the project's matrix while the loci use their own
    std::optional<SettingsScope> locus_;
    SettingsScope run_;
};

std::string dashes(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), '-'); }

int name_length(const Population* p) { return p && p->name.str ? p->name.length : 0; }
std::string name_of(const Population* p) { return p && p->name.str ? p->name.str : ""; }

// Header of a population-specific table: the locus, the average index and
// one column per population name.
void population_header(std::ostream& out, const char* average,
                       const std::vector<std::string>& names, int width) {
    out.setf(std::ios::right, std::ios::adjustfield);
    out << std::setw(7) << "Locus" << std::setw(14) << average;
    for (const std::string& n : names) out << std::setw(width) << n;
}

void population_tables(std::ostream& out, const AMOVA_table& table, const char* index,
                       const std::vector<std::string>& names, int width, int rule,
                       void (AMOVA_table::*print)(std::ostream&, int, bool) const) {
    const std::string line = dashes(rule);
    const std::string average = std::string("Average ") + index;
    out << "\n"
        << "\n-----------------------------------------------------------------------"
        << "\nPopulation specific " << index << " indices per polymorphic locus (absolute values)"
        << "\n"
        << line << "\n";
    population_header(out, average.c_str(), names, width);
    out << "\n" << line << "\n";
    (table.*print)(out, width, false);
    out << line << "\n";
    out << "\n-------------------------------------------------------------------------------------"
           "--------------"
        << "\nPopulation specific " << index
        << " indices per polymorphic locus (relative values (%) compared to average " << index
        << ")\n"
        << line << "\n";
    population_header(out, average.c_str(), names, width);
    out << "\n" << line << "\n";
    (table.*print)(out, width, true);
    out << line << "\n";
}

// The distance line of the result document: how the loci's distances are
// taken.
void write_distance_method(std::ostream& rs, const ::settings& s, TDataType type) {
    if (s.ComputeConventionalFST) {
        rs << "Computing conventional F-Statistics from haplotype frequencies" << std::endl;
    } else if (s.ComputeDistanceMatrixAMOVA) {
        rs << "Distance method for locus-by-locus analysis: ";
        const int method = s.DistanceMethodAMOVA;
        if ((type == DNA || type == RFLP) && method == 0)
            rs << DistanceNames[0];
        else if (type == MICROSAT && method == 0)
            rs << DistanceNames[7];
        else if (type == MICROSAT && method == 1)
            rs << DistanceNames[8];
        else if (type == STANDARD)
            rs << "Pairwise differences";
        rs << std::endl;
    }
    rs << std::endl;
}

// The members of the project's structure, group by group.
std::vector<const Population*> structure_members(const Structure* st) {
    std::vector<const Population*> members;
    if (st)
        for (const auto& g : st->groups)
            if (g)
                for (int m = 0; m < g->count; ++m) members.push_back(g->data[m]);
    return members;
}

// The table keeps, per tested level, one sum per permutation, and the
// locus being analysed its own values until they are added: a number of
// permutations whose lists pass the memory budget, or whose whole batches
// pass the int range, is refused for the loci with the reason logged once.
bool null_sums_fit(const ::settings& s) {
    const int asked = s.NumPermutationsAMOVA;
    const long long perm = batched_count(asked);
    const char* const ctx = "Project::LocusByLocusAMOVA()";
    if (perm > INT_MAX) {
        refuse_setting(ctx,
                       "Locus-by-locus AMOVA permutation tests not run: NumPermutationsAMOVA=" +
                           std::to_string(asked) + " makes " + std::to_string(perm) +
                           " permutations in whole batches, more than 2147483647",
                       kMsgInvalidKeywordValue);
        return false;
    }
    // Four levels at most, in the table and in the locus's record.
    if (2.0 * 4 * sizeof(double) * static_cast<double>(perm) > kMaxSettingBytes) {
        refuse_setting(ctx,
                       "Locus-by-locus AMOVA permutation tests not run: NumPermutationsAMOVA=" +
                           std::to_string(asked) + " needs more memory than is allowed",
                       kMsgNotEnoughMemory);
        return false;
    }
    return true;
}

enum class LocusOutcome {
    kAnalysed,   // its record is in the table, its statistics on the locus
    kUndefined,  // no one-locus copy or no distances: -2 on the locus
    kStop,       // structure refused or engine gave up: the analysis ends
};

// The AMOVA of polymorphic locus i alone, on one-locus copies of the
// structured samples and a matrix of its own distances.
LocusOutcome analyse_locus(Project& p, KeepRunState& keep, TLocus& locus, int i,
                           const std::vector<const Population*>& members, AMOVA_table& table) {
    ::settings& s = p.settings;
    auto set = std::make_unique<Samples>();
    auto list = std::make_unique<Haplo_DB>();
    auto st = std::make_unique<Structure>();
    if (!set->build_one_loci_sample(i, p.samples, members.data(), static_cast<int>(members.size()),
                                    list.get())) {
        mark_undefined(locus);
        return LocusOutcome::kUndefined;
    }
    st->build_one_loci_str(set.get(), p.structure);
    if (!p.IsAmovaStructure()) {
        E.error(WARNING, "Project::AMOVA()", kMsgInvalidDataAfterCheck);
        // The check reads the project's structure: it fails before any
        // locus is analysed, and the groups of a pass of the groups are
        // none when the project defines no structure.
        const bool noStructure = p.structure->nbGroups == 0 ||
                                 (p.samples->pooledGroups && p.samples->populations.count == 0);
        // The pass of the groups puts them all in one group, which may
        // carry what the samples' structure does not: the pass is named.
        if (!s.DetectingSelectedLoci) {
            const std::string what = std::string("LocByLocAMOVA=1 (AMOVA locus by locus) ") +
                                     (table.results.count == 0 ? "is skipped" : "is cut short");
            if (noStructure)
                SumStat.tell_skipped(what,
                                     "the project defines no genetic structure ([[Structure]])");
            else
                SumStat.tell_skipped(what,
                                     "the genetic structure ([[Structure]]) cannot carry an "
                                     "AMOVA (see the log)",
                                     SumStat.pass_named(p.samples->pooledGroups));
        }
        return LocusOutcome::kStop;
    }
    keep.begin_locus();
    // Without the locus's own distances its analysis would read another
    // locus's matrix.
    if (!p.calc_dist_matrix(*list, s.DistanceMethodAMOVA, s.GammaAValueAMOVA)) {
        mark_undefined(locus);
        keep.end_locus();
        return LocusOutcome::kUndefined;
    }
    DistMat& matrix = p.distanceMatrix;
    const int H = list->num_haplotypes();
    if (matrix.num_labels == H && matrix.labels)
        for (int h = 0; h < H; ++h) matrix.labels[h] = list->haplotypes.data[h]->id;

    AmovaStructure as = number_for_amova(*set, *st);
    s.CurrentSamples = set.get();
    s.CurrentStructure = st.get();
    s.CurrentDistanceMatrix = &matrix;
    s.CurrentHaplotypeList = list.get();
    s.AlleleDB = &p.alleleDB;

    auto* record = new amova_results();
    record->locus = i;
    table.results.Add(record);
    try {
        Project::locusAmovaRunner(s, &as, set.get(), &matrix, list.get(), &p.alleleDB, &p.mantel,
                                  record);
    } catch (const Amova::AmovaFatalError&) {
        return LocusOutcome::kStop;
    }
    table.fold_null_distributions();
    store_statistics(locus, *record);
    keep.end_locus();
    return LocusOutcome::kAnalysed;
}

// Every locus of the first haplotype definition in turn: the monomorphic
// ones listed, the others analysed into the table. False when the analysis
// ended early.
bool analyse_loci(Project& p, KeepRunState& keep, AMOVA_table& table,
                  std::vector<int>& monomorphic) {
    const HaploDef* first =
        p.haplotypeList.num_haplotypes() > 0 ? p.haplotypeList.haplotypes.data[0] : nullptr;
    const int L = std::min(first ? first->num_loci() : 0, p.alleleDB.num_loci());
    const char missing = p.profile.MissingData;
    const std::vector<const Population*> members = structure_members(p.structure);
    for (int i = 0; i < L; ++i) {
        TLocus* locus = p.alleleDB.locus(i);
        if (!locus) continue;
        if (!locus->is_polymorph(missing)) {
            monomorphic.push_back(i);
            continue;
        }
        if (analyse_locus(p, keep, *locus, i, members, table) == LocusOutcome::kStop) return false;
    }
    return true;
}

void write_monomorphic(std::ostream& out, const std::vector<int>& monomorphic) {
    out << "List of loci with only one allele:\n"
        << "----------------------------------\n\n";
    for (std::size_t k = 0; k < monomorphic.size(); ++k) {
        out << monomorphic[k] + 1 << " ";
        if ((k + 1) % 30 == 0) out << "\n";
    }
    out << "\n";
}

// Population-specific FST per locus: one column per population of the
// first group that the first record's design counts.
void write_population_fst(std::ostream& out, const AMOVA_table& table, const amova_results& head,
                          const Structure* st) {
    const int P = head.df1 + 1;
    const TGroup* g = st && !st->groups.empty() ? st->groups[0].get() : nullptr;
    std::vector<std::string> names;
    int longest = 0;
    for (int j = 0; j < P; ++j) {
        const Population* p = g && j < g->count ? g->data[j] : nullptr;
        names.push_back(name_of(p));
        longest = std::max(longest, name_length(p));
    }
    const int d = P <= 0 ? 10 : std::max(longest + 2, 10);
    population_tables(out, table, "FST", names, d, d * P + 21,
                      &AMOVA_table::print_Fst_per_pop_table);
}

// Population-specific FIS per locus: one column per member of every group,
// after the anchor of the sample set being analysed.
void write_population_fis(std::ostream& out, const AMOVA_table& table, const Structure* st,
                          ::settings& s) {
    if (Samples* current = s.CurrentSamples) {
        if (current->pooledGroups)
            current->print_computation_anchor(2, s, my_string("LBL_GR_AMOVA_FIS"),
                                              my_string("FIS per group per locus"));
        else
            current->print_computation_anchor(2, s, my_string("LBL_POP_AMOVA_FIS"),
                                              my_string("FIS per pop per locus"));
    }
    std::vector<std::string> names;
    int longest = 0;
    for (const Population* p : structure_members(st)) {
        names.push_back(name_of(p));
        longest = std::max(longest, name_length(p));
    }
    const int total = static_cast<int>(names.size());
    int h = 10, rule = 21;
    if (st && st->nbGroups > 0) {
        h = longest + 2;
        if (h <= 9) h = 10;
        rule = h * total + 21;
    }
    population_tables(out, table, "FIS", names, h, rule, &AMOVA_table::print_Fis_per_pop_table);
}

}  // namespace

Project::LocusAmovaRunner Project::locusAmovaRunner = &run_locus_amova;

int Structure::build_one_loci_str(Samples* samples, Structure* source) {
    if (!source) return 0;
    profile = samples ? samples->profile : source->profile;
    name = source->name;
    nbSamplesInGroups = source->nbSamplesInGroups;
    nbGroups = source->nbGroups;
    groupSizes = source->groupSizes;
    groups.clear();
    std::unordered_map<std::string, Population*> byName;
    if (samples)
        for (int i = samples->populations.count - 1; i >= 0; --i)
            if (Population* p = samples->populations.data[i]) byName[name_of(p)] = p;
    for (const auto& g : source->groups) {
        groups.emplace_back(new TGroup(10, 10));
        groups.back()->ownsItems = 0;
        if (!g) continue;
        for (int m = 0; m < g->count; ++m) {
            auto found = byName.find(name_of(g->data[m]));
            if (found == byName.end()) {
                *_AOS_ << "\tStructure::build_one_loci_str(): impossible to reproduce structure"
                       << "\n";
                return 0;
            }
            add_growing(*groups.back(), found->second);
        }
    }
    return 1;
}

void Project::LocusByLocusAMOVA(std::fstream* results) {
    ::settings& s = settings;
    std::ofstream discard;
    std::ostream& out = results ? static_cast<std::ostream&>(*results) : discard;
    std::ostream& rs = s.ResultsStream ? static_cast<std::ostream&>(*s.ResultsStream) : discard;

    std::vector<int> monomorphic;
    AMOVA_table table;
    table.width = 15;
    out << "\n********************"
        << "\nLocus by locus AMOVA:"
        << "\n********************\n"
        << std::endl;

    KeepRunState keep(*this);
    if (!null_sums_fit(s)) keep.refuse_permutations();
    const TDataType type = ProfileSettings::DataType;
    if ((type == DNA || type == RFLP) && s.DistanceMethodAMOVA != 0) s.DistanceMethodAMOVA = 0;
    write_distance_method(rs, s, type);
    if (!analyse_loci(*this, keep, table, monomorphic)) return;
    *_AOS_ << "\tEnd of locus-by-locus computations" << std::endl;

    write_monomorphic(out, monomorphic);
    const bool pooled = samples && samples->pooledGroups;
    if (results && results->is_open())
        print_js_doc_entry(s, 2, pooled ? "gr_Loc_by_Loc_AMOVA" : "pop_Loc_by_Loc_AMOVA",
                           "Locus by locus AMOVA");
    out << "\n----------------------------------------"
        << "\nAMOVA Results for polymorphic loci only:"
        << "\n----------------------------------------\n\n";
    table.print_table_header(out);
    *_AOS_ << "\tPrinting locus-by_locus AMOVA results in table...";
    table.print_table(out);
    *_AOS_ << " done!\n";

    const amova_results* head = table.results.count > 0 ? table.results.data[0] : nullptr;
    if (s.PopSpecificFST && head && (head->type == AMOVA_1G_P_H || head->type == AMOVA_1G_P_IH))
        write_population_fst(out, table, *head, structure);
    if (!s.DetectingSelectedLoci) table.print_average_loci(out, &s);
    if (s.PopSpecificFIS && head &&
        (head->type == AMOVA_1G_P_I || head->type == AMOVA_G_P_I || head->type == AMOVA_1G_1P_I))
        write_population_fis(out, table, structure, s);
    out << std::endl;
}
