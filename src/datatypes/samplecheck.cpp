#include "datatypes/samplecheck.h"

#include "core/errors.h"
#include "population/popgen.h"

namespace samplecheck {

namespace {
constexpr int kMsgSizeSum = 110;      // "sum of haplotype frequencies do not Add up ..."
constexpr int kMsgHaplCount = 111;    // "number of haplotypes does not correspond ..."
}  // namespace

int check_counts(Population& p, int& num_hapl, const char* where, const char* where_111,
                 int kind_111) {
    const int n = p.haplotypeEntries.count;
    double sum = 0;
    for (int k = 0; k < n; ++k)
        if (p.haplotypeEntries.data[k]) sum += p.haplotypeEntries.data[k]->count;
    int ok = 1;
    if (p.sampleSize > 0 && p.sampleSize != sum) {
        p.sampleSize = sum;
        E.error(WARNING, my_string(where), kMsgSizeSum);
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
            E.error(static_cast<ErrorType>(kind_111), my_string(where_111), kMsgHaplCount);
            ok = 0;
        }
    }
    return ok;
}

void ensure_global_flags(int L) {
    MY_TArrayAsVector<char>& g = PopGenetics::globalSubstPolymSites;
    if (g.count >= L) return;
    g.Reallocate(L);
    for (int i = 0; i < L; ++i) g.Add(0);
}

}  // namespace samplecheck
