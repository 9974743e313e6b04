// The result document a test reads back: what a run writes while the
// settings' results stream points at a scratch file, the per-sample driver
// run that way, and a document open for a whole test.
#ifndef PELLISTRAD_TESTS_SUPPORT_RESULT_DOCUMENT_H
#define PELLISTRAD_TESTS_SUPPORT_RESULT_DOCUMENT_H

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

#include "core/settings.h"
#include "datatypes/driver.h"
#include "test_support.h"

namespace test_support {

// Points the settings' results stream at a fresh file at path (emptied
// first), calls run, leaves the settings with no results stream and gives
// back what was written.
template <class Run>
std::string written_document(settings& s, const std::string& path, Run&& run) {
    std::fstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) ADD_FAILURE() << "cannot open the document " << path;
    s.ResultsStream = &out;
    std::forward<Run>(run)();
    s.ResultsStream = nullptr;
    out.close();
    return read_file(path);
}

// The document the per-sample driver writes for pop to a fresh file at path.
inline std::string driver_document(PopGenetics& pop, sampledriver::Kind kind, settings& s,
                                   const std::string& path) {
    return written_document(s, path, [&] { sampledriver::run(pop, kind, s); });
}

// A result document that stays open in a file for as long as the object
// lives (a run's settings point their results stream at it); text() flushes
// it and reads back what was written so far.
class OpenDocument : public std::fstream {
public:
    explicit OpenDocument(std::string path)
        : std::fstream(path, std::ios::out | std::ios::trunc), path_(std::move(path)) {
        if (!is_open()) ADD_FAILURE() << "cannot open the document " << path_;
    }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    const std::string& path() const { return path_; }
    std::string text() {
        flush();
        return read_file(path_);
    }

private:
    std::string path_;
};

}  // namespace test_support

#endif
