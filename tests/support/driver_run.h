// The per-sample driver run on a sample whose result document is a scratch
// file: the fixture of the tests that read what the driver's blocks write.
#ifndef PELLISTRAD_TESTS_SUPPORT_DRIVER_RUN_H
#define PELLISTRAD_TESTS_SUPPORT_DRIVER_RUN_H

#include <string>

#include "core/settings.h"
#include "datatypes/driver.h"
#include "model/hapdef.h"
#include "model/hapldb.h"
#include "population/popbase.h"
#include "population/popgen.h"
#include "result_document.h"
#include "sample_entries.h"
#include "test_support.h"

namespace test_support {

// A scratch folder named after tag, the haplotype list that owns the
// definitions the samples count, and the settings of the run.
struct DriverRun {
    explicit DriverRun(const std::string& tag) : dir(tag) {}

    ScratchDir dir;
    Haplo_DB list;
    settings s;

    // What the driver writes for pop, run with the settings s.
    std::string document(PopGenetics& pop, sampledriver::Kind kind) {
        return driver_document(pop, kind, s, dir.file("doc.txt"));
    }
    // Adds to pop an entry of n copies of the definition def, as it is
    // written (no vector of alleles is built, no count of pop changes).
    void add(PopGenetics& pop, const char* def, int n) {
        test_support::add_entry(pop, list, def, n);
    }
};

}  // namespace test_support

#endif
