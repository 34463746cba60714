#ifndef KESTRUM_TEST_TEXT_HELPERS_H
#define KESTRUM_TEST_TEXT_HELPERS_H

// Reading back what a test made a writer put into a file or a text.

#include <cstdio>
#include <string>

namespace testtext {

// Everything written to `f` so far (the file is flushed and rewound).
inline std::string contents(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  return text;
}

// How many times `what` starts in `text`, overlaps counted.
inline int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t p = text.find(what); p != std::string::npos;
       p = text.find(what, p + 1)) {
    count++;
  }
  return count;
}

}  // namespace testtext

#endif
