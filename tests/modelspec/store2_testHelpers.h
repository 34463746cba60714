#ifndef KESTRUM_STORE2_TEST_HELPERS_H
#define KESTRUM_STORE2_TEST_HELPERS_H

// Helpers shared by the store tests: a fresh specification per test and a
// view of the messages written to the log since a point in time.

#include <gtest/gtest.h>

#include <string>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "testSupport.h"

namespace store2test {

// The text the log file received since construction (every message of the
// channel reaches the log file at the default levels).
class LogWatch {
 public:
  LogWatch() {
    qelDisplay::the();
    start = kestrumtest::readFile(qelFileNames::the()->getLogFile()).size();
  }
  std::string text() const {
    std::string all = kestrumtest::readFile(qelFileNames::the()->getLogFile());
    return (all.size() > start) ? all.substr(start) : std::string();
  }
  bool has(const std::string& what) const {
    return text().find(what) != std::string::npos;
  }
  int count(const std::string& what) const {
    std::string t = text();
    int n = 0;
    for (std::string::size_type p = t.find(what); p != std::string::npos;
         p = t.find(what, p + what.size())) {
      ++n;
    }
    return n;
  }

 private:
  std::string::size_type start;
};

// A test on an empty specification; the error argument is released after
// each test.
class FreshSpec : public ::testing::Test {
 protected:
  void SetUp() override {
    qelFileNames::the()->resetProcessState();
    spec = qelModelSpec::the(qelTRUE);
  }
  void TearDown() override { clearError(); }
  void clearError() {
    delete err;
    err = NULL;
  }
  std::string errorText() { return (err == NULL) ? "" : err->describe(); }

  qelModelSpec* spec = NULL;
  qelError* err = NULL;
};

}  // namespace store2test

#endif
