// The analyses that the settings key TaskNumber selects, one bit each, and
// the sets of them that the drivers test together. Every test of a task bit
// names it from here.
#ifndef PELLISTRAD_CORE_TASKS_H
#define PELLISTRAD_CORE_TASKS_H

#include <string>

constexpr int kTaskStandardIndices = 1;
constexpr int kTaskMolecularDiversity = 2;
constexpr int kTaskMismatch = 4;
constexpr int kTaskHaplotypeFrequencies = 8;
constexpr int kTaskLinkage = 16;
constexpr int kTaskHardyWeinberg = 32;
constexpr int kTaskTajima = 64;
constexpr int kTaskEwensWatterson = 128;
constexpr int kTaskChakraborty = 256;
constexpr int kTaskAmova = 512;
constexpr int kTaskPairwiseFst = 1024;
constexpr int kTaskDistances = 2048;  // the sample's distance matrix alone
constexpr int kTaskAmovaPreparation = 4096;
constexpr int kTaskExactTest = 8192;
constexpr int kTaskFuFs = 16384;
constexpr int kTaskAssignment = 32768;
constexpr int kTaskMantel = 65536;

// Standard indices or molecular diversity.
constexpr int kTaskIndicesOrDiversity = kTaskStandardIndices | kTaskMolecularDiversity;
// The neutrality tests.
constexpr int kTaskNeutrality = kTaskTajima | kTaskEwensWatterson | kTaskChakraborty | kTaskFuFs;
// Every analysis of one sample on its own (the sample driver's blocks with
// a heading).
constexpr int kTaskWithinSample = kTaskStandardIndices | kTaskMolecularDiversity | kTaskMismatch |
                                  kTaskHaplotypeFrequencies | kTaskLinkage | kTaskHardyWeinberg |
                                  kTaskNeutrality;
// The analyses of the samples taken together.
constexpr int kTaskBetweenSamples = kTaskAmova | kTaskPairwiseFst | kTaskExactTest | kTaskMantel;
// Those of them that run the AMOVA engine.
constexpr int kTaskAmovaEngine = kTaskAmova | kTaskPairwiseFst | kTaskMantel;

// One bit of TaskNumber and the analysis it selects, as the settings file
// names it in its comment lines.
struct TTaskBit {
    int bit;
    const char* title;
};

inline constexpr TTaskBit kTaskBits[] = {
    {kTaskStandardIndices, "STANDARD INDICES"},
    {kTaskMolecularDiversity, "MOLECULAR DIVERSITY"},
    {kTaskMismatch, "MISMATCHDISTRIBution"},
    {kTaskHaplotypeFrequencies, "HAPLOTYPE FREQUENCIES"},
    {kTaskLinkage, "LINKAGE DISEQUILIBRIUM"},
    {kTaskHardyWeinberg, "HARDY-WEINBERG EQUILIBIRUM"},
    {kTaskTajima, "TAJIMA'S TEST"},
    {kTaskEwensWatterson, "EWENS-WATTERSON'S TEST"},
    {kTaskChakraborty, "CHAKRABORTY'S TEST"},
    {kTaskAmova, "AMOVA"},
    {kTaskPairwiseFst, "PAIRWISE FST"},
    {kTaskDistances, "PAIRWISE GENETIC DISTANCES "},
    {kTaskAmovaPreparation, "PREPARE FOR AMOVA PERMUTATIONS"},
    {kTaskExactTest, "EXACT TEST FOR POPULATION DIFERENCES"},
    {kTaskFuFs, "FU FS TEST"},
    {kTaskAssignment, "GENOTYPE ASSIGNMENT TEST"},
    {kTaskMantel, "MANTEL TEST"},
};

// Every bit in increasing order: the settings writer and the reference
// documents list them from here.
constexpr const auto& task_bits() { return kTaskBits; }

// The analysis of one bit as the console names it: "TaskNumber 512
// (AMOVA)".
inline std::string task_words(int bit) {
    const char* name = "an analysis";
    switch (bit) {
    case kTaskStandardIndices: name = "standard diversity indices"; break;
    case kTaskMolecularDiversity: name = "molecular diversity indices"; break;
    case kTaskMismatch: name = "mismatch distribution"; break;
    case kTaskHaplotypeFrequencies: name = "haplotype frequencies"; break;
    case kTaskLinkage: name = "linkage disequilibrium test"; break;
    case kTaskHardyWeinberg: name = "Hardy-Weinberg test"; break;
    case kTaskTajima: name = "Tajima's test"; break;
    case kTaskEwensWatterson: name = "Ewens-Watterson test"; break;
    case kTaskChakraborty: name = "Chakraborty's test"; break;
    case kTaskAmova: name = "AMOVA"; break;
    case kTaskPairwiseFst: name = "pairwise FST"; break;
    case kTaskExactTest: name = "exact test of differentiation"; break;
    case kTaskFuFs: name = "Fu's FS test"; break;
    case kTaskAssignment: name = "assignment test"; break;
    case kTaskMantel: name = "Mantel test"; break;
    default: break;
    }
    return "TaskNumber " + std::to_string(bit) + " (" + name + ")";
}

// The same, for a run whose checks switched the bits of added on for
// another analysis: the user, who did not ask for such a bit, hears what
// did.
inline std::string task_words(int bit, int added) {
    if (!(bit & added)) return task_words(bit);
    return task_words(bit) + ", switched on by " + task_words(kTaskMantel) + " for its Y,";
}

#endif
