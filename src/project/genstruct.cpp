// The analyses of a pass that look at the samples together: the AMOVA of
// the genetic structure with its pairwise comparisons, the locus-by-locus
// AMOVA and the exact test of differentiation.
#include <ctime>
#include <fstream>
#include <ostream>
#include <string>

#include "amova/amova.h"
#include "comparisons/exacttest.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/profile.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "project/amova_order.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

constexpr int kMsgNoGeneticStructure =
    202;  // "unable to compute Genetic Structure with current settings"

long long elapsed_ms(std::clock_t t0) {
    // The product is formed in double so that a large tick count cannot overflow an integer.
    // std::clock counts processor time, not wall time.
    return static_cast<long long>(static_cast<double>(std::clock() - t0) * 1000.0 / CLOCKS_PER_SEC);
}

// The task bits as they were, given back on every way out.
struct KeepTask {
    ::settings& s;
    // Filled with the value before any change; the destructor writes it back through the
    // reference, also when an exception leaves the block.
    int task;
    ~KeepTask() { s.TaskNumber = task; }
};

}  // namespace

AmovaStructure number_for_amova(Samples& set, const Structure& st) {
    // -1 marks a population as not yet numbered, which both loops below rely on, so numbers from
    // an earlier call must be cleared first.
    for (int i = 0; i < set.populations.count; ++i)
        if (set.populations.data[i]) set.populations.data[i]->sampleIndex = -1;
    int next = 0;
    AmovaStructure as;
    for (const auto& group : st.groups) {
        // Added before the null test, so a missing group leaves an empty entry and the positions
        // still match st.groups.
        as.groups.emplace_back();
        if (!group) continue;
        for (int m = 0; m < group->count; ++m) {
            Population* p = group->data[m];
            if (!p) continue;
            // Numbers follow the order of the groups, and a population listed twice keeps its
            // first one. With populations A, B, C, D and groups {C, A} and {D}, C gets 0, A 1 and
            // D 2; B, in no group, gets 3 from the last loop.
            if (p->sampleIndex < 0) p->sampleIndex = next++;
            as.groups.back().push_back(p);
        }
    }
    // Populations outside the structure are numbered after those in it, so each one in the set has
    // its own index, though they join no group in the result.
    for (int i = 0; i < set.populations.count; ++i) {
        Population* p = set.populations.data[i];
        if (p && p->sampleIndex < 0) p->sampleIndex = next++;
    }
    return as;
}

void Project::state_fixation_indices(const Samples& set, const Structure& st) {
    // Cleared before the early return, so a pass without a haplotype AMOVA leaves no flag over
    // from an earlier one.
    SumStat.hasFIS = SumStat.hasFST = SumStat.hasFCT = SumStat.hasFSC = SumStat.hasFIT = false;
    const ::settings& s = settings;
    if (!SumStat.GLOBAL_FSTAT || !(s.TaskNumber & kTaskAmova) || !s.HaplAMOVA) return;
    const int g = st.nbGroups;
    // The size of the first group is read only if there is one; otherwise the design is chosen
    // with 0.
    const int first = g > 0 && !st.groupSizes.empty() ? st.groupSizes[0] : 0;
    const int code =
        amova_design_code(set.profile.GenotypicData != 0, set.profile.GameticPhase != 0,
                          s.IncludeIndividualLevel != 0, s.RecessiveAllelesEM != 0,
                          s.ComputeConventionalFST != 0, g, first);
    // The design code decides which indices exist: code 4 yields FIS, FST and FIT, while 5 and 8
    // yield FST, FSC and FCT. An unlisted code leaves all the flags false.
    switch (code) {
    case 2: SumStat.hasFIS = true; break;
    case 3:
    case 7: SumStat.hasFST = true; break;
    case 4: SumStat.hasFIS = SumStat.hasFST = SumStat.hasFIT = true; break;
    case 5:
    case 8: SumStat.hasFST = SumStat.hasFSC = SumStat.hasFCT = true; break;
    case 6: SumStat.hasFIS = SumStat.hasFSC = SumStat.hasFCT = SumStat.hasFIT = true; break;
    default: break;
    }
}

// The steps depend on their order: genotypes are converted first, then task bits that cannot be
// served are cleared, then the distance matrix is computed, and only then do the AMOVA, the
// locus-by-locus runs and the exact test follow.
void Project::GenStructCalculations(std::fstream* results) {
    ::settings& s = settings;
    // A stream that was never opened drops what is written to it, so the code below can print
    // without testing for a missing results file.
    std::ofstream discard;
    std::ostream& doc = results ? static_cast<std::ostream&>(*results) : discard;
    std::ostream& rs = s.ResultsStream ? static_cast<std::ostream&>(*s.ResultsStream) : discard;
    const bool grouped = samples->pooledGroups;

    if (profile.GenotypicData && !profile.RecessiveData) {
        if (!profile.GameticPhase && s.ComputeConventionalFST) {
            for (std::ostream* os : {&doc, static_cast<std::ostream*>(_AOS_)})
                *os << "\n\nThe computation of AMOVA with the option \"CONVENTIONAL FST\" is"
                    << "\nnot possible with unknown gametic phase data.\n"
                    << "SKIPPING COMPUTATION OF GENETIC STRUCTURE\n"
                    << std::endl;
            E.error(WARNING, "GenStructCalculations()", kMsgNoGeneticStructure);
            // These bits are not given back at the end of this method, so whatever reads the
            // settings later also sees the two analyses as not asked for.
            s.TaskNumber &= ~(kTaskAmova | kTaskPairwiseFst);
        }
        *_AOS_ << "\tConverting phenotypic to haplotypic data ...\n";
        const std::clock_t t0 = std::clock();
        // The flags make each step run once per project however often this method is called. They
        // are separate, so the vectors can still be built when the conversion was already done.
        if (!phenotypesConverted) {
            samples->phen_to_gam(&haplotypeList, &profile, &s);
            phenotypesConverted = 1;
        }
        if (!alleleVectorsBuilt) {
            build_all_vectors(alleleDB);
            alleleVectorsBuilt = 1;
        }
        *_AOS_ << "\tdone ! (" << elapsed_ms(t0) << " ms)\n";
    }
    if (ProfileSettings::DataType == MICROSAT)
        *_AOS_ << "\nSkipping microsat repeat length detection\n";
    if (profile.GenotypicData && profile.RecessiveData) {
        s.TaskNumber &= ~(kTaskAmova | kTaskPairwiseFst);
        doc << "\n\nThe computation of AMOVA and PAIRWISE FST is"
            << "\nnot implemented yet with recessive data, sorry\n"
            << "\n";
    }

    // Copied after the clearing above, so the decisions based on it leave out the analyses just
    // ruled out.
    const int task = s.TaskNumber;
    const bool amovaAsked = (task & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA);
    if (task & kTaskBetweenSamples) {
        if (htmlOutput && (amovaAsked || (task & (kTaskPairwiseFst | kTaskExactTest))))
            print_js_aux_entry(
                s, 2, grouped ? "_gr_gen_struct" : "_pop_gen_struct",
                grouped ? "Genetic structure (samp=group)" : "Genetic structure (samp=pop)");
        if (amovaAsked || (task & kTaskPairwiseFst))
            rs << std::string(79, '=') << "\n"
               << "== GENETIC STRUCTURE ANALYSIS\n"
               << std::string(79, '=') << "\n\n";
    }

    // The matrix is computed only if a distance-based or conventional FST option is on and some
    // analysis will use it: the haplotype AMOVA, a pairwise table or the Mantel test.
    if ((s.ComputeDistanceMatrixAMOVA || s.ComputeConventionalFST) &&
        (((task & kTaskAmova) && s.HaplAMOVA) ||
         ((task & kTaskPairwiseFst) &&
          (s.ComputePairwiseFST || s.UnequalPopSizeDiv || s.PrintMissIntermatchs)) ||
         (task & kTaskMantel))) {
        // Simulated loci of the selection scan must not replace the pass's
        // missing-data report.
        if (s.DetectingSelectedLoci)
            calc_dist_matrix(haplotypeList, s.DistanceMethodAMOVA, s.GammaAValueAMOVA);
        else
            calc_dist_matrix(s.DistanceMethodAMOVA, s.GammaAValueAMOVA);
        if (!s.DetectingSelectedLoci && (s.PrintDistanceMatrix || s.PrintMinSpannNetworkGlob))
            print_distance_matrix();
    }

    if (task & kTaskAmovaEngine) {
        // During the selection scan the progress messages are held back, while the computations
        // are the same.
        const bool silent = s.DetectingSelectedLoci;
        if ((s.HaplAMOVA || s.LocByLocAMOVA) && !silent)
            *_AOS_ << "\t\tComputing F statistics ...\n";
        if (!silent) settings::message = "Computing population genetic structure...";
        const std::clock_t t0 = std::clock();
        if (s.HaplAMOVA) {
            if (htmlOutput) print_js_aux_entry(s, 2, grouped ? "_gr_amova" : "_pop_amova", "AMOVA");
            // The return value is not looked at, so a refused analysis does not stop the
            // locus-by-locus runs or the exact test.
            AMOVA(distanceMatrix, haplotypeList, *samples, *structure, alleleDB, &amovaResults);
        } else if (task & (kTaskPairwiseFst | kTaskMantel)) {
            // Pairwise comparisons only: the design must not run.
            const bool dropAmova = !(task & kTaskMantel) && (task & kTaskAmova);
            // Lives until the end of this branch, so the AMOVA bit dropped on the next line is
            // back before LocByLocAMOVA and the exact test are looked at. With a Mantel test the
            // bit is left on.
            const KeepTask keep{s, s.TaskNumber};
            if (dropAmova) s.TaskNumber &= ~kTaskAmova;
            AMOVA(distanceMatrix, haplotypeList, *samples, *structure, alleleDB, &amovaResults);
        }
        if (s.LocByLocAMOVA) {
            // The one-locus runs make no pairwise comparisons, so the
            // pairwise columns keep the values of the analysis above.
            const int keptTask = s.TaskNumber;
            const int keptPairwise = s.ComputePairwiseFST, keptDeltaMu = s.ComputeDeltaMuSqr;
            // Replaces the whole mask, not just the pairwise bits, so the exact-test bit is gone
            // as well until Restore puts it back.
            s.TaskNumber = kTaskAmova;
            s.ComputePairwiseFST = s.ComputeDeltaMuSqr = 0;
            struct Restore {
                ::settings& s;
                int task, pairwise, deltaMu;
                // Runs when the LocByLocAMOVA block closes or an exception leaves it, so the mask
                // and both pairwise switches come back together.
                ~Restore() {
                    s.TaskNumber = task;
                    s.ComputePairwiseFST = pairwise;
                    s.ComputeDeltaMuSqr = deltaMu;
                }
            } restore{s, keptTask, keptPairwise, keptDeltaMu};
            LocusByLocusAMOVA(results);
        }
        if (!silent) *_AOS_ << "\t\tdone ! (" << elapsed_ms(t0) << " ms)\n";
    }

    // Read from the settings, not from the earlier copy; this works because both guards above have
    // already restored the mask.
    if (s.TaskNumber & kTaskExactTest) {
        print_js_aux_entry(s, 2, grouped ? "_gr_exct_tests" : "_pop_exct_tests", "Exact tests");
        DiffInterPop test;
        test.calcSettings = &s;
        test.samples = samples;
        test.make_all_tests();
    }
}

// Returns 1 once the engine has run through, and 0 when the structure is refused with no pairwise
// task, when list and matrix do not match, or when the engine gives up.
int Project::AMOVA(DistMat& matrix, Haplo_DB& haplotypes, Samples& set, Structure& st,
                   TAlleleDB& alleles, amova_results* out) {
    const char* ctx = "Project::AMOVA()";
    ::settings& s = settings;
    const bool amova = (s.TaskNumber & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA);
    if (amova && !IsAmovaStructure()) {
        E.error(WARNING, ctx, kMsgInvalidDataAfterCheck);
        // With pairwise comparisons the engine still runs with the AMOVA
        // asked for: the designs refuse such a structure themselves (an
        // ill-defined structure, or no design for an empty group) before
        // any value is computed, and the comparisons go on.
        if (!(s.TaskNumber & kTaskPairwiseFst)) return 0;
    }
    // The haplotype list has to be tied to the matrix before the engine reads either. The step is
    // skipped when no AMOVA, pairwise or mismatch result is wanted.
    if ((amova || s.ComputePairwiseFST || s.PrintMissIntermatchs) &&
        (s.TaskNumber & (kTaskAmova | kTaskPairwiseFst))) {
        if (s.ComputeDistanceMatrixAMOVA) {
            if (!haplotypes.associate_with2(matrix)) {
                E.error(ERROR, ctx, kMsgListAndMatrixDisagree);
                return 0;
            }
            const int H = haplotypes.num_haplotypes();
            // The label array is owned by the matrix and replaced only when it is missing or its
            // length differs from the haplotype count. Deleting a null pointer does nothing, so
            // the first call needs no special case.
            if (matrix.num_labels != H || !matrix.labels) {
                delete[] matrix.labels;
                matrix.labels = new my_string[static_cast<std::size_t>(H > 0 ? H : 0)];
                matrix.num_labels = H;
            }
            // A null haplotype entry is passed over, and its label keeps what it held.
            for (int i = 0; i < H; ++i)
                if (haplotypes.haplotypes.data[i])
                    matrix.labels[i] = haplotypes.haplotypes.data[i]->id;
        } else if (!haplotypes.associate_with1(matrix)) {
            E.error(WARNING, ctx, kMsgListAndMatrixDisagree);
            return 0;
        }
    }
    // Writes sampleIndex into the populations themselves, so it must come before the engine is
    // built, and a later call with another structure renumbers them.
    AmovaStructure as = number_for_amova(set, st);
    // The lambda holds st by reference, so it is valid only while st lives; as is local and ends
    // with this call.
    as.print = [&st](std::ostream& os) { st.print_structure(os); };

    // These pointers stay in the settings after the return, so the objects passed in must outlive
    // any later use of them there.
    s.CurrentSamples = &set;
    s.CurrentStructure = &st;
    s.CurrentDistanceMatrix = &matrix;
    s.CurrentHaplotypeList = &haplotypes;
    s.AlleleDB = &alleleDB;
    try {
        // The constructor does all the work and the object is dropped at once; results leave
        // through out and the other objects passed in. Only AmovaFatalError becomes a return of 0;
        // other exceptions go on to the caller.
        Amova engine(s, &as, &set, &matrix, &haplotypes, &alleles, &mantel, 1, 0, out);
    } catch (const Amova::AmovaFatalError&) {
        return 0;
    }
    return 1;
}
