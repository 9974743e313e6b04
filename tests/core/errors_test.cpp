/*
 * Checks how error reports reach their three readers: the log file, the optional result stream and
 * the caller, who gets an exception for a MEMORY report. Each test opens a log in its own
 * directory, makes reports through E.error() and compares the file's text with whole expected
 * lines. The counters, the log state, resultStream and _AOS_ outlive a single test, so the fixture
 * sets them back around each one. Later tests cover a log that gathers its lines, hits a file-size
 * limit, loses text for want of memory or cannot be opened. The last one pins the message table by
 * index.
 */
#include "core/errors.h"
#include "core/messages.h"
#include "core/resfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_support.h"

namespace {

// Reads the file from disk at every call, so it shows only what has been written out by then.
// Lines a gathering log still holds in memory are missing from the result.
std::vector<std::string> lines_of(std::string const& path) {
    return test_support::split_lines(test_support::read_file(path));
}

// Runs each test in a directory of its own with the reporter as the
// program starts it.
class ErrorsTest : public ::testing::Test {
protected:
    // Entering the directory first lets the tests name their logs by bare relative names. The
    // counters hold the number the next report will print, not the count of past ones, so a fresh
    // start is 1 and not 0.
    void SetUp() override {
        ASSERT_TRUE(dir_.enter());
        Errors::mess_count = Errors::warning_count = Errors::error_count = 1;
        Errors::memory_count = Errors::info_count = Errors::debug_count = 1;
    }
    // CloseLog_file() leaves logOpen at 1, so it is cleared by hand; otherwise a report in the
    // next test would still be counted. resultStream may point to a stream local to the test body,
    // which is gone by now. _AOS_ goes back to the null stream rather than to a null pointer,
    // because it is written through without a check.
    void TearDown() override {
        E.CloseLog_file();
        E.logOpen = 0;
        E.resultStream = nullptr;
        _AOS_ = &null_log_stream();
    }
    test_support::ScratchDir dir_{"errors_test"};
};

// The fixture resets logOpen itself but leaves logFile and logName to CloseLog_file(), so the
// checks on these two describe a process in which no log has been opened yet.
TEST_F(ErrorsTest, NothingHappensBeforeALogIsOpen) {
    EXPECT_EQ(E.logOpen, 0);
    EXPECT_EQ(E.logFile, nullptr);
    EXPECT_EQ(E.logName.length, 0);
    std::ostringstream result;
    E.resultStream = &result;
    // With a log open this same report throws, as MemoryReportWritesThenThrows shows. With logOpen
    // at 0 the call has no effect at all: no exception, no copy to the result stream, and no
    // number used up.
    EXPECT_NO_THROW(E.error(MEMORY, "my_string::reverse_string()", kMsgNotEnoughMemory));
    E.error(ERROR, "X::f()", kMsgOutOfBounds);
    EXPECT_EQ(result.str(), "");
    EXPECT_EQ(Errors::mess_count, 1);
    EXPECT_EQ(Errors::memory_count, 1);
    // Run messages written before then go nowhere, without harm.
    ASSERT_NE(_AOS_, nullptr);
    *_AOS_ << "early message " << 42 << std::endl;
    // The early stream swallows text without going into a failed state, unlike the stream left
    // behind by a log that could not be opened.
    EXPECT_TRUE(_AOS_->good());
}

TEST_F(ErrorsTest, LogLinesAndResultCopies) {
    // The second argument chooses between appending (true) and starting the file empty (false).
    // The call also points _AOS_ at the new log, so run messages and reports share one file in the
    // order they were made.
    TBatchStream* log = E.init_log_file("Morvelon_log.txt", false);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log, E.logFile);
    EXPECT_EQ(_AOS_, E.logFile);
    EXPECT_EQ(E.logOpen, 1);
    EXPECT_STREQ(E.logName.str, "Morvelon_log.txt");

    E.error(WARNING, "TriMat::operator()", kMsgOutOfBounds);
    E.error(ERROR, "Haplo_DB::NewReadHaplotypeList()", kMsgErrorReadingHaplotypeList);
    std::ostringstream result;
    // Set only after two reports, so the result stream gets the last three while the log has all
    // five. Nothing is copied later to make up for the earlier ones.
    E.resultStream = &result;
    E.error(WARNING, "Project::run()", kMsgNoDistanceMatrixLabels);
    E.error(INFO, "initialize_ran3()", kMsgSeedTooLarge);
    E.error(ERROR, "DistMat::ReadDistanceMatrix()", kMsgMatrixDataNotFound);

    // The leading number, padded to four places, runs over all kinds together; the number after
    // the kind counts that kind alone. The third report is the second warning, hence "   3
    // #[WARNING # 2]".
    std::vector<std::string> want = {
        "   1 #[WARNING # 1] from function \"TriMat::operator()\" : array out of bounds",
        "   2 #[ERROR # 1] from function \"Haplo_DB::NewReadHaplotypeList()\" : "
        "error while reading haplotype list",
        "   3 #[WARNING # 2] from function \"Project::run()\" : "
        "warning, no labels defined for distance matrix",
        "   4 #[INFO # 1] from function \"initialize_ran3()\" : "
        "given seed is too large, initializing ran3 with random seed ",
        "   5 #[ERROR # 2] from function \"DistMat::ReadDistanceMatrix()\" : "
        "\"MatrixData\" section not found",
    };
    EXPECT_EQ(lines_of("Morvelon_log.txt"), want);
    // The copy drops the running number and the function name but keeps the number within the
    // kind, so "# 2" here and in the log mean the same report.
    EXPECT_EQ(result.str(),
              " #[WARNING # 2] : warning, no labels defined for distance matrix\n"
              " #[INFO # 1] : given seed is too large, initializing ran3 with random seed \n"
              " #[ERROR # 2] : \"MatrixData\" section not found\n");
}

// Whatever a message writes into the log, and whatever context a report
// names, raw bytes of a file or a command line reach the file escaped; the
// tab and the line break keep the log's layout, and text escaped before
// (its backslashes) passes as it is.
TEST_F(ErrorsTest, LogTakesNoRawControlOrNonAsciiByte) {
    E.init_log_file("log.txt", false);
    // The text is a std::string because one case holds a NUL, which needs the explicit length of 3
    // to survive. The literal with \x9b is split in two, since a hex escape would otherwise take
    // in the "c" after it.
    struct Case {
        std::string written;
        const char* logged;
    } const cases[] = {
        {"\x01\x1b[31m\x7f\x80\xff", "\\x01\\x1b[31m\\x7f\\x80\\xff"},
        {"a\rb\x9b"
         "c",
         "a\\x0db\\x9bc"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {std::string("n\0l", 3), "n\\x00l"},
        {"\tkept\ttabs", "\tkept\ttabs"},
        {"already \\x1b and C:\\\\x", "already \\x1b and C:\\\\x"},
    };
    std::string want;
    for (const Case& c : cases) {
        // In bulk, then one character at a time.
        *_AOS_ << "<" << c.written << ">" << std::endl;
        // A stream buffer has separate entry points for a block of text and for a single
        // character, so the escaping has to hold on both. That is why each case is expected twice
        // in the file, once between angle brackets and once bare.
        for (char ch : c.written) _AOS_->put(ch);
        *_AOS_ << '\n';
        want += std::string("<") + c.logged + ">\n" + c.logged + "\n";
    }
    // In a function name a line break is escaped too, as \x0a, although the same byte passes
    // unchanged in ordinary log text. A report therefore stays on one line whatever its context
    // holds.
    E.error(ERROR, "Population::read_gametic_data() (Hapl h\x1b[2J\n)",
            kMsgMissingHaplotypeDefinition);
    want +=
        "   1 #[ERROR # 1] from function \"Population::read_gametic_data() (Hapl "
        "h\\x1b[2J\\x0a)\" : missing haplotype definition\n";
    EXPECT_TRUE(_AOS_->good());
    EXPECT_EQ(test_support::read_file("log.txt"), want);
}

TEST_F(ErrorsTest, MemoryReportWritesThenThrows) {
    E.init_log_file("log.txt", false);
    std::ostringstream result;
    E.resultStream = &result;
    bool caught = false;
    // The flag catches a report that returns normally, which the handler alone would let pass. The
    // checks after it show that both the log line and the result copy were written before the
    // exception left error().
    try {
        E.error(MEMORY, "my_string::reverse_string()", kMsgNotEnoughMemory);
    } catch (ExceptionType e) {
        caught = true;
        EXPECT_EQ(static_cast<int>(e), 0);
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(lines_of("log.txt"),
              std::vector<std::string>{
                  "   1 #[MEMORY # 1] from function \"my_string::reverse_string()\" : "
                  "not enough memory"});
    EXPECT_EQ(result.str(), " #[MEMORY # 1] : not enough memory\n");
}

// Only memory that ran out is told as such: a MEMORY report of another
// fault (an index out of range) is an internal error naming it and where.
TEST_F(ErrorsTest, MemoryReportOfAnotherFaultIsAnInternalError) {
    E.init_log_file("log.txt", false);
    try {
        // The kind is the same as for exhausted memory; the message index decides which exception
        // is thrown. The exception's text is built as message, " in ", function. Both sorts are
        // logged as MEMORY and share one count, hence # 1 and # 2 below.
        E.error(MEMORY, "Population::f()", kMsgOutOfBounds);
        ADD_FAILURE() << "no exception";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "array out of bounds in Population::f()");
    }
    EXPECT_THROW(E.error(MEMORY, "A::c()", kMsgNotEnoughMemory), ExceptionType);
    EXPECT_EQ(lines_of("log.txt"),
              (std::vector<std::string>{
                  "   1 #[MEMORY # 1] from function \"Population::f()\" : array out of bounds",
                  "   2 #[MEMORY # 2] from function \"A::c()\" : not enough memory"}));
}

TEST_F(ErrorsTest, NumberingRunsOnAcrossLogFiles) {
    E.init_log_file("first.txt", false);
    E.error(ERROR, "A::a()", kMsgInvalidStream);
    E.error(WARNING, "A::b()", kMsgInvalidStream);
    E.CloseLog_file();
    // Closing the file does not end the counting: logOpen stays 1, so the next warning uses up
    // number 3 and warning 2 without being written. The first line of the second log is therefore
    // number 4 and warning 3.
    EXPECT_EQ(E.logOpen, 1);
    E.error(WARNING, "A::c()", kMsgInvalidStream);  // counted, written nowhere
    E.init_log_file("second.txt", false);
    E.error(WARNING, "A::d()", kMsgInvalidStream);

    EXPECT_EQ(lines_of("first.txt").size(), 2u);
    EXPECT_EQ(
        lines_of("second.txt"),
        std::vector<std::string>{"   4 #[WARNING # 3] from function \"A::d()\" : invalid stream"});

    // Appending to, or truncating, an existing log.
    E.init_log_file("first.txt", true);
    // Opened with true, the file keeps its two lines and gains a third, which is number 5 and the
    // first INFO. Reopened with false it is emptied, so only number 6, the second INFO, remains.
    E.error(INFO, "A::e()", kMsgNumericalError);
    EXPECT_EQ(lines_of("first.txt").size(), 3u);
    E.init_log_file("first.txt", false);
    E.error(INFO, "A::f()", kMsgNumericalError);
    EXPECT_EQ(
        lines_of("first.txt"),
        std::vector<std::string>{"   6 #[INFO # 2] from function \"A::f()\" : numerical error"});

    // From 10000 reports on the running number takes its full width.
    Errors::mess_count = 12345;
    // The count within the kind is untouched by the jump of the running number: the only ERROR
    // before this one was A::a(), so this is # 2.
    E.error(ERROR, "A::g()", kMsgNumericalError);
    EXPECT_EQ(lines_of("first.txt").back(),
              "12345 #[ERROR # 2] from function \"A::g()\" : numerical error");
}

TEST_F(ErrorsTest, DebugKindAndIndicesOutsideTheTable) {
    E.init_log_file("log.txt", false);
    std::ostringstream result;
    E.resultStream = &result;
    // Under the DEBUG kind even the text about memory does not throw; the exception belongs to the
    // MEMORY kind.
    E.error(DEBUG, "A::a()", kMsgNotEnoughMemory);
    // This index and the -1 after it lie just outside the two ends of the valid range. Each must
    // give a placeholder text rather than read beyond the table, and the report is still numbered
    // and written.
    E.error(ERROR, "A::b()", Errors::num_messages);
    E.error(WARNING, "A::c()", -1);
    E.error(DEBUG, "A::d()", kMsgOutOfBounds);
    EXPECT_EQ(lines_of("log.txt"),
              (std::vector<std::string>{
                  "   1 #[DEBUG # 1] from function \"A::a()\" : not enough memory",
                  "   2 #[ERROR # 1] from function \"A::b()\" : unknown message",
                  "   3 #[WARNING # 1] from function \"A::c()\" : unknown message",
                  "   4 #[DEBUG # 2] from function \"A::d()\" : array out of bounds"}));
    // The result document receives the four other kinds only.
    EXPECT_EQ(result.str(),
              " #[ERROR # 1] : unknown message\n"
              " #[WARNING # 1] : unknown message\n");
}

// Formatting left on the streams by other writers must not change a report.
TEST_F(ErrorsTest, StreamFlagsDoNotChangeTheLine) {
    E.init_log_file("log.txt", false);
    std::ostringstream result;
    E.resultStream = &result;
    // Both numbers are chosen so that a leftover hex flag would show: 26 would come out as 1a and
    // 11 as b. A number below 10 would look the same in either base.
    Errors::mess_count = 26;
    Errors::warning_count = 11;
    *_AOS_ << std::hex << std::left << std::showpos << std::setw(9);
    result << std::hex << std::setw(9);
    E.error(WARNING, "A::a()", kMsgNumericalError);
    EXPECT_EQ(lines_of("log.txt"),
              std::vector<std::string>{
                  "  26 #[WARNING # 11] from function \"A::a()\" : numerical error"});
    EXPECT_EQ(result.str(), " #[WARNING # 11] : numerical error\n");
}

// A run's log gathers its lines; an ERROR or MEMORY report puts them on
// file at once, with its own line.
TEST_F(ErrorsTest, FailureReportWritesTheGatheredLog) {
    // Gathering is fixed when a log is opened, so the setting is put back straight after
    // init_log_file() and this log still gathers. The clock starts before the opening, so the
    // measured time is never shorter than the time the lines have been held.
    set_gathered_lines(true);
    const auto start = std::chrono::steady_clock::now();
    E.init_log_file("log.txt", false);
    set_gathered_lines(false);
    *_AOS_ << "Reading project..." << std::endl;
    E.error(WARNING, "A::a()", kMsgNumericalError);
    // A machine that stalled for a second may have let them go already.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900)) {
        // Neither the std::endl above nor a WARNING report forces the lines out, so the file
        // exists but is still empty.
        EXPECT_EQ(lines_of("log.txt"), std::vector<std::string>{});
    }
    E.error(ERROR, "A::b()", kMsgNumericalError);
    const std::vector<std::string> want = {
        "Reading project...", "   1 #[WARNING # 1] from function \"A::a()\" : numerical error",
        "   2 #[ERROR # 1] from function \"A::b()\" : numerical error"};
    EXPECT_EQ(lines_of("log.txt"), want);
    *_AOS_ << "after" << std::endl;
    EXPECT_THROW(E.error(MEMORY, "A::c()", kMsgNotEnoughMemory), ExceptionType);
    // Three lines from before, then "after", then the MEMORY report, which is on file although the
    // call left by an exception.
    EXPECT_EQ(lines_of("log.txt").size(), 5u);
}

// The console names the first ERROR of a log, and the log only when the
// ERROR's line reached the file: not past a file-size limit (as on a full
// disk), nor once an earlier line was lost, nor when the report went to
// another stream. A new log starts afresh.
TEST_F(ErrorsTest, FirstErrorAndWhetherItReachedTheLog) {
    E.init_log_file("log.txt", false);
    EXPECT_EQ(E.firstError, "");
    E.error(WARNING, "A::a()", kMsgNumericalError);
    EXPECT_EQ(E.firstError, "");
    std::ostringstream elsewhere;
    // While _AOS_ points elsewhere, an ERROR is not taken as the log's first one, and firstError
    // stays empty until _AOS_ leads to the log again.
    _AOS_ = &elsewhere;
    E.error(ERROR, "A::b()", kMsgUnknownSampleName);
    EXPECT_EQ(E.firstError, "");
    _AOS_ = E.logFile;
    // firstError keeps the text of the earliest ERROR when a second follows. The two flags answer
    // separate questions: whether that first line reached the file, and whether the latest one
    // did.
    E.error(ERROR, "A::c()", kMsgEmptyGroup);
    E.error(ERROR, "A::d()", kMsgNumericalError);
    EXPECT_EQ(E.firstError, "group does not contain any population sample");
    EXPECT_TRUE(E.firstErrorLogged);
    EXPECT_TRUE(E.lastErrorLogged);

    // Gathered or line by line, a failed write fails the stream: no later
    // line follows the lost ones, so no later ERROR is on file either.
    const pid_t child = fork();
    // The size limit and the ignored signal apply to a whole process, so they are set in a child.
    // It leaves through _exit() on every path, so that it never goes on to run the remaining
    // tests.
    if (child == 0) {
        // By default SIGXFSZ kills the process that writes past the limit. Ignored, it lets the
        // write fail with an error, which is the case to be tested.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit drops to 60 bytes; the hard limit is kept, because a process without
        // privileges could not raise it again. The 50 letters and their line end take 51 bytes, so
        // at most nine bytes of the report fit, too few to reach its function name.
        const struct rlimit lower = {60, limit.rlim_max};
        int code = 0;
        for (const bool gathered : {true, false}) {
            // The exit status tells which pass and which step failed: 10 is added for the gathered
            // pass and 20 stands for the line-by-line one, plus 1 to 3 for the step. A status of
            // 21 means the first check with unbuffered lines.
            code += 10;
            set_gathered_lines(gathered);
            E.init_log_file("limited.txt", false);
            set_gathered_lines(false);
            *_AOS_ << std::string(50, 'x') << std::endl;
            setrlimit(RLIMIT_FSIZE, &lower);
            E.error(ERROR, "A::e()", kMsgUnknownSampleName);
            if (E.firstError != "unknown sample name" || E.firstErrorLogged || E.lastErrorLogged)
                _exit(code + 1);
            setrlimit(RLIMIT_FSIZE, &limit);
            // The file could grow again by now, yet this ERROR must not appear in it, as the
            // stream stays failed after the lost line. A log with a silent gap would otherwise
            // look complete.
            E.error(ERROR, "A::f()", kMsgNumericalError);
            const std::string text = test_support::read_file("limited.txt");
            const bool onFile = text.find("A::f()") != std::string::npos;
            if (E.firstError != "unknown sample name" || E.firstErrorLogged || E.lastErrorLogged ||
                onFile || text.find("A::e()") != std::string::npos)
                _exit(code + 2);
            E.init_log_file("again.txt", false);
            if (!E.firstError.empty() || E.firstErrorLogged || E.lastErrorLogged) _exit(code + 3);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A log that lost a line for want of memory (here text no string can hold,
// which fails alike) takes the ERROR that tells why and the lines after
// it, and the console may point to it; it still tells that it lost one.
TEST_F(ErrorsTest, LogThatLostALineForMemoryTakesTheError) {
    E.init_log_file("log.txt", false);
    *_AOS_ << "Reading project..." << std::endl << "\tReading s1 ... ";
    // A length no string can hold, past the log's escaping filter, which
    // would read it.
    E.logFile->file_buffer()->sputn("x", std::numeric_limits<std::streamsize>::max());
    *_AOS_ << "done\n";
    // The loss is remembered apart from the stream's state: this call reports it as
    // std::bad_alloc, while the log goes on taking lines.
    EXPECT_THROW(throw_if_lines_lost_for_memory(), std::bad_alloc);
    // Made as an ERROR and not as MEMORY, so the report about memory is written without throwing.
    E.error(ERROR, "Project::run()", kMsgNotEnoughMemory);
    *_AOS_ << "Error during run of p.vxp" << std::endl;
    // The whole damaged line is gone, including its start "Reading s1 ... " and the "done" that
    // followed, so the ERROR begins on a line of its own.
    const std::vector<std::string> want = {
        "Reading project...",
        "   1 #[ERROR # 1] from function \"Project::run()\" : not enough memory",
        "Error during run of p.vxp"};
    EXPECT_EQ(lines_of("log.txt"), want);
    EXPECT_TRUE(E.firstErrorLogged);
    // Although every later line was written, the close still returns false and gives ENOMEM as the
    // cause.
    EXPECT_FALSE(E.logFile->close());
    EXPECT_EQ(E.logFile->error(), ENOMEM);
    reset_result_file_failures();
}

TEST_F(ErrorsTest, UnopenableLogIgnoresReports) {
    // The directory does not exist, so the opening fails, yet a stream is returned and _AOS_
    // points to it. Callers can go on writing through _AOS_ without a null check, and logOpen
    // tells whether the log is usable.
    TBatchStream* log = E.init_log_file("no_such_dir/log.txt", false);
    EXPECT_EQ(E.logOpen, 0);
    EXPECT_EQ(_AOS_, log);
    EXPECT_NO_THROW(E.error(MEMORY, "X::f()", kMsgNotEnoughMemory));
    EXPECT_EQ(Errors::mess_count, 1);
    *_AOS_ << "lost" << std::endl;  // a failed stream, not a crash
}

// Every text with quotes, an apostrophe or a trailing space, the repeated
// texts and a few others, as the message table gives them.
TEST_F(ErrorsTest, MessageTable) {
    // The valid indices run from 0 to 246. Adding or removing a message changes this count, so the
    // numbers here have to be changed along with the table.
    EXPECT_EQ(E.messages.count, 247);
    EXPECT_EQ(E.messages.lim, 248);
    struct Case {
        int index;
        char const* text;
    };
    // Entries given by plain number fix the order of the table: a message inserted in the middle
    // would shift all later ones and fail here. Some texts occur at two indices, such as 13 and 24
    // or 145 and 159, and both are listed, since either index may be reported.
    const Case cases[] = {
        {0, "not enough memory"},
        {1, "array out of bounds"},
        {13, "error while reading distance matrix"},
        {14, "no value assigned to \"MatrixSize\""},
        {15, "invalid value assigned to \"MatrixSize\""},
        {16, "invalid value assigned to \"LabelPosition\""},
        {19, "unexpected keyword after \"MatrixData\""},
        {22, "\"MatrixData\" section not found"},
        {24, "error while reading distance matrix"},
        {34, "bad value assigned to \"HaplListName\""},
        {38, "invalid keyword assigned to \"HaplList\""},
        {45, "unable to open external structure file"},
        {46, "invalid value assigned to \"StructureName\""},
        {47, "invalid value assigned to \"NbGroups\""},
        {48, "invalid value assigned to \"DistMatLabel\""},
        {56, "invalid value assigned to \"StructureName\""},
        {57, "invalid value assigned to \"DistMatLabel\""},
        {61, "section [Samples] must begin with \"SampleName\""},
        {62, "invalid value assigned to \"SampleName\""},
        {66, "invalid value assigned to \"SampleSize\""},
        {73, "missing value for \"GenotypicData\": setting to default"},
        {74, "invalid value assigned to \"GenotypicData: setting to default\""},
        {75, "invalid value assigned to \"DataType\": setting to default"},
        {77, "missing value for \"UsedHaplList\": setting to default"},
        {78, "missing value for \"MissingData\": setting to default"},
        {79, "missing value for \"LocusListing\": setting to default"},
        {80, "invalid value for \"LocusListing\": setting to default"},
        {81, "invalid value for \"NbLoci\": setting to default"},
        {82, "invalid value for \"LocusSeparator\": setting to default"},
        {83, "missing value for \"IndividualLevel\""},
        {84, "invalid value for \"IndividualLevel\": setting to default"},
        {85, "missing value for \"Interleave\": setting to default"},
        {86, "invalid value for \"Interleave\": setting to default"},
        {87, "invalid value for \"Frequency\": setting to default"},
        {88, "missing value for \"GameticPhase\": setting to default"},
        {89, "invalid value for \"GameticPhase\": setting to default"},
        {93, "unable to read project \"Title\""},
        {94, "missing value for \"NbSamples\""},
        {95, "invalid value for \"NbSamples\""},
        {96, "missing value for \"NbGroups\""},
        {97, "invalid value for \"NbGroups\""},
        {110, "sum of haplotype frequencies do not Add up to specified number"},
        {145, "missing haplotype definition"},
        {159, "missing haplotype definition"},
        {164, "a nucleotide is not found, impossible to apply Tajima-Nei correction "},
        {172, "unable to read \"Structure\" section, no samples are defined"},
        {177, "hits vector has a bad size "},
        {178, "negative S value, Fs cannot be computed "},
        {179, "too many alleles, or too large sample "},
        {180, "attempt to compute negative sqrt "},
        {181, "given seed is too large, initializing ran3 with random seed "},
        {185, "Roundoff problem in lnsrch."},
        {187, "No molecular diversity within a sample while performing Fu's test"},
        {188, "missing '=' sign in keyword definition in project file"},
        {195, "External definition of the \"Genetic Structure\" is not supported anymore in ver 3"},
        {196, "unable to read \"Mantel\" section, no samples are defined"},
        {197, "unable to read value in \"Mantel\" section"},
        {198, "no value assigned to \"MatrixNumber\""},
        {199, "invalid value assigned to \"MatrixNumber\""},
        {207, "\"SampleName\" keyword not found"},
        {209, "Attempting to read a too long string "},
        {210, "Too many mutations during simulations"},
        {212, "unknown keyword in settings file"},
        {213, "an output file ended in an unfinished line"},
        {214, "keyword given twice in settings file"},
        {215, "line of settings file not read"},
        {216, "no difference between DNA sequences counts"},
        {217, "unable to read external haplotype list file"},
        {218, "line of project file longer than 1001099 characters"},
        {219, "file is UTF-16 text, which is not read"},
        {220, "\"HaplList\" declared before the [[HaplotypeDefinition]] section"},
        {221, "[[DistanceMatrix]] declared before the [Data] section"},
        {222, "distance matrix not used: a label given twice"},
        {223, "distance matrix not used: a negative distance"},
        {224, "distance matrix not used: a diagonal that is not 0"},
        {225, "a sample is named without its \"SampleData\" block"},
        {226, "distance matrix not used: a square matrix that is not symmetric"},
        {227, "an individual of a genotypic sample has no second line"},
        {228, "MICROSAT data need a locus separator"},
        {kMsgTooManyCopiesToSimulate,
         "a sample holds more gene copies than the coalescent simulations hold (536870911)"},
        {kMsgSimulationsNotMade, "coalescent simulations of a sample could not be made"},
        {kMsgSettingsKeyMissing, "key left out of settings file: read as 0, not its usual value"},
        {kMsgBadMantelKeyword, "invalid keyword in section [Mantel]"},
        {kMsgProjectKeyTwice,
         "keyword given twice in a section of the project file, with two values"},
        {kMsgMantelLabelTwice, "label given twice in a Mantel label list"},
        {kMsgExternNameNotQuoted, "file name after EXTERN not in quotes"},
        {kMsgTextAfterExternalBlock, "text after the block of an external file"},
        {kMsgHaplListWithoutClosingBrace, "missing closing brace in HaplList definition"},
    };
    for (Case const& c : cases) EXPECT_STREQ(E.messages[c.index].str, c.text) << c.index;
    // No other text of the table carries a quote or ends in a space.
    for (int i = 0; i < E.messages.count; ++i) {
        bool listed = false;
        for (Case const& c : cases) listed = listed || c.index == i;
        my_string const& m = E.messages[i];
        if (!listed) {
            // A new message that has a quote or apostrophe, or ends in a space, fails here until
            // it is added to the list above, where its exact text is then compared.
            EXPECT_FALSE(m.contains('"') || m.contains('\'') || m.str[m.length - 1] == ' ') << i;
        }
    }
}

}  // namespace
