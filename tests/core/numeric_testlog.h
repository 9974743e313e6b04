// Opens a fresh log file for the reporter in a private temporary directory
// and reads back what was written to it.
#ifndef PELLISTRAD_TESTS_CORE_NUMERIC_TESTLOG_H
#define PELLISTRAD_TESTS_CORE_NUMERIC_TESTLOG_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"

class NumericLog {
public:
  NumericLog() {
    static int serial = 0;
    path_ = ::testing::TempDir() + "numeric_log_" + std::to_string(getpid()) + "_" +
            std::to_string(++serial) + ".txt";
    E.init_log_file(my_string(path_.c_str()), false);
  }
  ~NumericLog() {
    E.CloseLog_file();
    std::remove(path_.c_str());
  }
  std::string text() const {
    if (_AOS_) _AOS_->flush();
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Number of occurrences of needle in the log.
  int count(std::string const& needle) const {
    std::string t = text();
    int n = 0;
    for (std::size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }

private:
  std::string path_;
};

#endif
