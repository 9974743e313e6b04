// Entries of a sample built by hand, as the project reader would add them:
// the tests that give a sample its individuals share it.
#ifndef PELLISTRAD_TESTS_SUPPORT_SAMPLE_ENTRIES_H
#define PELLISTRAD_TESTS_SUPPORT_SAMPLE_ENTRIES_H

#include "core/profile.h"
#include "model/alldb.h"
#include "model/hapdef.h"
#include "model/hapldb.h"
#include "model/pheno.h"
#include "population/popbase.h"

namespace test_support {

// Makes type the data type of the profile and sep its locus separator, as a
// project's profile sets them before its samples are read.
inline void use_profile(TDataType type, char sep) {
    ProfileSettings::DataType = type;
    ProfileSettings::LocusSeparator = sep;
}

// Adds to p an individual counted count times whose two gametes are written
// g1 and g2 (the alleles as the data lines give them), named name when one
// is given; p owns it.
inline TPhenotype* add_individual(Population& p, double count, const char* g1, const char* g2,
                                  const char* name = nullptr) {
    TPhenotype* t = new TPhenotype();
    if (name) t->name = name;
    t->count = count;
    t->text1 = g1;
    t->text2 = g2;
    p.individuals.phenotypes.Add(t);
    return t;
}

// Adds to p an entry of n copies of the haplotype written def, whose
// definition list owns. With db, the definition's vector of alleles is
// first built over db, its loci separated by sep. No count of p changes:
// each test counts what it needs.
inline HaploDef* add_entry(Population& p, Haplo_DB& list, const char* def, int n,
                           TAlleleDB* db = nullptr, char sep = ' ') {
    HaploDef* h = new HaploDef();
    h->definition = def;
    if (db) h->build_haplovect(db, sep, 0, 0.0);
    list.haplotypes.Add(h);
    p.haplotypeEntries.Add(new PHaploDef(h, n));
    return h;
}

}  // namespace test_support

#endif
