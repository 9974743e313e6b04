#include "population/popbase.h"

#include "core/settings.h"
#include "model/dmat.h"

Population::Population()
    : polymorphicLoci(nullptr), sampleIndex(-1), haplotypeEntries(9, 100),
      geneCopyEntries(9, 100), amova_hapl_list(&haplotypeEntries), alleleDB(nullptr),
      assignmentData(nullptr), ssdWithin(0), ssdWithinPerCopy(0), ssdWithinIndividuals(0),
      permWeights(nullptr), permHaplotypes(nullptr), permCount(0), presentHaplotypeCount(0),
      dataLineCount(0), entryCountBeforeMerge(0), sampleSize(0), inverseSampleSize(0),
      testDegreesOfFreedom(0), gametesFromGenotypes(0), auxBuffer(nullptr), isPooledGroup(false),
      locationX(0), locationY(0), hwTable(nullptr), recessiveAlleles(0), hwMonomorphic(0) {}

Population::Population(const Population& src) : Population() { *this = src; }
Population::~Population() {}
int Population::test_methods(settings&) { return 1; }
void Population::clean_bnum() {}
void Population::initialize() {}
void Population::clean() {}
Population& Population::operator=(const Population&) { return *this; }
Population& Population::operator+=(const Population&) { return *this; }
void Population::DeletePermutationVectors() {}
my_string Population::get_small_name() const { return my_string(); }
int Population::evaluate_nb_loci() const { return 0; }
void Population::evaluate_work(settings*) {}
void Population::make_xl_file(const char*, int, const int*) const {}
void Population::clear_table(int*) {}
void Population::rm_blanks_at_end(char*) {}
int Population::print_out_redondant(Population*, std::ostream&, const DistMat&) { return 1; }
void Population::print_population_anchor(int, settings&, const char*) {}
int Population::New_read_gametic_data(std::istream&, Haplo_DB&, int, int&, my_string&) {
    return 0;
}
int Population::New_read_genotypic_data(std::istream&, int, int&, my_string&) { return 0; }
void Population::phen_to_gam(Haplo_DB*, ProfileSettings*, settings*) {}
void Population::h_pop_db_to_gam(Haplo_DB*, PHaploList*) {}
void Population::haplotype_transf(Haplo_DB&) {}
int Population::check_phaplodef_redond() { return 1; }
void Population::make_all_blanks(const char&) {}
int Population::build_allele_vectors(const char&) { return 1; }
void Population::update_allele_freq() {}
void Population::convertAlleleStringsToHaplotypes() {}
void build_pseudo_hapl0(TPhenotype&, const TGameteTarget&) {}
void build_pseudo_hapl1(TPhenotype&, const TGameteTarget&) {}
void rm_mult_delim(const my_string& source, my_string& target, char) { target = source; }
std::ostream& operator<<(std::ostream& os, const Population&) { return os; }
