#ifndef plainRows_h
#define plainRows_h

// The plain reading of a data file, shared by the plain estimators and the
// reading benchmark: the whole file in one buffer, then a pointer loop that
// converts each field with std::from_chars. Of the plain readers measured
// (the stream's extraction operator, fscanf, strtod on the buffer,
// std::from_chars on the buffer or on a memory map), std::from_chars on the
// buffer is the fastest, with the map no faster than one read.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchCommon.h"

namespace plainrows {

// The bytes of a file, in a buffer left uninitialised before the read.
struct Buffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  const char* begin() const { return bytes.get(); }
  const char* end() const { return bytes.get() + size; }
};

// The whole of `name` in `text`, with one read when the system gives it
// all at once; false with a message in `error` otherwise.
inline bool readWholeFile(const char* name, Buffer& text, std::string& error) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) {
    error = std::string("cannot open ") + name;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = std::string(name) + " is not a regular file";
    return false;
  }
  text.size = static_cast<std::size_t>(st.st_size);
  text.bytes.reset(new char[text.size + 1]);
  std::size_t done = 0;
  while (done < text.size) {
    const ssize_t got = ::read(fd, text.bytes.get() + done, text.size - done);
    if (got <= 0) {
      ::close(fd);
      error = std::string("cannot read ") + name;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return true;
}

// A data file read whole: its header's column names, the data rows' first
// byte, and the number of lines after the header (an upper bound of the
// rows, to size the arrays once).
struct File {
  std::string name;
  Buffer text;
  std::vector<std::string> columns;
  const char* rows = nullptr;
  std::size_t lines = 0;
};

inline bool open(const char* name, File& f, std::string& error) {
  f.name = name;
  if (!readWholeFile(name, f.text, error)) return false;
  const char* p = f.text.begin();
  const char* const end = f.text.end();
  const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
  if (eol == nullptr) eol = end;
  std::string header(p, eol);
  if (!header.empty() && header.back() == '\r') header.pop_back();
  f.columns = benchcommon::headerNames(header);
  if (f.columns.empty()) {
    error = f.name + ": no header line";
    return false;
  }
  f.rows = (eol < end) ? eol + 1 : end;
  f.lines = 1;
  for (const char* q = f.rows; q < end; ++q) {
    q = static_cast<const char*>(std::memchr(q, '\n', end - q));
    if (q == nullptr) break;
    ++f.lines;
  }
  return true;
}

// The position of `column` in the header into `at`; false with a message
// when there is none.
inline bool column(const File& f, const std::string& column, int& at,
                   std::string& error) {
  at = benchcommon::columnOf(f.columns, column);
  if (at < 0) error = f.name + ": the header has no column " + column;
  return at >= 0;
}

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Calls onRow(values, line) for each data row of `f`, values holding one
// double per column. Fields are separated by blanks or tabs; blank lines
// and CRLF ends are accepted. A row with another number of fields, or a
// field that is not a finite decimal number (trailing characters
// included), stops the reading with the file, line and column in `error`;
// so does onRow returning false (it writes its own message).
template <class OnRow>
bool forEachRow(const File& f, OnRow onRow, std::string& error) {
  const std::size_t nColumns = f.columns.size();
  std::vector<double> row(nColumns);
  const char* p = f.rows;
  const char* const end = f.text.end();
  unsigned long line = 1;
  while (p < end) {
    ++line;
    const char* const lineStart = p;
    std::size_t n = 0;
    for (;;) {
      while (p < end && isBlank(*p)) ++p;
      if (p == end || *p == '\n') break;
      double value;
      const std::from_chars_result r = std::from_chars(p, end, value);
      if (r.ec != std::errc() || !std::isfinite(value) ||
          (r.ptr < end && !isBlank(*r.ptr) && *r.ptr != '\n') ||
          n == nColumns) {
        const char* tokenEnd = p;
        while (tokenEnd < end && !isBlank(*tokenEnd) && *tokenEnd != '\n') {
          ++tokenEnd;
        }
        error = f.name + ", line " + std::to_string(line) + ", column " +
                std::to_string(p - lineStart + 1) + ": \"" +
                std::string(p, tokenEnd) + "\" " +
                (n == nColumns ? "is one value more than the header's "
                               : "is not a number");
        if (n == nColumns) error += std::to_string(nColumns);
        return false;
      }
      row[n++] = value;
      p = r.ptr;
    }
    if (p < end) ++p;  // the '\n'
    if (n == 0) continue;  // a blank line
    if (n != nColumns) {
      error = f.name + ", line " + std::to_string(line) + ": " +
              std::to_string(n) + " values instead of " +
              std::to_string(nColumns);
      return false;
    }
    if (!onRow(row.data(), line)) return false;
  }
  return true;
}

}  // namespace plainrows

#endif
