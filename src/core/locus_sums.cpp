#include "core/locus_sums.h"

#include <algorithm>

namespace {

// Sums are taken modulo 2^64: a true sum below 2^53 (exact_up_to) comes out
// whole however large its terms grow on the way.
using Wide = std::uint64_t;

Wide wide(std::int64_t v) { return static_cast<Wide>(v); }

double to_double(Wide sum) { return static_cast<double>(static_cast<std::int64_t>(sum)); }

}  // namespace

AlleleTable::AlleleTable(Kind kind, int rows, int loci, const std::vector<std::int64_t>& keys,
                         const std::vector<char>& known)
    : kind_(kind), rows_(rows > 0 ? rows : 0), loci_(loci > 0 ? loci : 0) {
    const std::size_t R = static_cast<std::size_t>(rows_), L = static_cast<std::size_t>(loci_);
    codes_.assign(R * L, -1);
    offsets_.assign(L + 1, 0);
    largest_.assign(L, 0.0);
    if (kind_ == kSquaredSizes) rowSizes_.assign(R * L, 0);
    std::vector<std::int64_t> distinct;
    for (std::size_t l = 0; l < L; ++l) {
        distinct.clear();
        for (std::size_t r = 0; r < R; ++r)
            if (known[r * L + l]) distinct.push_back(keys[r * L + l]);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        const int first = offsets_[l];
        offsets_[l + 1] = first + static_cast<int>(distinct.size());
        for (std::size_t r = 0; r < R; ++r) {
            if (!known[r * L + l]) continue;
            const auto at = std::lower_bound(distinct.begin(), distinct.end(), keys[r * L + l]) -
                            distinct.begin();
            codes_[r * L + l] = first + static_cast<int>(at);
        }
        if (kind_ == kSquaredSizes) {
            for (std::int64_t k : distinct) sizes_.push_back(k - distinct.front());
            for (std::size_t r = 0; r < R; ++r)
                if (known[r * L + l]) rowSizes_[r * L + l] = keys[r * L + l] - distinct.front();
        }
        if (distinct.size() < 2) continue;
        if (kind_ == kDifferentAlleles) {
            largest_[l] = 1;
        } else {
            const double range = static_cast<double>(distinct.back() - distinct.front());
            largest_[l] = range * range;
        }
    }
}

double AlleleTable::distance(int a, int b) const {
    const std::size_t L = static_cast<std::size_t>(loci_);
    const int* x = codes_.data() + static_cast<std::size_t>(a) * L;
    const int* y = codes_.data() + static_cast<std::size_t>(b) * L;
    // Without branches: a locus counts when both classes are known (their
    // bits or-ed are not negative).
    Wide sum = 0;
    if (kind_ == kDifferentAlleles) {
        for (std::size_t l = 0; l < L; ++l) sum += ((x[l] | y[l]) >= 0) & (x[l] != y[l]);
    } else {
        const std::int64_t* u = rowSizes_.data() + static_cast<std::size_t>(a) * L;
        const std::int64_t* v = rowSizes_.data() + static_cast<std::size_t>(b) * L;
        for (std::size_t l = 0; l < L; ++l) {
            const Wide d = wide(u[l] - v[l]);
            sum += static_cast<Wide>((x[l] | y[l]) >= 0) * d * d;
        }
    }
    return to_double(sum);
}

bool AlleleTable::exact_up_to(double copies) const {
    double largest = 0;
    for (double v : largest_) largest += v;
    return copies * copies / 2 * largest < 9007199254740992.0;  // 2^53
}

void AlleleTally::reset(const AlleleTable* t) {
    table_ = t;
    counts_.assign(t ? static_cast<std::size_t>(t->classes()) : 0, 0);
}

void AlleleTally::add(int r, std::int64_t count) {
    if (!table_) return;
    for (int l = 0; l < table_->loci(); ++l) {
        const int c = table_->class_of(r, l);
        if (c >= 0) counts_[static_cast<std::size_t>(c)] += count;
    }
}

namespace {

// Of one locus of a tally: the copies of known allele, and the sums over
// them of the size and of its square (squared sizes), or of the count of
// their own class (different alleles: sum n^2).
struct Moments {
    Wide m = 0, s1 = 0, s2 = 0;
};

Moments moments(const AlleleTable& t, const std::vector<std::int64_t>& counts, int l) {
    Moments x;
    for (int c = t.offset(l); c < t.offset(l + 1); ++c) {
        const Wide n = wide(counts[static_cast<std::size_t>(c)]);
        const Wide v = t.kind() == AlleleTable::kDifferentAlleles ? n : wide(t.size_of(c));
        x.m += n;
        x.s1 += n * v;
        x.s2 += n * v * v;
    }
    return x;
}

}  // namespace

double AlleleTally::within() const {
    if (!table_) return 0;
    Wide sum = 0;
    for (int l = 0; l < table_->loci(); ++l) {
        const Moments x = moments(*table_, counts_, l);
        // Pairs of different alleles: (m^2 - sum n^2) / 2; squared sizes:
        // m sum x^2 - (sum x)^2.
        if (table_->kind() == AlleleTable::kDifferentAlleles)
            sum += (x.m * x.m - x.s1) / 2;
        else
            sum += x.m * x.s2 - x.s1 * x.s1;
    }
    return to_double(sum);
}

double AlleleTally::between(const AlleleTally& other) const {
    if (!table_ || other.table_ != table_) return 0;
    Wide sum = 0;
    for (int l = 0; l < table_->loci(); ++l) {
        const Moments a = moments(*table_, counts_, l), b = moments(*table_, other.counts_, l);
        if (table_->kind() == AlleleTable::kDifferentAlleles) {
            // Pairs of different alleles: ma mb - sum na nb.
            Wide same = 0;
            for (int c = table_->offset(l); c < table_->offset(l + 1); ++c)
                same += wide(counts_[static_cast<std::size_t>(c)]) *
                        wide(other.counts_[static_cast<std::size_t>(c)]);
            sum += a.m * b.m - same;
        } else {
            // Squared sizes: mb sum_a x^2 + ma sum_b x^2 - 2 sum_a x sum_b x.
            sum += b.m * a.s2 + a.m * b.s2 - 2 * a.s1 * b.s1;
        }
    }
    return to_double(sum);
}
