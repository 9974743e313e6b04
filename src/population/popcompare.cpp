// Locus-by-locus comparisons inside one sample: usable and polymorphic loci
// of its haplotypes or of its individuals' gametes, and the distance matrix
// of conventional F-statistics.
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/profile.h"
#include "core/settings.h"
#include "population/popgen.h"

namespace {

// Walks a sample locus by locus to tell which loci vary, and turns haplotypes into a 0/1 distance
// matrix. Both comparison methods replace locus_polym and num_poly_loci, so the later call decides
// what those hold; only the haplotype one also sets missing_freq and usable_locus. The distance
// method reads usable_locus to choose its loci, so the haplotype comparison has to run first if
// loci with too much missing data are to be left out. Results stay in the PopGenetics object, and
// the int returned is 1 on success and 0 on failure or cancel.
long long elapsed_ms(std::clock_t t0) {
    // The division is done in double to keep part seconds: with 1000000 ticks per second, 2500
    // ticks give 2.5 and are cut to 2.
    return static_cast<long long>(static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC * 1000.0);
}

// True only for a name that is exactly the one missing character; a null allele gives false, so
// callers test for null themselves.
bool is_missing_name(const TAllele* a, char missing) {
    return a && a->name.str && a->name.str[0] == missing && a->name.str[1] == '\0';
}

// Wider than is_missing_name: null counts as missing, and so does a longer name that starts with
// the character, such as "?12" when missing is '?'.
bool begins_with_missing(const TAllele* a, char missing) {
    return !a || (a->name.str && a->name.str[0] == missing);
}

// Alleles held as separate objects are equal when their text is; a null string compares as empty.
// Unless both pointers are the same, neither may be null.
bool same_name(const TAllele* a, const TAllele* b) {
    if (a == b) return true;
    const char* x = a->name.str ? a->name.str : "";
    const char* y = b->name.str ? b->name.str : "";
    return std::strcmp(x, y) == 0;
}

}  // namespace

bool test_fun19(const PHaploDef&) { return true; }

// The first entry fixes the number of loci; loci that only later entries have are not looked at.
int PopGenetics::compare_haplotypes() {
    const int n = haplotypeEntries.count;
    if (n == 0) {
        E.error(ERROR, "PopGenetics::compare_haplotypes()", kMsgEmptyHaplotypeList);
        return 0;
    }
    const PHaploDef* first = first_entry();
    const int L = first && first->hapl ? first->hapl->num_loci() : 0;
    // Always made afresh: arrays left by another comparison may be shorter.
    delete[] usable_locus;
    delete[] locus_polym;
    delete[] missing_freq;
    usable_locus = locus_polym = nullptr;
    missing_freq = nullptr;
    // At least one slot is allocated, so the arrays are non-null after success even with no loci.
    const std::size_t slots = static_cast<std::size_t>(L > 0 ? L : 1);
    usable_locus = new (std::nothrow) int[slots]();
    locus_polym = new (std::nothrow) int[slots]();
    missing_freq = new (std::nothrow) double[slots]();
    if (!usable_locus || !locus_polym || !missing_freq) {
        delete[] usable_locus;
        delete[] locus_polym;
        delete[] missing_freq;
        usable_locus = locus_polym = nullptr;
        missing_freq = nullptr;
        E.error(MEMORY, "PopGenetics::compare_haplotypes", kMsgNotEnoughMemory);
        return 0;
    }
    const char missing = profile.MissingData;
    for (int l = 0; l < L; ++l) usable_locus[l] = 1;
    for (int l = 0; l < L; ++l) {
        const TAllele* ref = nullptr;
        for (int i = 0; i < n; ++i) {
            const PHaploDef* e = haplotypeEntries.data[i];
            const TAllele* a = e && e->hapl ? e->hapl->allele(l) : nullptr;
            // A locus a shorter haplotype lacks counts as missing there.
            if (!a || is_missing_name(a, missing)) {
                // Weighted by the entry's count, so a haplotype carried by 3 copies adds 3.
                if (e) missing_freq[l] += e->count;
                continue;
            }
            // The first allele that is not missing serves as reference. One name that differs from
            // it proves the locus polymorphic; if none differs, all of them are equal.
            if (!ref)
                ref = a;
            else if (!locus_polym[l] && !same_name(ref, a))
                locus_polym[l] = 1;
        }
    }
    num_usable_loci = 0;
    num_poly_loci = 0;
    for (int l = 0; l < L; ++l) {
        bool usable;
        // Without a sample size there is nothing to divide by, so the raw missing count is held
        // against the limit.
        if (sampleSize == 0) {
            usable = allowed_missing >= missing_freq[l];
        } else {
            // From here on the entry is a proportion: 3 missing copies out of 20 give 0.15, which
            // is unusable under a limit of 0.05.
            missing_freq[l] /= sampleSize;
            usable = missing_freq[l] <= allowed_missing;
        }
        usable_locus[l] = usable ? 1 : 0;
        if (!usable) continue;
        ++num_usable_loci;
        // An unusable locus may keep its locus_polym flag but is not counted, so num_poly_loci can
        // be below the number of flags set.
        if (locus_polym[l]) ++num_poly_loci;
    }
    return 1;
}

// The array length comes from alleleDB rather than from a haplotype, and usable_locus is left as
// it was, so the two arrays need not have the same length.
int PopGenetics::compare_phenotypes() {
    num_poly_loci = 0;
    const int L = alleleDB ? alleleDB->num_loci() : 0;
    delete[] locus_polym;
    locus_polym = new (std::nothrow) int[static_cast<std::size_t>(L > 0 ? L : 1)]();
    if (!locus_polym) {
        E.error(MEMORY, "PopGenetics::compare_phenotypes", kMsgNotEnoughMemory);
        return 0;
    }
    if (L == 0) return 1;
    const char missing = profile.MissingData;
    const int n = individuals.phenotypes.count;
    for (int l = 0; l < L; ++l) {
        const TPhenotype* p0 = n > 0 ? individuals.phenotypes.data[0] : nullptr;
        const TAllele* ref = p0 && p0->gamete1 ? p0->gamete1->allele(l) : nullptr;
        // While real is false, ref may be null or a missing allele and must not be compared.
        bool real = !begins_with_missing(ref, missing);
        for (int i = 0; i < n && !locus_polym[l]; ++i) {
            const TPhenotype* p = individuals.phenotypes.data[i];
            if (!p) continue;
            for (const TPopHaplotype* g : {p->gamete1, p->gamete2}) {
                const TAllele* a = g ? g->allele(l) : nullptr;
                if (begins_with_missing(a, missing)) continue;
                if (real && same_name(ref, a)) continue;
                if (real) {
                    // Setting the flag also ends the loop over individuals through its condition;
                    // the break only leaves the pair of gametes.
                    locus_polym[l] = 1;
                    ++num_poly_loci;
                    break;
                }
                ref = a;
                real = true;
            }
        }
    }
    return 1;
}

int PopGenetics::compute_dist_mat_for_conventional_FST(std::fstream* out, settings& s) {
    static const char* const kWhere = "PopGenetics::compute_dist_mat_for_conventional_FST()";
    const int entries = haplotypeEntries.count;
    if (entries == 0) {
        E.error(ERROR, kWhere, kMsgEmptyHaplotypeList);
        return 0;
    }
    // dist_rows describes the old matrix and has to go with it: check_hapl_freqs takes a non-empty
    // dist_rows as the sign that rows of dist_mat are shared.
    delete dist_mat;
    dist_mat = nullptr;
    dist_rows.clear();
    const TDataType type = ProfileSettings::DataType;
    // Frequency data get two constants, 0 on the diagonal and 1 off it, in place of pairwise
    // distances, and return before num_hapl is looked at.
    if (type == FREQUENCY) {
        dist_mat = new RectMat(2, 2);
        dist_mat->conventional = 1;
        dist_mat->diag_value = 0.0;
        dist_mat->off_diag_value = 1.0;
        return 1;
    }
    if (num_hapl <= 0) {
        E.error(ERROR, kWhere, kMsgEmptyHaplotypeList);
        return 0;
    }
    dist_mat = new (std::nothrow) RectMat(num_hapl, num_hapl);
    // The object can exist without its storage, so both are checked.
    if (!dist_mat || !dist_mat->values) {
        delete dist_mat;
        dist_mat = nullptr;
        E.error(MEMORY, kWhere, kMsgNotEnoughMemory);
        return 0;
    }
    *_AOS_ << "\t\tBeginning distance computations ...\n";
    const std::clock_t start = std::clock();
    // A declared count above the entries leaves the extra rows at 0.
    const int n = num_hapl < entries ? num_hapl : entries;
    RectMat& d = *dist_mat;
    // For other data types no alleles are compared, and any two different entries are at distance
    // 1.
    const bool allelic = type == MICROSAT || type == STANDARD;
    std::vector<const TAllele*> al;
    std::vector<int> used;
    if (allelic) {
        // Per haplotype and usable locus its allele, null when missing.
        const PHaploDef* first = first_entry();
        const int loci = first && first->hapl ? first->hapl->num_loci() : 0;
        // With no usable_locus array every locus is used. Otherwise it must hold at least this
        // many flags, which it does when compare_haplotypes filled it from the same first entry.
        for (int k = 0; k < loci; ++k)
            if (!usable_locus || usable_locus[k] == 1) used.push_back(k);
        // One flat block, haplotype after haplotype: with 3 usable loci, haplotype 2 starts at
        // index 6.
        al.assign(static_cast<std::size_t>(n) * used.size(), nullptr);
        const char missing = profile.MissingData;
        for (int i = 0; i < n; ++i) {
            const HaploDef* h = haplotypeEntries.data[i] ? haplotypeEntries.data[i]->hapl : nullptr;
            for (std::size_t k = 0; h && k < used.size(); ++k) {
                const TAllele* a = h->allele(used[k]);
                if (a && !is_missing_name(a, missing))
                    al[static_cast<std::size_t>(i) * used.size() + k] = a;
            }
        }
    }
    const std::size_t u = used.size();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            double dist = 1;
            if (allelic) {
                dist = 0;
                const TAllele* const* ai = al.data() + static_cast<std::size_t>(i) * u;
                const TAllele* const* aj = al.data() + static_cast<std::size_t>(j) * u;
                // A locus missing on either side is passed over, so two haplotypes with no known
                // locus in common get distance 0.
                for (std::size_t k = 0; k < u; ++k)
                    if (ai[k] && aj[k] && ai[k] != aj[k]) {
                        dist = 1;
                        break;
                    }
            }
            d(i, j) = dist;
        }
        // Cancel is looked at once per row. The partly filled matrix stays in dist_mat, so after a
        // 0 its mere presence does not mean it is complete.
        if (s.CancelRun) return 0;
        d(i, i) = 0;
    }
    const std::string done = "\t\tdone ! (" + std::to_string(elapsed_ms(start)) + " ms)\n";
    *_AOS_ << done;
    // The file is optional: without a good stream the matrix is still ready in memory, and the
    // call succeeds.
    if (!out || out->fail()) return 1;
    *_AOS_ << "\t\tWriting matrix to file ...\n";
    *out << std::fixed << std::showpoint << std::setprecision(4);
    const int dim = num_hapl;
    // The diagonal is written as eight blanks, the width of the other cells, which keeps the
    // columns aligned.
    for (int r = 0; r < dim; ++r) {
        for (int c = 0; c < r; ++c) *out << std::setw(8) << d(r, c);
        *out << "        ";
        for (int c = r + 1; c < dim; ++c) *out << std::setw(8) << d(r, c);
        *out << "\n";
    }
    *_AOS_ << done;
    return 1;
}
