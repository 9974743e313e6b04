#include "project/project.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "comparisons/assign.h"
#include "core/docstream.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/parse.h"
#include "core/proj_prep.h"
#include "core/public.h"
#include "core/references.h"
#include "core/resfile.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "platform/winrt.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "population/popbase.h"
#include "population/popgen.h"
#include "project/pages.h"
#include "project/project_reader.h"
#include "project/struct.h"
#include "samples/sample.h"

Project* PPP = nullptr;
bool htmlOutput = true;

namespace {

my_string local_time_text() {
    char buf[81];
    std::time_t now = std::time(nullptr);
    std::tm* t = std::localtime(&now);
    if (!t || std::strftime(buf, sizeof buf, "%d/%m/%y at %H:%M:%S", t) == 0) buf[0] = '\0';
    return my_string(buf);
}

// A regular file that can be read (a pipe is never opened: it would wait).
bool file_exists(const char* path) {
    return is_regular_file(path) && static_cast<bool>(std::ifstream(path));
}

// The cleaned copy's path as users know it: the result folder and the
// project file's own name.
my_string visible_copy_name(const my_string& resultDir, const my_string& source) {
    my_string name(source);
    name.rm_path();
    return resultDir + name;
}

// 1 when every result file of the run was written whole; else an ERROR and
// the first file that was not, and 0: the run must not report success.
int result_files_complete() {
    errno = 0;
    if (E.logFile && E.logFile->is_open() && !E.logFile->flush())
        note_result_file_failure(E.logName.str, errno);
    if (!result_files_failed()) return 1;
    E.error(ERROR, "Project::run()", kMsgInvalidStream);
    const int error = first_failed_result_error();
    *_AOS_ << "\tThe result file \"" << first_failed_result_file()
           << "\" could not be written whole ("
           << (error != 0 ? std::strerror(error) : "disk full or not writable") << ")" << std::endl;
    return 0;
}

my_string with_slashes(const my_string& s) {
    my_string t(s);
    t.convert_to_slash();
    return t;
}

// The sample object of the run's data type, built as a copy of p.
Population* make_typed_population(const Population& p) {
    switch (ProfileSettings::DataType) {
    case DNA: return new PopulDNA(p);
    case RFLP: return new PopulRFLP(p);
    case MICROSAT: return new PopulMicrosat(p);
    default: return new PopulStandard(p);
    }
}

}  // namespace

Project::Project()
    : samples(nullptr),
      structure(nullptr),
      distancePopulation(nullptr),
      startTicks(0),
      elapsedMs(0),
      alleleVectorsBuilt(0),
      phenotypesConverted(0),
      runNumber(0),
      writeBackup(0),
      distMatComputed(0),
      distanceMatrixSize(0),
      inGroupPass(0),
      projectReady(0),
      hasAppendOverride(false),
      appendOverride(0),
      hasKeepOverride(false),
      keepOverride(0),
      results_(nullptr) {
    try {
        profile.initialize();
        samples = new Samples;
        structure = new Structure;
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, "Project::Project()", kMsgNotEnoughMemory);
    }
}

Project::~Project() {
    delete samples;
    delete structure;
    // A run cut short leaves its unfinished document and script behind.
    if (results_) {
        delete results_;
        std::remove(documentTemp_.c_str());
        if (!scriptFinal_.empty()) {
            take_tree_script();
            std::remove(settings.TreeScriptFile.str);
        }
    }
}

void Project::build_res_bac_names() {
    my_string path(settings::input_file);
    my_string stem = path_without_extension(path);
    settings.ResultsFile = stem;
    settings.ResultsFile += ".htm";
    settings.BackupFile = stem;
    settings.BackupFile += ".bac";
    my_string dir(settings.ResultsFile);
    dir.extract_path();
    settings.ProjectDir = dir;
}

void Project::set_run_overrides(bool hasAppend, int append, bool hasKeep, int keep) {
    hasAppendOverride = hasAppend;
    appendOverride = append;
    hasKeepOverride = hasKeep;
    keepOverride = keep;
}

void Project::apply_run_overrides() {
    if (hasAppendOverride) settings.AppendResultFiles = appendOverride;
    if (hasKeepOverride) settings.KeepNullDistrib = keepOverride;
}

void Project::clean() {
    distanceMatrix.reset();
    if (structure) structure->reset();
    if (samples) samples->clean();
    haplotypeList.reset();
    alleleDB.destroy();
    // The next project of the run must not see this one's Mantel matrices.
    mantel.reset();
    E.resultStream = nullptr;
    for (const char* name : {"trans_out.txt", "dum_vxl.vxp"}) {
        std::string path = std::string(MorvelonExeDirectory ? MorvelonExeDirectory : "") + name;
        if (file_exists(path.c_str())) std::remove(path.c_str());
    }
}

void Project::print_error_message() { write_exchange_error(MorvelonExeDirectory); }

void Project::New_print_html_frames_output(bool flag) {
    ::New_print_html_frames_output(settings, flag);
}
void Project::New_print_html_results_header(bool xml) {
    ::New_print_html_results_header(settings, xml);
}
void Project::New_print_html_results_footer(bool existed, bool xml) {
    ::New_print_html_results_footer(settings, existed, xml);
}

// ---------------------------------------------------------------------------
// Run preparation

namespace {

void timing_line(std::clock_t t0) { *_AOS_ << "\n\t\tdone in " << elapsed_ms(t0) << " ms\n"; }

}  // namespace

int Project::build_all_vectors(TAlleleDB& db) {
    // The whole list at once, locus by locus: the same alleles, orders and
    // counts as linking the definitions one after the other.
    return haplotypeList.build_all_vectors(&db, ProfileSettings::LocusSeparator, 0.1);
}

int Project::IsAmovaStructure() {
    const char* ctx = "Project::IsAmovaStructure()";
    int result = 1;
    if (structure->nbSamplesInGroups == 0) {
        E.error(WARNING, ctx, kMsgNoSamples);
        result = 0;
    }
    if (structure->nbGroups == 0) {
        E.error(WARNING, ctx, kMsgNoGroups);
        result = 0;
    }
    if (structure->nbGroups == structure->nbSamplesInGroups && structure->nbGroups != 1) {
        E.error(WARNING, ctx, kMsgOnePopulationPerGroup);
        result = 0;
    }
    return result;
}

namespace {

const char* const kRunCheck = "Project::make_run_possible()";

// Chains of the Markov-chain tests too short to forget their start are
// lengthened.
void lengthen_short_dememorisation(::settings& s) {
    if (s.MarkovChainDememorisationStepsLD < 500) {
        *_AOS_ << " Too few steps for dememorization (" << s.MarkovChainDememorisationStepsLD
               << " ) in linkage disequilibrium test, setting it to 1000...\n";
        s.MarkovChainDememorisationStepsLD = 1000;
    }
    if (s.MarkovChainDememorisationStepsHW < 500) {
        *_AOS_ << " Too few steps for dememorization (" << s.MarkovChainDememorisationStepsHW
               << " ) in Hardy-Weinberg disequilibrium test, setting it to 1000...\n";
        s.MarkovChainDememorisationStepsHW = 1000;
    }
}

}  // namespace

int Project::prepare_sample_data(bool genotypicSet) {
    ::settings& s = settings;
    s.AlleleDB = &alleleDB;
    samples->init_all_pointers(&alleleDB);
    if (samples->populations.count == 0) {
        E.error(ERROR, kRunCheck, kMsgNoSamples);
        return 0;
    }
    samples->populations[0]->make_all_blanks(ProfileSettings::LocusSeparator);
    if (genotypicSet) {
        const std::clock_t t0 = std::clock();
        *_AOS_ << "\t\tBuilding vectors of alleles...";
        samples->build_all_vectors(ProfileSettings::LocusSeparator);
        timing_line(t0);
    }
    auto build_vectors = [&]() {
        if (alleleVectorsBuilt) return;
        const std::clock_t t0 = std::clock();
        *_AOS_ << "\t\tBuilding vectors of alleles...";
        build_all_vectors(alleleDB);
        alleleVectorsBuilt = 1;
        timing_line(t0);
    };
    if (!profile.GenotypicData) build_vectors();
    if (!samples->verify_data()) return 0;

    if (profile.GenotypicData) {
        const bool known = profile.GameticPhase != 0;
        const bool convert =
            known || (s.RecessiveAllelesEM == 0 &&
                      ((s.TaskNumber & kTaskIndicesOrDiversity) || s.DetectSelectedLoci));
        if (convert) {
            if (!phenotypesConverted) {
                const std::clock_t t0 = std::clock();
                *_AOS_ << "\t\tProcessing phenotypes into pseudo-haplotypes...";
                samples->phen_to_gam(&haplotypeList, &profile, &s);
                timing_line(t0);
                phenotypesConverted = 1;
            }
            build_vectors();
        }
    }
    return 1;
}

int Project::choose_amova_distances(TDataType type, bool phaseAndRecessive) {
    ::settings& s = settings;
    if (phaseAndRecessive) {
        E.error(ERROR, kRunCheck, kMsgPhaseAndRecessive);
        return 0;
    }
    const bool matrixGiven = distanceMatrix.dim != 0;
    if (s.ComputeConventionalFST) {
        s.ComputeDistanceMatrixAMOVA = 1;
    } else if (!s.ComputeDistanceMatrixAMOVA && !matrixGiven) {
        *_AOS_ << "    !!!No matrix was specified in input file, Morvelon will compute it from "
                  "the data\n";
        s.ComputeDistanceMatrixAMOVA = 1;
    }
    if (type == FREQUENCY) {
        if (!matrixGiven && !s.ComputeConventionalFST) {
            *_AOS_ << "   !!!No molecular information is available for testing genetic "
                      "structure,\n"
                   << "      haplotype frequencies will be used, and conventional Fst will be "
                      "computed\n";
            s.ComputeDistanceMatrixAMOVA = 1;
            s.ComputeConventionalFST = 1;
        } else if (s.ComputeDistanceMatrixAMOVA) {
            s.ComputeConventionalFST = 1;
        }
    }
    if (s.ComputeDistanceMatrixAMOVA && !profile.GenotypicData && !alleleVectorsBuilt &&
        (type == MICROSAT || type == STANDARD || type == FREQUENCY)) {
        build_all_vectors(alleleDB);
        alleleVectorsBuilt = 1;
    }
    return 1;
}

int Project::make_run_possible() {
    ::settings& s = settings;
    const bool genotypicSet = samples->profile.GenotypicData != 0;
    const TDataType type = ProfileSettings::DataType;
    *_AOS_ << "  Checking all selected options..."
           << "\n";
    if (!profile.GenotypicData && (s.TaskNumber & kTaskHardyWeinberg)) {
        *_AOS_ << "     !!!Hardy-Weinberg disequilibrium test is not possible on Haplotypic data,\n"
               << "        this task will be skipped." << std::endl;
        s.TaskNumber &= ~kTaskHardyWeinberg;
    }
    if (!prepare_sample_data(genotypicSet)) return 0;
    const bool phaseAndRecessive = genotypicSet && profile.RecessiveData && profile.GameticPhase;
    if ((s.TaskNumber & kTaskExactTest) && phaseAndRecessive) {
        E.error(ERROR, kRunCheck, kMsgPhaseAndRecessive);
        return 0;
    }
    if ((s.TaskNumber & kTaskAssignment) && !genotypicSet) {
        *_AOS_ << "   !!!The computation of the likelihood of all individuals in each\n"
               << "      population is only possible for Genotypic data \n"
               << "      skipping the task...\n";
        s.TaskNumber &= ~kTaskAssignment;
    }
    if (((s.TaskNumber & (kTaskAmova | kTaskPairwiseFst)) ||
         (type == FREQUENCY && s.EliminateRedondHaplodefs)) &&
        !choose_amova_distances(type, phaseAndRecessive))
        return 0;
    if ((s.TaskNumber & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA) && !IsAmovaStructure()) {
        s.TaskNumber &= ~kTaskAmova;
        const char* notice =
            "  An AMOVA analysis was selected and no Genetic structure\n  is defined, AMOVA task "
            "is skipped.";
        *_AOS_ << notice << std::endl;
        if (s.ResultsStream) *s.ResultsStream << notice << std::endl;
    }
    *_AOS_ << "  done!" << std::endl << "  check selected settings..." << std::endl;
    lengthen_short_dememorisation(s);
    *_AOS_ << "  done!" << std::endl;
    if (type == FREQUENCY) s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
    if ((s.TaskNumber & kTaskHardyWeinberg) && s.RecessiveAllelesEM) {
        *_AOS_ << "   !!!Hardy-Weinberg disequilibrium test is not possible with recessive data,\n"
               << "      skipping task...\n";
        s.TaskNumber &= ~kTaskHardyWeinberg;
    }
    if ((s.EliminateRedondHaplodefs || s.InferHaplotypeDefinitionFromDistanceMatrix) &&
        (!profile.GenotypicData || profile.GameticPhase)) {
        eliminate_redond_haplodef();
        if (s.ComputeDistanceMatrixAMOVA) distanceMatrix.reset();
    }
    if (type == MICROSAT) s.TaskNumber &= ~(kTaskEwensWatterson | kTaskChakraborty);
    if ((s.TaskNumber & (kTaskMantel | kTaskPairwiseFst)) == kTaskMantel &&
        std::string(mantel.yType.str) != "custom")
        s.TaskNumber |= kTaskPairwiseFst;
    if (profile.GenotypicData && !profile.GameticPhase) {
        s.PrintDistanceMatrix = 0;
        s.PrintMinSpannNetworkPop = 0;
        s.PrintMinSpannNetworkGlob = 0;
        s.PrintPopDistMat = 0;
        s.PrintHaplDistMat = 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Pooling samples into groups

const int* Project::poolSamplesInGroups(const Samples& source, const Structure& sourceStructure,
                                        Samples& pooled, Structure& pooledStructure) {
    const int G = sourceStructure.nbGroups;
    pooledStructure.groups.clear();
    pooledStructure.groups.emplace_back(new TGroup(10, 10));
    pooledStructure.groups.back()->ownsItems = 0;
    pooledStructure.groupSizes.assign(1, 0);

    for (int i = 0; i < G; ++i) {
        Population blank;
        blank.initialize();
        char groupName[32];
        std::snprintf(groupName, sizeof groupName, "Group%i", i + 1);
        blank.name = groupName;
        blank.sampleIndex = i;
        blank.profile = source.profile;
        blank.isPooledGroup = true;
        pooled.populations.Add(make_typed_population(blank));
    }
    for (int i = 0; i < G && static_cast<size_t>(i) < sourceStructure.groups.size(); ++i) {
        const TGroup& g = *sourceStructure.groups[static_cast<size_t>(i)];
        for (int k = 0; k < g.count; ++k) *pooled.populations[i] += *g.data[k];
    }
    if (profile.GenotypicData) {
        pooled.phen_to_gam(&haplotypeList, &profile, &settings);
        phenotypesConverted = 1;
    }
    for (int i = 0; i < G; ++i) pooledStructure.groups[0]->Add(pooled.populations[i]);
    pooledStructure.nbGroups = 1;
    pooledStructure.name = "Pooled flat structure";
    pooledStructure.nbSamplesInGroups = G;
    pooledStructure.groupSizes[0] = G;
    return pooledStructure.groupSizes.data();
}

// ---------------------------------------------------------------------------
// Project file reader

int Project::newOpen() {
    return read_project_file(*this, readPath_.is_null() ? settings::input_file.str : readPath_.str);
}

// ---------------------------------------------------------------------------
// Run driver

namespace {

constexpr char kRule68[] = "////////////////////////////////////////////////////////////////////";
constexpr char kRule78[] =
    "==============================================================================";

// True when the document can take another run: it ends with the closing
// root element (and the blank lines the tail writes after it).
bool ends_with_root(const char* path, const std::string& rootEnd, std::streamoff& back) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    back = static_cast<std::streamoff>(rootEnd.size()) + 3;
    if (size < back) return false;
    in.seekg(size - back);
    std::string tail(static_cast<size_t>(back), '\0');
    in.read(&tail[0], back);
    if (!in) return false;
    size_t at = tail.rfind(rootEnd);
    if (at == std::string::npos) return false;
    for (size_t i = at + rootEnd.size(); i < tail.size(); ++i)
        if (tail[i] != '\n' && tail[i] != '\r' && tail[i] != ' ') return false;
    return true;
}

}  // namespace

// The document is written under the run's own working name and put in
// place when complete: runs of one project at the same time each leave a
// whole document, never a mix.
std::fstream* Project::open_result_document(bool existed) {
    const std::string path = settings.ResultsFile.str;
    documentTemp_ = process_working_name(path);
    std::unique_ptr<std::fstream> doc(new TDocumentStream);
    std::streamoff back = 0;
    const std::string rootEnd = VxlXmlTags::rootTag.end().str;
    if (settings.AppendResultFiles && xmlOutput && existed &&
        ends_with_root(path.c_str(), rootEnd, back) && copy_into_result_file(path, documentTemp_)) {
        open_result_file(*doc, documentTemp_, std::ios::in | std::ios::out | std::ios::binary);
        doc->seekp(-back, std::ios::end);
    } else {
        // A document that does not end with its root element cannot be
        // continued in place: it starts afresh.
        open_result_file(*doc, documentTemp_, std::ios::out | std::ios::trunc);
    }
    return doc.release();
}

// The navigation script's entries are collected in memory during the run
// and written once, under the run's working name, with the document.
void Project::open_tree_script() {
    scriptFinal_ = settings.TreeScriptFile.str;
    const std::string temp = process_working_name(scriptFinal_);
    const bool continued = settings.AppendResultFiles && file_exists(scriptFinal_.c_str());
    settings.TreeScriptFile = temp.c_str();
    std::ostringstream text;
    if (continued) {
        std::ifstream former(scriptFinal_, std::ios::in | std::ios::binary);
        if (former && former.peek() != std::ifstream::traits_type::eof()) text << former.rdbuf();
    } else {
        my_string inputName(settings::input_file);
        inputName.rm_path();
        my_string title("MORVELON RESULTS (");
        title += inputName;
        title += ")";
        TJSOut(text).foldersTree(settings.WorkDir, settings.ResultDir, title, my_string(""));
    }
    collect_tree_script(temp, text.str());
}

void Project::close_result_document(bool existed) {
    if (!results_) return;
    // The project's batch rows are on file before its document appears.
    write_batch_lines();
    New_print_html_results_footer(existed, xmlOutput);
    close_result_file(*results_, documentTemp_);
    delete results_;
    results_ = nullptr;
    settings.ResultsStream = nullptr;
    E.resultStream = nullptr;
    // The script is written before either file is put in place: one that
    // cannot be written keeps the former pair.
    if (!scriptFinal_.empty()) {
        const std::string temp = settings.TreeScriptFile.str;
        const std::string text = take_tree_script();
        std::ofstream js;
        if (!result_files_failed() &&
            open_result_file(js, temp, std::ios::out | std::ios::trunc | std::ios::binary)) {
            js << text;
            close_result_file(js, temp);
        }
    }
    // A run whose files are not all whole replaces neither the document nor
    // the script: the former pair stays, matching each other.
    const bool whole = !result_files_failed();
    if (whole)
        publish_result_file(documentTemp_, settings.ResultsFile.str);
    else
        std::remove(documentTemp_.c_str());
    if (!scriptFinal_.empty()) {
        const std::string temp = settings.TreeScriptFile.str;
        if (whole)
            publish_result_file(temp, scriptFinal_);
        else
            std::remove(temp.c_str());
        settings.TreeScriptFile = scriptFinal_.c_str();
        scriptFinal_.clear();
    }
}

namespace {

// Cleans the project file into the result folder; the copy's path, or null
// when the cleaning failed (the project is then read as given). The result
// names follow the cleaned copy.
my_string make_clean_copy(cleaner& clean, ::settings& s, ProfileSettings& profile,
                          const my_string& sourceFile, bool xml) {
    my_string readPath;
    // Before the first working file goes there: the run's tag, claimed in
    // the result folder, keeps its files apart from any other run's there
    // and tells sweeps that they belong to a live run.
    claim_working_folder(std::string(path_without_extension(sourceFile).str) + ".res");
    clean.copyPrefix = (process_file_tag() + "_").c_str();
    clean.execute(ProfileSettings::LocusSeparator, sourceFile.str);
    if (clean.get_clean_proj()) {
        readPath = clean.get_clean_proj();
        s.ResultDir = clean.get_proj_dir();
        sweep_dead_run_files(s.ResultDir.str);
        // What users see (batch rows, page titles, the log) is the name the
        // copy would have without the run's tag; the copy is read.
        ::settings::input_file = visible_copy_name(s.ResultDir, sourceFile);
        // The cleaned copy names the cleaned copies of its external files,
        // which lie beside it.
        s.ProjectDir = s.ResultDir;
        s.LDFile = s.ResultDir;
        s.LDFile += "ld_dis.xl";
        profile.aux = &s;
        my_string name(sourceFile);
        name.rm_path();
        my_string stem = s.ResultDir;
        stem += path_without_extension(name);
        s.ResultsFile = stem;
        s.ResultsFile += xml ? ".xml" : ".htm";
    } else {
        *_AOS_ << "\nAn error has occurred while cleaning-up the project...\n" << std::endl;
    }
    ::settings::input_file.convert_to_slash();
    s.ResultsFile.convert_to_slash();
    s.ResultDir.convert_to_slash();
    s.BackupFile.convert_to_slash();
    s.ProjectDir.convert_to_slash();
    return readPath;
}

// The names of the pages that go with the result document.
void name_result_pages(::settings& s) {
    s.WorkDir = with_slashes(my_string(MorvelonExeDirectory ? MorvelonExeDirectory : ""));
    s.ResultsFileCopy = s.ResultsFile;
    const int cut = s.ResultsFile.length >= 4 ? s.ResultsFile.length - 4 : 0;
    my_string base(s.ResultsFile);
    base.str[cut] = '\0';
    base.length = cut;
    s.TreePageFile = base + "_tree.htm";
    s.TreeScriptFile = base + ".js";
    s.MainPageFile = base + "_main.htm";
    s.StyleSheetFile = s.WorkDir + "ftie4style.css";
    s.TreeMenuLibraryFile = s.WorkDir + "ftiens4.js";
}

// The run's heading in the result document, its navigation entry and the
// same heading in the log.
void write_run_heading(std::ostream& results, ::settings& s, int runNumber,
                       const my_string& stamp) {
    results << THeader("Morvelon results");
    print_js_aux_entry(s, 1, "", (my_string("Run of ") + stamp).str);

    TXmlTag runTag("run");
    if (xmlOutput) {
        TXmlTag::time = stamp;
        results << runTag.open();
    }
    results << "\n"
            << kRule68 << "\n"
            << "RUN NUMBER " << runNumber << " (" << stamp << ")" << std::endl
            << kRule68 << "\n\n";
    if (xmlOutput) results << runTag.close();
    *_AOS_ << kRule68 << "\n"
           << "RUN NUMBER " << runNumber << " (" << stamp << ")" << std::endl
           << kRule68 << "\n"
           << std::endl;
}

// Sequences in capitals and, for DNA and RFLP data, no locus separator.
void normalise_read_data(Samples& samples, Haplo_DB& haplotypes, std::ostream& results) {
    samples.convert_dna_upper();
    if ((ProfileSettings::DataType == DNA || ProfileSettings::DataType == RFLP) &&
        ProfileSettings::LocusSeparator != 0) {
        samples.rm_separators();
        ProfileSettings::LocusSeparator = 0;
        results << "\nWarning: The locus separator has been removed\n-------\n\n";
        *_AOS_ << "\nWarning: The locus separator has been removed\n\n";
    }
    // The definitions were edited in place: their contents are looked up anew.
    haplotypes.reindex();
}

// What was read and the settings of the run, into the result document.
void write_project_information(std::fstream& results, const Samples& samples,
                               const ProfileSettings& profile, ::settings& s) {
    results << "\nProject information:"
            << "\n--------------------\n"
            << "\tNbSamples      =  " << samples.populations.count << "\n";
    static const char* const kTypeNames[] = {"DNA", "RFLP", "MICROSAT", "STANDARD", "FREQUENCY"};
    const int type = ProfileSettings::DataType;
    results << "\tDataType       =  ";
    if (type >= 0 && type <= 4) results << kTypeNames[type];
    results << "\n";
    results << "\tGenotypicData  =  " << profile.GenotypicData << "\n";
    if (profile.GenotypicData) {
        results << "\tGameticPhase   =  " << profile.GameticPhase << "\n"
                << "\tRecessiveData  =  " << s.RecessiveAllelesEM << "\n";
    }
    results << std::endl;

    s.print_pretty_settings(results);
    *_AOS_ << "\n" << std::string(72, '-') << std::endl;
}

void announce_end_of_computations(::settings& s) {
    ::settings::global_work_to_do = 0;
    if (s.CancelRun) {
        ::settings::message = " WARNING !!! Process stopped by user. The results may be incorrect";
        *_AOS_ << ::settings::message << std::endl;
    } else {
        ::settings::message = "Computations are over";
    }
    ::settings::print_message();
}

// The end of the run and its duration, into the log and the document.
void write_run_end(std::ostream& results, int runNumber, const my_string& endTime, int elapsedMs) {
    int ms = elapsedMs;
    const int h = ms / 3600000;
    ms -= h * 3600000;
    const int m = ms / 60000;
    ms -= m * 60000;
    const int sec = ms / 1000;
    ms -= sec * 1000;
    for (std::ostream* os :
         {static_cast<std::ostream*>(_AOS_), static_cast<std::ostream*>(&results)}) {
        *os << "\n"
            << kRule68 << "\n"
            << "END OF RUN NUMBER " << runNumber << " (" << endTime << ")"
            << "\nTotal computing time for this run : " << h << "h " << m << "m " << sec << "s "
            << ms << " ms" << std::endl
            << kRule68 << "\n"
            << std::endl;
    }
}

}  // namespace

int Project::run() {
    xmlOutput = settings.XMLOutput != 0;
    if (!projectReady) {
        *_AOS_ << "\n No valid project is opened...." << std::endl;
        return 0;
    }
    if (!file_exists(settings::input_file.str)) {
        E.error(ERROR, "Project::run()", kMsgCannotOpenProject);
        return 0;
    }

    // The names of the result document and its pages come from the project
    // file's own name, whatever name the cleaned copy bears.
    const my_string sourceFile = settings::input_file;
    cleaner clean_;
    readPath_ = make_clean_copy(clean_, settings, profile, sourceFile, xmlOutput);
    startTicks = static_cast<long>(std::clock());

    const bool existed = file_exists(settings.ResultsFile.str);
    results_ = open_result_document(existed);
    std::fstream& results = *results_;
    ++runNumber;
    settings.ResultsStream = results_;
    E.resultStream = results_;
    alleleVectorsBuilt = 0;
    phenotypesConverted = 0;

    const my_string stamp = local_time_text();
    settings.RunStamp = stamp;
    settings.RunStamp.remove_blanks();
    name_result_pages(settings);
    New_print_html_frames_output(false);

    const bool scriptExisted = file_exists(settings.TreeScriptFile.str);
    open_tree_script();
    if (!scriptExisted || !settings.AppendResultFiles) {
        print_js_morvelon_log_entry(settings);
        New_print_html_results_header(xmlOutput);
    } else if (xmlOutput) {
        results << "\n" << VxlXmlTags::dataTag.write() << "\n";
    } else {
        results << "\n<PRE>\n";
    }
    write_run_heading(results, settings, runNumber, stamp);

    *_AOS_ << "\nReading Project: " << profile.Title << std::endl;
    profile.initialize();
    profile.aux = &settings;
    settings::message = "Opening Project...";
    settings::print_message();
    PopGenetics::globalAllelicDB.destroy();

    int opened = 0;
    try {
        opened = newOpen();
    } catch (...) {
        opened = 0;
    }
    if (!opened) {
        // The project file as given, not the run's cleaned copy of it: the
        // line numbers of the messages above are the same in both.
        *_AOS_ << "Error opening project... " << sourceFile << std::endl;
        clean();
        print_error_message();
        close_result_document(existed);
        clean_.rm_clean_files();
        return 0;
    }

    print_js_doc_entry(settings, 1, "_run_information", "Settings");
    normalise_read_data(*samples, haplotypeList, results);
    settings.GenotypicData = profile.GenotypicData;
    settings.GameticPhase = profile.GameticPhase;
    write_project_information(results, *samples, profile, settings);

    const char separator = ProfileSettings::LocusSeparator;
    projectReady = 0;
    if (!make_run_possible()) {
        results << "\nOne of the scheduled task is not possible with these data," << std::endl
                << "for more details look into 'Morvelon_log.txt'" << std::endl;
        clean();
        close_result_document(existed);
        clean_.rm_clean_files();
        return 0;
    }
    projectReady = 1;
    samples->evaluate_work(settings);
    if (!profile.GenotypicData || (profile.GameticPhase == 0 && settings.ComputeConventionalFST))
        settings.IncludeIndividualLevel = 0;

    bool groupPass, popPass;
    if (SumStat.computeSumStats) {
        groupPass = SumStat.groupLevel;
        popPass = SumStat.popLevel;
    } else {
        groupPass = settings.ComputeSumStatsWithinGroups != 0;
        popPass = true;
    }
    if (groupPass) run_group_pass();
    if (popPass) run_population_pass();

    const my_string endTime = local_time_text();
    ProfileSettings::LocusSeparator = separator;
    clean();
    clean_.rm_clean_files();
    announce_end_of_computations(settings);

    elapsedMs = elapsed_ms(static_cast<std::clock_t>(startTicks));
    write_run_end(results, runNumber, endTime, elapsedMs);
    close_result_document(existed);
    return result_files_complete();
}

// The design of a pass fixes the columns: one per sample (or group) and one
// per pair, whatever the analyses then produce.
void Project::finish_pass() {
    TDataType type = ProfileSettings::DataType;
    if (settings::num_proj_done == 0) SumStat.outputHeader(type);
    SumStat.outputStats(type);
}

namespace {

void state_design(const Samples& set) {
    SumStat.beginPass();
    const int n = set.populations.count;
    SumStat.expectPerSample(n);
    SumStat.expectPairs(ssPairFST, n);
    SumStat.expectPairs(ssPairPi, n);
    SumStat.expectPairs(ssPairDMuSq, n);
}

// The test works on genotypes of unknown phase: a known phase is set aside
// for it and given back on every way out.
void assignment_test(::settings& s, Samples& set, TAlleleDB& alleles) {
    if (!(s.TaskNumber & kTaskAssignment)) return;
    struct KeepPhase {
        ::settings& s;
        Samples& set;
        int copy, profile;
        ~KeepPhase() {
            s.GameticPhase = copy;
            set.profile.GameticPhase = profile;
        }
    } keep{s, set, s.GameticPhase, set.profile.GameticPhase};
    if (set.profile.GenotypicData && set.profile.GameticPhase)
        s.GameticPhase = set.profile.GameticPhase = 0;
    if (!s.AlleleDB) s.AlleleDB = &alleles;
    IndLikelihood test;
    test.epsilon = 1e-10;
    test.sett = &s;
    test.samples = &set;
    test.run();
}

// The project's own samples, structure and profile, given back by restore()
// or, should an analysis throw, on the way out: the project must never be
// left pointing at the pooled samples that the pass frees.
class KeepOwnSamples {
public:
    explicit KeepOwnSamples(Project& p)
        : p_(p), samples_(p.samples), structure_(p.structure), converted_(p.phenotypesConverted) {
        profile_ = p.profile;
    }
    ~KeepOwnSamples() { restore(); }
    KeepOwnSamples(const KeepOwnSamples&) = delete;
    KeepOwnSamples& operator=(const KeepOwnSamples&) = delete;
    void restore() {
        if (done_) return;
        done_ = true;
        p_.samples = samples_;
        p_.structure = structure_;
        p_.profile = profile_;
        p_.settings.CurrentSamples = samples_;
        p_.phenotypesConverted = converted_;
        p_.inGroupPass = 0;
    }
    Structure* structure() const { return structure_; }

private:
    Project& p_;
    ProfileSettings profile_;
    Samples* samples_;
    Structure* structure_;
    int converted_;
    bool done_ = false;
};

}  // namespace

void Project::run_group_pass() {
    KeepOwnSamples keep(*this);
    Structure* keptStructure = keep.structure();
    inGroupPass = 1;
    std::fstream& results = *results_;

    std::unique_ptr<Samples> pooled(new Samples);
    std::unique_ptr<Structure> pooledStructure(new Structure);
    pooled->numHaplClasses = samples->numHaplClasses;
    pooled->profile = samples->profile;
    pooledStructure->profile = structure->profile;
    poolSamplesInGroups(*samples, *structure, *pooled, *pooledStructure);
    pooled->init_all_pointers(&alleleDB);

    samples = pooled.get();
    structure = pooledStructure.get();
    SumStat.atGroupLevel = true;
    pooled->pooledGroups = true;
    settings.CurrentSamples = pooled.get();
    state_design(*pooled);
    state_fixation_indices(*pooled, *pooledStructure);
    assignment_test(settings, *pooled, alleleDB);

    if (settings.TaskNumber & kTaskWithinSample) {
        append_to_tree_script(settings, [](std::ostream& js) {
            TJSOut(js).aux(2, my_string("Groups"), my_string(""));
        });
        results << "\n"
                << kRule78 << "\n== ANALYSES AT THE INTRA-GROUP LEVEL"
                << "\n"
                << kRule78 << "\n\n";
        results << *keptStructure << std::endl;
    }
    // Pooled counts are per pass: a group pass before must not add to
    // the totals of this one.
    PopGenetics::globalSubstPolymSites.count = 0;
    PopGenetics::globalAllelicDB.destroy();
    pooled->compute_stuff(haplotypeList.num_haplotypes(), settings);
    if (settings.TaskNumber & kTaskBetweenSamples) GenStructCalculations(results_);

    keep.restore();
    // The population pass runs with the settings as the file gave them, not
    // with what the checks and this pass changed.
    settings.restore_as_read();
    apply_run_overrides();
    pooled.reset();
    pooledStructure.reset();

    finish_pass();
}

void Project::run_population_pass() {
    std::fstream& results = *results_;
    SumStat.atGroupLevel = false;
    samples->pooledGroups = false;
    settings.CurrentSamples = samples;
    alleleVectorsBuilt = 0;
    state_design(*samples);
    state_fixation_indices(*samples, *structure);
    assignment_test(settings, *samples, alleleDB);

    if (settings.TaskNumber & kTaskWithinSample) {
        append_to_tree_script(settings, [](std::ostream& js) {
            TJSOut(js).aux(2, my_string("Samples"), my_string(""));
        });
        results << "\n"
                << kRule78 << "\n== ANALYSES AT THE INTRA-POPULATION LEVEL"
                << "\n"
                << kRule78 << "\n";
    }
    // Pooled counts are per pass: a group pass before must not add to
    // the totals of this one.
    PopGenetics::globalSubstPolymSites.count = 0;
    PopGenetics::globalAllelicDB.destroy();
    samples->compute_stuff(haplotypeList.num_haplotypes(), settings);
    if (settings.TaskNumber & kTaskBetweenSamples) GenStructCalculations(results_);

    if (settings.DetectSelectedLoci) {
        const std::clock_t t0 = std::clock();
        results << "\n"
                << kRule78
                << "\n== DETECTION OF LOCI UNDER SELECTION FROM GENOME SCANS BASED ON F-STATISTICS"
                << "\n"
                << kRule78 << "\n";
        References(results, my_string("Beaumont_Nichols"), 0);
        References(results, my_string("Excoffier_Hofer_Foll"), 2);
        print_js_doc_entry(settings, 2, "_fdist2_", "Loci under selection");
        *_AOS_ << "Detecting loci under selection based on F-statistics\n";
        const bool hasGroups = structure->nbGroups > 0;
        const char* refusal = nullptr;
        if (ProfileSettings::DataType == FREQUENCY && hasGroups)
            refusal = "Impossible to detect outlier loci with relative frequency data\n";
        else if (!hasGroups)
            refusal = "Impossible to detect outlier loci when no genetic structure is defined\n";
        if (refusal) {
            results << refusal;
            *_AOS_ << "\t" << refusal;
        } else {
            detectSelectedLociFromFSTHetComparison(settings.UseHierarchicalIslandModel != 0);
        }
        *_AOS_ << "done with detection of loci under selection! (" << elapsed_ms(t0) << " ms)\n";
    }
    finish_pass();
}
