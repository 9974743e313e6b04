// The fitter without a sample, and the global results file that it opens.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/lineappend.h"
#include "demography/mismatchfit.h"

const char* const ann_missmatch::kGlobalResultsHeader =
    "Data file\tTau\tC.I. Tau\tTheta1\tC.I. Theta1\tTheta0\tC.I. Theta0\tP-value\tSignif. "
    "5%\tTau (R-H)\tTheta1 (R-H)\tTheta0 (R-H)\n";

bool ann_missmatch::create_global_results_file(const char* path) {
    // Exclusive creation: an existing file, or a link planted under the
    // name, is left alone, and of processes starting together one writes.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    const bool ok = write_whole(fd, kGlobalResultsHeader, std::strlen(kGlobalResultsHeader));
    ::close(fd);
    return ok;
}

ann_missmatch::ann_missmatch() : ann_missmatch(MismatchObservation(), nullptr) {
    const char* path = "glob_res.xl";
    create_global_results_file(path);
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        progress.reset(new std::ofstream(path, std::ios::out | std::ios::app));
}
