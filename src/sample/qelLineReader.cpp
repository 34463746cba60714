#include "qelLineReader.h"

#include <cstring>

namespace {
const std::size_t blockSize = 1 << 16;
}

qelLineReader::qelLineReader(std::istream& in)
    : theStream(in),
      buffer(blockSize + 1),
      start(0),
      stop(0),
      lineNumber(0),
      atEnd(false),
      readError(false),
      skipLineFeed(false),
      lastLineEnded(false),
      markChecked(false) {}

unsigned long qelLineReader::getLineNumber() const { return lineNumber; }

bool qelLineReader::failed() const { return readError; }

bool qelLineReader::lineEnded() const { return lastLineEnded; }

bool qelLineReader::fill() {
  if (atEnd) {
    return false;
  }
  if (start > 0) {
    std::memmove(buffer.data(), buffer.data() + start, stop - start);
    stop -= start;
    start = 0;
  }
  // The last byte of the buffer is never filled: it holds the byte after
  // a last line without a line end.
  if (stop == buffer.size() - 1) {
    // A line longer than the buffer: the buffer grows to hold it.
    buffer.resize(2 * buffer.size() - 1);
  }
  theStream.read(buffer.data() + stop,
                 static_cast<std::streamsize>(buffer.size() - 1 - stop));
  const std::size_t got = static_cast<std::size_t>(theStream.gcount());
  stop += got;
  if (!theStream) {
    atEnd = true;
    if (theStream.bad()) {
      readError = true;
    }
  }
  return got > 0;
}

bool qelLineReader::nextLine(const char*& begin, const char*& end) {
  if (!markChecked) {
    markChecked = true;
    static const char mark[] = "\xEF\xBB\xBF";
    while (stop - start < 3 && fill()) {
    }
    if (stop - start >= 3 && std::memcmp(buffer.data() + start, mark, 3) == 0) {
      start += 3;
    }
  }
  if (skipLineFeed) {
    if (start == stop) {
      fill();
    }
    if (start < stop && buffer[start] == '\n') {
      ++start;
    }
    skipLineFeed = false;
  }
  std::size_t scan = start;
  for (;;) {
    // The first "\n" of the unread bytes, then the first "\r" before it:
    // two memchr scans cost less than a test of every byte for both.
    const char* data = buffer.data();
    const void* lf = std::memchr(data + scan, '\n', stop - scan);
    const std::size_t limit =
        (lf != NULL) ? static_cast<std::size_t>(static_cast<const char*>(lf) -
                                                data)
                     : stop;
    const void* cr = std::memchr(data + scan, '\r', limit - scan);
    scan = (cr != NULL)
               ? static_cast<std::size_t>(static_cast<const char*>(cr) - data)
               : limit;
    if (scan < stop) {
      break;
    }
    // No line end in the unread bytes: read more, keeping the scan
    // position relative to the line's start.
    const std::size_t offset = scan - start;
    if (!fill()) {
      if (start == stop || readError) {
        return false;
      }
      // The last line of the stream has no line end: a '\0' after it
      // ends it for the scans that rely on one.
      buffer[stop] = '\0';
      begin = buffer.data() + start;
      end = buffer.data() + stop;
      start = stop;
      ++lineNumber;
      lastLineEnded = false;
      return true;
    }
    scan = start + offset;
  }
  begin = buffer.data() + start;
  end = buffer.data() + scan;
  skipLineFeed = (buffer[scan] == '\r');
  start = scan + 1;
  ++lineNumber;
  lastLineEnded = true;
  return true;
}
