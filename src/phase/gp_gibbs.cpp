// The KWB pseudo-Gibbs sampler of gametic phase: window set-up, the two
// updates of an individual and the sampling run with its merge of the
// recorded phases (the window counts are in gp_gibbs_counts.cpp).
#include "phase/gp_gibbs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "core/errors.h"
#include "core/messages.h"
#include "core/profile.h"
#include "core/random.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "model/pheno.h"
#include "phase/phase_state.h"

namespace {

// Every draw of the sampler continues the one stream.
double draw() {
    int seed = 1;
    return ran3(&seed);
}

// A microsatellite allele name as a size; -1 (missing) when it is not a
// non-negative integer, so that no name ever counts as size 0 by accident.
int allele_size(const char* name, bool& bad) {
    // A null or empty name is treated as missing without raising bad, so it causes no warning.
    if (!name || !*name) return -1;
    char* end = nullptr;
    const long v = std::strtol(name, &end, 10);
    // The three failures are a name with no leading number, one with trailing characters such as
    // 12a, and a value that is negative or too large for an int.
    if (end == name || *end != '\0' || v < 0 || v > 2147483647L) {
        bad = true;
        return -1;
    }
    return static_cast<int>(v);
}

}  // namespace

// The static members below are references into this object. Assigning TGenotIndividual::alpha
// therefore writes phase_record.alpha, and reset() changes what they all read without rebinding
// them.
PhaseRecord phase_record;

int& TGamete::numLoci = phase_record.gameteLoci;

double& TGenotIndividual::alpha = phase_record.alpha;
double& TGenotIndividual::epsilon = phase_record.epsilon;
double& TGenotIndividual::gamma = phase_record.gamma;
int& TGenotIndividual::winAroundHetSites = phase_record.winAroundHetSites;
int& TGenotIndividual::numLoci = phase_record.numLoci;
bool& TGenotIndividual::compareSizes = phase_record.compareSizes;
std::vector<double>*& TGenotIndividual::siteWeight = phase_record.siteWeight;
bool& TGenotSample::packedCounts = phase_record.packedCounts;

// The record owns the weight vector, so it must be freed before the assignment overwrites the
// pointer.
void PhaseRecord::reset() {
    delete siteWeight;
    *this = PhaseRecord();
}

// Fisher-Yates shuffle from the top down: with n = 3 a first draw of 0.5 gives j = 1 and exchanges
// values[1] with values[2]. It relies on draws below 1, as j would otherwise reach position i, one
// past the part being shuffled. For n of 0 or less nothing happens.
void permute(int* values, int n) {
    // The last step, i = 1, can move nothing but still uses up a draw. Leaving it out would shift
    // the random stream and change the results of a run.
    for (int i = n; i >= 1; --i) {
        const int j = static_cast<int>(draw() * i);
        const int t = values[j];
        values[j] = values[i - 1];
        values[i - 1] = t;
    }
}

// Picks a phase with probability sampleCount / n by walking the cumulative sum. With counts 6, 3,
// 1 and n = 10, u = 0.7 passes 0.6 and stops at 0.9, the second phase. n has to be the sum of the
// counts for this to hold.
TGenotIndividual& getRandomPhase(MY_TArrayAsVector<TGenotIndividual>& phases, int const& n) {
    const double u = draw();
    double sum = 0;
    for (int i = 0; i < phases.count; ++i) {
        sum += static_cast<double>(phases.data[i].sampleCount) / n;
        if (u <= sum) return phases.data[i];
    }
    // Reached when rounding leaves the sum just under u. The list must not be empty.
    return phases.data[0];
}

// --- TGenotIndividual ---

int TGenotIndividual::allocateLoci(int const& n) {
    // The locus count is shared by all individuals, so they must be allocated with the same n.
    numLoci = n;
    TGamete::numLoci = n;
    const std::size_t k = static_cast<std::size_t>(n < 0 ? 0 : n);
    gamete1.alleles.assign(k, -1);
    gamete2.alleles.assign(k, -1);
    // Gametes carry sizes only when sizes are compared, so compareSizes has to be set before this
    // call.
    if (compareSizes) {
        gamete1.sizes.assign(k, -1);
        gamete2.sizes.assign(k, -1);
    }
    hetPositions.assign(k, 0);
    windowLoci.assign(k, -1);
    // A win1Start of -1 marks a heterozygous site that has not been visited yet; both update
    // methods test it to decide whether to call firstVisit.
    win1Start.assign(k, -1);
    win2Start.assign(k, -1);
    win1Length.assign(k, -1);
    win2Length.assign(k, -1);
    win1Hets.assign(k, 0);
    win2Hets.assign(k, 0);
    win1Weight.assign(k, 0.0);
    win2Weight.assign(k, 0.0);
    hetOrder.resize(k);
    for (std::size_t i = 0; i < k; ++i) hetOrder[i] = static_cast<int>(i);
    hetInWindow.assign(k, 0);
    numHet = 0;
    windowLength = 0;
    ambiguous = 0;
    hasMissing = 0;
    return n;
}

// Collects the heterozygous loci and lays out the positions that windows run over: windowLoci maps
// a position to its locus and hetPositions gives the position of each heterozygous site. Which
// loci get a position depends on winAroundHetSites. The result is true when at least two sites are
// heterozygous.
bool TGenotIndividual::checkIfAmbiguousAndFillArrays() {
    const int n = numLoci;
    const int* c1 = compare1();
    const int* c2 = compare2();
    numHet = 0;
    hasMissing = 0;
    std::vector<int> hets;
    for (int j = 0; j < n; ++j) {
        hetInWindow[j] = 0;
        // One missing allele is enough to make the locus missing, so it is not counted as
        // heterozygous.
        if (c1[j] == -1 || c2[j] == -1) {
            hasMissing = 1;
            continue;
        }
        if (c1[j] != c2[j]) {
            hetInWindow[j] = 1;
            hets.push_back(j);
        }
    }
    numHet = static_cast<int>(hets.size());
    const int z = winAroundHetSites;
    // With a negative zone every locus keeps its own position. Loci lacking an allele stay in the
    // list as -1, so that position and locus number remain equal.
    if (z < 0) {
        for (int j = 0; j < n; ++j) windowLoci[j] = (c1[j] != -1 && c2[j] != -1) ? j : -1;
        for (int h = 0; h < numHet; ++h) hetPositions[h] = hets[h];
        windowLength = n;
    } else if (z == 0) {
        // With a zone of 0 only heterozygous loci get positions: sites at loci 2 and 5 give
        // windowLoci 2, 5 and hetPositions 0, 1.
        for (int h = 0; h < numHet; ++h) {
            windowLoci[h] = hets[h];
            hetPositions[h] = h;
        }
        windowLength = numHet;
    } else {
        // With a positive zone, z known loci are marked in each direction, the site itself
        // counting as the first. For z = 2 and a site at locus 5 with all loci known, loci 4, 5
        // and 6 are marked.
        std::vector<unsigned char> marked(static_cast<std::size_t>(n), 0);
        // One allele is enough here, so a half-missing locus can lie inside a window although it
        // is not a heterozygous site.
        auto known = [&](int j) { return c1[j] != -1 || c2[j] != -1; };
        for (int b : hets) {
            int got = 0;
            for (int j = b; j >= 0 && got < z; --j)
                if (known(j)) {
                    marked[j] = 1;
                    ++got;
                }
            got = 0;
            for (int j = b; j < n && got < z; ++j)
                if (known(j)) {
                    marked[j] = 1;
                    ++got;
                }
        }
        int pos = 0, h = 0;
        for (int j = 0; j < n; ++j) {
            if (!marked[j]) continue;
            windowLoci[pos] = j;
            // The sites are in ascending order and each one marked itself above, so h advances in
            // step with the scan. In the example loci 4, 5, 6 become positions 0, 1, 2 and the
            // site gets position 1.
            if (h < numHet && hets[h] == j) hetPositions[h++] = pos;
            ++pos;
        }
        windowLength = pos;
    }
    // Up to here hetInWindow was indexed by locus; the windows need it by position. For a negative
    // zone the two are the same and the first filling stands.
    if (z >= 0) {
        for (int j = 0; j < n; ++j) hetInWindow[j] = 0;
        for (int h = 0; h < numHet; ++h) hetInWindow[hetPositions[h]] = 1;
    }
    // A single heterozygous site has just one phase once the order of the two gametes is
    // disregarded, so there is nothing to sample.
    ambiguous = numHet > 1 ? 1 : 0;
    return ambiguous != 0;
}

void TGenotIndividual::swapAt(int locus) {
    std::swap(gamete1.alleles[locus], gamete2.alleles[locus]);
    // Sizes must move together with the alleles, or comparisons by size would see a different
    // phase from the one stored.
    if (!gamete1.sizes.empty() && !gamete2.sizes.empty())
        std::swap(gamete1.sizes[locus], gamete2.sizes[locus]);
}

// Equality disregards which gamete comes first. Loci where this individual lacks an allele are
// skipped, whatever the other one has there.
bool TGenotIndividual::operator==(const TGenotIndividual& other) const {
    const std::size_t n = gamete1.alleles.size();
    if (other.gamete1.alleles.size() != n || other.gamete2.alleles.size() != n) return false;
    const int* a1 = gamete1.alleles.data();
    const int* a2 = gamete2.alleles.data();
    const int* b1 = other.gamete1.alleles.data();
    const int* b2 = other.gamete2.alleles.data();
    bool exchanged = false;
    for (std::size_t j = 0; j < n; ++j) {
        if (a1[j] == -1 || a2[j] == -1) continue;
        if (!exchanged && (a1[j] != b1[j] || a2[j] != b2[j])) {
            exchanged = true;
            // After the first mismatch the gametes can agree only in exchanged order, and that has
            // to hold from locus 0 on. For 1-2 / 3-4 against 1-4 / 3-2 locus 1 mismatches, and the
            // exchanged comparison then fails at locus 0, so the phases differ.
            for (std::size_t i = 0; i < n; ++i) {
                if (a1[i] == -1 || a2[i] == -1) continue;
                if (a1[i] != b2[i] || a2[i] != b1[i]) return false;
            }
            return true;
        }
    }
    return true;
}

// The sign separates two results. A negative value is minus the number of loci whose genotypes
// differ, in which case phases are not compared; otherwise the value is the number of phase
// switches, with 0 for the same phase.
int TGenotIndividual::operator-(const TGenotIndividual& other) const {
    // A locus beyond a gamete's alleles reads as missing.
    const auto at = [](const TGamete& g, std::size_t j) {
        return j < g.alleles.size() ? g.alleles[j] : -1;
    };
    const std::size_t n = gamete1.alleles.size();
    int differ = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const int a1 = at(gamete1, j), a2 = at(gamete2, j);
        if (a1 == -1 || a2 == -1) continue;
        const int b1 = at(other.gamete1, j), b2 = at(other.gamete2, j);
        if (!((a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1))) ++differ;
    }
    if (differ > 0) return -differ;
    int switches = 0;
    int orientation = -1;  // 0 same gamete order, 1 exchanged; unset before the first
    for (std::size_t j = 0; j < n; ++j) {
        const int a1 = at(gamete1, j), a2 = at(gamete2, j);
        // A homozygous locus fits both orders and says nothing about orientation, so it neither
        // causes nor hides a switch.
        if (a1 == -1 || a2 == -1 || a1 == a2) continue;
        const int o = at(other.gamete1, j) == a1 ? 0 : 1;
        // A switch is counted when the orientation changes from one informative locus to the next:
        // 0, 0, 1, 1, 0 gives 2.
        if (orientation >= 0 && o != orientation) ++switches;
        orientation = o;
    }
    return switches;
}

std::vector<double>* TGenotIndividual::createAndFillSiteWeight(double const* w, int const& n) {
    delete siteWeight;
    // The pointer is cleared before the allocation so that a failure leaves null, which
    // performGibbs tests, and not a pointer to freed memory.
    siteWeight = nullptr;
    try {
        siteWeight = new std::vector<double>(w, w + (n > 0 ? n : 0));
    } catch (const std::bad_alloc&) {
        siteWeight = nullptr;
        E.error(MEMORY, "TGenotIndividual::createAndFillSiteWeight", kMsgNotEnoughMemory);
    }
    return siteWeight;
}

// Scores one window of this individual for its present phase and for the phase with the focal
// locus exchanged. The counting routine leaves its results in the fields of the sample, so they
// have to be read before the next evaluation overwrites them.
TGenotIndividual::Eval TGenotIndividual::evaluate(TGenotSample* sample, int index, const Window& w,
                                                  int focal) const {
    int* loci = const_cast<int*>(windowLoci.data());
    // Missing data takes precedence, since the packed counts are built only for samples without
    // it. The last branch also serves when no packed copy is ready.
    if (sample->anyMissing)
        sample->computeSubHaplFreqsNoHetMissData(w.start, loci, index, w.length, focal);
    else if (sample->packedReady())
        sample->computeSubHaplFreqsPacked(w.start, loci, index, w.length, focal);
    else
        sample->computeSubHaplFreqsHetAndHom(w.start, loci, index, w.length, focal);
    const TGenotSample& s = *sample;
    // Near matches count for epsilon of an exact one, and alpha keeps the weight positive when
    // nothing matches. With 3 exact and 2 near matches, alpha 0.01 and epsilon 0.1, the weight is
    // 3.21.
    const double w1 = s.exact1 + alpha + epsilon * s.near1;
    const double w2 = s.exact2 + alpha + epsilon * s.near2;
    const double w1s = s.exact1Switched + alpha + epsilon * s.near1Switched;
    const double w2s = s.exact2Switched + alpha + epsilon * s.near2Switched;
    Eval e;
    e.keep = w1 * w2;
    e.change = w1s * w2s;
    e.weight = std::sqrt(w1 + w2 + w1s + w2s);
    // The larger product is divided by the smaller, so R measures how clearly the window favours
    // one phase, not which one. With keep 6, change 2 and gamma 0, R is 3 and d is 2; equal
    // products give d = 0. A positive gamma pulls R towards 1.
    e.R = e.keep <= e.change ? (e.change + gamma) / (e.keep + gamma)
                             : (e.keep + gamma) / (e.change + gamma);
    e.d = e.R - 1;
    return e;
}

// Each heterozygous site has two stored windows, kept in parallel arrays indexed by h. The stored
// weight is left out because it serves only the choice of slot.
TGenotIndividual::Window TGenotIndividual::slotWindow(int h, int slot) const {
    Window w;
    if (slot == 1) {
        w.start = win1Start[h];
        w.length = win1Length[h];
        w.hets = win1Hets[h];
    } else {
        w.start = win2Start[h];
        w.length = win2Length[h];
        w.hets = win2Hets[h];
    }
    return w;
}

void TGenotIndividual::storeSlot(int h, int slot, const Window& w, double weight) {
    if (slot == 1) {
        win1Start[h] = w.start;
        win1Length[h] = w.length;
        win1Hets[h] = w.hets;
        win1Weight[h] = weight;
    } else {
        win2Start[h] = w.start;
        win2Length[h] = w.length;
        win2Hets[h] = w.hets;
        win2Weight[h] = weight;
    }
}

int TGenotIndividual::chooseSlot(int h) {
    const double u = draw();
    // Weights of 3 and 1 choose slot 1 three times in four. An end site has weight 0 in slot 2 and
    // so uses slot 1.
    return u < win1Weight[h] / (win1Weight[h] + win2Weight[h]) ? 1 : 2;
}

// Only the first numHet entries are shuffled. They start as 0 to numHet - 1, so they stay a
// permutation of the site numbers.
void TGenotIndividual::shuffleHetOrder() { permute(hetOrder.data(), numHet); }

// Once sampling has begun, exchanges must go through here: a bare swapAt would leave the packed
// copy behind, and later counts would use the old phase.
void TGenotIndividual::swapTracked(TGenotSample* sample, int index, int locus) {
    swapAt(locus);
    if (sample->packedReady()) sample->packedSwap(index, locus);
}

void TGenotIndividual::phaseDraw(TGenotSample* sample, int index, const Eval& e, int f) {
    const double u = draw();
    // The present phase stays with probability keep / (keep + change), 0.75 for 6 and 2. Otherwise
    // the alleles of the focal locus alone are exchanged; f is a window position and has to be
    // mapped to its locus.
    if (u <= e.keep / (e.keep + e.change)) return;
    swapTracked(sample, index, windowLoci[f]);
}

// Sets up the first windows of a site, reaching to the neighbouring heterozygous site on either
// side. The individual must have at least two such sites, because the first one reads position h +
// 1. For sites at positions 1, 4, 6 the middle one gets windows 1 to 4 and 4 to 6.
TGenotIndividual::Eval TGenotIndividual::firstVisit(TGenotSample* sample, int index, int h) {
    const int f = hetPositions[h];
    const bool first = h == 0;
    const bool last = h == numHet - 1;
    Window w1;
    w1.hets = 2;
    if (first) {
        w1.start = f;
        w1.length = hetPositions[h + 1] - f + 1;
    } else {
        w1.start = hetPositions[h - 1];
        w1.length = f - w1.start + 1;
    }
    const Eval e1 = evaluate(sample, index, w1, f);
    storeSlot(h, 1, w1, e1.weight);
    if (first || last) {
        // An end site has one neighbour and so one window. The zero weight keeps chooseSlot from
        // picking the second slot, which has not been filled.
        win2Weight[h] = 0.0;
        return e1;
    }
    Window w2;
    w2.hets = 2;
    w2.start = f;
    w2.length = hetPositions[h + 1] - f + 1;
    const Eval e2 = evaluate(sample, index, w2, f);
    storeSlot(h, 2, w2, e2.weight);
    // The window that separates the phases more clearly is more likely to be used: d of 3 and 1
    // gives 0.75 for the first. When neither separates them the choice is even. Both windows are
    // stored whichever is used.
    const double p = e1.d + e2.d <= 0 ? 0.5 : e1.d / (e1.d + e2.d);
    return draw() < p ? e1 : e2;
}

// Visits the heterozygous sites in random order. At a site seen before it picks one of the two
// windows, may grow it by one position, may then shrink it by one, stores the result and finally
// draws the phase from the evaluation of that window.
void TGenotIndividual::buildLocalGenotype_Vesto_simple_around_het_loci(TGenotSample* sample,
                                                                       int const& index) {
    shuffleHetOrder();
    const int lastPos = windowLength - 1;
    for (int t = 0; t < numHet; ++t) {
        const int h = hetOrder[t];
        const int f = hetPositions[h];
        if (win1Start[h] == -1) {
            phaseDraw(sample, index, firstVisit(sample, index, h), f);
            continue;
        }
        const int slot = chooseSlot(h);
        Window c = slotWindow(h, slot);
        // The stored weight may be out of date, since phases can have changed since the last
        // visit, so the window is scored again.
        Eval ec = evaluate(sample, index, c, f);

        // Growth by one position on one side.
        const bool canLeft = c.start > 0;
        bool canRight = c.start + c.length - 1 < lastPos;
        bool propose = true;
        // A site at either end of the positions can grow only inwards. The extra draw lets it
        // propose that side half of the time, the same chance a side has when both are open.
        if (f == 0) {
            if (draw() < 0.5) canRight = false;
        } else if (f == lastPos) {
            if (draw() < 0.5) propose = false;
        }
        int side = 0;  // -1 left, 1 right, 0 no proposal
        if (propose) {
            if (canLeft && canRight)
                side = static_cast<int>(2 * draw()) == 1 ? -1 : 1;
            else if (canLeft)
                side = -1;
            else if (canRight)
                side = 1;
        }
        Window p = c;
        Eval ep;
        // A q of 1 means that the present window stays, which covers both the case without a
        // proposal and the case where neither window favours a phase.
        double q = 1;
        if (side != 0) {
            p.length = c.length + 1;
            if (side == -1) {
                p.start = c.start - 1;
                p.hets = c.hets + hetInWindow[p.start];
            } else {
                p.hets = c.hets + hetInWindow[c.start + c.length];
            }
            ep = evaluate(sample, index, p, f);
            // A grown window with a weight below 1 has too few matches behind it and counts as
            // uninformative, so it is not taken. Otherwise d of 1 now and 3 after growth gives q =
            // 0.25, and the window grows three times in four.
            const double dP = ep.weight < 1 ? 0 : ep.d;
            if (ec.d + dP > 0) q = ec.d / (ec.d + dP);
        }
        int grew = 0;
        // This draw is made even when nothing was proposed, so it is part of the sequence of
        // random numbers.
        if (!(draw() < q)) {
            c = p;
            ec = ep;
            // The side is remembered so that the shrink step cannot take off the position just
            // added.
            grew = side;
        }

        // Shrink by one end.
        const int right = c.start + c.length - 1;
        // An end may be cut if it is not the focal site, was not just added and leaves at least
        // two heterozygous sites in the window. With a single one left the window would carry no
        // phase information.
        const bool leftOk = c.start != f && grew != -1 && !(hetInWindow[c.start] && c.hets <= 2);
        const bool rightOk = right != f && grew != 1 && !(hetInWindow[right] && c.hets <= 2);
        int cut = 0;  // -1 left end, 1 right end
        if (leftOk && rightOk)
            cut = static_cast<int>(2 * draw()) == 0 ? -1 : 1;
        else if (leftOk)
            cut = -1;
        else if (rightOk)
            cut = 1;
        // Points to the evaluation of whichever window ends up stored, so that the phase is drawn
        // from that same window.
        const Eval* used = &ec;
        Eval es;
        if (cut == 0) {
            storeSlot(h, slot, c, ec.weight);
        } else {
            Window sw = c;
            sw.length = c.length - 1;
            if (cut == -1) {
                sw.start = c.start + 1;
                sw.hets = c.hets - hetInWindow[c.start];
            } else {
                sw.hets = c.hets - hetInWindow[right];
            }
            es = evaluate(sample, index, sw, f);
            // Written this way the test also rejects a NaN, and the present window is then kept.
            if (!(es.R > 0)) {
                storeSlot(h, slot, c, ec.weight);
            } else {
                // This is the chance of keeping the longer window. When neither window favours a
                // phase it is 0 and the shorter one is taken, whereas the growth step above leaves
                // the window alone in that case.
                const double qs = ec.d + es.d <= 0 ? 0 : ec.d / (ec.d + es.d);
                if (qs <= draw()) {
                    storeSlot(h, slot, sw, es.weight);
                    used = &es;
                } else {
                    storeSlot(h, slot, c, ec.weight);
                }
            }
        }
        phaseDraw(sample, index, *used, f);
    }
}

// Proposes to exchange everything from one point to the last locus, as a recombination between the
// two gametes would. The window of the site is scored before and after the exchange, and windows
// neither grow nor shrink here.
void TGenotIndividual::buildLocalGenotype_Vesto_simple_around_het_loci_with_rec_step(
    TGenotSample* sample, int const& index) {
    shuffleHetOrder();
    for (int t = 0; t < numHet; ++t) {
        const int h = hetOrder[t];
        const int f = hetPositions[h];
        if (win1Start[h] == -1) {
            phaseDraw(sample, index, firstVisit(sample, index, h), f);
            continue;
        }
        const int slot = chooseSlot(h);
        const Window c = slotWindow(h, slot);
        const Eval before = evaluate(sample, index, c, f);
        const int L = windowLoci[f];
        int r;
        // Exchanging from the first site on would turn over all heterozygous sites and give the
        // same phase, so the first site starts one locus later. Starting after the last site would
        // move no heterozygous locus, so that one starts at itself. Sites between them use either
        // point with equal chance.
        if (h == 0)
            r = L + 1;
        else if (h == numHet - 1)
            r = L;
        else
            r = draw() < 0.5 ? L : L + 1;
        // The exchange runs over loci, not window positions, so loci outside the window follow
        // too.
        for (int j = r; j < numLoci; ++j) swapTracked(sample, index, j);
        const Eval after = evaluate(sample, index, c, f);
        const double u = draw();
        double weight = after.weight;
        // The new phase is accepted with probability after / (before + after): 0.25 for a keep of
        // 6 before and 2 after. Equal values count as a refusal. Exchanging the same stretch a
        // second time restores the old phase exactly.
        if (!(u < after.keep / (before.keep + after.keep) && after.keep != before.keep)) {
            for (int j = r; j < numLoci; ++j) swapTracked(sample, index, j);
            weight = before.weight;
        }
        if (slot == 1)
            win1Weight[h] = weight;
        else
            win2Weight[h] = weight;
        win1Start[h] = win2Start[h] = c.start;
        win1Length[h] = win2Length[h] = c.length;
        win1Hets[h] = win2Hets[h] = c.hets;
    }
}

// --- TGenotSample ---

TGenotSample::TGenotSample(TPhenDB const& genotypes, TAlleleDB* alleles, settings& s, char missing)
    : alleleDB(alleles), runSettings(&s), haplotypes(0, 10), missingChar(missing) {
    numIndividuals = genotypes.num_phenotypes();
    numAllLoci = genotypes.num_loci();
    anyMissing = 0;
    TGenotIndividual::compareSizes = ProfileSettings::DataType == MICROSAT;
    // Has to run before the individuals are allocated, because it finds the loci to keep and their
    // number. It reads numAllLoci, set just above.
    constructReferenceHaplotype(genotypes);
    individuals.resize(static_cast<std::size_t>(numIndividuals));
    names.resize(static_cast<std::size_t>(numIndividuals));
    bool badSize = false;
    for (int i = 0; i < numIndividuals; ++i) {
        TGenotIndividual& ind = individuals[static_cast<std::size_t>(i)];
        // Allocation comes before the null test, so an absent phenotype leaves an individual with
        // its alleles at -1, that is, missing.
        ind.allocateLoci(numPolyLoci);
        const TPhenotype* p = genotypes.at(i);
        if (!p) continue;
        names[static_cast<std::size_t>(i)] = p->name.str ? p->name.str : "";
        for (int k = 0; k < numPolyLoci; ++k) {
            // Individuals are indexed by k over the retained loci, while the databases use the
            // original locus number j.
            const int j = polyLoci[static_cast<std::size_t>(k)];
            const TLocus* locus = alleleDB ? alleleDB->locus(j) : nullptr;
            const TPopHaplotype* g[2] = {p->gamete1, p->gamete2};
            TGamete* out[2] = {&ind.gamete1, &ind.gamete2};
            for (int c = 0; c < 2; ++c) {
                const TAllele* a = g[c] ? g[c]->allele(j) : nullptr;
                int index = -1;
                // An absent gamete, allele or locus and a name starting with the missing character
                // all end up as index -1.
                if (a && locus && !(a->name.length > 0 && a->name.str[0] == missingChar))
                    index = locus->get_allele_index(a);
                out[c]->alleles[static_cast<std::size_t>(k)] = index;
                if (TGenotIndividual::compareSizes)
                    out[c]->sizes[static_cast<std::size_t>(k)] =
                        index == -1 ? -1 : allele_size(a->name.str, badSize);
            }
        }
    }
    // Bad names are gathered over the whole sample, so there is one warning at most.
    if (badSize) E.error(WARNING, "TGenotSample::TGenotSample()", kMsgMicrosatNotInteger);
}

TGenotSample& TGenotSample::operator=(const TGenotSample& other) {
    if (this == &other) return *this;
    // Everything that allocates is copied first, so that a failure leaves
    // this sample whole.
    auto tables = std::make_tuple(other.referenceAllele, other.polymorphic, other.polyLoci,
                                  other.individuals, other.modalPhases, other.names, other.packBits,
                                  other.packOffset, other.packCode);
    MY_TArrayAsVector<TGamete> list(other.haplotypes.lim - 1, other.haplotypes.delta);
    for (int i = 0; i < other.haplotypes.count; ++i) list.data[i] = other.haplotypes.data[i];
    list.count = other.haplotypes.count;
    list.initSize = other.haplotypes.initSize;

    // From here on there are only moves, copies of plain values and swaps, so the sample cannot be
    // left half copied by a failed allocation.
    std::tie(referenceAllele, polymorphic, polyLoci, individuals, modalPhases, names, packBits,
             packOffset, packCode) = std::move(tables);
    // The allele database and the settings are copied as pointers, so both samples go on using the
    // same objects and these must outlive both.
    std::tie(alleleDB, runSettings, numPolyLoci, numAllLoci, numIndividuals, postAlphaSum,
             numAmbiguous, missingChar, missingCode, anyMissing, sampled, packWords, packReady) =
        std::tie(other.alleleDB, other.runSettings, other.numPolyLoci, other.numAllLoci,
                 other.numIndividuals, other.postAlphaSum, other.numAmbiguous, other.missingChar,
                 other.missingCode, other.anyMissing, other.sampled, other.packWords,
                 other.packReady);
    std::tie(exact1, exact1Switched, exact2Switched, exact2, near1, near1Switched, near2Switched,
             near2) =
        std::tie(other.exact1, other.exact1Switched, other.exact2Switched, other.exact2,
                 other.near1, other.near1Switched, other.near2Switched, other.near2);
    // The list has no assignment: its storage changes hands, and `list`
    // frees the old one.
    std::swap(haplotypes.data, list.data);
    std::swap(haplotypes.lim, list.lim);
    std::swap(haplotypes.initSize, list.initSize);
    std::swap(haplotypes.count, list.count);
    std::swap(haplotypes.delta, list.delta);
    return *this;
}

int TGenotSample::constructReferenceHaplotype(TPhenDB const& genotypes) {
    (void)genotypes;
    const std::size_t n = static_cast<std::size_t>(numAllLoci > 0 ? numAllLoci : 0);
    referenceAllele.assign(n, std::string());
    polymorphic.assign(n, 0);
    polyLoci.clear();
    for (std::size_t j = 0; j < n; ++j) {
        const TLocus* l = alleleDB ? alleleDB->locus(static_cast<int>(j)) : nullptr;
        // A locus without an entry in the database stays unmarked, with an empty reference name.
        if (!l) continue;
        int counted = 0;
        for (int a = 0; a < l->num_alleles(); ++a) {
            const TAllele* al = l->allele(a);
            if (al && !(al->name.length > 0 && al->name.str[0] == missingChar)) ++counted;
        }
        if (const TAllele* ref = l->num_alleles() >= 2 ? l->allele(1) : nullptr)
            referenceAllele[j] = ref->name.str ? ref->name.str : "";
        // Names starting with the missing character are not counted, and a locus with fewer than
        // three others is left out of the sampling.
        if (counted >= 3) {
            polymorphic[j] = 1;
            polyLoci.push_back(static_cast<int>(j));
        }
    }
    numPolyLoci = static_cast<int>(polyLoci.size());
    // The shared locus counts are set here so that individuals allocated next and the sampler
    // agree on the length.
    TGenotIndividual::numLoci = numPolyLoci;
    TGamete::numLoci = numPolyLoci;
    return numPolyLoci;
}

// Checks the settings before anything is allocated. A refusal names the setting and its value in
// the log, raises an error and returns false.
bool TGenotSample::settingsUsable(settings const& s, int individuals, int loci) {
    const char* ctx = "TGenotSample::performGibbs()";
    auto refuse = [&](const char* what, double value) {
        char line[200];
        std::snprintf(line, sizeof line, "\tGibbs phase estimation not run: %s=%g\n", what, value);
        *_AOS_ << line << std::flush;
        E.error(ERROR, ctx, kMsgInvalidKeywordValue);
        return false;
    };
    if (s.GibbsNumSamples <= 0) return refuse("GibbsNumSamples", s.GibbsNumSamples);
    if (s.GibbsSamplingInterval <= 0)
        return refuse("GibbsSamplingInterval", s.GibbsSamplingInterval);
    if (s.GibbsBurnIn < 0) return refuse("GibbsBurnIn", s.GibbsBurnIn);
    // The weights divide by these: they must leave every weight positive.
    if (!(s.GibbsAlphaInitValue > 0)) return refuse("GibbsAlphaInitValue", s.GibbsAlphaInitValue);
    if (!(s.GibbsEpsilonValue >= 0)) return refuse("GibbsEpsilonValue", s.GibbsEpsilonValue);
    if (!(s.GibbsGamma >= 0)) return refuse("GibbsGamma", s.GibbsGamma);
    // Being finite is enough: a share of 0 or less turns the recombination step off and one of 1
    // or more uses it for each update.
    if (!std::isfinite(s.GibbsPercentageOfRecSteps))
        return refuse("GibbsPercentageOfRecSteps", s.GibbsPercentageOfRecSteps);
    // Worst case: every recorded phase of every individual distinct.
    const double perPhase = 2.0 * (loci > 0 ? loci : 0) * sizeof(int) + sizeof(TGenotIndividual);
    // The product is formed in double because samples times individuals could exceed an int. With
    // 10 loci and 4-byte ints a phase takes 80 bytes plus the object itself, and 1000 samples of
    // 50 individuals count as 50000 phases.
    const double bytes =
        static_cast<double>(s.GibbsNumSamples) * (individuals > 0 ? individuals : 0) * perPhase;
    if (bytes > kMaxPhaseBytes) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "\tGibbs phase estimation not run: %d samples of %d individuals at %d loci "
                      "need more memory than is allowed\n",
                      s.GibbsNumSamples, individuals, loci);
        *_AOS_ << line << std::flush;
        E.error(ERROR, ctx, kMsgNotEnoughMemory);
        return false;
    }
    return true;
}

namespace {

// The phase of an individual up to the exchange of its gametes, over the
// loci where it has both alleles: the key of phase equality.
std::string phase_key(const TGenotIndividual& ind) {
    const std::vector<int>& g1 = ind.gamete1.alleles;
    const std::vector<int>& g2 = ind.gamete2.alleles;
    const std::size_t n = g1.size();
    int flip = -1;
    std::string key;
    key.reserve(n * 2 * sizeof(int));
    for (std::size_t j = 0; j < n; ++j) {
        // Skipped loci leave no trace in the key, so keys are comparable only within one
        // individual. Its incomplete loci stay the same throughout, as swaps do not move alleles
        // between loci.
        if (g1[j] == -1 || g2[j] == -1) continue;
        // The first heterozygous locus fixes the order, with the smaller index in front. The pairs
        // (5,2), (1,3) are written as 2 5 3 1, and so is the exchanged phase (2,5), (3,1).
        if (flip < 0 && g1[j] != g2[j]) flip = g1[j] > g2[j] ? 1 : 0;
        const int pair[2] = {flip == 1 ? g2[j] : g1[j], flip == 1 ? g1[j] : g2[j]};
        key.append(reinterpret_cast<const char*>(pair), sizeof pair);
    }
    return key;
}

// The distinct phases of one individual in order of first sampling.
struct PhaseTally {
    MY_TArrayAsVector<TGenotIndividual> phases;
    // Maps a phase key to its place in phases; the places hold until phases is sorted.
    std::unordered_map<std::string, int> index;
    PhaseTally() : phases(0, 10) {}
};

}  // namespace

// Runs the sampler: a random starting phase, burn-in updates, then GibbsNumSamples recordings with
// GibbsSamplingInterval updates before each, and finally the modal phase per individual and the
// output files. Results of an earlier run are dropped first, so a refused or cancelled run leaves
// sampled false and modalPhases empty.
void TGenotSample::performGibbs() {
    settings& s = *runSettings;
    sampled = false;
    modalPhases.clear();
    if (!settingsUsable(s, numIndividuals, numPolyLoci)) return;
    const int B = s.GibbsBurnIn;
    const int I = s.GibbsSamplingInterval;
    const int N = s.GibbsNumSamples;
    const double rho = s.GibbsPercentageOfRecSteps;
    TGenotIndividual::alpha = s.GibbsAlphaInitValue;
    TGenotIndividual::epsilon = s.GibbsEpsilonValue;
    TGenotIndividual::gamma = s.GibbsGamma;
    TGenotIndividual::winAroundHetSites = s.GibbsHetSiteInfluenceZone;
    TGenotIndividual::numLoci = numPolyLoci;
    TGamete::numLoci = numPolyLoci;
    TGenotIndividual::compareSizes = ProfileSettings::DataType == MICROSAT;
    postAlphaSum = 0;
    numAmbiguous = 0;

    std::vector<PhaseTally*> tallies;
    // Frees the tallies, the shared weights and the packed counts; the exits after sampling has
    // started go through it.
    auto release = [&]() {
        for (PhaseTally* t : tallies) delete t;
        tallies.clear();
        delete TGenotIndividual::siteWeight;
        TGenotIndividual::siteWeight = nullptr;
        releasePacked();
    };
    try {
        const std::vector<double> ones(static_cast<std::size_t>(numPolyLoci), 1.0);
        if (!TGenotIndividual::createAndFillSiteWeight(ones.data(), numPolyLoci)) return;
        std::vector<int> amb;
        for (int i = 0; i < numIndividuals; ++i) {
            TGenotIndividual& ind = individuals[static_cast<std::size_t>(i)];
            if (ind.checkIfAmbiguousAndFillArrays()) amb.push_back(i);
            // A single missing allele among the retained loci switches the counting for the whole
            // sample to the routine for missing data.
            if (ind.hasMissing) anyMissing = 1;
            for (int j = 0; j < numPolyLoci; ++j)
                if (static_cast<int>(2 * draw()) != 0) ind.swapAt(j);
        }
        numAmbiguous = static_cast<int>(amb.size());
        // Without missing data the counts run over a packed copy of the
        // gametes; past its memory bound they run gamete by gamete.
        if (packedCounts && !anyMissing && numAmbiguous > 0) buildPacked();
        auto update = [&]() {
            // One update treats a single individual drawn at random, not the whole sample. With 5
            // ambiguous individuals a draw of 0.7 gives entry 3. The list holds only individuals
            // with two or more heterozygous sites, as firstVisit requires.
            const int pick = amb[static_cast<std::size_t>(draw() * numAmbiguous)];
            TGenotIndividual& ind = individuals[static_cast<std::size_t>(pick)];
            if (rho > 0 && draw() < rho)
                ind.buildLocalGenotype_Vesto_simple_around_het_loci_with_rec_step(this, pick);
            else
                ind.buildLocalGenotype_Vesto_simple_around_het_loci(this, pick);
        };
        char text[200];
        if (numAmbiguous > 0) {
            // The counter ends one past B: an int would wrap at B = 2147483647.
            for (long long t = 1; t <= B; ++t) {
                update();
                // Cancellation is looked at every 500 updates in the burn-in, so a request can
                // wait that long.
                if (t % 500 == 0) {
                    settings::global_work_done += 100;
                    std::snprintf(text, sizeof text, " burnin  KWB algorithm: %li/%li",
                                  static_cast<long>(t), static_cast<long>(B));
                    settings::message = text;
                    settings::print_message();
                    if (s.CancelRun) {
                        release();
                        return;
                    }
                }
            }
            // With the space reserved, push_back cannot throw after a tally has been allocated,
            // which would leave that tally without an owner.
            tallies.reserve(static_cast<std::size_t>(numIndividuals));
            for (int i = 0; i < numIndividuals; ++i) tallies.push_back(new PhaseTally);
            for (int smp = 1; smp <= N; ++smp) {
                for (int k = 0; k < I; ++k) update();
                // Recorded phases are merged as they come: the distinct
                // list is the same as merging them all at the end.
                for (int i = 0; i < numIndividuals; ++i) {
                    const TGenotIndividual& ind = individuals[static_cast<std::size_t>(i)];
                    PhaseTally& tally = *tallies[static_cast<std::size_t>(i)];
                    // The count is the place the new phase will take if its key is new. If the key
                    // exists nothing is inserted, and the place found leads to the counter to
                    // raise.
                    auto found = tally.index.emplace(phase_key(ind), tally.phases.count);
                    if (!found.second) {
                        ++tally.phases.data[found.first->second].sampleCount;
                        continue;
                    }
                    // Only the alleles are recorded, without sizes or windows, which keeps a phase
                    // within the memory estimated in settingsUsable.
                    TGenotIndividual rec;
                    rec.gamete1.alleles = ind.gamete1.alleles;
                    rec.gamete2.alleles = ind.gamete2.alleles;
                    rec.sampleCount = 1;
                    tally.phases.Add(rec);
                }
                if (smp % 10 == 0) {
                    settings::global_work_done += 300;
                    std::snprintf(text, sizeof text, " Gibbs sampling KWB algorithm: %li/%i ",
                                  static_cast<long>(smp), N);
                    settings::message = text;
                    settings::print_message();
                    if (s.CancelRun) {
                        release();
                        return;
                    }
                }
            }
            modalPhases.resize(static_cast<std::size_t>(numIndividuals));
            for (int i = 0; i < numIndividuals; ++i) {
                PhaseTally& tally = *tallies[static_cast<std::size_t>(i)];
                // Sorting moves the phases, so the places held in the index would no longer be
                // right.
                tally.index.clear();
                tally.phases.quickSortArray();
                // The first phase after sorting is taken as the modal one, so this depends on the
                // sort order putting the most sampled phase first. The list is not empty, because
                // at least one sample was recorded.
                modalPhases[static_cast<std::size_t>(i)] = tally.phases.data[0];
                std::snprintf(text, sizeof text, "Writing phase Individual #%i/%i ", i + 1,
                              numIndividuals);
                settings::message = text;
                if (s.CancelRun) {
                    modalPhases.clear();
                    release();
                    return;
                }
            }
            // Set once each individual has its modal phase. Without ambiguous individuals it stays
            // false and modalPhases stays empty.
            sampled = true;
        }
        if (s.GibbsOutputGamPhase && s.GibbsPhaseStreams && s.GibbsPhaseFileNames) {
            if (numAmbiguous == 0) {
                writeNoAmbiguous();
            } else {
                // These pointers borrow the lists inside the tallies, so the files have to be
                // written before release() deletes them.
                std::vector<MY_TArrayAsVector<TGenotIndividual>*> merged;
                for (PhaseTally* t : tallies) merged.push_back(&t->phases);
                writeSampledPhaseFiles(merged);
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory at some point above, writing included, discards the modal phases,
        // so that no partial result passes for a finished run.
        modalPhases.clear();
        sampled = false;
        release();
        E.error(MEMORY, "TGenotSample::performGibbs()", kMsgNotEnoughMemory);
        return;
    }
    release();
}
