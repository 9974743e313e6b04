// Every test starts from the run's state at program start, as it would in a
// process of its own: the reset runs before each test, whether the tests
// share one process or not. The working directory is process state too: a
// test that stops between entering a folder and leaving it must not move
// the tests after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "run/run_state.h"

namespace {

std::string working_directory() {
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

class RunStateReset : public ::testing::EmptyTestEventListener {
public:
    explicit RunStateReset(std::string start) : start_(std::move(start)) {}

private:
    void OnTestStart(const ::testing::TestInfo&) override {
        reset_run_state();
        if (!start_.empty() && working_directory() != start_ && chdir(start_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << start_;
    }

    std::string start_;
};

// Registered while the test program starts, before any test runs.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunStateReset(working_directory()));
    return true;
}();

}  // namespace
