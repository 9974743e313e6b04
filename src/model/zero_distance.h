// Which haplotype definitions lie at distance exactly 0: read from a
// distance matrix, or found without one for the allelic comparison that
// skips missing data (the distance of standard data: the loci where both
// alleles are known and differ).
#ifndef PELLISTRAD_MODEL_ZERO_DISTANCE_H
#define PELLISTRAD_MODEL_ZERO_DISTANCE_H

#include <memory>
#include <vector>

class DistMat;
class TAllele;

// d(i, j) == 0 over rows of alleles, without computing every distance.
// Rows with every allele known are grouped by content: equal content is
// distance 0, different content is not. Only the rows with a missing allele
// are compared with the others, once per group and once per such row. The
// relation is not transitive through those: A = B and B = C leave A and C
// apart when they differ.
class ZeroDistanceIndex {
public:
    // alleles: n rows of u entries (row i at i * u), null where the allele
    // is missing. Not kept.
    ZeroDistanceIndex(const std::vector<const TAllele*>& alleles, int n, int u);

    bool zero(int i, int j) const;
    // Group of a complete row (rows of one group hold the same alleles);
    // -1 for a row with a missing allele.
    int group(int i) const { return group_[static_cast<std::size_t>(i)]; }

    int groups() const { return static_cast<int>(group_rows_.size()); }
    int incomplete() const { return static_cast<int>(incomplete_.size()); }

private:
    std::vector<int> group_;          // per row; -1 with a missing allele
    std::vector<int> group_rows_;     // first row of each group
    std::vector<int> incomplete_at_;  // per row: its place in incomplete_, or -1
    std::vector<int> incomplete_;     // rows with a missing allele
    std::vector<char> with_group_;    // incomplete x groups: 1 at distance 0
    std::vector<char> with_other_;    // incomplete x incomplete: 1 at distance 0
};

// The zero-distance relation between the definitions of a haplotype list,
// as the search for identical definitions reads it.
class ZeroDistance {
public:
    // Element by element from the matrix, which must outlive this object.
    // Not explicit: a matrix stands for its relation wherever one is asked.
    ZeroDistance(const DistMat& m) : matrix_(&m) {}  // NOLINT(google-explicit-constructor)
    // Definition i is row rowOf[i] of the index.
    ZeroDistance(std::shared_ptr<const ZeroDistanceIndex> index, std::vector<int> rowOf);

    // An index outside the relation is reported as the matrix reports it,
    // and reads as the diagonal: distance 0.
    bool operator()(int i, int j) const {
        // Asked for every pair of gene copies: two complete definitions
        // are answered here.
        const std::size_t h = group_of_.size();
        if (static_cast<std::size_t>(i) < h && static_cast<std::size_t>(j) < h) {
            const int a = group_of_[static_cast<std::size_t>(i)];
            const int b = group_of_[static_cast<std::size_t>(j)];
            if (a >= 0 && b >= 0) return a == b;
        }
        return slow(i, j);
    }
    // A relation that covers h definitions (a conventional matrix covers any).
    bool covers(int h) const;

private:
    bool slow(int i, int j) const;

    const DistMat* matrix_;
    std::shared_ptr<const ZeroDistanceIndex> index_;
    std::vector<int> row_of_;
    std::vector<int> group_of_;  // per definition: the group of its row, or -1; empty for a matrix
};

#endif
