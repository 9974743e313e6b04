/*
 * Answers whether two rows of alleles lie at distance 0 from tables filled once in the index
 * constructor. Complete rows get a group number, and two of them are compared by that number
 * alone. A row with a missing allele gets a place in a second list, and its result against each
 * group and each row of that list is stored as 0 or 1. ZeroDistance maps definitions to rows and
 * puts the question to the index, or tests an element of the distance matrix when it was built on
 * one.
 */
#include "model/zero_distance.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/errors.h"
#include "core/messages.h"
#include "model/dmat.h"

namespace {}

ZeroDistanceIndex::ZeroDistanceIndex(const std::vector<const TAllele*>& alleles, int n, int u)
    : group_(static_cast<std::size_t>(n), -1), incomplete_at_(static_cast<std::size_t>(n), -1) {
    const std::size_t width = static_cast<std::size_t>(u);
    auto row = [&](int i) { return alleles.data() + static_cast<std::size_t>(i) * width; };
    // A null on either side matches anything, so the row {A, null} matches both {A, B} and {A, C},
    // while those two do not match each other.
    auto match = [&](int i, int j) {
        const TAllele* const* a = row(i);
        const TAllele* const* b = row(j);
        for (std::size_t k = 0; k < width; ++k)
            if (a[k] && b[k] && a[k] != b[k]) return false;
        return true;
    };
    // Complete rows by content: a hash of the allele identities, confirmed
    // by comparing with the group's first row.
    std::unordered_map<std::uint64_t, std::vector<int>> by_hash;
    for (int i = 0; i < n; ++i) {
        const TAllele* const* r = row(i);
        bool complete = true;
        std::uint64_t h = 1469598103934665603ULL;
        for (std::size_t k = 0; k < width && complete; ++k) {
            complete = r[k] != nullptr;
            h = (h ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(r[k]))) *
                1099511628211ULL;
        }
        if (!complete) {
            incomplete_at_[static_cast<std::size_t>(i)] = static_cast<int>(incomplete_.size());
            incomplete_.push_back(i);
            continue;
        }
        std::vector<int>& candidates = by_hash[h];
        int g = -1;
        for (int c : candidates)
            if (std::equal(r, r + width, row(group_rows_[static_cast<std::size_t>(c)]))) {
                g = c;
                break;
            }
        if (g < 0) {
            g = static_cast<int>(group_rows_.size());
            group_rows_.push_back(i);
            candidates.push_back(g);
        }
        group_[static_cast<std::size_t>(i)] = g;
    }
    // The incomplete rows against one member of every group (all members
    // hold the same alleles) and against each other.
    const std::size_t D = incomplete_.size(), G = group_rows_.size();
    with_group_.assign(D * G, 0);
    with_other_.assign(D * D, 0);
    for (std::size_t a = 0; a < D; ++a) {
        for (std::size_t g = 0; g < G; ++g)
            with_group_[a * G + g] = match(incomplete_[a], group_rows_[g]) ? 1 : 0;
        // The relation is symmetric, so half the table is computed and mirrored: with D = 3, six
        // comparisons fill nine cells.
        for (std::size_t b = 0; b <= a; ++b)
            with_other_[a * D + b] = with_other_[b * D + a] =
                match(incomplete_[a], incomplete_[b]) ? 1 : 0;
    }
}

bool ZeroDistanceIndex::zero(int i, int j) const {
    if (i == j) return true;
    const int gi = group_[static_cast<std::size_t>(i)], gj = group_[static_cast<std::size_t>(j)];
    if (gi >= 0 && gj >= 0) return gi == gj;
    // Valid only for an incomplete row: a complete one holds -1 here, which the cast would turn
    // into a huge offset. The group tests below therefore decide which of i and j goes through it.
    auto at = [this](int x) {
        return static_cast<std::size_t>(incomplete_at_[static_cast<std::size_t>(x)]);
    };
    const std::size_t D = incomplete_.size(), G = group_rows_.size();
    if (gi >= 0) return with_group_[at(j) * G + static_cast<std::size_t>(gi)] != 0;
    if (gj >= 0) return with_group_[at(i) * G + static_cast<std::size_t>(gj)] != 0;
    return with_other_[at(i) * D + at(j)] != 0;
}

ZeroDistance::ZeroDistance(std::shared_ptr<const ZeroDistanceIndex> index, std::vector<int> rowOf)
    : matrix_(nullptr), index_(std::move(index)), row_of_(std::move(rowOf)) {
    group_of_.reserve(row_of_.size());
    for (int r : row_of_) group_of_.push_back(index_->group(r));
}

// Takes what operator() could not settle from the group numbers: matrix lookups, pairs with an
// incomplete row, and indices out of range.
bool ZeroDistance::slow(int i, int j) const {
    if (matrix_) return (*matrix_)(i, j) == 0;
    const int h = static_cast<int>(row_of_.size());
    if (i < 0 || j < 0 || i >= h || j >= h) {
        E.error(WARNING, "TriMat::operator()", kMsgOutOfBounds);
        return true;
    }
    return index_->zero(row_of_[static_cast<std::size_t>(i)], row_of_[static_cast<std::size_t>(j)]);
}

bool ZeroDistance::covers(int h) const {
    if (matrix_) return matrix_->conventional || matrix_->dim == h;
    return static_cast<int>(row_of_.size()) == h;
}
