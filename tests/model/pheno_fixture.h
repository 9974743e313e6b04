// Small allele databases, haplotypes and a readable log for the tests of
// population haplotypes, phenotypes and phenotype databases.
#ifndef PELLISTRAD_TESTS_MODEL_PHENO_FIXTURE_H
#define PELLISTRAD_TESTS_MODEL_PHENO_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/errors.h"
#include "model/alldb.h"
#include "model/hpopdb.h"
#include "model/pheno.h"

namespace pheno_test {

// Loci given as lists of allele names, inserted in order.
inline void fill_db(TAlleleDB& db, std::initializer_list<std::vector<std::string>> loci) {
    int i = 0;
    for (const auto& names : loci) {
        for (const auto& n : names) db.InsertAllPos(i, my_string(n.c_str()), 1.0);
        ++i;
    }
}

// A haplotype holding, at position i, the allele of locus i named names[i].
inline TPopHaplotype hap(TAlleleDB& db, std::initializer_list<const char*> names,
                         char separator = 0) {
    TPopHaplotype h;
    h.separator = separator;
    int i = 0;
    for (const char* n : names) {
        TAllele* a = db(i++, my_string(n));
        EXPECT_NE(a, nullptr) << n;
        h.append_allele(a);
    }
    return h;
}

// Allele names of a haplotype joined without separator.
inline std::string names(const TPopHaplotype& h) {
    std::string s;
    for (int i = 0; i < h.num_alleles(); ++i) s += h.allele(i)->name.str;
    return s;
}

inline TPhenotype* pheno(TAlleleDB& db, std::initializer_list<const char*> g1,
                         std::initializer_list<const char*> g2, double count = 1.0) {
    TPopHaplotype h1 = hap(db, g1), h2 = hap(db, g2);
    TPhenotype* p = new TPhenotype(&h1, &h2, 0);
    p->count = count;
    return p;
}

// One more individual g1/g2 (count of them) in a sample's phenotype
// database, named "i" and its position, its gene copies added to the
// sample size.
template <class Sample>
void add_individual(Sample& pop, TAlleleDB& db, std::initializer_list<const char*> g1,
                    std::initializer_list<const char*> g2, double count = 1.0) {
    TPhenotype* p = pheno(db, g1, g2, count);
    p->name = ("i" + std::to_string(pop.individuals.num_phenotypes())).c_str();
    add_growing(pop.individuals.phenotypes, p);
    pop.sampleSize += 2 * count;
}

// The log the tests read reports back from.
using test_support::LogCapture;

}  // namespace pheno_test

#endif
