#ifndef qelLineReader_h
#define qelLineReader_h

#include <istream>
#include <vector>

#include "qelTypes.h"

/// The blanks that separate the column names of a data header and the
/// values of a data row: blank, tab, vertical tab and form feed.
inline bool qelIsDataBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

/**
 * Line splitter of the data files, shared by the header reader and the row
 * source so that both agree on where a line ends: "\n", "\r\n" and a lone
 * "\r" each end a line, and a last line without a line end is a line. A
 * UTF-8 byte-order mark at the start of the stream is no part of the first
 * line (editors write it in front of the column names). The
 * stream is read in large blocks into a buffer of the reader's own; a line
 * is handed out as a range of that buffer, valid until the next call.
 */
class qelLineReader {
 public:
  /// Reads `in` (borrowed) from its current position.
  explicit qelLineReader(std::istream& in);
  /// The next line, without its line end, in [begin, end). The byte at
  /// `end` can be read: the line end ('\n' or '\r'), or '\0' after a last
  /// line without one. False at the end of the stream or when reading
  /// failed (see failed()).
  bool nextLine(const char*& begin, const char*& end);
  /// Number of the line last handed out, from 1; 0 before the first.
  unsigned long getLineNumber() const;
  /// True when the stream reported a read error (not the end of file).
  bool failed() const;
  /// True when the line last handed out ended with a line end, false for
  /// a last line without one (and before the first line).
  bool lineEnded() const;

 private:
  /// Reads more of the stream behind the unread bytes; false when nothing
  /// more could be read.
  bool fill();
  std::istream& theStream;
  std::vector<char> buffer;
  std::size_t start;
  std::size_t stop;
  unsigned long lineNumber;
  bool atEnd;
  bool readError;
  /// The last line ended with "\r": a "\n" right after it belongs to it.
  bool skipLineFeed;
  bool lastLineEnded;
  /// The start of the stream has been looked at for a byte-order mark.
  bool markChecked;
};

#endif
