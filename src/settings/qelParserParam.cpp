#include "qelParserParam.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "qelDisplay.h"
#include "qelParameterDescriptor.h"
#include "qelParameters.h"
#include "qelProcessExit.h"
#include "qelStringUtils.h"

namespace {
// Long settings hold signed 32-bit values.
const long longSettingMax = 2147483647L;
const long longSettingMin = -2147483647L - 1L;

// A word much longer than any key is no misspelling of one: it is not
// compared with the keys (which would cost its length times theirs).
const size_t longestWordCompared = 100;

// What a word that is no key most likely stands for: the nearest keys of
// the catalogue with their sections, or nothing when none is near.
qelString misspeltKeyHint(const qelString& word) {
  if (word.empty() || word.size() > longestWordCompared ||
      (word[0] >= '0' && word[0] <= '9')) {
    return qelString();
  }
  const qelParameterDescriptor* table = qelParameters::catalogue();
  std::vector<qelString> keys;
  for (unsigned long i = 0; i < qelParameters::catalogueSize(); ++i) {
    keys.push_back(table[i].key);
  }
  const unsigned long limit =
      std::max<unsigned long>(2, static_cast<unsigned long>(word.size() / 3));
  std::vector<qelString> nearest = likelyMeantNames(word, keys, 3, limit);
  qelString hint = word + " is no key of the parameters file";
  if (nearest.empty()) return hint + ".";
  for (qelString& key : nearest) {
    for (unsigned long i = 0; i < qelParameters::catalogueSize(); ++i) {
      if (key == table[i].key) {
        key += " (in " + qelString(table[i].section) + ")";
        break;
      }
    }
  }
  return hint + ". The nearest key" +
         (nearest.size() == 1 ? " is " : "s are ") + joinNames(nearest) + ".";
}

// Where a key read under the wrong section, or before any section, belongs.
qelString sectionOfKeyHint(const qelParameterDescriptor& entry,
                           const qelString& section) {
  const qelString own = entry.section;
  return qelString(entry.key) + " belongs to the section " + own +
         (section.empty() ? qelString() : ", not to " + section) +
         ": write it under " + own + ".";
}

}  // namespace

qelParserParam::qelParserParam(const qelString& fileName)
    : pParameters(NULL), scanner(fileName) {}

qelParserParam::~qelParserParam() {}

int qelParserParam::yylex() {
  int token = scanner.yylex();
  if (token == qelScannerParam::qelQUOTED && scanner.unmatchedQuote()) {
    WARNING("Unmatched delimiters (" << scanner.fileName() << ":"
                                     << scanner.line() << ") ");
  }
  return token;
}

void qelParserParam::yyerror(const char* message) {
  syntaxError(message, qelString());
}

void qelParserParam::syntaxError(const char* message, const qelString& hint) {
  std::cout << "Call to yyerror" << std::endl << std::endl;
  std::cerr << message << " (" << scanner.fileName() << ":" << scanner.line()
            << ") Field: <" << scanner.text() << ">"
            << (hint.empty() ? "" : " ") << hint << std::endl;
  qelExitProcess(1);
}

void qelParserParam::wrongKind(unsigned long keyIndex, int valueToken) {
  const qelParameterDescriptor& entry = qelParameters::catalogue()[keyIndex];
  const qelString key = entry.key;
  const qelString& token = scanner.text();
  qelString hint;
  switch (entry.valueKind) {
    case qelParameterDescriptor::qelFLOAT:
      hint = key + " takes a real number, written with a decimal point or "
                   "an exponent";
      if (valueToken == qelScannerParam::qelINTEGER) {
        hint += ": write " + token + ".0";
      }
      break;
    case qelParameterDescriptor::qelLONG:
      hint = key + " takes an integer, written without a decimal point or "
                   "an exponent";
      break;
    case qelParameterDescriptor::qelSTRING:
      hint = key + " takes a text in double quotes";
      if (valueToken != qelScannerParam::qelEND) {
        hint += ": write \"" + token + "\"";
      }
      break;
  }
  syntaxError("parse error", hint);
}

void qelParserParam::valueOutOfRange() { yyerror("value out of range"); }

int qelParserParam::yyparse() {
  assert(pParameters != NULL);
  const qelParameterDescriptor* table = qelParameters::catalogue();
  qelString section;  // empty before the first section name
  unsigned long entriesInSection = 0;
  int token = yylex();
  for (;;) {
    switch (token) {
      case qelScannerParam::qelEND:
        // At least one section, and every section with an entry.
        if (section.empty() || entriesInSection == 0) {
          yyerror("parse error");
        }
        return 0;
      case qelScannerParam::qelSECTION:
        if (!section.empty() && entriesInSection == 0) {
          yyerror("parse error");
        }
        section = scanner.text();
        entriesInSection = 0;
        token = yylex();
        break;
      case qelScannerParam::qelKEY: {
        unsigned long keyIndex = scanner.keyIndex();
        // A key followed by more letters is the beginning of a misspelt
        // word ("gevAlgoo"): the word is what the hint is about.
        const qelString word = scanner.wordOfToken();
        const bool glued = word != scanner.text();
        if (section.empty() || section != table[keyIndex].section) {
          syntaxError("parse error",
                      glued ? misspeltKeyHint(word)
                            : sectionOfKeyHint(table[keyIndex], section));
        }
        if (yylex() != qelScannerParam::qelEQUALS) {
          syntaxError("parse error",
                      glued ? misspeltKeyHint(word) : qelString());
        }
        applyEntry(keyIndex, yylex());
        ++entriesInSection;
        token = yylex();
        break;
      }
      default:
        syntaxError("parse error",
                    token == qelScannerParam::qelUNKNOWN
                        ? misspeltKeyHint(scanner.wordOfToken())
                        : qelString());
    }
  }
}

void qelParserParam::applyEntry(unsigned long keyIndex, int valueToken) {
  // No conversion between kinds: a long setting takes an integer, a float
  // setting a real and a text setting a quoted text.
  const qelParameterDescriptor& entry = qelParameters::catalogue()[keyIndex];
  switch (entry.valueKind) {
    case qelParameterDescriptor::qelLONG:
      if (valueToken != qelScannerParam::qelINTEGER) {
        wrongKind(keyIndex, valueToken);
      }
      (pParameters->*entry.setLong)(integerValue());
      break;
    case qelParameterDescriptor::qelFLOAT: {
      if (valueToken != qelScannerParam::qelREAL) {
        wrongKind(keyIndex, valueToken);
      }
      const double written = realValue();
      (pParameters->*entry.setFloat)(static_cast<float>(written));
      pParameters->noteWrittenReal(entry.key, written);
      break;
    }
    case qelParameterDescriptor::qelSTRING:
      if (valueToken != qelScannerParam::qelQUOTED) {
        wrongKind(keyIndex, valueToken);
      }
      (pParameters->*entry.setString)(textValue());
      break;
  }
}

long qelParserParam::integerValue() {
  // Decimal digits, or hexadecimal digits after "x" or "0x"; an optional
  // sign in front. Values beyond the 32-bit range are refused.
  const qelString& text = scanner.text();
  size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = (text[i] == '-');
    ++i;
  }
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    base = 16;
  } else if (text[i] == 'x' || text[i] == 'X') {
    i += 1;
    base = 16;
  }
  long limit = negative ? -longSettingMin : longSettingMax;
  long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : c - 'A' + 10;
    if (value > (limit - digit) / base) {
      valueOutOfRange();
    }
    value = value * base + digit;
  }
  return negative ? -value : value;
}

double qelParserParam::realValue() {
  // Read as a double in the classic notation whatever the locale; a value
  // beyond the float range is refused.
  const qelString& text = scanner.text();
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  if (*begin == '+') {
    ++begin;
  }
  double value = 0.0;
  std::from_chars_result result = std::from_chars(begin, end, value);
  if (result.ec != std::errc() || result.ptr != end ||
      !std::isfinite(value) || std::fabs(value) > FLT_MAX) {
    valueOutOfRange();
  }
  return value;
}

qelString qelParserParam::textValue() {
  qelString text = scanner.text();
  size_t lineFeed = text.find('\n');
  if (lineFeed != qelString::npos) {
    text.erase(lineFeed);
  }
  text.erase(0, 1);
  size_t closing = text.find('"');
  if (closing != qelString::npos) {
    text.erase(closing, 1);
  } else if (!text.empty() && text[text.size() - 1] == '\r') {
    // Ended by a Windows line end: the carriage return is no part of it.
    text.erase(text.size() - 1);
  }
  return text;
}
