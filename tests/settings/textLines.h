#ifndef KESTRUM_TEST_TEXT_LINES_H
#define KESTRUM_TEST_TEXT_LINES_H

#include <sstream>
#include <string>
#include <vector>

// The lines of a text, without their line ends.
inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    result.push_back(line);
  }
  return result;
}

#endif
