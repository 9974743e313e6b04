// The scan for loci under selection as its two files share it: the state it
// borrows from the project, the simulated values and the scan's steps. The
// steps that simulate the null distribution live apart from those that
// measure the observed loci and write the report.
#ifndef PELLISTRAD_PROJECT_SELECTION_SCAN_H
#define PELLISTRAD_PROJECT_SELECTION_SCAN_H

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "core/settings_scope.h"
#include "model/alldb.h"
#include "model/dmat.h"
#include "model/hapldb.h"
#include "project/selection_fast.h"
#include "project/selection_stats.h"

class amova_results;
class Project;
class Samples;
class Structure;
class TBatchStream;

namespace selectionscan {

constexpr const char* kSimOut = kSelectionSimulatedFile;

// The scan as the console names it when it does not run, or not whole.
constexpr const char* kScanNamed = "DetectSelectedLoci=1 (detection of loci under selection)";

void show_progress(const char* text);

// The pass's whole-data-set AMOVA record: its numbers, and the lengths of
// its lists, which every later AMOVA would lengthen.
class KeepAmovaRecord {
public:
    explicit KeepAmovaRecord(amova_results& r);
    // Drops what the simulated loci appended.
    void trim();
    ~KeepAmovaRecord();

private:
    amova_results& r_;
    int locus_, type_;
    int df_[5];
    double v_[20];
    int counts_[7];
};

// While loci are scanned nothing reaches the summary-statistics line: the
// stores are switched off and the values the pass made are put back.
class QuietSumStat {
public:
    QuietSumStat();
    ~QuietSumStat();

private:
    bool flags_[5];
    bool has_[5];
    double values_[5];
    int pairCounts_[3];
};

// Everything the scan changes in the project, given back on every way out.
class ScanState {
public:
    explicit ScanState(Project& p);
    ~ScanState();

    // Puts the observed haplotype list, allele database and distance matrix
    // aside, so that the simulated loci work on empty ones.
    void park();

    // While one lives, reports reach the run's log and result document.
    class Audible {
    public:
        explicit Audible(ScanState& st);
        ~Audible();

    private:
        ScanState& st_;
    };
    // An ERROR of the scan, with a log line saying why.
    void refuse(int index, const std::string& why);

    std::ostream& log() { return log_ ? *log_ : static_cast<std::ostream&>(silent_); }
    std::ostream& document() {
        return document_ ? static_cast<std::ostream&>(*document_)
                         : static_cast<std::ostream&>(silent_);
    }
    std::fstream& silent() { return silent_; }
    KeepAmovaRecord& record() { return record_; }
    int observedGenotypic() const { return genotypic_; }

    std::unique_ptr<Structure> working;
    std::unique_ptr<Samples> simulated;
    std::unique_ptr<Samples> dataSet;

private:
    Project& p_;
    Samples* samples_;
    Structure* structure_;
    std::ostream* log_;
    std::fstream* document_;
    std::ostream* reporterDocument_;
    bool html_;
    QuietSumStat quiet_;
    KeepAmovaRecord record_;
    int vectorsBuilt_, converted_, genotypic_;
    // Given back before the scan's own samples and structure go.
    std::optional<SettingsScope> operands_;
    std::unique_ptr<Structure> savedStructure_;
    std::vector<std::array<double, 12>> stats_;
    std::fstream silent_;
    bool parked_ = false;
    Haplo_DB list_;
    TAlleleDB alleles_;
    DistMat matrix_;
    // Last, so that the settings come back as soon as the destructor's body
    // ends and before the stream they name closes.
    SettingsScope scope_;
};

struct SimulatedValues {
    MY_TArrayAsVector<double> fst, het, fct, extra;
    double minHet = 10000.0;
    double maxHet = -10.0;
    SimulatedValues(int room, int step)
        : fst(room, step), het(room, step), fct(room, step), extra(room, step) {}
    void bound(double h) {
        if (h < minHet) minHet = h;
        if (h > maxHet) maxHet = h;
    }
};

}  // namespace selectionscan

// One scan: the observed loci, the plan of the simulations, the simulated
// values and the tests. Its steps run in order; each returns false when
// the scan ends there (a message, a refusal or a cancel).
class SelectionScan {
public:
    SelectionScan(Project& p, selectionscan::ScanState& state);

    bool measure_observed(bool hierarchical);
    bool plan_simulations();
    bool simulate_data_set(int k);
    bool test_observed_loci();
    void finish();

    int data_sets() const { return dataSets_; }
    bool simulation_only() const { return simOnly_; }

private:
    bool check_island_model();
    bool simulate_loci(int count, std::ostream& simOut);
    int simulate_tree(double theta);
    bool read_through_samples(int mutations, double& fst, double& hetWP);

    Project& p_;
    ::settings& s_;
    selectionscan::ScanState& state_;
    Samples* observed_;
    Structure* observedStructure_ = nullptr;
    int L_ = 0;
    ObservedLoci obs_;
    bool hier_ = false;
    double meanFST_ = 0.0, meanFCT_ = 0.0;
    int genotypic_ = 0;
    Mut_Type model_ = kMutInfAlleles;
    int numSims_ = 0, D_ = 0, G_ = 0, finiteDemes_ = 0;
    double cap_ = 0.0;
    bool simOnly_ = false;
    int dataSets_ = 1;
    std::string outDir_, runProject_, dataSetStem_;
    TResultStream batchList_;
    std::unique_ptr<selectionscan::SimulatedValues> simValues_;
    SelectionLocusReader reader_;
    bool fast_ = false, dnaLike_ = false, structureChecked_ = false;
    std::ofstream obsOut_;
    TBatchStream* batch_ = nullptr;
    TailCounts tails_;
};

#endif
