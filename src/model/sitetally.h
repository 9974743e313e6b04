// Character counts site by site over a set of weighted sequences of equal
// length: per site and character, the summed weight of the sequences that
// carry it and the first sequence that does.
#ifndef PELLISTRAD_MODEL_SITETALLY_H
#define PELLISTRAD_MODEL_SITETALLY_H

#include <climits>
#include <cstddef>
#include <vector>

class SiteTally {
public:
    static constexpr int kUnseen = INT_MAX;

    std::vector<unsigned char> chars;  // characters met, ascending
    unsigned char slot[256] = {};      // column of each character met
    std::vector<long long> count;      // site l, column k at l * chars.size() + k
    std::vector<int> first;            // first sequence carrying it, or kUnseen

    // seqs[0 .. n) hold at least sites characters each. Sequences of a
    // sample mostly agree, so only the sites where one differs from the
    // first are visited one by one.
    void build(const unsigned char* const* seqs, const long long* weights, int n, int sites);

private:
    struct Diff {
        int seq;
        int site;
    };
    std::vector<Diff> diffs_;
};

#endif
