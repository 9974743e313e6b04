// A project's run and its passes: the samples' own analyses, then those that
// look at the samples together (the AMOVA of the genetic structure with its
// pairwise comparisons, the locus-by-locus AMOVA, the exact test of
// differentiation), and the run's end.
#include "project/project.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>

#include "amova/amova.h"
#include "comparisons/assign.h"
#include "comparisons/exacttest.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/glbobj.h"
#include "core/html_out.h"
#include "core/messages.h"
#include "core/proj_prep.h"
#include "core/public.h"
#include "core/references.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "core/settings_scope.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "population/popbase.h"
#include "population/popgen.h"
#include "project/amova_order.h"
#include "project/project_reader.h"
#include "project/selection_scan.h"
#include "project/struct.h"
#include "samples/sample.h"

Project* PPP = nullptr;
bool htmlOutput = true;

namespace {

constexpr char kRule68[] = "////////////////////////////////////////////////////////////////////";
constexpr char kRule78[] =
    "==============================================================================";

my_string local_time_text() {
    char buf[81];
    std::time_t now = std::time(nullptr);
    std::tm* t = std::localtime(&now);
    if (!t || std::strftime(buf, sizeof buf, "%d/%m/%y at %H:%M:%S", t) == 0) buf[0] = '\0';
    return my_string(buf);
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
    // Text lost for want of memory ends the run as out of memory.
    throw_if_lines_lost_for_memory();
    if (!first_result_file_out_of_memory().empty()) throw std::bad_alloc();
    // The file's own error: errno after the flush may be any later call's.
    if (E.logFile && E.logFile->is_open() && !E.logFile->flush())
        note_result_file_failure(E.logName.str, E.logFile->error());
    if (!result_files_failed()) return 1;
    E.error(ERROR, "Project::run()", kMsgInvalidStream);
    const std::string reason = first_failed_result_reason();
    *_AOS_ << "\tThe result file \"" << escaped_text(first_failed_result_file())
           << "\" could not be written whole ("
           << (!reason.empty() ? reason : "disk full or not writable") << ")" << std::endl;
    return 0;
}

// Claims the result folder before the first working file goes there: the
// run's tag keeps its files apart from any other run's there and tells
// sweeps that they belong to a live run. Unclaimed, the run's files would
// share a tag with other runs and be swept as a killed run's: the run then
// fails, with an ERROR naming the folder and the system's reason.
bool claim_result_folder(const my_string& sourceFile) {
    const std::string folder = std::string(path_without_extension(sourceFile).str) + ".res/";
    if (claim_working_folder(folder)) return true;
    const int error = errno;
    note_result_file_failure(folder, error);
    E.error(ERROR, "Project::run()", kMsgInvalidStream);
    *_AOS_ << "\tThe result folder \"" << escaped_text(folder)
           << "\" takes no working file of the run (" << std::strerror(error) << ")" << std::endl;
    return false;
}

// The file of the cleaner's source entry as messages show it: the project
// as given, an external file as looked for beside it.
std::string cleaned_source_name(const cleaner& clean, int entryNumber) {
    const size_t entry = static_cast<size_t>(entryNumber);
    const std::string file = entry < clean.sourceNames.size() && clean.sourceNames[entry].str
                                 ? clean.sourceNames[entry].str
                                 : "";
    return entry == 0 ? file : shown_external_name(file);
}

// A line longer than the readers take would be read cut: the project is
// refused, naming the file, the line and the limit. Returns 0.
int refuse_long_line(const cleaner& clean) {
    const std::string file = cleaned_source_name(clean, clean.longLineEntry);
    *_AOS_ << '\t' << (clean.longLineEntry == 0 ? "Project file \"" : "External file \"")
           << escaped_text(file) << "\", line " << clean.longLine << ": " << clean.longLineLength
           << " characters, more than the " << cleaner::kLongestLine
           << " a line may have. Aborting reading project" << std::endl;
    std::unique_ptr<ReadPlace> external;
    if (clean.longLineEntry != 0) external.reset(new ReadPlace(file, 0));
    read_at_line(clean.longLine);
    E.error(ERROR, "Project::run()", kMsgProjectLineTooLong);
    return 0;
}

// The first words of a message on a line of the cleaner's source entry:
// "Project file \"p.vxp\", line 5".
std::string source_line_text(const cleaner& clean, int entry, long line) {
    return std::string(entry == 0 ? "Project file \"" : "External file \"") +
           escaped_text(cleaned_source_name(clean, entry)) + "\", line " + std::to_string(line);
}

// A CR between two parts of a line that both hold something: read as a
// line end it would make two lines of one, which the readers, numbering
// lines as an editor shows them, cannot take. The project is refused,
// naming the file and the line. Returns 0.
int refuse_cr_line(const cleaner& clean) {
    *_AOS_ << '\t' << source_line_text(clean, clean.crLineEntry, clean.crLine)
           << " holds a carriage return between two texts, which would make two lines of one. "
              "Aborting reading project"
           << std::endl;
    std::unique_ptr<ReadPlace> external;
    if (clean.crLineEntry != 0)
        external.reset(new ReadPlace(cleaned_source_name(clean, clean.crLineEntry), 0));
    read_at_line(clean.crLine);
    E.error(ERROR, "Project::run()", kMsgInvalidInputCharacter);
    E.detail("a carriage return inside the line");
    return 0;
}

// A NUL byte is no text: the readers would see its line cut at it. The
// project is refused, naming the file and the line. Returns 0.
int refuse_nul_line(const cleaner& clean) {
    const std::string file = cleaned_source_name(clean, clean.nulLineEntry);
    *_AOS_ << '\t' << (clean.nulLineEntry == 0 ? "Project file \"" : "External file \"")
           << escaped_text(file) << "\", line " << clean.nulLine
           << " holds a NUL byte, which no text holds. Aborting reading project" << std::endl;
    std::unique_ptr<ReadPlace> external;
    if (clean.nulLineEntry != 0) external.reset(new ReadPlace(file, 0));
    read_at_line(clean.nulLine);
    E.error(ERROR, "Project::run()", kMsgInvalidInputCharacter);
    E.detail("a NUL byte");
    return 0;
}

// Cleans the project file into the result folder, claimed before; the
// copy's path, or null when the cleaning failed (the project is then read
// as given). The result names follow the cleaned copy.
my_string make_clean_copy(cleaner& clean, ::settings& s, ProfileSettings& profile,
                          const my_string& sourceFile, bool xml) {
    my_string readPath;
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
        s.LDFile += kLinkageFile;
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
    return readPath;
}

// The names of the pages that go with the result document.
void name_result_pages(::settings& s) {
    s.WorkDir = my_string(MorvelonExeDirectory ? MorvelonExeDirectory : "");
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
                               const ProfileSettings& profile, ::settings& s, bool matrixGiven) {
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

    s.print_pretty_settings(results, matrixGiven);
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
    // A failure names the project file as given; its readers add the line.
    const ReadPlace projectFile(settings::input_file.str ? settings::input_file.str : "", 0);
    if (!is_readable_regular_file(settings::input_file.str)) {
        E.error(ERROR, "Project::run()", kMsgCannotOpenProject);
        return 0;
    }

    // The names of the result document and its pages come from the project
    // file's own name, whatever name the cleaned copy bears.
    const my_string sourceFile = settings::input_file;
    if (!claim_result_folder(sourceFile)) return 0;
    cleaner clean_;
    readPath_ = make_clean_copy(clean_, settings, profile, sourceFile, xmlOutput);
    startTicks = static_cast<long>(std::clock());

    const bool existed = is_readable_regular_file(settings.ResultsFile.str);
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

    const bool scriptExisted = is_readable_regular_file(settings.TreeScriptFile.str);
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
    allele_record.paddedSizes.clear();

    int opened = 0;
    // Memory that ran out while reading goes on to the run, which tells it
    // as such; any other exception is a project that could not be read.
    std::exception_ptr outOfMemory;
    try {
        opened = clean_.utf16Entry >= 0 ? clean_.refuse_utf16()
                 : clean_.nulLine != 0  ? refuse_nul_line(clean_)
                 : clean_.crLine != 0   ? refuse_cr_line(clean_)
                 : clean_.longLine == 0 ? newOpen()
                                        : refuse_long_line(clean_);
    } catch (const std::bad_alloc&) {
        outOfMemory = std::current_exception();
    } catch (ExceptionType) {
        outOfMemory = std::current_exception();
    } catch (...) {
        opened = 0;
    }
    // What fails from here on stands on no line of the file.
    read_at_line(0);
    if (!opened) {
        // The project file as given, not the run's cleaned copy of it: the
        // line numbers of the messages above are the same in both.
        *_AOS_ << "Error opening project... " << escaped_text(sourceFile.str ? sourceFile.str : "")
               << std::endl;
        clean();
        print_error_message();
        close_result_document(existed);
        clean_.rm_clean_files();
        if (outOfMemory) std::rethrow_exception(outOfMemory);
        return 0;
    }

    // Read as a line end, as a terminal shows it; an editor may show one line.
    if (clean_.crToldLine != 0)
        SumStat.tell_na(source_line_text(clean_, clean_.crToldEntry, clean_.crToldLine) +
                        " holds a carriage return between two texts, read as a line end");
    print_js_doc_entry(settings, 1, "_run_information", "Settings");
    normalise_read_data(*samples, haplotypeList, results);
    settings.GenotypicData = profile.GenotypicData;
    settings.GameticPhase = profile.GameticPhase;
    write_project_information(results, *samples, profile, settings, distanceMatrix.dim != 0);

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
    // Every pass runs with what the checks left: a task they removed stays
    // removed, whatever an earlier pass changed.
    settings.keep_as_checked();

    bool groupPass, popPass;
    if (SumStat.computeSumStats) {
        groupPass = SumStat.groupLevel;
        popPass = SumStat.popLevel;
    } else {
        groupPass = settings.ComputeSumStatsWithinGroups != 0;
        popPass = true;
    }
    // A notice whose cause lies in one pass names it where the other pass
    // may run what it skips; a pass of the groups without any has nothing.
    SumStat.twoPasses = groupPass && popPass && structure->nbGroups > 0;
    if (groupPass) run_group_pass();
    if (popPass) run_population_pass();
    SumStat.twoPasses = false;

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
    struct QuietWithoutGroups {
        explicit QuietWithoutGroups(bool empty) { SumStat.passWithoutSamples = empty; }
        ~QuietWithoutGroups() { SumStat.passWithoutSamples = false; }
    } quiet(pooled->populations.count == 0);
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
    // The population pass starts from the checked settings, not from what
    // this pass changed.
    settings.restore_as_checked();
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
            SumStat.tell_skipped(std::string(selectionscan::kScanNamed) + " is skipped",
                                 hasGroups ? "the data are relative frequencies "
                                             "(FREQUENCY)"
                                           : "the project defines no genetic "
                                             "structure ([[Structure]])");
        } else {
            detectSelectedLociFromFSTHetComparison(settings.UseHierarchicalIslandModel != 0);
        }
        *_AOS_ << "done with detection of loci under selection! (" << elapsed_ms(t0) << " ms)\n";
    }
    finish_pass();
}

AmovaStructure number_for_amova(Samples& set, const Structure& st) {
    for (int i = 0; i < set.populations.count; ++i)
        if (set.populations.data[i]) set.populations.data[i]->sampleIndex = -1;
    int next = 0;
    AmovaStructure as;
    for (const auto& group : st.groups) {
        as.groups.emplace_back();
        if (!group) continue;
        for (int m = 0; m < group->count; ++m) {
            Population* p = group->data[m];
            if (!p) continue;
            if (p->sampleIndex < 0) p->sampleIndex = next++;
            as.groups.back().push_back(p);
        }
    }
    for (int i = 0; i < set.populations.count; ++i) {
        Population* p = set.populations.data[i];
        if (p && p->sampleIndex < 0) p->sampleIndex = next++;
    }
    return as;
}

namespace {

// The design the AMOVA of set under st runs with these settings (0: none).
int design_code(const Samples& set, const Structure& st, const ::settings& s) {
    const int g = st.nbGroups;
    const int first = g > 0 && !st.groupSizes.empty() ? st.groupSizes[0] : 0;
    return amova_design_code(set.profile.GenotypicData != 0, set.profile.GameticPhase != 0,
                             s.IncludeIndividualLevel != 0, s.RecessiveAllelesEM != 0,
                             s.ComputeConventionalFST != 0, g, first);
}

}  // namespace

namespace {

// The distances between the haplotypes of the samples could not be
// computed, all of them (`some` false) or some pairs: the document and the
// console say so, naming the method. With some, the comparisons of the
// samples name their own pairs; the console hears of the AMOVA only when it
// was asked.
void tell_distances_failed(std::ostream& doc, const ::settings& s, bool some, bool amova,
                           bool grouped) {
    const int method = s.DistanceMethodAMOVA;
    std::string name = "chosen";
    if (ProfileSettings::DataType == DNA && method >= 0 && method <= 6)
        name = DistanceNames[method];
    else if (ProfileSettings::DataType == RFLP)
        name = DistanceNames[method == 1 ? 3 : 0];
    else if (ProfileSettings::DataType == MICROSAT)
        name = DistanceNames[method == 1 ? 8 : 7];
    std::ostringstream shape;
    if (s.GammaAValueAMOVA != 0 && ProfileSettings::DataType == DNA)
        shape << " with gamma a=" << s.GammaAValueAMOVA;
    // The pass of the groups names its own columns (gr_).
    const std::string of = grouped ? "groups (GROUP_LEVEL)" : "samples";
    if (!some)
        SumStat.tell_na("the " + name + shape.str() + " distances between the haplotypes of the " +
                        of + " could not be computed: AMOVA indices and FST and PI between " +
                        (grouped ? "groups" : "samples") + " are NA");
    else if (amova)
        SumStat.tell_na("the " + name + shape.str() + " distances between some haplotypes of the " +
                        of + " could not be computed: the AMOVA indices are NA");
    doc << "\nThe " << name << shape.str() << " distances between " << (some ? "some " : "")
        << "haplotypes (DistanceMethodAMOVA=" << method
        << ") could not be computed (see the log):\n"
        << (some ? "no AMOVA is made from them, and the comparisons of the pairs of samples "
                   "that hold them read N.A.\n\n"
                 : "no AMOVA and no comparison of pairs of samples is made from them.\n\n");
}

}  // namespace

void Project::state_fixation_indices(const Samples& set, const Structure& st) {
    SumStat.hasFIS = SumStat.hasFST = SumStat.hasFCT = SumStat.hasFSC = SumStat.hasFIT = false;
    const ::settings& s = settings;
    if (!SumStat.GLOBAL_FSTAT || !(s.TaskNumber & kTaskAmova) || !s.HaplAMOVA) return;
    switch (design_code(set, st, s)) {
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

void Project::GenStructCalculations(std::fstream* results) {
    ::settings& s = settings;
    std::ofstream discard;
    std::ostream& doc = results ? static_cast<std::ostream&>(*results) : discard;
    std::ostream& rs = s.ResultsStream ? static_cast<std::ostream&>(*s.ResultsStream) : discard;
    const bool grouped = samples->pooledGroups;
    // A pass of the groups without a structure has no group to compare:
    // the run tells of the missing structure, and nothing here is told.
    const bool noGroups = grouped && samples->populations.count == 0;
    s.PairwiseFstDropped.clear();

    if (profile.GenotypicData && !profile.RecessiveData) {
        if (!profile.GameticPhase && s.ComputeConventionalFST) {
            for (std::ostream* os : {&doc, static_cast<std::ostream*>(_AOS_)})
                *os << "\n\nThe computation of AMOVA with the option \"CONVENTIONAL FST\" is"
                    << "\nnot possible with unknown gametic phase data.\n"
                    << "SKIPPING COMPUTATION OF GENETIC STRUCTURE\n"
                    << std::endl;
            E.error(WARNING, "GenStructCalculations()", kMsgCannotComputeStructure);
            for (int bit : {kTaskAmova, kTaskPairwiseFst})
                if (s.TaskNumber & bit)
                    SumStat.tell_skipped(task_words(bit, s.TasksSwitchedOn) + " is skipped",
                                         "conventional FST (ComputeConventionalFST=1) is not "
                                         "computed on genotypic data of unknown gametic phase");
            // The Mantel test still runs, on a Y of FST left at 0: told
            // where it runs, or where it does not.
            if (mantel_takes_fst(s))
                s.PairwiseFstDropped =
                    "its Y matrix is made of pairwise FST, which conventional FST "
                    "(ComputeConventionalFST=1) does not compute on genotypic data of unknown "
                    "gametic phase";
            s.TaskNumber &= ~(kTaskAmova | kTaskPairwiseFst);
        }
        *_AOS_ << "\tConverting phenotypic to haplotypic data ...\n";
        const std::clock_t t0 = std::clock();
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
        for (int bit : {kTaskAmova, kTaskPairwiseFst})
            if ((s.TaskNumber & bit) && !s.DetectingSelectedLoci)
                SumStat.tell_skipped(task_words(bit, s.TasksSwitchedOn) + " is skipped",
                                     "it is not made on recessive data (RecessiveData=1)");
        if (mantel_takes_fst(s))
            s.PairwiseFstDropped =
                "its Y matrix is made of pairwise FST, which are not computed on recessive data "
                "(RecessiveData=1)";
        s.TaskNumber &= ~(kTaskAmova | kTaskPairwiseFst);
        doc << "\n\nThe computation of AMOVA and PAIRWISE FST is"
            << "\nnot implemented yet with recessive data, sorry\n"
            << "\n";
    }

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

    bool distancesFailed = false, distancesUndefinedHere = false;
    if ((s.ComputeDistanceMatrixAMOVA || s.ComputeConventionalFST) &&
        (((task & kTaskAmova) && s.HaplAMOVA) ||
         ((task & kTaskPairwiseFst) &&
          (s.ComputePairwiseFST || s.UnequalPopSizeDiv || s.PrintMissIntermatchs)) ||
         mantel_takes_fst(s))) {
        // Simulated loci of the selection scan must not replace the pass's
        // missing-data report.
        const int computed =
            s.DetectingSelectedLoci
                ? calc_dist_matrix(haplotypeList, s.DistanceMethodAMOVA, s.GammaAValueAMOVA)
                : calc_dist_matrix(s.DistanceMethodAMOVA, s.GammaAValueAMOVA);
        // The matrix is not what its method gives: nothing is computed from
        // it, and its values are written NA.
        distancesFailed = !computed;
        distancesUndefinedHere = computed && distancesUndefined;
        // The selection scan's simulated loci are not told one by one.
        // Without the AMOVA and the comparisons they serve only the Mantel
        // test, told below.
        if ((distancesFailed || distancesUndefinedHere) && !s.DetectingSelectedLoci && !noGroups &&
            (task & (kTaskAmova | kTaskPairwiseFst)))
            // The locus-by-locus AMOVA has distances of its own, and its
            // indices fill the columns.
            tell_distances_failed(rs, s, distancesUndefinedHere,
                                  (task & kTaskAmova) && s.HaplAMOVA && !s.LocByLocAMOVA, grouped);
        if (!s.DetectingSelectedLoci && (s.PrintDistanceMatrix || s.PrintMinSpannNetworkGlob))
            print_distance_matrix();
    }

    if (task & kTaskAmovaEngine) {
        const bool silent = s.DetectingSelectedLoci;
        if ((s.HaplAMOVA || s.LocByLocAMOVA) && !silent)
            *_AOS_ << "\t\tComputing F statistics ...\n";
        if (!silent) settings::message = "Computing population genetic structure...";
        const std::clock_t t0 = std::clock();
        auto compare_pairs = [&](int bits, bool distances) {
            SettingsScope scope(s);
            engine_without_design(scope, bits);
            AMOVA(distanceMatrix, haplotypeList, *samples, *structure, alleleDB, &amovaResults,
                  distances);
        };
        // The AMOVA over haplotypes compares the pairs too, as bit 1024
        // does, when (δμ)² is asked for; its design needs every distance,
        // its comparisons only those of each pair.
        const int amovaPairs = s.HaplAMOVA && s.ComputeDeltaMuSqr && !(task & kTaskPairwiseFst)
                                   ? task & kTaskAmova
                                   : 0;
        if (distancesFailed) {
            // Told above, but for the Mantel test, which the engine would
            // run: data that give its Y no FST are the cause. A Y given in
            // the section needs no distance, nor does (δμ)².
            const int givenY = (task & kTaskMantel) && !mantel_takes_fst(s) ? kTaskMantel : 0;
            const int deltaMu = s.ComputeDeltaMuSqr ? (task & kTaskPairwiseFst) | amovaPairs : 0;
            if (givenY | deltaMu) compare_pairs(givenY | deltaMu, false);
            if ((task & kTaskMantel) && !givenY && mantel.matrixSize != 0 && !silent) {
                if (!s.PairwiseFstDropped.empty())
                    SumStat.tell_skipped(task_words(kTaskMantel) + " is skipped",
                                         s.PairwiseFstDropped);
                else
                    SumStat.tell_skipped(task_words(kTaskMantel) + " is skipped",
                                         std::string("the distances between the haplotypes of "
                                                     "the ") +
                                             (grouped ? "groups" : "samples") +
                                             " could not be computed (see the log)",
                                         SumStat.pass_named(grouped));
            }
        } else if (s.HaplAMOVA && !distancesUndefinedHere &&
                   (task & (kTaskAmova | kTaskPairwiseFst))) {
            if (htmlOutput) print_js_aux_entry(s, 2, grouped ? "_gr_amova" : "_pop_amova", "AMOVA");
            AMOVA(distanceMatrix, haplotypeList, *samples, *structure, alleleDB, &amovaResults);
        } else if ((task & (kTaskPairwiseFst | kTaskMantel)) || amovaPairs) {
            compare_pairs((task & (kTaskPairwiseFst | kTaskMantel)) | amovaPairs, true);
        }
        // Asked for by bit 512 or 1024, also where the Mantel test switched
        // 1024 on for a Y of pairwise FST.
        if (s.LocByLocAMOVA && (task & (kTaskAmova | kTaskPairwiseFst))) {
            // The one-locus runs make no pairwise comparisons, so the
            // pairwise columns keep the values of the analysis above.
            SettingsScope scope(s);
            scope.set(&::settings::TaskNumber, kTaskAmova);
            scope.set(&::settings::ComputePairwiseFST, 0);
            scope.set(&::settings::ComputeDeltaMuSqr, 0);
            LocusByLocusAMOVA(results);
        }
        if (!silent) *_AOS_ << "\t\tdone ! (" << elapsed_ms(t0) << " ms)\n";
        // Only the designs of one group without individuals give FST per
        // sample; otherwise the switch would be ignored without a word.
        if (amovaAsked && s.PopSpecificFST && !silent && samples && structure) {
            const int code = design_code(*samples, *structure, s);
            if (code != 3 && code != 7) {
                E.error(WARNING, "Project::GenStructCalculations()", kMsgNoPopSpecificFst);
                // The pass of the groups has one group of them: it may
                // give them while the samples' design does not.
                SumStat.tell_skipped("PopSpecificFST=1 (FST of each sample) is skipped",
                                     "only the AMOVA of one group without the individual level "
                                     "gives it (see the log)",
                                     SumStat.pass_named(grouped));
            }
        }
    }

    if (s.TaskNumber & kTaskExactTest) {
        print_js_aux_entry(s, 2, grouped ? "_gr_exct_tests" : "_pop_exct_tests", "Exact tests");
        DiffInterPop test;
        test.calcSettings = &s;
        test.samples = samples;
        test.make_all_tests();
    }
}

// The engine for the pairwise comparisons and the Mantel test alone (bits,
// of 512, 1024 and 65536): the design must not run (nor with undefined
// distances, which reach every one of its sums). A Mantel test without bit
// 512 or 1024 computes no (δμ)², which the line would not hold without it.
void Project::engine_without_design(SettingsScope& scope, int bits) {
    scope.set(&::settings::TaskNumber, (settings.TaskNumber & ~kTaskAmovaEngine) | bits);
    if (!(bits & (kTaskPairwiseFst | kTaskAmova))) scope.set(&::settings::ComputeDeltaMuSqr, 0);
    // Bit 512 stays for the comparisons it makes; its design is switched off.
    if (bits & kTaskAmova) {
        scope.set(&::settings::HaplAMOVA, 0);
        scope.set(&::settings::LocByLocAMOVA, 0);
    }
}

int Project::AMOVA(DistMat& matrix, Haplo_DB& haplotypes, Samples& set, Structure& st,
                   TAlleleDB& alleles, amova_results* out, bool distances) {
    const char* ctx = "Project::AMOVA()";
    ::settings& s = settings;
    const bool amova = (s.TaskNumber & kTaskAmova) && (s.HaplAMOVA || s.LocByLocAMOVA);
    // What the engine was asked for and does not make; the selection scan's
    // simulated loci tell nothing.
    // A matrix refused when read has told of itself already.
    // A Y given in the Mantel section takes neither the structure nor the
    // distances: the test runs whatever they give.
    const bool givenY = (s.TaskNumber & kTaskMantel) && !mantel_takes_fst(s);
    SettingsScope givenYAlone(s);
    auto tell_not_made = [&](const char* why) {
        if (s.DetectingSelectedLoci || !matrix.refusal.empty()) return;
        for (int bit : {kTaskAmova, kTaskPairwiseFst, kTaskMantel})
            if ((s.TaskNumber & bit) && !(bit == kTaskMantel && givenY))
                SumStat.tell_skipped(task_words(bit, s.TasksSwitchedOn) + " is skipped", why);
    };
    // After a refusal of the others: 1 when the Mantel test still runs.
    auto only_given_y = [&]() {
        if (givenY) engine_without_design(givenYAlone, kTaskMantel);
        return givenY;
    };
    // After the matrix told itself unused: 1 when what needs none of its
    // distances still runs, the Mantel test of a given Y and the (δμ)² of
    // the pairs (the engine computes it whenever it compares them).
    auto without_distances = [&]() {
        const int bits = (givenY ? kTaskMantel : 0) |
                         (s.ComputeDeltaMuSqr ? s.TaskNumber & (kTaskAmova | kTaskPairwiseFst) : 0);
        if (bits) engine_without_design(givenYAlone, bits);
        distances = false;
        return bits != 0;
    };
    if (amova && !IsAmovaStructure()) {
        E.error(WARNING, ctx, kMsgInvalidDataAfterCheck);
        if (!(s.TaskNumber & kTaskPairwiseFst) && !s.DetectingSelectedLoci)
            for (int bit : {kTaskAmova, kTaskMantel})
                if ((s.TaskNumber & bit) &&
                    (bit != kTaskMantel || (mantel.matrixSize != 0 && !givenY)))
                    SumStat.tell_skipped(task_words(bit) + " is skipped",
                                         "the genetic structure ([[Structure]]) cannot carry an "
                                         "AMOVA (see the log)",
                                         SumStat.pass_named(set.pooledGroups));
        // With pairwise comparisons the engine still runs with the AMOVA
        // asked for: the designs refuse such a structure themselves (an
        // ill-defined structure, or no design for an empty group) before
        // any value is computed, and the comparisons go on.
        if (!(s.TaskNumber & kTaskPairwiseFst) && !only_given_y()) return 0;
    }
    if (distances && (amova || s.ComputePairwiseFST || s.PrintMissIntermatchs) &&
        (s.TaskNumber & (kTaskAmova | kTaskPairwiseFst))) {
        if (s.ComputeDistanceMatrixAMOVA && !haplotypes.associate_with2(matrix)) {
            E.error(ERROR, ctx, kMsgListAndMatrixDisagree);
            tell_not_made("the haplotype list and the distance matrix disagree (see the log)");
            if (!only_given_y()) return 0;
        } else if (s.ComputeDistanceMatrixAMOVA) {
            const int H = haplotypes.num_haplotypes();
            if (matrix.num_labels != H || !matrix.labels) {
                delete[] matrix.labels;
                matrix.labels = new my_string[static_cast<std::size_t>(H > 0 ? H : 0)];
                matrix.num_labels = H;
            }
            for (int i = 0; i < H; ++i)
                if (haplotypes.haplotypes.data[i])
                    matrix.labels[i] = haplotypes.haplotypes.data[i]->id;
        } else if (!haplotypes.associate_with1(matrix)) {
            E.error(WARNING, ctx, kMsgListAndMatrixDisagree);
            // The other ways the matrix fails the list tell of themselves.
            if (!matrix.labels) {
                tell_not_made("the distance matrix has no labels (see the log)");
                if (!only_given_y()) return 0;
            } else if (!without_distances()) {
                return 0;
            }
        }
    }
    AmovaStructure as = number_for_amova(set, st);
    as.print = [&st](std::ostream& os) { st.print_structure(os); };

    s.CurrentSamples = &set;
    s.CurrentStructure = &st;
    s.CurrentDistanceMatrix = &matrix;
    s.CurrentHaplotypeList = &haplotypes;
    s.AlleleDB = &alleleDB;
    try {
        Amova engine(s, &as, &set, distances ? &matrix : nullptr, &haplotypes, &alleles, &mantel, 1,
                     0, out);
    } catch (const Amova::AmovaFatalError&) {
        tell_not_made("there was not enough memory for its work tables");
        return 0;
    }
    return 1;
}
