/*
 * Compares a sample's entry counts with its declared figures and frames the work on an allelic
 * distance matrix. begin_allelic_matrix frees the old matrix, makes a new one and starts the
 * clock, the caller fills it, and finish_allelic_matrix logs the time and may write it out.
 * allelic_table is the other way, where a table of alleles stands in and dist_mat stays null.
 */
#include "datatypes/samplecheck.h"

#include <fstream>

#include "core/errors.h"
#include "core/messages.h"
#include "datatypes/dnadist.h"
#include "population/popgen.h"

namespace samplecheck {

namespace {}  // namespace

int check_counts(Population& p, int& num_hapl, const char* where, const char* where_111,
                 int kind_111) {
    const int n = p.haplotypeEntries.count;
    double sum = 0;
    // Null entries add nothing to the sum, yet they are part of n, which num_hapl is compared with
    // below.
    for (int k = 0; k < n; ++k)
        if (p.haplotypeEntries.data[k]) sum += p.haplotypeEntries.data[k]->count;
    int ok = 1;
    // A declared size of 20 over counts adding up to 18 becomes 18, with a warning and a result of
    // 0; an undeclared size takes the 18 silently.
    if (p.sampleSize > 0 && p.sampleSize != sum) {
        p.sampleSize = sum;
        E.error(WARNING, my_string(where), kMsgHaplotypeSumNotDeclared);
        ok = 0;
    } else if (p.sampleSize <= 0) {
        p.sampleSize = sum;
    }
    if (num_hapl == 0) {
        num_hapl = n;
    } else if (num_hapl != n) {
        if (p.profile.GenotypicData != 0 && p.profile.GameticPhase != 0) {
            num_hapl = n;
        } else {
            E.error(static_cast<ErrorType>(kind_111), my_string(where_111),
                    kMsgHaplotypeCountChanged);
            ok = 0;
        }
    }
    return ok;
}

void ensure_global_flags(int L) {
    MY_TArrayAsVector<char>& g = PopGenetics::globalSubstPolymSites;
    // A list that is long enough is left alone, so flags already set in it survive.
    if (g.count >= L) return;
    g.Reallocate(L);
    for (int i = 0; i < L; ++i) g.Add(0);
}

namespace {

long long ms_since(std::clock_t t0) {
    return static_cast<long long>((std::clock() - t0) * 1000.0 / CLOCKS_PER_SEC);
}

// The closing line of a distance computation.
void log_done(std::clock_t start) {
    *_AOS_ << "\t\tdone ! (" << ms_since(start) << " ms)" << std::endl;
}

}  // namespace

int allelic_loci(const PopGenetics& p, std::vector<int>& used) {
    used.clear();
    // The -1 tells a sample without entries from one whose first definition has no loci, which
    // gives 0.
    if (p.haplotypeEntries.count == 0) return -1;
    const PHaploDef* first = p.first_entry();
    const int loci = first && first->hapl ? first->hapl->num_loci() : 0;
    for (int k = 0; k < loci; ++k)
        if (!p.usable_locus || p.usable_locus[k] == 1) used.push_back(k);
    return loci;
}

int begin_allelic_matrix(PopGenetics& p, const char* where, std::vector<int>& used,
                         std::clock_t& start) {
    const int n = p.haplotypeEntries.count;
    if (n == 0) {
        E.error(ERROR, my_string(where), kMsgEmptyHaplotypeList);  // "haplotype list is empty"
        return -1;
    }
    delete p.dist_mat;
    p.dist_rows.clear();
    p.dist_mat = new RectMat(n, n);
    p.max_pairwise_diff = 0;
    *_AOS_ << "\t\tBeginning distance computations ..." << std::endl;
    start = std::clock();
    return allelic_loci(p, used);
}

std::shared_ptr<const AlleleTable> allelic_table(PopGenetics& p, AlleleTable::Kind kind, int loci,
                                                 const std::vector<std::int64_t>& keys,
                                                 const std::vector<char>& known) {
    const int n = p.haplotypeEntries.count;
    double copies = 0;
    for (int i = 0; i < n; ++i) copies += p.haplotypeEntries.data[i]->count;
    auto table = std::make_shared<const AlleleTable>(kind, n, loci, keys, known);
    // Tested before anything of p is touched: on null the matrix and rows are as they were, and
    // nothing has been logged.
    if (!table->exact_up_to(copies)) return nullptr;
    delete p.dist_mat;
    p.dist_mat = nullptr;
    p.dist_rows.clear();
    p.max_pairwise_diff = 0;
    *_AOS_ << "\t\tBeginning distance computations ..." << std::endl;
    // The clock is read on the spot, so the line shows about 0 ms: no matrix was computed.
    log_done(std::clock());
    return table;
}

void finish_allelic_matrix(PopGenetics& p, std::fstream* out, std::clock_t start) {
    log_done(start);
    if (out) {
        *_AOS_ << "\t\tWriting matrix to file ..." << std::endl;
        const std::clock_t w0 = std::clock();
        write_distance_matrix(*out, *p.dist_mat, p.haplotypeEntries.count);
        *_AOS_ << "\t\tdone ! (" << ms_since(w0) << " ms)" << std::endl;
    }
}

}  // namespace samplecheck
