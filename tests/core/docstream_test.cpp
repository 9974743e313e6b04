// The result document's stream: flushes keep the text in memory, the close
// writes it, continuing a document in place still works, and a write that
// fails at the close is still seen.
#include "core/docstream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "core/resfile.h"
#include "../support/test_support.h"

namespace {

using test_support::read_file;

TEST(DocumentStream, FlushesWaitForTheClose) {
    test_support::ScratchDir dir("docstream");
    const std::string path = dir.file("doc.htm");
    TDocumentStream doc;
    ASSERT_TRUE(open_result_file(doc, path, std::ios::out | std::ios::trunc));
    doc << "<html>" << std::endl;
    doc.flush();
    std::ostream& reporter = doc;  // as the reporter writes into it
    reporter << "<PRE>\n" << std::flush;
    EXPECT_EQ(read_file(path), "");
    // Past the buffer the text goes out, in order.
    const std::string block(TDocumentStream::kBufferBytes, 'x');
    doc << block;
    EXPECT_GE(read_file(path).size(), TDocumentStream::kBufferBytes);
    doc << "</html>\n";
    EXPECT_TRUE(close_result_file(doc, path));
    EXPECT_EQ(read_file(path), "<html>\n<PRE>\n" + block + "</html>\n");
}

// An XML document is continued by writing over its closing element.
TEST(DocumentStream, ContinuesInPlace) {
    test_support::ScratchDir dir("docstream");
    const std::string path = dir.file("doc.xml");
    test_support::write_file(path, "<root>\n<run/>\n</root>\n\n");
    TDocumentStream doc;
    ASSERT_TRUE(open_result_file(doc, path, std::ios::in | std::ios::out | std::ios::binary));
    doc.seekp(-9, std::ios::end);  // "</root>\n\n"
    doc << "<run/>\n" << std::flush << "</root>\n";
    EXPECT_TRUE(close_result_file(doc, path));
    EXPECT_EQ(read_file(path), "<root>\n<run/>\n<run/>\n</root>\n");
}

// Past a file-size limit, a document kept whole in memory fails at its
// close, and one larger than the buffer at the write that meets the limit:
// either way the close reports it.
TEST(DocumentStream, FailedWriteIsReportedAtTheClose) {
    test_support::ScratchDir dir("docstream");
    for (std::size_t size : {std::size_t(1000), 2 * TDocumentStream::kBufferBytes}) {
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = 100;
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
            const std::string path = dir.file("doc.htm");
            TDocumentStream doc;
            if (!open_result_file(doc, path, std::ios::out | std::ios::trunc)) _exit(3);
            doc << std::string(size, 'x') << std::endl;
            _exit(close_result_file(doc, path) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << size << " bytes";
    }
}

}  // namespace
