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
    ZeroDistance(std::shared_ptr<const ZeroDistanceIndex> index, std::vector<int> rowOf)
        : matrix_(nullptr), index_(std::move(index)), row_of_(std::move(rowOf)) {}

    // An index outside the relation is reported as the matrix reports it,
    // and reads as the diagonal: distance 0.
    bool operator()(int i, int j) const;
    // A relation that covers h definitions (a conventional matrix covers any).
    bool covers(int h) const;

private:
    const DistMat* matrix_;
    std::shared_ptr<const ZeroDistanceIndex> index_;
    std::vector<int> row_of_;
};

#endif
