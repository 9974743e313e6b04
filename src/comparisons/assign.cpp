/*
 * Computes how likely a diploid genotype is in the samples of a set and writes the log-likelihoods
 * as one matrix per usable sample. run() attaches a haplotype list to the samples, prints the
 * labels, has the frequencies computed and then prints the matrices row by row through
 * ln_likelihood. Frequencies live in one of two places: in the haplotype lists when the phase is
 * known, otherwise in the pop_freq vectors of the alleles, indexed by sample. The usable flags are
 * shared by all steps, so the frequency step must come before any row or column is printed.
 */
#include "comparisons/assign.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <new>
#include <ostream>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "model/hpopdb.h"
#include "model/pheno.h"
#include "phase/beyond_em.h"
#include "population/popbase.h"
#include "samples/sample.h"

namespace {

constexpr double kEMThreshold = 1e-7;
// ln(1/0.95): an allele of frequency epsilon is missed with probability
// 0.95 in 2N gene copies.
constexpr double kLnMiss = 0.05129329438755058;

// The key is the sequence of allele pointers in locus order, so two haplotypes share a map entry
// only when they point to the same TAllele objects.
std::vector<const TAllele*> key_of(const TPopHaplotype& h) {
    std::vector<const TAllele*> k(static_cast<std::size_t>(h.alleles.count));
    for (int i = 0; i < h.alleles.count; ++i) k[static_cast<std::size_t>(i)] = h.alleles.data[i];
    return k;
}

double total_count(const TPhenDB& db) {
    double sum = 0;
    for (int i = 0; i < db.phenotypes.count; ++i)
        if (db.phenotypes.data[i]) sum += db.phenotypes.data[i]->count;
    return sum;
}

}  // namespace

// A haplotype absent from the sample yields the caller's fallback instead of 0, which keeps the
// later logarithm finite.
double AssignHaplos::find(const TPopHaplotype& h, double missing) const {
    const auto it = freq.find(key_of(h));
    return it == freq.end() ? missing : it->second;
}

// Needs usable to be sized already. The flag alone removes the sample from the matrices;
// frequencies already stored for it may remain but are no longer read by the printing code.
void IndLikelihood::leave_out(int i) {
    usable[static_cast<std::size_t>(i)] = false;
    E.error(WARNING, "IndLikelihood::calc_alleles_freqs()", kMsgFrequencySumZero);
}

void IndLikelihood::calc_alleles_freqs() {
    const int n = samples ? samples->populations.count : 0;
    // Sized before the early return, so run() can index usable by sample even when no frequencies
    // are computed.
    usable.assign(static_cast<std::size_t>(n), true);
    if (!samples || !sett || !samples->profile.GenotypicData) return;
    // run() attaches the lists; a caller that computes only frequencies gets
    // them here.
    if (haplos_.size() != static_cast<std::size_t>(n))
        haplos_.assign(static_cast<std::size_t>(n), AssignHaplos());
    if (samples->profile.GameticPhase)
        compute_known_phase();
    else
        compute_unknown_phase();
}

void IndLikelihood::calc_alleles_freqs_without_one_individual(int const&, int const&) {
    calc_alleles_freqs();
}

void IndLikelihood::compute_unknown_phase() {
    const int n = samples->populations.count;
    TAlleleDB* adb = sett->AlleleDB;
    // Every vector at once, zeroed: an allele a sample lacks keeps 0 there.
    if (!adb || !adb->create_pop_freq_vector(n)) {
        if (adb) E.error(MEMORY, "IndLikelihood::calc_alleles_freqs()", kMsgNotEnoughMemory);
        for (int i = 0; i < n; ++i) leave_out(i);
        return;
    }
    const int loci = adb->num_loci();
    for (int i = 0; i < n; ++i) {
        Population* p = samples->populations.data[i];
        // Written as !(x > 0) so that a NaN total also leaves the sample out.
        if (!p || p->individuals.num_phenotypes() == 0 || !(total_count(p->individuals) > 0)) {
            leave_out(i);
            continue;
        }
        // Each locus is estimated on its own from a temporary one-locus database, so an estimated
        // haplotype consists of one allele, read as allele(0).
        for (int k = 0; k < loci; ++k) {
            const int list[2] = {1, k};
            TPhenDB oneLocus;
            oneLocus.create_temp_PhenDB(list, p->individuals);
            TPopHaploDB estimate;
            int maxima = 0;
            double f = 0;
            const double lnl = calc_ML_hapl_freq_hill95_LD(
                *p, oneLocus, estimate, *sett, maxima, 0, f, nullptr, nullptr, 0,
                sett->InitialConditionsEM, sett->MaximumNumOfIterationsEM, kEMThreshold);
            // The value -1000 counts as an abort only together with CancelRun; otherwise it is
            // taken as an ordinary result. One failing locus drops the whole sample, since a
            // genotype needs frequencies at all loci.
            if (Population::em_not_run(lnl) || (lnl == -1000 && sett->CancelRun)) {
                leave_out(i);
                break;
            }
            for (int h = 0; h < estimate.num_haplotypes(); ++h) {
                const TPopHaplotype* hp = estimate.at(h);
                TAllele* a = hp ? hp->allele(0) : nullptr;
                // Stored on the allele at the sample's index i, which is where ln_likelihood reads
                // it back as pop_freq[j]. The length check guards alleles with a shorter vector.
                if (a && i < a->pop_freq_length()) a->pop_freq[i] = hp->freq;
            }
        }
    }
}

// Counts gametes directly, with no EM. Each individual adds its count once per gamete, so a
// homozygote adds twice to the same key. For A/A and A/B with count 1 each, A collects 3 and B 1
// out of a sum of 4, giving 0.75 and 0.25.
void IndLikelihood::compute_known_phase() {
    const int n = samples->populations.count;
    for (int i = 0; i < n; ++i) {
        Population* p = samples->populations.data[i];
        if (!p) {
            leave_out(i);
            continue;
        }
        p->popHaplotypes.reset_freq();
        AssignHaplos& list = haplos_[static_cast<std::size_t>(i)];
        list.freq.clear();
        double sum = 0;
        for (int k = 0; k < p->individuals.num_phenotypes(); ++k) {
            const TPhenotype* ind = p->individuals.at(k);
            if (!ind) continue;
            for (const TPopHaplotype* g : {ind->gamete1, ind->gamete2}) {
                if (!g) continue;
                list.freq[key_of(*g)] += ind->count;
                sum += ind->count;
            }
        }
        // Checked before the division below, so sum is above 0 there and the frequencies of a kept
        // sample add up to 1.
        if (p->individuals.num_phenotypes() == 0 || !(sum > 0)) {
            list.freq.clear();
            leave_out(i);
            continue;
        }
        for (auto& entry : list.freq) entry.second /= sum;
    }
}

double IndLikelihood::ln_likelihood(const TPhenotype& ind, int j) {
    const Population* pj = samples->populations.data[j];
    const int nj = pj ? pj->individuals.num_phenotypes() : 0;
    // Solves (1 - epsilon)^(2 nj) = 0.95 for epsilon. With nj = 10 the exponent is -0.0513 / 20,
    // so epsilon is about 0.00256; a larger sample gives a smaller value. It depends on sample j,
    // so it is set again on each call.
    epsilon = nj > 0 ? 1 - std::exp(-kLnMiss / (2.0 * nj)) : 1;
    const TPopHaplotype* g1 = ind.gamete1;
    const TPopHaplotype* g2 = ind.gamete2;
    // Sums of logarithms: a product over many loci would underflow to 0.
    if (samples->profile.GameticPhase) {
        const bool listed = static_cast<std::size_t>(j) < haplos_.size();
        const AssignHaplos* list = listed ? &haplos_[static_cast<std::size_t>(j)] : nullptr;
        const double f1 = g1 && list ? list->find(*g1, epsilon) : epsilon;
        const double f2 = g2 && list ? list->find(*g2, epsilon) : epsilon;
        const bool same = g1 && g2 && *g1 == *g2;
        // Hardy-Weinberg proportions: f1 * f2 for two equal haplotypes, 2 * f1 * f2 for different
        // ones, since either parent may have given either. With 0.75 and 0.25 this is ln 0.375,
        // about -0.98. A missing gamete counts as different and takes epsilon as its frequency.
        return std::log(f1) + std::log(f2) + (same ? 0.0 : std::log(2.0));
    }
    // A missing allele, a vector too short for j and a frequency of practically 0 all become
    // epsilon, so one unseen allele lowers the likelihood without turning it into minus infinity.
    auto freq = [&](const TAllele* a) {
        const double f = a && j < a->pop_freq_length() ? a->pop_freq[j] : 0.0;
        return f < 1e-15 ? epsilon : f;
    };
    const int loci = g1 ? g1->num_alleles() : 0;
    double lnl = 0;
    for (int k = 0; k < loci; ++k) {
        const TAllele* a = g1->allele(k);
        const TAllele* b = g2 ? g2->allele(k) : nullptr;
        lnl += std::log(freq(a)) + std::log(freq(b));
        // Heterozygosity is decided by comparing allele pointers, and the factor 2 enters once per
        // heterozygous locus.
        if (a != b) lnl += std::log(2.0);
    }
    return lnl;
}

// Call after calc_alleles_freqs, because usable is indexed for all samples here. Without a result
// stream the text goes to an ofstream that was never opened, which drops it.
void IndLikelihood::likelihood_in_a_pop(Population* p) {
    if (!p || !samples || !sett || !samples->profile.GenotypicData) return;
    std::ofstream discard;
    std::ostream& os =
        sett->ResultsStream ? static_cast<std::ostream&>(*sett->ResultsStream) : discard;
    const int n = samples->populations.count;
    for (int k = 0; k < p->individuals.num_phenotypes(); ++k) {
        const TPhenotype* ind = p->individuals.at(k);
        if (!ind) continue;
        os << std::setw(width) << (ind->name.str ? ind->name.str : "") << "\t";
        // Skips the same samples as the header row in run(); the two conditions must stay alike or
        // the columns shift.
        for (int j = 0; j < n; ++j)
            if (usable[static_cast<std::size_t>(j)])
                os << std::setw(width) << ln_likelihood(*ind, j);
        os << std::endl;
    }
}

int IndLikelihood::run() {
    if (!sett || !samples) return 0;
    const int n = samples->populations.count;
    try {
        // The vector must have its final size before the addresses below are taken.
        // calc_alleles_freqs replaces it only when the size differs, so these pointers stay valid
        // during the run.
        haplos_.assign(static_cast<std::size_t>(n), AssignHaplos());
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "IndLikelihood::run()", kMsgNotEnoughMemory);
        return 0;
    }
    for (int i = 0; i < n; ++i)
        if (Population* p = samples->populations.data[i])
            p->assignmentData = &haplos_[static_cast<std::size_t>(i)];

    std::ofstream discard;
    std::ostream& os =
        sett->ResultsStream ? static_cast<std::ostream&>(*sett->ResultsStream) : discard;
    width = 10;
    print_js_doc_entry(*sett, 1, "_genot_assignment", "Genotype assignment");
    os << "\n===========================================================\n"
       << "== LIKELIHOOD OF INDIVIDUAL GENOTYPES IN ALL POPULATIONS ==\n"
       << "===========================================================\n\n";
    const my_string first = References::get_reference("Paetkau_et_al");
    const my_string second = References::get_reference("Waser_Strobeck");
    // In XML mode the data element is closed and opened again, so that the references stand
    // outside it.
    if (xmlOutput)
        os << "</data>\n<Reference>" << first << "</Reference>\n"
           << "<Reference>" << second << "</Reference>\n<data>\n";
    else
        os << "           <i>" << first << "</i>"
           << "\n"
           << "           <i>" << second << "</i>"
           << "\n";

    os << "\nList of labels for population samples used below:"
       << "\n=================================================\n";
    if (xmlOutput) os << TXmlTag("genotPopLabels").open() << "\n";
    os << "Sample label  \tSample name\n"
       << "------------  \t----------\n";
    for (int i = 0; i < n; ++i) {
        const Population* p = samples->populations.data[i];
        // Labels count from 1 and are not renumbered when a sample is left out: with sample 2
        // unusable, the matrix columns read 1 and 3.
        os << "       " << i + 1 << ":\t" << (p && p->name.str ? p->name.str : "") << "\n";
    }
    if (xmlOutput) os << TXmlTag("genotPopLabels").close() << "\n";

    calc_alleles_freqs();
    os << "\n";
    for (int i = 0; i < n; ++i)
        if (!usable[static_cast<std::size_t>(i)])
            os << "Sample " << i + 1 << " left out: no individual with usable data\n";

    // Saved so that the fixed three-decimal format of the matrix rows does not leak into the
    // headings or into whatever is written to this shared stream later.
    const std::ios::fmtflags flags = os.flags();
    const std::streamsize precision = os.precision();
    for (int i = 0; i < n; ++i) {
        if (!usable[static_cast<std::size_t>(i)]) continue;
        Population* p = samples->populations.data[i];
        if (xmlOutput) {
            TXmlTag tag("genotypeLikelihoodMatrix");
            tag.attributeName = my_string("pop");
            tag.attributeValue = p->name;
            os << tag.open() << "\n";
        }
        os << "Sample" << i + 1 << "\n----------\n";
        os << std::setw(width) << "   ";
        for (int j = 0; j < n; ++j)
            if (usable[static_cast<std::size_t>(j)]) os << std::setw(width) << j + 1;
        os << "\n";
        os.setf(std::ios::fixed | std::ios::right | std::ios::showpoint);
        os.precision(3);
        likelihood_in_a_pop(p);
        os.flags(flags);
        os.precision(precision);
        os << "\n";
        if (xmlOutput) os << TXmlTag("genotypeLikelihoodMatrix").close() << "\n";
    }
    os.flush();

    if (sett->AlleleDB) sett->AlleleDB->reset_all_pop_freqs();
    // The samples must drop their pointers before haplos_ is cleared, or they would point to
    // destroyed lists.
    for (int i = 0; i < n; ++i)
        if (Population* p = samples->populations.data[i]) p->assignmentData = nullptr;
    haplos_.clear();
    return 1;
}
