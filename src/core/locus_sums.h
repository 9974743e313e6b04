// Distances between gene copies that are sums over loci of a term of the
// two alleles (1 when they differ, or the squared difference of their
// sizes), a locus where either allele is missing adding nothing. The sum
// of such distances over the pairs of a set of copies, or between two sets,
// follows from the allele counts of each locus: linear in loci and alleles
// instead of quadratic in the copies, and exact in whole numbers.
#ifndef PELLISTRAD_CORE_LOCUS_SUMS_H
#define PELLISTRAD_CORE_LOCUS_SUMS_H

#include <cstdint>
#include <vector>

// The alleles of a list of haplotypes (rows) at the loci that count: per
// locus, each distinct allele is a class; with squared sizes each class
// keeps its size (less the smallest of the locus, which no difference
// sees).
class AlleleTable {
public:
    enum Kind { kDifferentAlleles, kSquaredSizes };

    // Classes from one whole-number key per row and locus (row-major, rows x
    // loci): equal keys are equal alleles, and with squared sizes the key is
    // the size. A key whose `known` flag is 0 is missing.
    AlleleTable(Kind kind, int rows, int loci, const std::vector<std::int64_t>& keys,
                const std::vector<char>& known);

    Kind kind() const { return kind_; }
    int rows() const { return rows_; }
    int loci() const { return loci_; }
    // Classes of all loci; those of locus l are offset(l) .. offset(l + 1) - 1.
    int classes() const { return offsets_.back(); }
    int offset(int locus) const { return offsets_[static_cast<std::size_t>(locus)]; }
    // The class of row r at locus l (both in range) over all loci; -1 missing.
    int class_of(int r, int l) const {
        return codes_[static_cast<std::size_t>(r) * static_cast<std::size_t>(loci_) +
                      static_cast<std::size_t>(l)];
    }
    // Size of a class less the smallest of its locus (squared sizes only).
    std::int64_t size_of(int c) const { return sizes_[static_cast<std::size_t>(c)]; }

    // Distance between rows a and b, both in range.
    double distance(int a, int b) const;

    // Whether every sum over `copies` gene copies stays below 2^53, where
    // doubles hold whole numbers exactly: the sum over all pairs of the
    // largest term of every locus.
    bool exact_up_to(double copies) const;

private:
    Kind kind_;
    int rows_, loci_;
    std::vector<int> codes_;              // rows x loci class numbers, -1 missing
    std::vector<int> offsets_;            // loci + 1 class offsets
    std::vector<std::int64_t> sizes_;     // per class, squared sizes only
    std::vector<std::int64_t> rowSizes_;  // rows x loci class sizes (0 missing), squared only
    std::vector<double> largest_;         // per locus, the largest term of a pair
};

// The allele counts of a set of gene copies, each copy a row of a table.
class AlleleTally {
public:
    // Empty, over table t (none when null); t must outlive the tally's use.
    void reset(const AlleleTable* t);
    const AlleleTable* table() const { return table_; }
    // Counts `count` copies of row r more (fewer when negative); r in range.
    // Over no table it counts nothing.
    void add(int r, std::int64_t count);

    // Sum of the distances over the unordered pairs of the copies.
    double within() const;
    // Sum of the distances over the pairs of one copy of this set and one of
    // other, a tally over the same table.
    double between(const AlleleTally& other) const;

private:
    const AlleleTable* table_ = nullptr;
    std::vector<std::int64_t> counts_;  // per class; a locus's copies of known allele add up
};

#endif
