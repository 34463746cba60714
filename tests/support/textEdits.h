#ifndef KESTRUM_TEST_TEXT_EDITS_H
#define KESTRUM_TEST_TEXT_EDITS_H

#include <gtest/gtest.h>

#include <string>

namespace kestrumtest {

// `text` with `from` replaced by `to`, the first time or every time when
// `all`; the test fails when `from` is not there. Nothing when `from` is
// empty.
inline std::string edited(std::string text, const std::string& from,
                          const std::string& to, bool all = false) {
  if (from.empty()) return text;
  std::string::size_type at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    at = all ? text.find(from, at + to.size()) : std::string::npos;
  }
  return text;
}

}  // namespace kestrumtest

#endif
