// The result document a test reads back: what a run writes while the
// settings' results stream points at a scratch file, and the per-sample
// driver run that way.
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

}  // namespace test_support

#endif
