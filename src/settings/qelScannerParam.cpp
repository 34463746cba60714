#include "qelScannerParam.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>

#include "qelFileExists.h"
#include "qelParameterDescriptor.h"
#include "qelParameters.h"
#include "qelProcessExit.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' ||
         c == ';';
}

bool isSign(char c) { return c == '+' || c == '-'; }

bool isWordByte(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

}  // namespace

qelScannerParam::qelScannerParam(const qelString& fileName)
    : name(fileName),
      position(0),
      lineCounter(1),
      tokenBegin(0),
      currentKey(qelBadId),
      quoteUnmatched(qelFALSE),
      finished(qelFALSE),
      keys(catalogueIndex().keys),
      sections(catalogueIndex().sections),
      longestKey(catalogueIndex().longestKey) {
  // A directory or an unreadable file is no parameters file: refuse it
  // before anything is read from it.
  qelFileExists exists;
  std::ifstream in;
  if (exists(fileName)) {
    in.open(fileName.c_str(), std::ios::in | std::ios::binary);
  }
  if (!in.is_open()) {
    std::cerr << "Error:: cannot open input file <" << fileName << ">"
              << std::endl;
    qelExitProcess(1);
  }
  try {
    buffer.assign(std::istreambuf_iterator<char>(in),
                  std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    std::cerr << "Error:: no memory to read input file <" << fileName << ">"
              << std::endl;
    qelExitProcess(2);
  }
  if (in.bad()) {
    std::cerr << "Error:: cannot read input file <" << fileName << ">"
              << std::endl;
    qelExitProcess(2);
  }
}

const qelScannerParam::CatalogueIndex& qelScannerParam::catalogueIndex() {
  static const CatalogueIndex index = [] {
    CatalogueIndex built;
    const qelParameterDescriptor* table = qelParameters::catalogue();
    for (unsigned long i = 0; i < qelParameters::catalogueSize(); ++i) {
      built.keys[table[i].key] = i;
      built.sections[table[i].section] = i;
      built.longestKey = std::max(built.longestKey, std::strlen(table[i].key));
    }
    return built;
  }();
  return index;
}

qelScannerParam::~qelScannerParam() {}

void qelScannerParam::take(size_t length) {
  tokenBegin = position;
  tokenText = buffer.substr(position, length);
  for (char c : tokenText) {
    if (c == '\n') {
      ++lineCounter;
    }
  }
  position += length;
}

size_t qelScannerParam::digitsFrom(size_t from) const {
  size_t i = from;
  while (i < buffer.size() && isDigit(buffer[i])) {
    ++i;
  }
  return i - from;
}

qelBoolean qelScannerParam::skipBlockComment() {
  // "/*" is at position. The comment ends at the first "*/" after it; a
  // zero byte or the end of the file before that leaves it open.
  // Only the comment's own bytes are examined, so that a file of many
  // comments is scanned in linear time.
  size_t close = buffer.find("*/", position + 2);
  if (close == qelString::npos) {
    return qelFALSE;
  }
  for (size_t i = position + 2; i < close; ++i) {
    if (buffer[i] == '\0') {
      return qelFALSE;
    }
  }
  for (size_t i = position; i < close; ++i) {
    if (buffer[i] == '\n') {
      ++lineCounter;
    }
  }
  position = close + 2;
  return qelTRUE;
}

int qelScannerParam::yylex() {
  quoteUnmatched = qelFALSE;
  currentKey = qelBadId;
  if (finished) {
    tokenText.clear();
    return qelEND;
  }
  while (position < buffer.size()) {
    char c = buffer[position];
    char next = (position + 1 < buffer.size()) ? buffer[position + 1] : '\0';
    if (isSeparator(c)) {
      if (c == '\n') {
        ++lineCounter;
      }
      ++position;
    } else if (c == '/' && next == '*') {
      if (!skipBlockComment()) {
        // Left open: the rest of the file would be ignored silently.
        tokenText = "/*";
        position = buffer.size();
        finished = qelTRUE;
        return qelUNKNOWN;
      }
    } else if (c == '#' || c == '%' || (c == '/' && next == '/')) {
      while (position < buffer.size() && buffer[position] != '\n') {
        ++position;
      }
    } else {
      break;
    }
  }
  if (position >= buffer.size()) {
    tokenText.clear();
    finished = qelTRUE;
    return qelEND;
  }
  char c = buffer[position];
  if (c == '[') {
    return bracketToken();
  }
  if (c == '=') {
    take(1);
    return qelEQUALS;
  }
  if (c == '{') {
    take(1);
    return qelOPENBRACE;
  }
  if (c == '}') {
    take(1);
    return qelCLOSEBRACE;
  }
  if (c == '"') {
    return quotedToken();
  }
  if (isDigit(c) || isSign(c) || c == '.') {
    return numberToken();
  }
  if (isLetter(c) || c == '_') {
    return wordToken();
  }
  return unknownByte();
}

int qelScannerParam::unknownByte() {
  unsigned char c = static_cast<unsigned char>(buffer[position]);
  if (c >= 32 && c < 127) {
    tokenText = qelString(1, static_cast<char>(c));
  } else {
    // Control characters and bytes of 128 or more are shown by their code.
    char code[8];
    std::snprintf(code, sizeof(code), "\\x%02X", static_cast<unsigned>(c));
    tokenText = code;
  }
  tokenBegin = position;
  ++position;
  return qelUNKNOWN;
}

int qelScannerParam::bracketToken() {
  // A section name written exactly (some hold digits: "[Formule1]"), or a
  // bracketed word of letters, blanks and tabs, which names no section.
  for (std::map<qelString, unsigned long>::const_iterator s = sections.begin();
       s != sections.end(); ++s) {
    if (buffer.compare(position, s->first.size(), s->first) == 0) {
      take(s->first.size());
      return qelSECTION;
    }
  }
  size_t j = position + 1;
  while (j < buffer.size() &&
         (isLetter(buffer[j]) || buffer[j] == ' ' || buffer[j] == '\t')) {
    ++j;
  }
  if (j >= buffer.size() || buffer[j] != ']') {
    return unknownByte();
  }
  take(j + 1 - position);
  return qelBRACKETEDWORD;
}

int qelScannerParam::quotedToken() {
  size_t j = position + 1;
  while (j < buffer.size() && buffer[j] != '"' && buffer[j] != '\n' &&
         buffer[j] != '^' && buffer[j] != '\0') {
    ++j;
  }
  if (j < buffer.size() && buffer[j] == '"') {
    take(j + 1 - position);
    return qelQUOTED;
  }
  if (j < buffer.size() && buffer[j] == '\n') {
    // Ended by its line end: the line feed belongs to the token.
    take(j + 1 - position);
    quoteUnmatched = qelTRUE;
    return qelQUOTED;
  }
  return unknownByte();
}

size_t qelScannerParam::matchDecimalInteger(size_t from) const {
  size_t i = from;
  if (i < buffer.size() && isSign(buffer[i])) {
    ++i;
  }
  size_t digits = digitsFrom(i);
  return (digits == 0) ? 0 : i + digits - from;
}

size_t qelScannerParam::matchHexInteger(size_t from) const {
  size_t i = from;
  if (i < buffer.size() && isSign(buffer[i])) {
    ++i;
  }
  if (i + 1 < buffer.size() && buffer[i] == '0' &&
      (buffer[i + 1] == 'x' || buffer[i + 1] == 'X')) {
    ++i;
  }
  if (i >= buffer.size() || (buffer[i] != 'x' && buffer[i] != 'X')) {
    return 0;
  }
  ++i;
  size_t start = i;
  while (i < buffer.size() && isHexDigit(buffer[i])) {
    ++i;
  }
  return (i == start) ? 0 : i - from;
}

size_t qelScannerParam::matchReal(size_t from) const {
  size_t i = from;
  if (i < buffer.size() && isSign(buffer[i])) {
    ++i;
  }
  size_t intDigits = digitsFrom(i);
  size_t j = i + intDigits;
  size_t end = 0;
  if (j < buffer.size() && buffer[j] == '.') {
    size_t fracDigits = digitsFrom(j + 1);
    if (intDigits == 0 && fracDigits == 0) {
      return 0;
    }
    end = j + 1 + fracDigits;
  } else if (intDigits > 0) {
    end = j;
  } else {
    return 0;
  }
  bool hasPoint = (end != j);
  // Optional exponent, required when there is no point.
  size_t k = end;
  if (k < buffer.size() && (buffer[k] == 'e' || buffer[k] == 'E')) {
    ++k;
    if (k < buffer.size() && isSign(buffer[k])) {
      ++k;
    }
    size_t expDigits = digitsFrom(k);
    if (expDigits > 0) {
      return k + expDigits - from;
    }
  }
  if (!hasPoint) {
    return 0;  // digits alone make an integer
  }
  return end - from;
}

size_t qelScannerParam::matchTime(size_t from) const {
  // hours ":" minutes ":" seconds; each one digit, or two digits up to 23
  // (hours) or 59 (minutes, seconds).
  size_t i = from;
  const int limits[3] = {23, 59, 59};
  for (int part = 0; part < 3; ++part) {
    size_t digits = digitsFrom(i);
    if (digits == 0) {
      return 0;
    }
    size_t taken = 0;
    bool last = (part == 2);
    if (digits >= 2) {
      int value = (buffer[i] - '0') * 10 + (buffer[i + 1] - '0');
      bool colonAfter = (i + 2 < buffer.size() && buffer[i + 2] == ':');
      if (value <= limits[part] && (last || colonAfter)) {
        taken = 2;
      }
    }
    if (taken == 0) {
      bool colonAfter = (i + 1 < buffer.size() && buffer[i + 1] == ':');
      if (last || colonAfter) {
        taken = 1;
      } else {
        return 0;
      }
    }
    i += taken;
    if (!last) {
      ++i;  // the colon
    }
  }
  return i - from;
}

size_t qelScannerParam::matchRange(size_t from) const {
  size_t first = digitsFrom(from);
  if (first == 0) {
    return 0;
  }
  size_t dash = from + first;
  if (dash >= buffer.size() || buffer[dash] != '-') {
    return 0;
  }
  size_t second = digitsFrom(dash + 1);
  return (second == 0) ? 0 : dash + 1 + second - from;
}

int qelScannerParam::numberToken() {
  // Longest match; on equal lengths the integer wins over the real, the
  // real over the time and the time over the range.
  size_t lengths[5] = {matchDecimalInteger(position), matchHexInteger(position),
                       matchReal(position), matchTime(position),
                       matchRange(position)};
  const int kinds[5] = {qelINTEGER, qelINTEGER, qelREAL, qelTIME, qelRANGE};
  size_t best = 0;
  int kind = qelUNKNOWN;
  for (int i = 0; i < 5; ++i) {
    if (lengths[i] > best) {
      best = lengths[i];
      kind = kinds[i];
    }
  }
  if (best == 0) {
    return unknownByte();
  }
  take(best);
  return kind;
}

int qelScannerParam::wordToken() {
  size_t end = position;
  while (end < buffer.size() &&
         (isLetter(buffer[end]) || isDigit(buffer[end]) || buffer[end] == '_')) {
    ++end;
  }
  // The longest key that begins the word; the rest of the word is scanned
  // on its own.
  // No key is longer than the longest one of the catalogue: longer
  // prefixes are not looked up, so that a very long word costs no more
  // than a short one.
  size_t keyLength = 0;
  unsigned long keyAt = qelBadId;
  for (size_t length = std::min(end - position, longestKey); length > 0;
       --length) {
    std::map<qelString, unsigned long>::const_iterator found =
        keys.find(buffer.substr(position, length));
    if (found != keys.end()) {
      keyLength = length;
      keyAt = found->second;
      break;
    }
  }
  size_t hexLength = matchHexInteger(position);
  if (keyLength == 0 && hexLength == 0) {
    // No key begins here: the whole word is reported as a misspelt key.
    take(end - position);
    return qelUNKNOWN;
  }
  if (hexLength > keyLength) {
    take(hexLength);
    return qelINTEGER;
  }
  take(keyLength);
  currentKey = keyAt;
  return qelKEY;
}

qelString qelScannerParam::wordOfToken() const {
  if (tokenText.empty() || tokenBegin >= buffer.size() ||
      !isWordByte(buffer[tokenBegin])) {
    return qelString();
  }
  size_t begin = tokenBegin;
  while (begin > 0 && isWordByte(buffer[begin - 1])) --begin;
  size_t end = tokenBegin;
  while (end < buffer.size() && isWordByte(buffer[end])) ++end;
  return buffer.substr(begin, end - begin);
}
