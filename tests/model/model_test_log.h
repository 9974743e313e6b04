// Captures the run messages and error reports of the model classes.
#ifndef PELLISTRAD_TESTS_MODEL_LOG_H
#define PELLISTRAD_TESTS_MODEL_LOG_H

#include <sstream>
#include <string>

#include "core/errors.h"

// Points the stream pointer _AOS_ at a string stream for the lifetime of the object and answers
// questions about the text that arrives there. The destructor points it at the null log stream and
// clears E.logOpen; no earlier setting is restored, so two instances must not overlap. The queries
// read the text afresh on each call.
class ModelLog {
public:
  ModelLog() {
    E.logOpen = 1;
    _AOS_ = &os_;
  }
  ~ModelLog() {
    E.logOpen = 0;
    _AOS_ = &null_log_stream();
  }
  std::string text() const { return os_.str(); }
  void clear() { os_.str(""); }
  // A report of that kind ("WARNING", "ERROR", ...) with message index idx.
  bool reported(const char* kind, int idx) const {
    std::string t = text();
    std::string msg = std::string(" : ") + E.messages[idx].str + "\n";
    std::string::size_type pos = 0;
    while ((pos = t.find(msg, pos)) != std::string::npos) {
      // The kind stands before the message on the same line, so the search goes back to the start
      // of that line. The first line has no newline before it and starts at 0.
      std::string::size_type start = t.rfind('\n', pos);
      start = start == std::string::npos ? 0 : start + 1;
      if (t.compare(start, pos - start, "") != 0 &&
          t.substr(start, pos - start).find(std::string("#[") + kind + " #") != std::string::npos)
        return true;
      pos += msg.size();
    }
    return false;
  }
  bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }
  bool has_report() const { return text().find(" #[") != std::string::npos; }

private:
  std::ostringstream os_;
};

#endif
