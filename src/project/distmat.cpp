// The distance matrix between the project's haplotypes, computed by a
// temporary sample of the data type, and its printout with the minimum
// spanning tree and network.
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/resfile.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/references.h"
#include "core/run_outputs.h"
#include "core/settings_scope.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "population/minspanet.h"
#include "population/popgen.h"
#include "project/project.h"
#include "model/zero_distance.h"
#include "samples/sample.h"

namespace {

// Whether a computed matrix may be kept as a table of alleles: a distance
// summed over loci that no output reads as a matrix.
bool distances_by_locus(const ::settings& s) {
    // One of these three settings is enough to send calc_dist_matrix_of down the matrix route, as
    // is a data type other than the two named.
    const TDataType type = ProfileSettings::DataType;
    return (type == MICROSAT || type == STANDARD) && !s.ComputeConventionalFST &&
           !s.PrintDistanceMatrix && !s.PrintMinSpannNetworkGlob;
}

// The caller owns the result and must test it for null. The choice follows the global DataType at
// the time of the call, so eliminate_redond_haplodef gets a PopulStandard by switching that type
// first; FREQUENCY also falls to the default.
PopGenetics* new_distance_population() {
    switch (ProfileSettings::DataType) {
    case DNA: return new (std::nothrow) PopulDNA();
    case RFLP: return new (std::nothrow) PopulRFLP();
    case MICROSAT: return new (std::nothrow) PopulMicrosat();
    default: return new (std::nothrow) PopulStandard();
    }
}

// Locus numbers from 1, four columns and two blanks each, fifteen a line.
void write_locus_list(std::ostream& os, const int* usable, int L, bool wanted) {
    int listed = 0;
    for (int l = 0; l < L; ++l) {
        // A null mask means that all loci are usable: the wanted list then shows 1 to L and the
        // unwanted one NONE.
        const bool u = usable == nullptr || usable[l] == 1;
        if (u != wanted) continue;
        os << std::setw(4) << l + 1 << "  ";
        if (++listed % 15 == 0) os << "\n";
    }
    if (listed == 0) os << "NONE";
}

// The zero-distance relation of the standard comparison over the
// haplotypes of a checked and classified sample: the loci are the usable
// loci of its first haplotype, and a missing allele is never a difference.
// Null when the sample has no haplotype.
std::unique_ptr<ZeroDistanceIndex> zero_distance_index(PopGenetics& pop,
                                                       std::vector<const TAllele*>& alleles) {
    const int n = pop.haplotypeEntries.count;
    if (n == 0) {
        E.error(ERROR, my_string("PopulStandard::compute_distance_matrix()"),
                kMsgEmptyHaplotypeList);
        return nullptr;
    }
    *_AOS_ << "\t\tBeginning distance computations ..." << std::endl;
    const std::clock_t start = std::clock();
    // The first haplotype sets the number of loci for the whole sample; with none there, no locus
    // is compared and the table below has no columns.
    const PHaploDef* first = pop.first_entry();
    const int loci = first && first->hapl ? first->hapl->num_loci() : 0;
    // The missing allele is the one named by the missing-data character.
    const char m = pop.profile.MissingData;
    auto known = [m](const HaploDef* h, int k) -> const TAllele* {
        const TAllele* a = h ? h->allele(k) : nullptr;
        // Only a name that is exactly the missing character counts: with '?' the name "?" is
        // missing and "?1" is an allele. When the character is '\0' an empty name is missing, and
        // the test stops before reading past the terminator.
        const bool missing =
            a && a->name.str && a->name.str[0] == m && (m == '\0' || a->name.str[1] == '\0');
        return missing ? nullptr : a;
    };
    // A usable locus where every known allele is the same adds nothing to
    // any distance: only the others are kept.
    std::vector<const TAllele*> seen(static_cast<std::size_t>(loci > 0 ? loci : 0), nullptr);
    std::vector<char> varies(seen.size(), 0);
    for (int i = 0; i < n; ++i) {
        const HaploDef* h = pop.haplotypeEntries.data[i]->hapl;
        for (int k = 0; k < loci; ++k) {
            const std::size_t sk = static_cast<std::size_t>(k);
            // A locus already known to vary needs no further look, and one the mask refuses is
            // left with varies at 0, so it is not among the used loci.
            if (varies[sk] || (pop.usable_locus && pop.usable_locus[k] != 1)) continue;
            const TAllele* a = known(h, k);
            if (!a) continue;
            // Alleles are compared by address, not by name, so this relies on equal alleles being
            // one TAllele object. A locus seen as A, missing, A stays out; A, missing, B is kept.
            if (!seen[sk])
                seen[sk] = a;
            else if (a != seen[sk])
                varies[sk] = 1;
        }
    }
    std::vector<int> used;
    for (int k = 0; k < loci; ++k)
        if (varies[static_cast<std::size_t>(k)]) used.push_back(k);
    const std::size_t u = used.size();
    // One flat table, a row of u alleles per haplotype: with u = 3, haplotype 2 at kept locus 1 is
    // element 2 * 3 + 1 = 7. A null element stands for a missing allele. It has to be filled
    // before the index is built from it.
    alleles.assign(static_cast<std::size_t>(n) * u, nullptr);
    for (int i = 0; i < n; ++i)
        for (std::size_t k = 0; k < u; ++k)
            alleles[static_cast<std::size_t>(i) * u + k] =
                known(pop.haplotypeEntries.data[i]->hapl, used[k]);
    std::unique_ptr<ZeroDistanceIndex> index(
        new ZeroDistanceIndex(alleles, n, static_cast<int>(u)));
    const long long ms =
        static_cast<long long>(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC * 1000.0);
    *_AOS_ << "\t\tdone ! (" << ms << " ms)" << std::endl;
    return index;
}

}  // namespace

// The form for the project's own list. It allows the missing-data report and accepts a matrix in
// which some pairs failed, marking it through distancesUndefined.
int Project::calc_dist_matrix(const int& method, const double& gamma) {
    return calc_dist_matrix_of(haplotypeList, method, gamma, true);
}

// The form for another list: no missing-data report, and a single failed DNA pair makes the whole
// call fail.
int Project::calc_dist_matrix(Haplo_DB& haplotypes, const int& method, const double& gamma) {
    return calc_dist_matrix_of(haplotypes, method, gamma, false);
}

// Loads the haplotypes into a temporary sample, runs the distance task on it and moves the outcome
// into distanceMatrix as an allele table, a two-value matrix or a triangle of distances. Returns 1
// on success; on 0 an error has been reported and distanceMatrix still holds what it held before
// the call.
int Project::calc_dist_matrix_of(Haplo_DB& haplotypes, int method, double gamma, bool report) {
    static const char* const kWhere = "Project::calc_dist_matrix()";
    PopGenetics* pop = new_distance_population();
    if (!pop) {
        E.error(MEMORY, my_string(kWhere), kMsgNotEnoughMemory);
        return 0;
    }
    // The owner deletes the sample on leaving the function, while distancePopulation only borrows
    // it. That is why each return below sets the member back to null first.
    std::unique_ptr<PopGenetics> owner(pop);
    distancePopulation = pop;
    pop->name = profile.Title;
    pop->alleleDB = &alleleDB;
    pop->profile = profile;
    pop->haplotype_transf(haplotypes);
    pop->gametesFromGenotypes = phenotypesConverted;

    ::settings& s = settings;
    std::shared_ptr<const AlleleTable> table;
    {
        // These values hold for this block only. The task mask is read again further down to
        // decide on the report, and it must then be the caller's, not kTaskDistances.
        SettingsScope scope(s);
        scope.set(&::settings::TaskNumber, kTaskDistances);
        scope.set(&::settings::DistanceMethodAMOVA, method);
        scope.set(&::settings::GammaAValueAMOVA, gamma);
        scope.set(&::settings::InferHaplotypeDefinitionFromDistanceMatrix, 0);
        // The driver hands its result back through table. If that stays null, the code below goes
        // on with the sample's dist_mat, just as after test_methods.
        if (distancesByLocus && distances_by_locus(s)) {
            const bool microsat = ProfileSettings::DataType == MICROSAT;
            sampledriver::run(*pop, microsat ? sampledriver::kMicrosat : sampledriver::kStandard, s,
                              &table);
        } else {
            pop->test_methods(s);
        }
    }

    distancesUndefined = false;
    const RectMat* m = pop->dist_mat;
    const int n = pop->haplotypeEntries.count;
    // Pairs whose distance failed are undefined in a matrix otherwise whole:
    // only the comparisons of samples read such a matrix, pair by pair.
    const PopulDNA* dna = dynamic_cast<const PopulDNA*>(pop);
    // Dropping m here makes the size test below report the matrix as not computed. With report set
    // the matrix is kept and the flag warns its readers.
    if (dna && dna->failed_pairs > 0) {
        if (!report) m = nullptr;
        distancesUndefined = m != nullptr;
    }
    // Copies of one sequence may share a row of the matrix.
    const std::vector<int> shared = pop->dist_rows;
    // Five haplotypes with three distinct sequences can come with five row numbers and a 3 by 3
    // matrix: n is 5 and rows is 3. Without row numbers there must be a row for each haplotype.
    const int rows = shared.empty() ? n : m ? m->nrows : 0;
    // An allele table needs no matrix, so m may be null past this point when table is set. A
    // conventional matrix skips the size test because only its two values are used.
    if (!table && (!m || (!m->conventional && (m->nrows < rows || m->ncols < rows)))) {
        pop->clean();
        distancePopulation = nullptr;
        E.error(ERROR, my_string(kWhere), kMsgMatrixNotComputed);
        return 0;
    }
    // A new matrix takes the name, label position and profile of the old.
    auto replace_matrix = [this](DistMat& computed) {
        computed.name = distanceMatrix.name;
        computed.label_position = distanceMatrix.label_position;
        computed.profile = distanceMatrix.profile;
        distanceMatrix = computed;
        distanceMatrix.conventional = 0;
    };
    if (table) {
        DistMat computed;
        computed.use_allele_table(table);
        replace_matrix(computed);
    } else if (m->conventional) {
        // Two rows are enough for any number of haplotypes: the diagonal value is the distance
        // between equal ones and (1, 0) the distance between different ones. distanceMatrixSize
        // still gets the full number.
        distanceMatrix.create(2);
        distanceMatrix.conventional = 1;
        distanceMatrix.diag_value = m->diag_value;
        distanceMatrix.off_diag_value = m->off_diag_value;
        distanceMatrix(0, 0) = m->diag_value;
        distanceMatrix(1, 1) = m->diag_value;
        distanceMatrix(1, 0) = m->off_diag_value;
    } else {
        // Filled aside, so that a refused size leaves the project's matrix.
        DistMat computed;
        if (!computed.initializeMatrixAndArrays(rows)) {
            pop->clean();
            distancePopulation = nullptr;
            E.error(ERROR, my_string(kWhere), kMsgMatrixNotComputed);
            return 0;
        }
        // The size was checked above: rows are read and written directly.
        for (int i = 0; i < rows; ++i)
            std::copy(m->values[i], m->values[i] + i + (shared.empty() ? 0 : 1), computed.rows[i]);
        // Two haplotypes on the same row have their distance on the diagonal, so with sharing the
        // copy above takes the diagonal too: row 2 gives three values here, but two when each
        // haplotype has its own row.
        if (!shared.empty()) computed.share_rows(shared);
        replace_matrix(computed);
    }
    // The number of haplotypes, not of stored rows; print_distance_matrix sizes its network by it.
    distanceMatrixSize = n;

    const int task = s.TaskNumber;  // the pass's, given back above
    // The table is tested first because m can be null beside it. The report reads the loci and
    // missing-data shares of the sample, so it comes before clean().
    if (report && (table || !m->conventional) &&
        (((task & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA)) || (task & kTaskPairwiseFst)))
        write_missing_data_report(*pop);

    pop->clean();
    distancePopulation = nullptr;
    distMatComputed = 1;
    return 1;
}

// Finds which haplotypes of the project's list are at distance zero without filling
// distanceMatrix. It expects DataType to be STANDARD already, as eliminate_redond_haplodef
// arranges. Returns null, with an error reported, when memory is short, the run is cancelled or
// the sample is empty.
std::unique_ptr<ZeroDistance> Project::zero_distance_search() {
    static const char* const kWhere = "Project::calc_dist_matrix()";
    Haplo_DB& list = haplotypeList;
    const int H = list.haplotypes.count;
    // The sample holds each distinct definition text once, with the counts
    // of all its copies: equal texts hold equal alleles, and the missing-data
    // shares of its loci are those of the whole list.
    std::vector<int> rowOf(static_cast<std::size_t>(H), 0);
    std::vector<HaploDef*> rows;
    std::vector<long long> counts;
    {
        // The keys are views into the definitions, not copies, so those strings must stay
        // unchanged while the map lives; the block ends it early.
        std::unordered_map<std::string_view, int> byText;
        for (int i = 0; i < H; ++i) {
            HaploDef* h = list.haplotypes.data[i];
            const std::string_view text =
                h && h->definition.str
                    ? std::string_view(h->definition.str,
                                       static_cast<std::size_t>(h->definition.length))
                    : std::string_view();
            // The row offered is used only if the text is new; otherwise the first row is
            // returned. Texts AC, GT, AC with counts 2, 1, 3 give rowOf 0, 1, 0 and counts 5, 1.
            auto found = byText.emplace(text, static_cast<int>(rows.size()));
            if (found.second) {
                rows.push_back(h);
                counts.push_back(0);
            }
            const std::size_t r = static_cast<std::size_t>(found.first->second);
            rowOf[static_cast<std::size_t>(i)] = found.first->second;
            counts[r] += h ? h->count : 0;
        }
    }
    PopGenetics* pop = new_distance_population();
    if (!pop) {
        E.error(MEMORY, my_string(kWhere), kMsgNotEnoughMemory);
        return nullptr;
    }
    std::unique_ptr<PopGenetics> owner(pop);
    distancePopulation = pop;
    pop->name = profile.Title;
    pop->alleleDB = &alleleDB;
    pop->profile = profile;
    // The sums are 64-bit because merged counts can pass the int that an entry takes; a larger sum
    // is held at INT_MAX.
    for (std::size_t r = 0; r < rows.size(); ++r)
        pop->haplotypeEntries.Add(
            new PHaploDef(rows[r], static_cast<int>(std::min<long long>(counts[r], INT_MAX))));
    pop->gametesFromGenotypes = phenotypesConverted;

    // What the distance task of the sample does before its matrix.
    ::settings& s = settings;
    std::vector<const TAllele*> alleles;  // read by the index only
    std::shared_ptr<ZeroDistanceIndex> index;
    // The order matters: the index reads the usable loci, so the data are checked and classified
    // first. A cancelled run leaves the index null and takes the same way out as a failure.
    if (!s.CancelRun) {
        pop->recessiveAlleles = s.RecessiveAllelesEM;
        pop->check_data();
        pop->evaluate_polymorphism(s);
        index = zero_distance_index(*pop, alleles);
    }
    if (!index) {
        pop->clean();
        distancePopulation = nullptr;
        E.error(ERROR, my_string(kWhere), kMsgMatrixNotComputed);
        return nullptr;
    }
    // The length of the whole list, although the sample holds only the distinct texts.
    distanceMatrixSize = H;
    const int task = s.TaskNumber;
    if (((task & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA)) || (task & kTaskPairwiseFst))
        write_missing_data_report(*pop);
    pop->clean();
    distancePopulation = nullptr;
    distMatComputed = 1;
    // rowOf travels with the index so that callers can go on asking by position in the list: in
    // the example of AC, GT, AC, positions 0 and 2 lead to the same row.
    return std::unique_ptr<ZeroDistance>(new ZeroDistance(index, std::move(rowOf)));
}

// Writes two independent outputs: the lists of loci to the results stream, if there is one, and a
// table of missing-data shares to a file of its own, if the sample has them.
void Project::write_missing_data_report(PopGenetics& pop) {
    const int L = pop.num_loci();
    if (settings.ResultsStream) {
        std::ostream& os = *settings.ResultsStream;
        // Without a mask the count is all L loci, in step with what write_locus_list then prints.
        const int usableCount = pop.usable_locus ? pop.num_usable_loci : L;
        os << "\nNumber of usable loci for distance computation : " << usableCount
           << "\nAllowed level of missing data                  : "
           << settings.AllowedLevelOfMissingData << "\n\nList of usable loci :\n"
           << std::string(21, '-') << "\n";
        write_locus_list(os, pop.usable_locus, L, true);
        os << "\n\nList of loci with too much missing data :"
           << "\n"
           << std::string(41, '-') << "\n\n";
        write_locus_list(os, pop.usable_locus, L, false);
        os << "\n" << std::endl;
    }
    // Without per-locus frequencies there is nothing true to write.
    if (!pop.missing_freq) return;
    std::string dir = settings.ResultsFile.str ? settings.ResultsFile.str : "";
    const std::size_t slash = dir.find_last_of('/');
    // The table goes beside the results file: "out/run/res.htm" gives "out/run/". A name without a
    // slash gives an empty prefix, hence a path relative to the working directory.
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    const std::string path = dir + kMissingDataFile;
    std::ofstream f;
    if (!open_result_file(f, path, std::ios::out | std::ios::trunc)) return;
    f << "Locus#\tFreq. missing data\n";
    for (int l = 0; l < L; ++l) f << l + 1 << "\t" << pop.missing_freq[l] << "\n";
    close_result_file(f, path);
}

void Project::print_distance_matrix() {
    ::settings& s = settings;
    if (!s.ResultsStream) return;
    std::ostream& os = *s.ResultsStream;
    const bool pooled = inGroupPass != 0;
    const Haplo_DB& list = haplotypeList;
    const int N = list.num_haplotypes();
    // The network part switches the stream to fixed notation with five decimals; the saved state
    // is put back at the end so that later sections on the same stream print as before.
    const std::ios::fmtflags keptFlags = os.flags();
    const std::streamsize keptPrecision = os.precision();

    if (s.PrintDistanceMatrix) {
        print_js_doc_entry(s, 2, pooled ? "_gr_amova_dm" : "_pop_amova_dm", "Euclidean distances");
        os << std::string(75, '-') << "\n"
           << "Matrix of Euclidian square distances used in the genetic structure section:\n"
           << std::string(75, '-') << "\n\n";
        // Keys of the citation table: the five corrected DNA distances, then
        // RST and (delta mu)^2.
        static const char* const kRefs[] = {"Jukes_Cantor", "Kimura",    "Tajima_Nei",     "Tamura",
                                            "Tamura_Nei",   "Slatkin_2", "Goldstein_et_al"};
        References(os, kRefs[0], 0);
        // The labelled form would close and reopen "data" inside the list,
        // so XML takes the list-entry form; HTML keeps its labelled lines.
        for (int r = 1; r < 6; ++r) {
            if (xmlOutput)
                References(os, kRefs[r], 1);
            else
                References(os, kRefs[r]);
        }
        References(os, kRefs[6], 2);
        os << "\nEuclidean square distance matrix used for AMOVA computations: " << profile.Title
           << "\n\n"
           << "     Distance method: ";
        const int method = s.DistanceMethodAMOVA;
        // DistanceNames is one table for all data types, so the method number is mapped: method 1
        // is entry 1 for DNA, 3 for RFLP and 8 for MICROSAT. A number outside a type's range
        // prints no name.
        switch (ProfileSettings::DataType) {
        case DNA:
            if (method >= 0 && method <= 6) os << DistanceNames[method];
            break;
        case RFLP:
            if (method == 0) os << DistanceNames[0];
            if (method == 1) os << DistanceNames[3];
            break;
        case MICROSAT:
            if (method >= 0 && method <= 1) os << DistanceNames[7 + method];
            break;
        default: os << DistanceNames[0]; break;
        }
        os << "\n\n" << distanceMatrix << "\n\n" << std::string(66, '=') << "\n\n";
        os << "Corresponding list of Haplotypes: " << profile.Title << "\n\n"
           << "\n";
        TXmlTag tag("hapDistMatrixLabels");
        if (xmlOutput) os << tag.open() << "\n";
        os << "Ext_Id  \tFreq." << std::endl;
        for (int i = 0; i < N; ++i) {
            const HaploDef* h = list.haplotypes[i];
            os << h->id << "\t" << h->count << "\t" << h->definition << "\n";
        }
        if (xmlOutput) os << tag.close() << "\n";
        os << std::string(66, '=') << "\n\n";
    }

    if (s.PrintMinSpannNetworkGlob) {
        print_js_doc_entry(s, 2, pooled ? "_gr_glob_spann" : "_pop_glob_spann",
                           "Minimum Spanning Network");
        // The stored dimension can be smaller than the number of haplotypes, as with shared rows
        // or a two-value matrix, so it serves only when no size was recorded. label_distance is
        // then asked for pairs of haplotypes, not of stored rows.
        const int M = distanceMatrixSize > 0 ? distanceMatrixSize : distanceMatrix.dim;
        RectMat square(M, M);
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < M; ++j) square(i, j) = distanceMatrix.label_distance(i, j);
        TMinSpaNet net;
        // The network holds a pointer to the square, which must outlive it; being declared
        // earlier, the square is destroyed later.
        net.distances = &square;
        net.MakeNetwork();
        // The column is the longest id plus 4, but at least 8: a longest id of 10 characters gives
        // 14.
        int w = 8;
        for (int i = 0; i < N; ++i)
            if (list.haplotypes[i]->id.length + 4 > w) w = list.haplotypes[i]->id.length + 4;
        // The network numbers its nodes up to M and the list has N names; a node without a name
        // prints as an empty string instead of reading past the list.
        auto id = [&](int k) -> const char* {
            return k >= 0 && k < N ? list.haplotypes[k]->id.str : "";
        };
        os << "\n\n"
           << std::string(43, '=') << "\n"
           << "MINIMUM SPANNING TREE between " << std::setw(8) << N << " OTUs\n"
           << std::string(43, '=') << "\n";
        References(os, "Prim");
        os << "\n"
           << std::setw(w - 5) << ""
           << "OTU 1  " << std::setw(w - 5) << ""
           << "OTU 2  "
           << "  Connection length\n"
           << std::setw(w + 2) << "=====  " << std::setw(w) << "====="
           << "    =================\n";
        os.setf(std::ios::fixed, std::ios::floatfield);
        os << std::setprecision(5);
        // A spanning tree of M nodes has M - 1 links. Taking the smaller size keeps the loop
        // within both: M = 5 and N = 4 print 3 links, and an empty list prints none.
        const int links = M < N ? M - 1 : N - 1;
        for (int t = 0; t < links; ++t)
            os << std::setw(w) << id(net.linkFrom[t]) << "  " << std::setw(w) << id(net.linkTo[t])
               << "  " << std::setw(18) << net.linkLength[t] << "\n";
        os << "\n"
           << std::string(43, '-') << "\n"
           << "NEXUS notation for MST"
           << "\n"
           << std::string(43, '-') << "\n\n";
        net.printMST(os, "MST_AMOVA", list);
        os << std::endl;
        os << "\n\n"
           << std::string(67, '=') << "\n"
           << "Alternative connections between OTUs\n"
           << "to extend the minimum spanning tree into a MINIMUM SPANNING NETWORK\n"
           << std::string(67, '=') << "\n\n";
        os << std::setw(w - 3) << ""
           << "OTU" << std::setw(30) << "List of alternative links\n"
           << std::setw(w) << "===" << std::setw(30) << "=========================\n";
        for (int l = 0; l < net.num_lists() && l < N; ++l) {
            const MY_TArrayAsVector<int>& alt = net.alternatives[l];
            if (alt.count == 0) continue;
            os << std::setw(w) << id(l);
            for (int i = 0; i < alt.count; ++i)
                os << std::setw(w + 1) << id(alt[i]) << " (" << net.distance(l, alt[i]) << ") ";
            os << "\n";
        }
        os << "\n" << std::endl;
    }
    os.flags(keptFlags);
    os.precision(keptPrecision);
}

// Gives each haplotype a class number, the position of one of the haplotypes in the list. Zero
// distance is not transitive when alleles are missing, so a first pass joins chains and a second
// one splits members that differ. An n of zero or less gives an empty vector.
std::vector<int> Project::haplotype_classes(const ZeroDistance& zero, int n) {
    std::vector<int> cl(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) cl[static_cast<std::size_t>(i)] = i;
    // Ascending j means that the class of j is settled before it is handed on, and a later match
    // replaces an earlier one. For single-locus haplotypes 1, ?, 2, the second takes class 0 from
    // the first and the third takes 0 from the second.
    for (int j = 0; j < n - 1; ++j)
        for (int i = j + 1; i < n; ++i)
            if (zero(i, j)) cl[static_cast<std::size_t>(i)] = cl[static_cast<std::size_t>(j)];
    // In that example haplotypes 0 and 2 share class 0 but differ, so each goes back to its own
    // number and the classes end as 0, 0, 2. Haplotype 1 keeps class 0, since changes made here
    // count at once for the pairs that follow.
    for (int h = 1; h < n; ++h)
        for (int i = 0; i < h; ++i)
            if (cl[static_cast<std::size_t>(h)] == cl[static_cast<std::size_t>(i)] && !zero(h, i)) {
                cl[static_cast<std::size_t>(h)] = h;
                cl[static_cast<std::size_t>(i)] = i;
            }
    return cl;
}

// Settles which haplotypes count as identical, groups them into classes and reports those shared
// among populations. The relation comes from zero_distance_search or, for FREQUENCY data, from the
// project's matrix. Returns 0 if the search, the match of list and matrix or the memory for the
// classes fails; without samples it only checks and returns 1.
int Project::eliminate_redond_haplodef() {
    static const char* const kWhere = "Project::eliminate_redond_haplodef()";
    ::settings& s = settings;
    // Only the kind of the project's matrix changes here; it comes back on
    // every way out, an exception included.
    const int keptConventional = distanceMatrix.conventional;
    struct Restore {
        DistMat& matrix;
        int conventional;
        ~Restore() { matrix.conventional = conventional; }
    } restore{distanceMatrix, keptConventional};

    const TDataType type = ProfileSettings::DataType;
    std::unique_ptr<ZeroDistance> found;
    int associated;
    if (type != FREQUENCY) {
        // Identical definitions under the comparison of standard data.
        ProfileSettings::DataType = STANDARD;
        found = zero_distance_search();
        // Put back before the result is tested, so that the failure return leaves the project's
        // type in place too.
        ProfileSettings::DataType = type;
        if (!found) return 0;
        // The relation is asked by list position, so the index of each haplotype is made equal to
        // its position.
        for (int i = 0; i < haplotypeList.haplotypes.count; ++i)
            if (haplotypeList.haplotypes.data[i]) haplotypeList.haplotypes.data[i]->index = i;
        associated = 1;
    } else if (s.ComputeDistanceMatrixAMOVA) {
        // The kind is set before the call because the matrix is passed to it, and it must stay set
        // while zero is in use below; the guard above undoes it on return.
        distanceMatrix.conventional = 1;
        associated = haplotypeList.associate_with2(distanceMatrix);
    } else {
        distanceMatrix.conventional = 0;
        associated = haplotypeList.associate_with1(distanceMatrix);
    }
    if (!associated) {
        E.error(ERROR, my_string(kWhere), kMsgListAndMatrixDisagree);
        return 0;
    }
    // From here on both sources are read through one type, so the printing and grouping code need
    // not know which was used.
    const ZeroDistance zero = found ? *found : ZeroDistance(distanceMatrix);

    std::vector<int> classes;
    try {
        classes = haplotype_classes(zero, haplotypeList.num_haplotypes());
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, my_string(kWhere), kMsgNotEnoughMemory);
        return 0;
    }
    *_AOS_ << "\t\t\tChecking haplotype redundancy from a computed distance matrix:" << std::endl;

    std::fstream* out = s.ResultsStream;
    if (out && samples) {
        std::ostream& os = *out;
        print_js_aux_entry(s, 2, "_shared haplotypes", "Shared haplotypes");
        os << "\n"
           << std::string(66, '=') << "\n"
           << "== Checking for haplotypes shared among populations:"
           << "\n"
           << std::string(66, '=') << "\n";
        const int n = samples->populations.count;
        for (int k = 0; k < n; ++k) {
            Population& pk = *samples->populations[k];
            pk.print_population_anchor(2, s, samples->pooledGroups ? "pop_shared" : "gr_shared");
            os << std::string(69, '=') << "\n"
               << "== Population : " << pk.name << "\n===============\n";
            // All ordered pairs are printed, a population with itself included: three populations
            // make nine calls.
            for (int j = 0; j < n; ++j) pk.print_out_redondant(samples->populations[j], os, zero);
            os << "\n" << std::string(69, '-') << "\n" << std::endl;
        }
    }
    // Unlike the section above, this part also runs without a results stream, and out is then
    // passed on as null.
    if (samples) {
        samples->print_out_haplo_cl(out, zero, &haplotypeList);
        // The classes are handed over as a bare pointer, so an empty vector is kept out; FREQUENCY
        // data are not regrouped even when the setting asks for it.
        if (s.InferHaplotypeDefinitionFromDistanceMatrix && type != FREQUENCY && !classes.empty())
            samples->IdentifyIdenticalHaplotypes(out, zero, &haplotypeList, classes.data());
    }
    return 1;
}
