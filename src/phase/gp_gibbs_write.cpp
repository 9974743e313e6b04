// Phases of a Gibbs sample as sample-data lines.
#include <memory>
#include <ostream>

#include "model/alldb.h"
#include "phase/gp_gibbs.h"

namespace {

// Writes each phase of a Gibbs sample as two lines, one per gamete, the first led by its sample
// count. writeSample turns the polymorphic marks into flags and passes them through writePhase to
// write_gamete, which leaves unflagged loci out altogether and writes the missing character where
// a gamete has no allele.
void write_gamete(std::ostream& os, TAlleleDB& alleles, const TGamete& g, int n, bool const* flags,
                  char missing) {
    std::size_t k = 0;
    for (int locus = 0; locus < n; ++locus) {
        if (!flags[locus]) continue;
        const int index = k < g.alleles.size() ? g.alleles[k] : -1;
        ++k;
        const TAllele* a = index >= 0 ? alleles(locus, index) : nullptr;
        if (a)
            os << *a;
        else
            os << missing;
        os << ' ';
    }
}

}  // namespace

void TGenotIndividual::writePhase(std::ostream& os, TAlleleDB& alleles, int n, bool const* flags,
                                  char missing) const {
    os << sampleCount << "\t";
    write_gamete(os, alleles, gamete1, n, flags, missing);
    os << "\n\t";
    write_gamete(os, alleles, gamete2, n, flags, missing);
    os << "\n";
}

void TGenotSample::writeSample(std::ostream& os, TAlleleDB& alleles) {
    const int n = numAllLoci;
    // The trailing parentheses set all flags to false, so loci beyond the end of polymorphic are
    // skipped; the array has at least one element even without loci.
    std::unique_ptr<bool[]> flags(new bool[n > 0 ? static_cast<std::size_t>(n) : 1]());
    for (int j = 0; j < n && static_cast<std::size_t>(j) < polymorphic.size(); ++j)
        flags[static_cast<std::size_t>(j)] = polymorphic[static_cast<std::size_t>(j)] != 0;
    for (const TGenotIndividual& ind : individuals)
        ind.writePhase(os, alleles, n, flags.get(), missingChar);
}
