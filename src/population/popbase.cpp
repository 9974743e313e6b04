/*
 * Holds one population sample and turns its data from one form into another. Genotypes kept as
 * individuals become haplotype entries and, for some tasks, single gene copies; estimated
 * haplotype frequencies become whole counts; gamete strings become vectors of alleles of the
 * database. Entries point at definitions in a project list, and haplotypes are matched by the
 * identity of their definition or allele objects, so code that adds definitions has to link them
 * to the same objects. Further methods copy and pool samples, merge repeated entries, recompute
 * allele frequencies and estimate the work ahead.
 */
#include "population/popbase.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/resfile.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/messages.h"
#include "core/html_out.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "model/dmat.h"

// A NaN compares unequal to everything, itself included, so testing for this value takes an isnan
// check, not ==.
const double Population::kEMNotRun = std::numeric_limits<double>::quiet_NaN();

namespace {

// Most gene-copy entries one sample may expand its individuals into; the
// counts come from the project file, so a few bytes must not make the
// program ask for gigabytes.
const long long kMaxGeneCopyEntries = 4000000;

// The allele pointers of a definition as a key: the same haplotype holds the
// same allele objects at every locus.
struct AlleleKey {
    // Not owned. The definition must outlive the key and keep its alleles while a map holds it,
    // since hash and equality are both read from them.
    const HaploDef* def;
};
// Multiplying between loci makes the result depend on the order of the alleles, so the same
// alleles at other loci usually hash differently.
struct AlleleKeyHash {
    std::size_t operator()(const AlleleKey& k) const {
        std::size_t h = static_cast<std::size_t>(k.def->num_loci());
        for (int i = 0; i < k.def->num_loci(); ++i)
            h = h * 1000003u ^ std::hash<const void*>()(k.def->allele(i));
        return h;
    }
};
// Compares allele objects by address, not by name: two alleles of equal name from different
// databases count as different.
struct AlleleKeyEqual {
    bool operator()(const AlleleKey& a, const AlleleKey& b) const {
        const int n = a.def->num_loci();
        if (n != b.def->num_loci()) return false;
        for (int i = 0; i < n; ++i)
            if (a.def->allele(i) != b.def->allele(i)) return false;
        return true;
    }
};

// a + b for counts kept as int: held inside the int range.
int add_count(int a, int b) {
    // The sum is formed in a wider type because int overflow would be undefined before the limits
    // could be tested.
    const long long s = static_cast<long long>(a) + b;
    if (s > INT_MAX) return INT_MAX;
    if (s < INT_MIN) return INT_MIN;
    return static_cast<int>(s);
}

// "h" and the number: the name of a definition the program makes.
my_string new_definition_name(int number) {
    const std::string s = "h" + std::to_string(number);
    return my_string(s.c_str());
}

// Appends a new definition to the list and gives it back.
HaploDef* append_definition(Haplo_DB* list, const my_string& content, int number, int count) {
    HaploDef* h = new HaploDef();
    h->definition = content;
    h->id = new_definition_name(number);
    h->index = number;
    h->count = count;
    add_growing(list->haplotypes, h);
    return h;
}

// Entries of a list by definition, for adding counts in linear time.
class EntryIndex {
public:
    // A definition listed twice is found at its first entry. The positions stay right only while
    // the list grows through add alone, so the index must be built after any Flush and dropped
    // before the list is changed elsewhere.
    explicit EntryIndex(PHaploList& list) : list_(list) {
        for (int i = 0; i < list.count; ++i)
            if (list.data[i]) pos_.emplace(list.data[i]->hapl, i);
    }
    // The entry of h receives n, or a new entry {h, n} is appended.
    void add(HaploDef* h, int n) {
        auto it = pos_.find(h);
        if (it != pos_.end()) {
            list_.data[it->second]->count = add_count(list_.data[it->second]->count, n);
            return;
        }
        // The count before the append is the position the new entry will take, so it has to be
        // recorded first.
        pos_.emplace(h, list_.count);
        add_growing(list_, new PHaploDef(h, n));
    }

private:
    PHaploList& list_;
    std::unordered_map<const HaploDef*, int> pos_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and housekeeping

Population::Population()
    : polymorphicLoci(nullptr),
      polymorphicLociLength(0),
      nameLine(0),
      sampleIndex(-1),
      haplotypeEntries(9, 100),
      geneCopyEntries(9, 100),
      amova_hapl_list(&haplotypeEntries),
      alleleDB(nullptr),
      assignmentData(nullptr),
      ssdWithin(0),
      ssdWithinPerCopy(0),
      ssdWithinIndividuals(0),
      permWeights(nullptr),
      permHaplotypes(nullptr),
      permCount(0),
      presentHaplotypeCount(0),
      dataLineCount(0),
      entryCountBeforeMerge(0),
      sampleSize(0),
      inverseSampleSize(0),
      testDegreesOfFreedom(0),
      gametesFromGenotypes(0),
      auxBuffer(nullptr),
      isPooledGroup(false),
      locationX(0),
      locationY(0),
      hwTable(nullptr),
      recessiveAlleles(0),
      hwMonomorphic(0) {
    // Runs clean, which deletes the owned arrays; the null pointers set in the initializer list
    // are what make that possible here.
    initialize();
}

// Constructs an empty sample first, because the assignment begins by releasing whatever the object
// holds.
Population::Population(const Population& src) : Population() { *this = src; }

Population::~Population() { clean(); }

int Population::test_methods(settings&) { return 1; }

void Population::clean_bnum() {}

// Brings the object back to an empty sample, for the constructor as well as for an assignment. The
// allele database is merely let go, not destroyed.
void Population::initialize() {
    name = "";
    nameLine = 0;
    unopenedDataFile.clear();
    sampleIndex = -1;
    dataLineCount = 0;
    testDegreesOfFreedom = 0;
    gametesFromGenotypes = 0;
    isPooledGroup = false;
    sampleSize = 0;
    alleleDB = nullptr;
    clean();  // frees the vectors and sets permCount to 0
}

// Frees what the sample owns and nulls each pointer, so a further call, such as the destructor's
// after initialize, finds nothing to delete twice.
void Population::clean() {
    DeletePermutationVectors();
    individuals.phenotypes.Flush();
    haplotypeEntries.Flush();
    geneCopyEntries.Flush();
    popHaplotypes.empty();
    delete[] polymorphicLoci;
    polymorphicLoci = nullptr;
    polymorphicLociLength = 0;
    delete[] auxBuffer;
    auxBuffer = nullptr;
}

void Population::DeletePermutationVectors() {
    delete[] permWeights;
    delete[] permHaplotypes;
    permWeights = nullptr;
    permHaplotypes = nullptr;
    permCount = 0;
    permTally.reset(nullptr);
}

Population& Population::operator=(const Population& src) {
    // Without this test initialize would wipe the source before it is read.
    if (this == &src) return *this;
    // alleleDB, geneCopyEntries and the permutation vectors are not copied below, so the copy has
    // them empty after this call. A caller that needs the database has to set it again.
    initialize();
    name = src.name;
    nameLine = src.nameLine;
    unopenedDataFile = src.unopenedDataFile;
    sampleIndex = src.sampleIndex;
    dataLineCount = src.dataLineCount;
    sampleSize = src.sampleSize;
    inverseSampleSize = src.inverseSampleSize;
    recessiveAlleles = src.recessiveAlleles;
    ssdWithin = src.ssdWithin;
    ssdWithinPerCopy = src.ssdWithinPerCopy;
    ssdWithinIndividuals = src.ssdWithinIndividuals;
    testDegreesOfFreedom = src.testDegreesOfFreedom;
    isPooledGroup = src.isPooledGroup;
    locationX = src.locationX;
    locationY = src.locationY;

    popHaplotypes = src.popHaplotypes;
    individuals = src.individuals;
    profile = src.profile;

    haplotypeEntries.Reallocate(src.haplotypeEntries.count);
    for (int i = 0; i < src.haplotypeEntries.count; ++i) {
        const PHaploDef* e = src.haplotypeEntries.data[i];
        // A null entry becomes a default one, which keeps the entries at the same positions as in
        // the source.
        haplotypeEntries.Add(e ? new PHaploDef(*e) : new PHaploDef());
    }

    if (src.haplotypeEntries.count > 0 && src.polymorphicLoci) {
        const HaploDef* first =
            src.haplotypeEntries.data[0] ? src.haplotypeEntries.data[0]->hapl : nullptr;
        const int n = first ? first->num_loci() : 0;
        try {
            // Sized by the loci of the first definition, with at least one element, and zeroed by
            // the trailing parentheses. With 5 loci and a source vector of 3, three flags are
            // copied and the last two stay 0.
            polymorphicLoci = new int[n > 0 ? n : 1]();
        } catch (const std::bad_alloc&) {
            E.error(MEMORY, "Population::operator=()", kMsgNotEnoughMemory);
        }
        polymorphicLociLength = n;
        // The source's vector may be shorter than its loci: the rest reads 0.
        const int m = n < src.polymorphicLociLength ? n : src.polymorphicLociLength;
        for (int i = 0; i < m; ++i) polymorphicLoci[i] = src.polymorphicLoci[i];
    }
    return *this;
}

namespace {

// The first entry of a pooled sample for each definition and for each
// alleles, over its entries [0, seen): kept from one source to the next,
// pooling a group looks at each entry once.
struct PooledEntries {
    // Maps alleles to the first entry holding them; the map below does the same for definition
    // pointers. A definition without linked loci enters only the latter, since without alleles any
    // two of them would look equal.
    std::unordered_map<AlleleKey, int, AlleleKeyHash, AlleleKeyEqual> byContent;
    std::unordered_map<const HaploDef*, int> byDef;
    int seen = 0;

    // Reads just the entries added since the last call. emplace keeps the earliest position when a
    // key comes again.
    void catch_up(const PHaploList& entries) {
        for (; seen < entries.count; ++seen) {
            if (!entries.data[seen]) continue;
            const HaploDef* h = entries.data[seen]->hapl;
            byDef.emplace(h, seen);
            if (h && h->num_loci() > 0) byContent.emplace(AlleleKey{h}, seen);
        }
    }
};

// A source that has individuals passes on copies of them and its entries are left out; one without
// individuals is pooled by its haplotype entries. The size is added in both cases, and the
// database, assignment data and recessive setting are taken over from the source, so the last one
// pooled decides them.
void pool_into(Population& into, const Population& src, PooledEntries& pooled) {
    if (src.individuals.phenotypes.count > 0) {
        for (int i = 0; i < src.individuals.phenotypes.count; ++i)
            if (src.individuals.phenotypes.data[i])
                into.individuals.add_copy(*src.individuals.phenotypes.data[i]);
    } else {
        // The first entry of this sample holding the same alleles takes the
        // count; pooling itself reads the source's entries before any append.
        const int n = src.haplotypeEntries.count;
        std::vector<PHaploDef> incoming;
        incoming.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            if (src.haplotypeEntries.data[i]) incoming.push_back(*src.haplotypeEntries.data[i]);

        PHaploList& entries = into.haplotypeEntries;
        // Picks up entries the receiving sample held before pooling began, so they can take counts
        // too.
        pooled.catch_up(entries);
        for (const PHaploDef& e : incoming) {
            int pos = -1;
            auto d = pooled.byDef.find(e.hapl);
            if (d != pooled.byDef.end()) pos = d->second;
            if (e.hapl && e.hapl->num_loci() > 0) {
                auto c = pooled.byContent.find(AlleleKey{e.hapl});
                // Either map may know the haplotype, and the earlier entry wins: found by pointer
                // at 4 and by alleles at 2, the count goes to entry 2.
                if (c != pooled.byContent.end() && (pos < 0 || c->second < pos)) pos = c->second;
            }
            if (pos >= 0) {
                PHaploDef* held = entries.data[pos];
                held->count = add_count(held->count, e.count);
            } else {
                add_growing(entries, new PHaploDef(e.hapl, e.count));
                pooled.catch_up(entries);
            }
        }
        into.dataLineCount = entries.count;
    }
    into.sampleSize += src.sampleSize;
    // An empty pool gets 0 here in place of a division by zero.
    into.inverseSampleSize = into.sampleSize != 0 ? 1.0 / into.sampleSize : 0.0;
    into.alleleDB = src.alleleDB;
    into.assignmentData = src.assignmentData;
    into.recessiveAlleles = src.recessiveAlleles;
}

}  // namespace

// Starts a new index on each call and so walks the entries already held; for many sources pool
// shares one index among them.
Population& Population::operator+=(const Population& src) {
    PooledEntries pooled;
    pool_into(*this, src, pooled);
    return *this;
}

// Adds to what the sample already holds, without emptying it first, and skips null sources.
void Population::pool(const MY_TIArrayAsVector<Population>& sources) {
    PooledEntries pooled;
    for (int k = 0; k < sources.count; ++k)
        if (sources.data[k]) pool_into(*this, *sources.data[k], pooled);
}

// Takes the first six characters and, for names longer than 8, up to three non-blank ones read
// backwards from the end. "Northern Lakes" gives "Northesek"; a name of 7 or 8 characters is just
// cut to six.
my_string Population::get_small_name() const {
    std::string out(name.str, static_cast<std::size_t>(name.length < 6 ? name.length : 6));
    if (name.length > 8) {
        int taken = 0;
        for (int i = name.length - 1; i > 5 && taken < 3; --i) {
            if (name.str[i] == ' ') continue;
            out += name.str[i];
            ++taken;
        }
    }
    return my_string(out.c_str());
}

// Judges by the first individual or the first entry alone and returns 0 when there is none, so the
// rest of the sample is taken to have the same number of loci.
int Population::evaluate_nb_loci() const {
    if (profile.GenotypicData) {
        const TPhenotype* first = individuals.at(0);
        if (!first) return 0;
        return count_loci(first->text1, ProfileSettings::LocusSeparator);
    }
    const PHaploDef* first = first_entry();
    return first && first->hapl ? first->hapl->num_loci() : 0;
}

void Population::evaluate_work(settings* s) {
    if (!s) return;
    recessiveAlleles = s->RecessiveAllelesEM;
    // Kept as double so that the products below are not cut to whole numbers; Li serves where
    // whole-number division is wanted.
    const double L = evaluate_nb_loci();
    const int Li = static_cast<int>(L);
    const int task = s->TaskNumber;
    const bool genotypic = profile.GenotypicData != 0;
    const bool phased = !genotypic || profile.GameticPhase != 0;
    double work = 0;

    if ((task & kTaskHaplotypeFrequencies) && genotypic && profile.GameticPhase == 0) {
        if (s->ComputeAllHaplotypesEM) {
            if (s->EMUseZipper == 0) {
                work += s->InitialConditionsEM * 100.0;
            } else if (s->EMUseZipper == 1) {
                // A window size below 1 would divide by zero: one locus each.
                const int win = s->EMWinSize > 0 ? s->EMWinSize : 1;
                const double z = s->EMLociRandOrder ? s->EMNumZipRandOrders * 100.0 : 100.0;
                // Whole windows only: 10 loci with a window of 3 count as 3. With 5 random orders,
                // z is 500, and 4 initial conditions add 3 * 500 * 4 = 6000 units.
                work += static_cast<double>(Li / win) * z * s->InitialConditionsEM;
            }
        }
        if (s->GibbsInferGamPhase)
            work += static_cast<double>(s->GibbsBurnIn / 5) + s->GibbsNumSamples * 30.0;
        const double boot =
            static_cast<double>(s->NumBootstrapReplicatesEM) * s->NumInitCondBootstrapEM;
        work += L * 100.0 * boot;
        if (s->ComputeAllSubHaplotypesEM) {
            const double e = 2.718281828459045;
            // L * (L - 1) / 2 is the number of locus pairs, 6 for 4 loci, scaled here by e
            // squared.
            const double F = L * (L - 1) / 2 * (e * e);
            const double G = L * e;
            work += F * s->InitialConditionsEM + F * boot + G * boot + G * s->InitialConditionsEM;
        }
    }
    if ((task & kTaskMismatch) && phased &&
        (ProfileSettings::DataType == DNA || ProfileSettings::DataType == RFLP)) {
        if (s->MismatchDemogExp) work += s->NumBootExpDem;
        if (s->MismatchSpatialExp) work += s->NumBootExpDem;
    }
    // With known phase, 4 loci and 100000 steps add 4 * 3 * 100000 / 2 / 1000 = 600 units. Unknown
    // phase costs far more, as the chain length multiplies the pairs and initial conditions
    // undivided.
    if ((task & kTaskLinkage) && s->MakeExactTestLD) {
        if (phased)
            work += L * (L - 1) * s->MarkovChainStepsLD / 2 / 1000;
        else
            work += (L - 1) * L * 100 / 2 * s->InitialCondEMLD *
                    (static_cast<double>(s->MarkovChainStepsLD) + 1);
    }
    if ((task & kTaskHardyWeinberg) && s->MakeHWExactTest) {
        // The 64-bit type keeps steps times loci from overflowing. Divisions drop the remainder:
        // 100500 steps and 3 loci give 301 for type 0, 100 for the whole haplotype and 401 for
        // type 2, which does both.
        const long long steps = s->MarkovChainStepsHW;
        if (s->TypeOfTestHW == 0)
            work += static_cast<double>(steps * Li / 1000);
        else if (s->TypeOfTestHW == 2)
            work += static_cast<double>(steps / 1000 + steps * Li / 1000);
        else
            work += static_cast<double>(steps / 1000);
    }
    if (task & kTaskPairwiseFst) work += s->NumPermutationsFST / 100.0;
    if (task & kTaskEwensWatterson) work += s->NumIterationsNeutralityTests / 100.0;
    if (task & kTaskFuFs) work += s->NumSimulFuTest / 50.0;
    if (task & kTaskTajima) work += s->NumSimulFuTest / 50.0;
    // The total is shared by all samples and only added to here, so evaluating the same sample
    // twice counts its work twice.
    settings::global_work_to_do += work;
}

// Appends to the file, so tables of several samples can follow one another. `values` may be null
// and then prints as 0; otherwise it must hold n numbers. A locus beyond the polymorphism flags
// prints 0.
void Population::make_xl_file(const char* fileName, int n, const int* values) const {
    if (!fileName) return;
    TResultStream out(fileName, std::ios::out | std::ios::app);
    out << "Histogram for population : " << name << "\n\n";
    out << "Loci \t  Number of linked loci\t Polymorphic Locus"
        << "\n";
    for (int i = 0; i < n; ++i) {
        const bool poly = polymorphicLoci && i < polymorphicLociLength && polymorphicLoci[i];
        out << i << '\t' << (values ? values[i] : 0) << '\t' << (poly ? "1" : "0") << std::endl;
    }
    out << "\n\n";
}

void Population::clear_table(int* n) {
    if (!hwTable) return;
    // Rows run from 0 to *n + 1, each an array of its own: with *n = 3, five rows are freed.
    if (n)
        for (int i = 0; i <= *n + 1; ++i) delete[] hwTable[i];
    delete[] hwTable;
    hwTable = nullptr;
}

// Works in place: cuts the text at the first '#', then strips blanks and tabs, so "ab  # note"
// becomes "ab". The first character is never stripped, even if it is a blank.
void Population::rm_blanks_at_end(char* text) {
    if (!text) return;
    char* hash = std::strchr(text, '#');
    if (hash) *hash = '\0';
    std::size_t n = std::strlen(text);
    while (n > 1 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = '\0';
}

// Shrinks each run of c to a single one, also at the start and end: "A//B" becomes "A/B". The
// result is built apart from both arguments, so source and target may be the same string.
void rm_mult_delim(const my_string& source, my_string& target, char c) {
    std::string out;
    out.reserve(static_cast<std::size_t>(source.length));
    for (int i = 0; i < source.length; ++i) {
        const char ch = source.str[i];
        if (ch == c && !out.empty() && out.back() == c) continue;
        out += ch;
    }
    target = out.c_str();
}

int Population::print_out_redondant(Population* other, std::ostream& os, const ZeroDistance& zero) {
    if (!other) return 1;
    const bool same = other == this;
    bool heading = false;
    for (int i = 0; i < haplotypeEntries.count; ++i) {
        const PHaploDef* a = haplotypeEntries.data[i];
        if (!a || !a->hapl) continue;
        // Within one sample j starts after i, so no entry meets itself and no pair is shown twice:
        // three entries give (0,1), (0,2) and (1,2). Against another sample the full list is
        // compared.
        for (int j = same ? i + 1 : 0; j < other->haplotypeEntries.count; ++j) {
            const PHaploDef* b = other->haplotypeEntries.data[j];
            if (!b || !b->hapl) continue;
            if (!zero(a->hapl->index, b->hapl->index)) continue;
            if (!heading) {
                os << "\n   Haplotypes shared between \"" << name << "\" and \"" << other->name
                   << "\":\n"
                   << "\n";
                heading = true;
            }
            os << "\t\t" << a->hapl->id << " = " << b->hapl->id << "\n";
        }
    }
    return 1;
}

void Population::print_population_anchor(int level, settings& s, const char* text) {
    // Sample 2 with the text "x" gets the anchor "_x2"; a null text gives "_2".
    const std::string anchor = std::string("_") + (text ? text : "") + std::to_string(sampleIndex);
    print_js_doc_entry(s, level, anchor.c_str(), name.str);
}

// ---------------------------------------------------------------------------
// Gametes, haplotype entries and allele vectors

void Population::phen_to_gam(Haplo_DB* list, ProfileSettings*, settings* s) {
    if (!list) return;
    const int task = s ? s->TaskNumber : 0;
    // Single gene copies are listed for these two tasks only, as the list grows with the sample
    // size and not with the number of haplotypes.
    const bool copies = (task & kTaskAmova) || (task & kTaskPairwiseFst);
    const int num = individuals.phenotypes.count;

    // Added up in 64 bits before anything is flushed, so a sample over the limit is refused with
    // its earlier entries intact.
    long long gene_copies = 0;
    if (copies)
        for (int i = 0; i < num; ++i) {
            const int n = trunc_to_int(individuals.phenotypes.data[i]->count);
            if (n > 0) gene_copies += 2LL * n;
        }
    if (gene_copies > kMaxGeneCopyEntries) {
        *_AOS_ << "\tSample \"" << escaped_text(name.str, static_cast<size_t>(name.length))
               << "\" holds " << gene_copies << " gene copies, more than the "
               << kMaxGeneCopyEntries << " that can be listed one by one" << std::endl;
        E.error(MEMORY, "Population::phen_to_gam()", kMsgNotEnoughMemory);
        return;
    }

    haplotypeEntries.Flush();
    // Each individual brings at most two haplotypes new to the sample, so twice their number is
    // room enough.
    haplotypeEntries.Reallocate(2 * num);
    // Calling again must not list the gene copies twice.
    geneCopyEntries.Flush();
    if (copies) geneCopyEntries.Reallocate(static_cast<int>(gene_copies));
    EntryIndex entries(haplotypeEntries);

    const char sep = ProfileSettings::LocusSeparator;
    // New definitions are numbered on from the list's size at the start: with 10 present, the
    // first two made are h11 and h12. The start is read once, since the list grows during the
    // loop.
    const int start = list->num_haplotypes();
    int created = 0;
    my_string text;
    // Finds or makes the definition of a gamete and adds n to its project total. Runs of
    // separators are shrunk before the search, or "A//B" and "A/B" would become two haplotypes.
    auto definition_of = [&](const my_string& gamete, int n) {
        if (sep)
            rm_mult_delim(gamete, text, sep);
        else
            text = gamete;
        HaploDef* h = list->find(text);
        if (h) {
            h->count = add_count(h->count, n);
            return h;
        }
        ++created;
        return append_definition(list, text, start + created, n);
    };
    for (int i = 0; i < num; ++i) {
        TPhenotype* p = individuals.phenotypes.data[i];
        const int n = trunc_to_int(p->count);
        HaploDef* h1 = definition_of(p->text1, n);
        HaploDef* h2 = definition_of(p->text2, n);
        // The two gametes of one copy of an individual stand next to each other, at positions 2c
        // and 2c + 1 counted from the individual's first.
        if (copies)
            for (int c = 0; c < n; ++c) {
                geneCopyEntries.Add(new PHaploDef(h1, 1));
                geneCopyEntries.Add(new PHaploDef(h2, 1));
            }
        // When both gametes are the same haplotype, a single entry receives n twice: a count of 3
        // gives 6 copies.
        entries.add(h1, n);
        entries.add(h2, n);
    }
    dataLineCount = haplotypeEntries.count;
    gametesFromGenotypes = 1;
}

// Turns haplotype frequencies into counts of entries, either in `target` or, if that is null, in
// the sample itself. Entries already there are kept and added to.
void Population::h_pop_db_to_gam(Haplo_DB* list, PHaploList* target) {
    if (!list) return;
    PHaploList& out = target ? *target : haplotypeEntries;
    EntryIndex entries(out);
    const int start = list->num_haplotypes();
    int created = 0;
    for (int i = 0; i < popHaplotypes.num_haplotypes(); ++i) {
        const TPopHaplotype* ph = popHaplotypes.at(i);
        // Adding 0.5 before truncation rounds to the nearest count: with a size of 40, 0.12 gives
        // 4.8 and so 5 copies, while 0.01 gives 0.4 and is skipped.
        const int n = trunc_to_int(ph->freq * sampleSize + 0.5);
        if (n == 0) continue;
        std::string content;
        for (int k = 0; k < ph->num_alleles(); ++k) {
            const TAllele* a = ph->allele(k);
            if (!a) {
                E.error(ERROR, "Population::h_pop_db_to_gam()", kMsgAlleleNotFound);
                return;
            }
            if (k > 0 && ph->separator) content += ph->separator;
            content.append(a->name.str, static_cast<std::size_t>(a->name.length));
        }
        my_string text(content.c_str());
        HaploDef* h = list->find(text);
        if (h) {
            h->count = add_count(h->count, n);
        } else {
            ++created;
            h = append_definition(list, text, start + created, n);
            // The new definition points at the haplotype's own alleles: they
            // are found again by name in the database they belong to.
            if (alleleDB) h->build_haplovect(alleleDB, ph->separator, 0, 0.0);
            // Checks that looking alleles up by name led back to the very same objects, because
            // haplotypes are matched by allele address when samples are pooled. On a mismatch the
            // method stops before the entry is added and before sampleSize is updated.
            bool linked = h->num_loci() == ph->num_alleles();
            for (int k = 0; linked && k < ph->num_alleles(); ++k)
                linked = h->allele(k) == ph->allele(k);
            if (!linked) {
                E.error(ERROR, "Population::h_pop_db_to_gam()", kMsgAlleleNotFound);
                return;
            }
        }
        entries.add(h, n);
    }
    dataLineCount = out.count;
    // Rounding each count on its own can shift the total: frequencies 0.5, 0.25 and 0.25 of 10
    // give 5, 3 and 3, which is 11. The size is replaced after the loop, which still needs the old
    // one.
    double total = 0;
    for (int i = 0; i < out.count; ++i)
        if (out.data[i]) total += out.data[i]->count;
    sampleSize = total;
}

// Makes one entry per definition of the list, carrying that definition's total. A null definition
// still yields an entry, with count 0, so that the two lists keep equal lengths for the check at
// the end.
void Population::haplotype_transf(Haplo_DB& list) {
    if (haplotypeEntries.count > 0) {
        haplotypeEntries.Flush();
        E.error(WARNING, "Population::haplotype_transf()", kMsgHaplotypeDbNotEmpty);
    }
    for (int i = 0; i < list.haplotypes.count; ++i) {
        HaploDef* h = list.haplotypes.data[i];
        add_growing(haplotypeEntries, new PHaploDef(h, h ? h->count : 0));
    }
    if (haplotypeEntries.count != list.haplotypes.count)
        E.error(WARNING, "Population::haplotype_transf()", kMsgSuspiciousTransfer);
}

// Merges entries of the same definition into the first of them and drops null ones: A 2, B 1, A 3
// becomes A 5, B 1. The merged list is complete before the old one is flushed, so running out of
// memory while building it leaves the entries as they were. The return value is 1 either way.
int Population::check_phaplodef_redond() {
    std::vector<PHaploDef> merged;
    std::unordered_map<const HaploDef*, std::size_t> pos;
    try {
        merged.reserve(static_cast<std::size_t>(haplotypeEntries.count));
        for (int i = 0; i < haplotypeEntries.count; ++i) {
            const PHaploDef* e = haplotypeEntries.data[i];
            if (!e) continue;
            auto it = pos.find(e->hapl);
            if (it != pos.end()) {
                merged[it->second].count = add_count(merged[it->second].count, e->count);
            } else {
                pos.emplace(e->hapl, merged.size());
                merged.push_back(*e);
            }
        }
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "PopGenetics::check_phaplodef_redond()", kMsgNotEnoughMemory);
        return 1;
    }
    haplotypeEntries.Flush();
    for (const PHaploDef& e : merged) haplotypeEntries.Add(new PHaploDef(e));
    return 1;
}

// Puts the recessive allele code in first place at each locus, before the sample's own alleles are
// entered. The number of loci is read from the first individual or entry. The flag sits in the
// database, so samples sharing one do this once.
void Population::make_all_blanks(const char& separator) {
    if (!alleleDB) return;
    if (alleleDB->alleleDbPrepared) return;
    alleleDB->alleleDbPrepared = 1;
    const char* ctx = "Population::make_all_blanks()";
    const my_string* model = nullptr;
    if (profile.GenotypicData) {
        if (const TPhenotype* p = individuals.at(0)) model = &p->text1;
    } else if (const PHaploDef* e = first_entry()) {
        if (e->hapl) model = &e->hapl->definition;
    }
    if (!model) {
        E.error(WARNING, ctx, kMsgPhenotypeDbEmpty);
        return;
    }
    const my_string& code = profile.RecessiveAllele;
    if (!separator) {
        alleleDB->destroy();
        for (int k = 0; k < model->length; ++k)
            if (alleleDB->insert_allele(k, code.str, code.length, 0.0) != 0) {
                E.error(ERROR, ctx, kMsgRecessiveNotFirst);
                return;
            }
        return;
    }
    int k = 0;
    for (int i = 0; i < model->length;) {
        int j = i;
        while (j < model->length && model->str[j] != separator) ++j;
        // Empty pieces are passed over without using up a locus number, in step with count_loci:
        // "A//B" has loci 0 and 1.
        if (j > i) {
            if (alleleDB->insert_allele(k, code.str, code.length, 0.0) != 0)
                E.error(ERROR, ctx, kMsgRecessiveNotFirst);
            ++k;
        }
        i = j + 1;
    }
}

namespace {

// One gamete string as a haplotype of alleles of the database, each allele
// receiving `weight`.
TPopHaplotype* build_gamete(const my_string& text, const TGameteTarget& t, double weight,
                            bool by_item) {
    // The new haplotype belongs to the caller. Alleles that cannot be entered in the database are
    // left out of it.
    TPopHaplotype* h = new TPopHaplotype();
    h->freq = 0;
    h->id = -1;
    h->separator = by_item ? t.separator : '\0';
    const char* s = text.str;
    const int len = text.length;
    if (!by_item) {
        h->reset_alleles(len);
        for (int j = 0; j < len; ++j) {
            // The one-character form, as the definitions are linked, so that
            // both hold the same allele objects.
            const int pos = t.db->InsertAllPos(j, s[j], weight);
            if (TAllele* a = pos >= 0 ? (*t.db)(j, pos) : nullptr) h->append_allele(a);
        }
        return h;
    }
    // A line end closes a piece just as the separator does, so it never becomes part of an allele
    // name.
    auto is_end = [&](char c) { return c == t.separator || c == '\n' || c == '\0'; };
    int k = 0;
    for (int i = 0; i < len;) {
        int j = i;
        while (j < len && !is_end(s[j])) ++j;
        if (j > i) {
            const int pos = t.db->insert_allele(k, s + i, j - i, weight);
            if (TAllele* a = pos >= 0 ? (*t.db)(k, pos) : nullptr) h->append_allele(a);
            ++k;
        }
        i = j + 1;
    }
    return h;
}

}  // namespace

// Used when each character is a locus. The individual's relative frequency is split between its
// two gametes, 0.02 giving 0.01 to each allele of either. Each new gamete is complete before the
// one it replaces is deleted.
void build_pseudo_hapl0(TPhenotype& p, const TGameteTarget& target) {
    if (!target.db) return;
    const double w = p.rel_freq / 2;
    TPopHaplotype* g1 = build_gamete(p.text1, target, w, false);
    delete p.gamete1;
    p.gamete1 = g1;
    TPopHaplotype* g2 = build_gamete(p.text2, target, w, false);
    delete p.gamete2;
    p.gamete2 = g2;
}

// The counterpart for separated alleles. The gametes built here remain this function's own and are
// deleted after they have been passed to the individual.
void build_pseudo_hapl1(TPhenotype& p, const TGameteTarget& target) {
    if (!target.db) return;
    const double w = p.rel_freq / 2;
    TPopHaplotype* g1 = build_gamete(p.text1, target, w, true);
    p.set_pseudo_hapl(*g1, 0);
    delete g1;
    TPopHaplotype* g2 = build_gamete(p.text2, target, w, true);
    p.set_pseudo_hapl(*g2, 1);
    delete g2;
}

int Population::build_allele_vectors(const char& separator) {
    // Comes before the gametes are built, because those take their allele weights from rel_freq.
    individuals.convert_freq_to_real();
    const TGameteTarget target{alleleDB, separator};
    for (int i = 0; i < individuals.phenotypes.count; ++i) {
        TPhenotype& p = *individuals.phenotypes.data[i];
        if (separator)
            build_pseudo_hapl1(p, target);
        else
            build_pseudo_hapl0(p, target);
    }
    return 1;
}

// Recomputes allele frequencies locus by locus as each allele's share of the copies counted there:
// weights 3 and 1 give 0.75 and 0.25. Null alleles are left out of the total as well. An allele of
// the database that the sample lacks keeps its earlier frequency.
void Population::update_allele_freq() {
    if (!alleleDB) return;
    // Haplotypic data and genotypes of known phase are counted from the entries, the others from
    // the gametes of the individuals, so whichever applies must have been built before.
    const bool from_entries = !profile.GenotypicData || profile.GameticPhase;
    std::unordered_map<TAllele*, double> share;
    std::vector<TAllele*> order;
    for (int k = 0; k < alleleDB->num_loci(); ++k) {
        share.clear();
        order.clear();
        double total = 0;
        auto add = [&](TAllele* a, double w) {
            if (!a) return;
            auto it = share.find(a);
            if (it == share.end()) {
                share.emplace(a, w);
                order.push_back(a);
            } else {
                it->second += w;
            }
            total += w;
        };
        if (from_entries) {
            for (int i = 0; i < haplotypeEntries.count; ++i) {
                const PHaploDef* e = haplotypeEntries.data[i];
                if (e && e->hapl) add(e->hapl->allele(k), e->count);
            }
        } else {
            for (int i = 0; i < individuals.phenotypes.count; ++i) {
                const TPhenotype* p = individuals.phenotypes.data[i];
                if (p->gamete1) add(p->gamete1->allele(k), p->count);
                if (p->gamete2) add(p->gamete2->allele(k), p->count);
            }
        }
        // A locus without copies ends the whole update; the loci before it already carry their new
        // frequencies.
        if (order.empty() || !(total > 0)) {
            E.error(ERROR, "Population::update_allele_freq()", kMsgZeroAlleleFrequency);
            return;
        }
        for (TAllele* a : order) a->freq = share[a] / total;
    }
}

void Population::convertAlleleStringsToHaplotypes() {
    for (int i = 0; i < individuals.phenotypes.count; ++i) {
        TPhenotype* p = individuals.phenotypes.data[i];
        HaploDef first;
        HaploDef second;
        first.read_data(p->text1, profile);
        second.read_data(p->text2, profile);
    }
}

// Counts non-empty pieces, so repeated or trailing separators add nothing: "A//B/" has 2 loci.
// Without a separator each character is a locus.
int count_loci(const my_string& text, char sep) {
    if (!sep) return text.length;
    int n = 0;
    bool in_piece = false;
    for (int i = 0; i < text.length; ++i) {
        if (text.str[i] == sep) {
            in_piece = false;
        } else if (!in_piece) {
            in_piece = true;
            ++n;
        }
    }
    return n;
}

// Flags already computed for this sample decide at once, whatever `db` holds. Otherwise the
// gametes are scanned until a second allele object turns up; alleles whose name begins with the
// missing-data character are ignored, so a locus with nothing but missing data is not polymorphic.
bool Population::polymorphic_in(const TPhenDB& db, int locus) const {
    if (polymorphicLoci && locus >= 0 && locus < polymorphicLociLength)
        return polymorphicLoci[locus] != 0;
    const char missing = profile.MissingData;
    const TAllele* seen = nullptr;
    for (int i = 0; i < db.num_phenotypes(); ++i) {
        const TPhenotype* p = db.at(i);
        for (const TPopHaplotype* g : {p->gamete1, p->gamete2}) {
            const TAllele* a = g ? g->allele(locus) : nullptr;
            if (!a || (a->name.str && a->name.str[0] == missing)) continue;
            if (!seen)
                seen = a;
            else if (a != seen)
                return true;
        }
    }
    return false;
}
