// The settings report that opens every result document, the names of the
// distance methods and the table of significant linkage disequilibrium.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <string>

#include "core/glbobj.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "core/trimat.h"
#include "core/xml.h"

// DistanceNames is one table shared by the data types: DNA uses entries 0 to 6, RFLP borrows 0 and
// 3, and microsatellites take 7 and 8, so microsatellite method 1 gives entry 7 + 1 = 8. The range
// tests come before the indexing, so an unknown code gives null and reads nothing outside those
// entries. Standard data has a single distance and ignores the code. This lookup is strict,
// whereas used_distance_name replaces an unknown code by the distance that is counted instead.
const char* distance_method_name(int method) {
    switch (ProfileSettings::DataType) {
    case DNA: return method >= 0 && method <= 6 ? DistanceNames[method] : nullptr;
    case RFLP: return method == 0 ? DistanceNames[0] : method == 1 ? DistanceNames[3] : nullptr;
    case MICROSAT: return method == 0 || method == 1 ? DistanceNames[method + 7] : nullptr;
    case STANDARD: return "Pairwise differences";
    default: return nullptr;
    }
}

// A code without a name writes nothing at all, not even the line end, so a caller that has already
// written a label on the line cannot count on it being finished. The null test is needed because
// inserting a null character pointer into a stream is undefined.
void settings::print_distance_method(std::fstream& out, int method) {
    if (const char* name = distance_method_name(method)) out << name << '\n';
}

namespace {

// A plain newline character ends the line without flushing, which std::endl would do at every line
// of the report.
const char nl = '\n';

// The analyses whose distance the report names.
enum class DistanceUse {
    kDiversity,  // molecular diversity: DistanceMethod
    kMismatch,   // mismatch distribution: MismatchDistanceMethod
    kMatrix,     // computed matrix of AMOVA and pairwise comparisons: DistanceMethodAMOVA
};

// The distance that an analysis computes for a method code, as the samples
// take it: a DNA code outside 0..6 counts differences, RFLP has the
// proportion for 1 and differences otherwise, and a microsatellite size
// difference is squared for any nonzero code but never in molecular
// diversity, which always counts different alleles. Null for frequency
// data, whose samples compute no distance.
const char* used_distance_name(DistanceUse use, int method) {
    switch (ProfileSettings::DataType) {
    case DNA: return DistanceNames[method >= 0 && method <= 6 ? method : 0];
    case RFLP: return DistanceNames[method == 1 ? 3 : 0];
    // The whole && expression is the condition of the choice. With method 2, the matrix use gives
    // entry 8 while the diversity use gives entry 7; distance_method_name would give null for the
    // same code.
    case MICROSAT: return DistanceNames[use != DistanceUse::kDiversity && method != 0 ? 8 : 7];
    case STANDARD: return "Pairwise differences";
    default: return nullptr;
    }
}

// Finishes a line whose label the caller has just written, so it ends the line in every case. A
// null name is turned into words here, which lets the callers pass any data type without a test of
// their own.
void write_used_distance(std::fstream& out, DistanceUse use, int method) {
    const char* name = used_distance_name(use, method);
    out << (name ? name : "None (frequency data)") << nl;
}

// The weights, thresholds and haplotype definition used by every analysis.
void write_general_settings(settings& s, std::fstream& out) {
    out << " General settings:" << nl << " -----------------" << nl;
    out << "        Deletion Weight                = " << s.DeletionWeight << nl;
    out << "        Transition Weight Weight       = " << s.TransitionWeight << nl;
    out << "        Tranversion Weight Weight      = " << s.TranversionWeight << nl;
    out << "        Epsilon Value                  = " << s.EpsilonValue << nl;
    // The guard keeps the logarithm away from zero and negative thresholds: log10(0) is minus
    // infinity, and converting that to int is undefined. Such thresholds are reported as
    // unspecified.
    if (s.FrequencyThreshold > 0) {
        // Gets the number of decimals from the power of ten of the threshold. For 0.001 the
        // logarithm is -3, less 0.1 is -3.1, cut to -3 and printed as 3; for 0.005 it is about
        // -2.3, then -2.4, printed as 2. Taking off 0.1 protects exact powers of ten: a logarithm
        // rounded to slightly above -3 would otherwise be cut to -2.
        double digits = std::trunc(std::log10(s.FrequencyThreshold) - 0.1);
        out << "        Significant digits for output  = " << static_cast<int>(std::fabs(digits))
            << nl;
    } else {
        out << "        Significant digits for output  = unspecified" << nl;
    }
    if (s.InferHaplotypeDefinitionFromDistanceMatrix)
        out << "        Infer haplotype definition from distance matrix";
    else
        out << "        Use original haplotype definition";
    out << nl;
    out << "        Alllowed level of missing data = " << s.AllowedLevelOfMissingData << nl << nl;
}

// Diversity, mismatch, haplotype frequencies and site frequency spectra.
void write_diversity_tasks(settings& s, std::fstream& out, bool phasedOrHaplotypic) {
    // TaskNumber is a set of bits, one per analysis, so each block tests its own bit and several
    // blocks may be printed in one report. The parameters come from the record as it stands at the
    // time of the call, including whatever the checks of a run have changed in it.
    if (s.TaskNumber & kTaskMolecularDiversity) {
        out << "    Molecular Diversity:" << nl << "    --------------------" << nl;
        out << "        Molecular Distance :";
        write_used_distance(out, DistanceUse::kDiversity, s.DistanceMethod);
        out << "        GammaA Value       = " << s.GammaAValue << nl;
        out << "        Theta estimators   : " << nl;
        // ComputeTheta is itself a set of bits, and each estimator is tested separately. A value
        // of 5 (1 + 4) lists Theta(Hom) and Theta(k), and 0 leaves the heading with no estimator
        // below it.
        if (s.ComputeTheta & 1) out << "            Theta(Hom)" << nl;
        if (s.ComputeTheta & 2) out << "            Theta(S)" << nl;
        if (s.ComputeTheta & 4) out << "            Theta(k)" << nl;
        if (s.ComputeTheta & 8) out << "            Theta(Pi)" << nl;
        out << nl;
        if (s.PrintMinSpannNetworkPop)
            out << "        Compute minimum spanning network between haplotypes" << nl;
        if (s.PrintHaplDistMat) out << "        Print out inter-haplotypic distance matrix" << nl;
    }

    if (s.TaskNumber & kTaskMismatch) {
        out << "    Mismatch Distribution:" << nl << "    ----------------------" << nl;
        // For genotypes of unknown phase the block keeps its heading but lists no parameters.
        if (phasedOrHaplotypic) {
            out << "        Molecular Distance             : ";
            write_used_distance(out, DistanceUse::kMismatch, s.MismatchDistanceMethod);
            out << "        GammaA Value                   = " << s.MismatchGammaAValue << nl;
            out << "        Number of bootstrap replicates : " << s.NumBootExpDem << nl;
        }
        out << nl;
    }

    if (s.TaskNumber & kTaskHaplotypeFrequencies) {
        out << "    Haplotypic Frequency estimation:" << nl
            << "    --------------------------------" << nl
            << "        Make estimations at the:" << nl;
        // With haplotypes or known phase the haplotypic level is listed whatever
        // ComputeAllHaplotypesEM says, and the settings of the iterative estimation are left out.
        // They belong to the other branch, where phase is unknown and each level is listed by its
        // own switch.
        if (phasedOrHaplotypic) {
            out << "            Haplotypic level" << nl;
            if (s.ComputeAllAllelesEM) out << "            Locus level" << nl;
        } else {
            if (s.ComputeAllHaplotypesEM) out << "            Haplotypic level" << nl;
            if (s.ComputeAllSubHaplotypesEM) out << "            Pairs of loci" << nl;
            if (s.ComputeAllAllelesEM) out << "            Locus level" << nl;
            if (!s.ComputeAllAllelesEM && !s.ComputeAllHaplotypesEM)
                out << "            no Estimation selected" << nl;
            out << "        Initial Conditions               = " << s.InitialConditionsEM << nl;
            out << "        Maximum No. Of Iterations        = " << s.MaximumNumOfIterationsEM
                << nl;
            out << "        Bootstrap Replicates             = " << s.NumBootstrapReplicatesEM
                << nl;
            out << "        Initial Conditions for Bootstrap = " << s.NumInitCondBootstrapEM << nl;
            out << (s.RecessiveAllelesEM ? "        Recessive Data" : "        No recessive Data")
                << nl;
            out << (s.CompactHaplotypeDataBaseEM ? "        Compact Haplotypes"
                                                 : "        Do not Compact Haplotypes")
                << nl;
        }
        out << nl;
    }

    // The three spectra have switches of their own and do not depend on TaskNumber. Their lines
    // can therefore appear when no task bit is set, and they carry no heading.
    if (s.ComputePopSFS) out << "        Compute Site Frequency Spectrum within populations" << nl;
    if (s.ComputeJointSFS)
        out << "        Compute joint Site Frequency Spectrum between all pairs of populations"
            << nl;
    if (s.ComputeMultiSFS)
        out << "        Compute joint multidimensional Site Frequency Spectrum" << nl;
}

// Linkage disequilibrium, Hardy-Weinberg and the neutrality tests.
void write_test_tasks(settings& s, std::fstream& out, bool phasedOrHaplotypic) {
    if (s.TaskNumber & kTaskLinkage) {
        out << "    Linkage disequilibrium test:" << nl << "    ----------------------------" << nl;
        if (phasedOrHaplotypic) {
            out << "        No. of steps in Markov chain      = " << s.MarkovChainStepsLD << nl;
            out << "        No. of Dememorisation Steps       = "
                << s.MarkovChainDememorisationStepsLD << nl;
            out << "        Required precision on Probability = " << s.PrecisionOnPValueLD << nl;
            out << (s.ComputeDvalues
                        ? "        D and D' coefficients for all pairs of alleles : Yes"
                        : "        D and D' coefficients for all pairs of alleles : No")
                << nl;
        } else {
            // MarkovChainStepsLD serves two tests: it is the chain length when haplotypes are
            // known and the number of permutations when phase is unknown. Changing the field
            // affects both, so the label has to follow the same condition as the test.
            out << "        No. of permutations          = " << s.MarkovChainStepsLD << nl;
            out << "        No. of Initial conditions    = " << s.InitialCondEMLD << nl;
        }
        // Any nonzero flag counts as yes here, while print_diseq_table tells 1 (P values) from 2
        // (signs).
        if (s.PrintFlagHistogramLD) {
            out << "        Print Histogram and table : Yes" << nl;
            out << "        Significance level        = " << s.SignificanceLevelLD << nl;
        } else {
            out << "        Print Histogram and table : No" << nl;
        }
        out << nl;
    }

    if (s.TaskNumber & kTaskHardyWeinberg) {
        out << "    Hardy-Weinberg equilibrium test:" << nl
            << "    --------------------------------" << nl;
        // This block depends on GenotypicData alone, not on phase, unlike the tests around it.
        // Haplotypic data gets the heading without parameters, and a TypeOfTestHW other than 0, 1
        // or 2 adds no line about the level.
        if (s.GenotypicData) {
            out << "        No. of steps in Markov chain      = " << s.MarkovChainStepsHW << nl;
            out << "        No. of Dememorisation Steps       = "
                << s.MarkovChainDememorisationStepsHW << nl;
            out << "        Required precision on Probability = " << s.PrecisionOnPValueHW << nl;
            if (s.TypeOfTestHW == 0) out << "        Test association at the Locus level" << nl;
            if (s.TypeOfTestHW == 1) out << "        Test association at the Haplotype level" << nl;
            if (s.TypeOfTestHW == 2)
                out << "        Test association at the Locus and Haplotype levels" << nl;
        }
        out << nl;
    }

    if (s.TaskNumber & kTaskTajima)
        out << "    Tajima's selective neutrality test" << nl
            << "    -----------------------------------" << nl << nl;

    if (s.TaskNumber & kTaskEwensWatterson) {
        out << "    Ewens-Watterson neutrality test" << nl << "    --------------------------------"
            << nl;
        if (phasedOrHaplotypic)
            out << "        No. of Simultated Samples = " << s.NumIterationsNeutralityTests << nl;
        out << nl;
    }

    if (s.TaskNumber & kTaskChakraborty)
        out << "    Chakraborty's amalgammation test" << nl
            << "    --------------------------------" << nl << nl;

    if (s.TaskNumber & kTaskFuFs) {
        out << "    Fu's Neutraliy test:" << nl << "    --------------------" << nl;
        if (phasedOrHaplotypic)
            out << "        No. of Simultated Samples = " << s.NumSimulFuTest << nl;
        out << nl;
    }
}

// AMOVA, pairwise comparisons, differentiation, assignment and Mantel.
void write_between_population_tasks(settings& s, std::fstream& out, bool phasedOrHaplotypic,
                                    bool matrixGiven) {
    // The task bit alone is not enough: at least one of the two kinds of AMOVA must be switched on
    // too. The result is kept because the distance matrix section below needs the same answer.
    const bool amova = (s.TaskNumber & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA);
    if (amova) {
        out << "    Analysis of Molecular Variance:" << nl << "    -------------------------------"
            << nl;
        out << "        No. of Permutations = " << s.NumPermutationsAMOVA << nl;
        // The individual level is listed only when all three hold: genotypic data, a nonzero
        // GameticPhase and the switch itself.
        if (s.GenotypicData && s.GameticPhase && s.IncludeIndividualLevel)
            out << "        Include Individual level" << nl;
        if (s.PrintMinSpannNetworkGlob)
            out << "        Compute minimum spanning network between all haplotypes in the sample"
                << nl;
        if (s.PrintDistanceMatrix)
            out << "        Print out inter-haplotypic distance matrix" << nl;
        out << nl;
    }

    if (s.TaskNumber & kTaskPairwiseFst) {
        out << "    Population pairwise Fst values:" << nl << "    -------------------------------"
            << nl;
        if (s.PrintMissIntermatchs) out << "        Compute pairwise differences" << nl;
        if (s.UnequalPopSizeDiv) out << "        Compute relative population sizes" << nl;
        if (s.PrintConcestryCoeff) out << "        Compute coancestry coefficients" << nl;
        if (s.PrintSlatkinsDist) out << "        Compute Slatkin's distances" << nl;
        out << "        No. of permutations for significance = " << s.NumPermutationsFST << nl;
        // NumPermMantel is a single field shared with the Mantel block at the end of this
        // function, so a run with both tasks prints the same number twice.
        out << "        No. of permutations for Mantel test  = " << s.NumPermMantel << nl;
        out << nl;
    }

    // The matrix settings are common to AMOVA and the pairwise comparisons, so they are printed
    // once, after both blocks, when either is active.
    if (amova || (s.TaskNumber & kTaskPairwiseFst)) {
        // What the analyses will use once the project is read: a project
        // without a matrix has one computed, and frequencies whose matrix
        // is computed give conventional F-statistics.
        const bool computed = s.ComputeDistanceMatrixAMOVA || !matrixGiven;
        out << "       Distance matrix:" << nl;
        // Frequency data with no matrix in the project takes this branch even if both settings are
        // 0, because a missing matrix makes computed true. Frequency data with a supplied matrix
        // goes to the other branch unless conventional statistics are asked for.
        if (s.ComputeConventionalFST || (computed && ProfileSettings::DataType == FREQUENCY)) {
            out << "            Compute F-statistics on haplotype frequencies only" << nl;
        } else {
            const char* matrixName =
                used_distance_name(DistanceUse::kMatrix, s.DistanceMethodAMOVA);
            if (computed) {
                out << "            Compute distance matrix" << nl;
                out << "            Molecular distance : ";
                write_used_distance(out, DistanceUse::kMatrix, s.DistanceMethodAMOVA);
                out << "            Gamma a value      = " << s.GammaAValueAMOVA << nl;
            } else {
                out << "            Use pre-defined distance matrix" << nl;
            }
            // The locus-by-locus AMOVA computes each locus's matrix, and a
            // DNA or RFLP locus is one site: its distance is the number of
            // differences whatever DistanceMethodAMOVA says.
            const TDataType type = ProfileSettings::DataType;
            const char* locusName = type == DNA || type == RFLP ? DistanceNames[0] : matrixName;
            // The extra line appears only where the lines above do not already tell the locus
            // distance. With a supplied matrix it is always needed; with a computed one, DNA
            // method 0 gives the same name twice and no line, while another DNA method is compared
            // with entry 0. The frequency test must stay ahead of the comparison, since matrixName
            // is null for that type and comparing a std::string with a null pointer is undefined.
            if (amova && s.LocByLocAMOVA && type != FREQUENCY &&
                (!computed || std::string(locusName) != matrixName))
                out << "            Locus-by-locus AMOVA : " << locusName << nl;
        }
        out << nl;
    }

    if (s.TaskNumber & kTaskExactTest) {
        out << "    Exact test of population differentiation:" << nl
            << "    -----------------------------------------" << nl;
        // The chain length of the exact test is held in NumPermutPopDiff, despite the field's
        // name.
        out << "        No. of steps in Markov chain      = " << s.NumPermutPopDiff << nl;
        out << "        No. of Dememorisation Steps       = " << s.NumDememoPopDiff << nl;
        out << "        Required precision on Probability = " << s.PrecProbPopDiff << nl;
        out << (s.PrintHistoPopDiff ? "        Print Histogram and table : Yes"
                                    : "        Print Histogram and table : No")
            << nl;
        out << "        Significance level        = " << s.SignLevelPopDiff << nl;
        out << nl;
    }

    if (s.TaskNumber & kTaskAssignment) {
        out << nl << "    Assignement of individual genotypes to populations" << nl
            << "    --------------------------------------------------" << nl << nl;
        // The message only reports the condition; the task bit is left as it is, since nothing
        // here changes the record.
        if (phasedOrHaplotypic)
            out << nl
                << "      Test is only possible for genotypic data with unknown gametic phase, "
                   "skipping task..."
                << nl << nl;
    }

    if (s.TaskNumber & kTaskMantel) {
        out << nl << "    Correlation between distance matrices." << nl
            << "    --------------------------------------------------------" << nl << nl;
        out << "        No. of Permutations for significance = " << s.NumPermMantel << nl;
    }
}

}  // namespace

// Works out the phase condition once and hands it to the helpers, so that all blocks agree on it.
// It is false only for genotypic data with GameticPhase 0. The helpers write in a fixed order,
// which gives the order of the report.
void settings::print_pretty_settings(std::fstream& out, bool matrixGiven) {
    const bool phasedOrHaplotypic = GenotypicData == 0 || GameticPhase != 0;
    TXmlTag title("title");

    // The title tag encloses only the banner. This xmlOutput is not the member XMLOutput, and the
    // same test guards the closing tag below, so that the two stay paired.
    if (xmlOutput) out << title.open() << nl;
    out << "==============================" << nl << "Settings used for Calculations" << nl
        << "==============================" << nl << nl;
    if (xmlOutput) out << title.close() << nl;

    write_general_settings(*this, out);
    out << " Active Tasks:" << nl << " -------------" << nl << nl;

    if (TaskNumber & kTaskStandardIndices)
        out << "    Standard indices:" << nl << "    -----------------" << nl << nl;
    write_diversity_tasks(*this, out, phasedOrHaplotypic);
    write_test_tasks(*this, out, phasedOrHaplotypic);
    write_between_population_tasks(*this, out, phasedOrHaplotypic, matrixGiven);
}

// Writes a full square table from a matrix of which only one half is read. The caller must have
// set ResultsStream, and loci must hold count entries. The result is 1 whether or not anything was
// written, so it cannot be used to detect a missing stream.
int settings::print_diseq_table(TriMat& pValues, int count, int* loci) {
    if (!ResultsStream) return 1;
    std::ostream& out = *ResultsStream;
    // The cell width follows the display mode: 7 for P values, 3 for signs. Each cell takes one
    // more character for its separator, which is why the rule below counts w + 1 per column.
    const int w = PrintFlagHistogramLD == 1 ? 7 : (PrintFlagHistogramLD == 2 ? 3 : 2);
    // The 10 blanks match the row label, 8 characters of locus number plus " |". With 5 loci in
    // mode 1 the rule is 10 blanks and 5 * 8 = 40 dashes. A negative count is raised to 0 before
    // the cast, which would otherwise turn it into a huge length.
    const std::string rule =
        std::string(10, ' ') +
        std::string(static_cast<size_t>(count > 0 ? count : 0) * static_cast<size_t>(w + 1), '-');
    out << '\n' << "Table of significant linkage disequilibrium (significance level=";
    // The precision covers the significance level and the P values in the cells, and it stays set
    // on the result stream after the return. A width set by setw lasts for one insertion only,
    // hence its repetition in each cell.
    out.precision(4);
    out << SignificanceLevelLD << "):" << '\n' << '\n';
    out << rule << '\n';
    out << "Locus  #" << std::setw(2) << "|";
    for (int j = 0; j < count; ++j) out << std::setw(w) << loci[j] << "|";
    out << '\n' << rule << '\n';
    for (int i = 0; i < count; ++i) {
        out << std::setw(8) << loci[i] << " |";
        for (int j = 0; j < count; ++j) {
            // Compares the locus numbers, not the positions, so a locus listed twice is starred
            // wherever it meets itself. The matrix is not read for these cells.
            if (loci[j] == loci[i]) {
                out << std::setw(w) << "*" << ' ';
                continue;
            }
            // Puts the larger position first, so only the lower triangle is read: cells (1, 3) and
            // (3, 1) both take pValues(3, 1), and the table is symmetric.
            double p = pValues(i > j ? i : j, i > j ? j : i);
            if (PrintFlagHistogramLD == 1) {
                // A test that did not run has no P value to show.
                if (std::isnan(p))
                    out << std::setw(w) << "N.A." << ' ';
                else
                    out << std::setw(w) << p << ' ';
            } else if (PrintFlagHistogramLD == 2) {
                // The comparison is strict: at a level of 0.05, a P value of 0.04 gives "+" and
                // one of exactly 0.05 gives "-". A NaN compares false and gives "-" as well.
                out << std::setw(w) << (SignificanceLevelLD > p ? "+" : "-") << ' ';
            }
        }
        out << '\n';
    }
    return 1;
}
