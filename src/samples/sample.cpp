#include "samples/sample.h"

#include "core/settings.h"
#include "population/popgen.h"

Samples::Samples() : populations(19, 20), numHaplClasses(0), pooledGroups(false), numMutations(0) {}
Samples::~Samples() { clean(); }
void Samples::clean() { populations.Flush(); }
void Samples::evaluate_work(settings&) {}
int Samples::compute_stuff(Project*, settings&) { return 1; }
int Samples::WriteSummaryStatistics(Project*, settings&) { return 1; }
int Samples::NewReadSamples(std::ifstream&, ProfileSettings&, Haplo_DB&, int&, my_string&, bool&,
                            bool&, bool&) {
    return 0;
}
int Samples::verify_data() { return 1; }
void Samples::convert_dna_upper() {}
void Samples::rm_separators() {}
void Samples::init_all_pointers(TAlleleDB*) {}
void Samples::build_all_vectors(char const&) {}
void Samples::phen_to_gam(Haplo_DB*, ProfileSettings*, settings*) {}
void Samples::h_pop_db_to_gam(Haplo_DB&) {}
my_string Samples::build_ext_name(const char* name) const { return my_string(name); }
std::ostream& operator<<(std::ostream& os, const Samples&) { return os; }
