/*
 * Turns the text of a model specification file into tokens, one for each call of yylex. The
 * constructor reads the whole file into buffer, and everything after that works on offsets into
 * it. yylex skips white space and comments, lets the match methods measure how far their kind of
 * token would reach from position, and takes the longest reading, with qelRulePriority settling
 * ties. The match methods only look; position, text and the line counters move in yylex and
 * skipBlanksAndComments. text, tokenStart and tokenLine describe the latest token until the next
 * call, and removeDelimeters and unknownSectionAtToken depend on them.
 */
#include "qelSpecScanner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "qelDisplay.h"
#include "qelProcessExit.h"

namespace {

// Pairs an exact spelling with its token code. The four tables below share this type and are
// compared byte by byte, so case matters.
struct qelFixedToken {
  const char* text;
  int code;
};

// Section headers, in the order in which ties would be settled.
const qelFixedToken sectionHeaders[] = {
    {"[DataFile]", qelSpecScanner::tokSecDataFile},
    {"[ModelDescription]", qelSpecScanner::tokSecModelDescription},
    {"[Choice]", qelSpecScanner::tokSecChoice},
    {"[PanelData]", qelSpecScanner::tokSecPanelData},
    {"[Weight]", qelSpecScanner::tokSecWeight},
    {"[Beta]", qelSpecScanner::tokSecBeta},
    {"[Box-Cox]", qelSpecScanner::tokSecBoxCox},
    {"[Box-Tukey]", qelSpecScanner::tokSecBoxTukey},
    {"[LaTeX]", qelSpecScanner::tokSecLaTeX},
    {"[Latex]", qelSpecScanner::tokSecLatex},
    {"[Mu]", qelSpecScanner::tokSecMu},
    {"[SampleEnum]", qelSpecScanner::tokSecSampleEnum},
    {"[Gnuplot]", qelSpecScanner::tokSecGnuplot},
    {"[Utilities]", qelSpecScanner::tokSecUtilities},
    {"[GeneralizedUtilities]", qelSpecScanner::tokSecGeneralizedUtilities},
    {"[Derivatives]", qelSpecScanner::tokSecDerivatives},
    {"[ParameterCovariances]", qelSpecScanner::tokSecParameterCovariances},
    {"[Expressions]", qelSpecScanner::tokSecExpressions},
    {"[Group]", qelSpecScanner::tokSecGroup},
    {"[Exclude]", qelSpecScanner::tokSecExclude},
    {"[Scale]", qelSpecScanner::tokSecScale},
    {"[Model]", qelSpecScanner::tokSecModel},
    {"[NLNests]", qelSpecScanner::tokSecNLNests},
    {"[CNLAlpha]", qelSpecScanner::tokSecCNLAlpha},
    {"[CNLNests]", qelSpecScanner::tokSecCNLNests},
    {"[Ratios]", qelSpecScanner::tokSecRatios},
    {"[Draws]", qelSpecScanner::tokSecDraws},
    {"[ConstraintNestCoef]", qelSpecScanner::tokSecConstraintNestCoef},
    {"[ConstantProduct]", qelSpecScanner::tokSecConstantProduct},
    {"[NetworkGEVNodes]", qelSpecScanner::tokSecNetworkGEVNodes},
    {"[NetworkGEVLinks]", qelSpecScanner::tokSecNetworkGEVLinks},
    {"[LinearConstraints]", qelSpecScanner::tokSecLinearConstraints},
    {"[NonLinearEqualityConstraints]",
     qelSpecScanner::tokSecNonLinearEqualityConstraints},
    {"[NonLinearInequalityConstraints]",
     qelSpecScanner::tokSecNonLinearInequalityConstraints},
    {"[MassAtZero]", qelSpecScanner::tokSecMassAtZero},
    {"[DiscreteDistributions]", qelSpecScanner::tokSecDiscreteDistributions},
    {"[SelectionBias]", qelSpecScanner::tokSecSelectionBias},
    {"[SNP]", qelSpecScanner::tokSecSNP},
    {"[AggregateLast]", qelSpecScanner::tokSecAggregateLast},
    {"[AggregateWeight]", qelSpecScanner::tokSecAggregateWeight},
    {"[OrdinalLogit]", qelSpecScanner::tokSecOrdinalLogit},
    {"[RegressionModels]", qelSpecScanner::tokSecRegressionModels},
    {"[DurationModelGamma]", qelSpecScanner::tokSecDurationModelGamma},
    {"[ZhengFosgerau]", qelSpecScanner::tokSecZhengFosgerau},
    {"[GeneralizedExtremeValue]",
     qelSpecScanner::tokSecGeneralizedExtremeValue},
    {"[IIATest]", qelSpecScanner::tokSecIIATest},
};

// No spelling here is the beginning of another, so at most one can match at a given place.
// matchKeyword would still pick the longest if such a pair were added.
const qelFixedToken keywords[] = {
    {"$BP", qelSpecScanner::tokBP},
    {"$OL", qelSpecScanner::tokOL},
    {"$MNL", qelSpecScanner::tokMNL},
    {"$P", qelSpecScanner::tokP},
    {"$E", qelSpecScanner::tokE},
    {"$NL", qelSpecScanner::tokNL},
    {"$CNL", qelSpecScanner::tokCNL},
    {"$NGEV", qelSpecScanner::tokNGEV},
    {"$NONE", qelSpecScanner::tokNONE},
    {"$COLUMNS", qelSpecScanner::tokCOLUMNS},
    {"$LOOP", qelSpecScanner::tokLOOP},
    {"$ACQ", qelSpecScanner::tokACQ},
    {"$SIGMA_ACQ", qelSpecScanner::tokSIGMA_ACQ},
    {"$VAL", qelSpecScanner::tokVAL},
    {"$SIGMA_VAL", qelSpecScanner::tokSIGMA_VAL},
    {"$DERIV", qelSpecScanner::tokDERIV},
};

// Operators written as words: all capitals or all small letters only.
const qelFixedToken wordOperators[] = {
    {"OR", qelSpecScanner::tokOr},     {"AND", qelSpecScanner::tokAnd},
    {"MOD", qelSpecScanner::tokMod},   {"mod", qelSpecScanner::tokMod},
    {"MAX", qelSpecScanner::tokMax},   {"max", qelSpecScanner::tokMax},
    {"MIN", qelSpecScanner::tokMin},   {"min", qelSpecScanner::tokMin},
    {"SQRT", qelSpecScanner::tokSqrt}, {"sqrt", qelSpecScanner::tokSqrt},
    {"LN", qelSpecScanner::tokLn},     {"LOG", qelSpecScanner::tokLn},
    {"ln", qelSpecScanner::tokLn},     {"log", qelSpecScanner::tokLn},
    {"EXP", qelSpecScanner::tokExp},   {"exp", qelSpecScanner::tokExp},
    {"ABS", qelSpecScanner::tokAbs},   {"abs", qelSpecScanner::tokAbs},
    {"INT", qelSpecScanner::tokInt},   {"int", qelSpecScanner::tokInt},
};

// Operators written with symbols, longest forms first.
const qelFixedToken symbolOperators[] = {
    {"||", qelSpecScanner::tokOr},         {"&&", qelSpecScanner::tokAnd},
    {"==", qelSpecScanner::tokEqual},      {"!=", qelSpecScanner::tokNotEqual},
    {"<>", qelSpecScanner::tokNotEqual},   {"<=", qelSpecScanner::tokLessEqual},
    {">=", qelSpecScanner::tokGreaterEqual}, {"=", qelSpecScanner::tokEqual},
    {"!", qelSpecScanner::tokNot},         {"<", qelSpecScanner::tokLess},
    {">", qelSpecScanner::tokGreater},     {"+", qelSpecScanner::tokPlus},
    {"-", qelSpecScanner::tokMinus},       {"*", qelSpecScanner::tokMult},
    {"/", qelSpecScanner::tokDivide},      {"^", qelSpecScanner::tokPower},
    {"%", qelSpecScanner::tokMod},
};

// Rule order of the scanner, used to settle a tie between two readings of
// the same length (the earlier rule wins).
enum qelRulePriority {
  // A lower number wins a tie. Length is compared first, so this order matters only between
  // readings that end at the same character.
  prioHeader = 0,
  prioKeyword,
  prioPunctuation,
  prioInteger,
  prioReal,
  prioTime,
  prioName,
  prioQuoted,
  prioOperator,
  prioHyphenated
};

// These tests use plain ASCII ranges on unsigned bytes and do not depend on the locale. A byte of
// 128 or more fits none of them, so outside quotes and comments a two-byte UTF-8 letter comes out
// as two stray tokens.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Holds from the second character of a name on; matchName wants a letter or underscore first. As
// the hyphen counts, "a-b " is one name, while "a - b " gives a name, a minus and a name.
bool isNameChar(unsigned char c) {
  return isLetter(c) || isDigit(c) || c == '_' || c == '-';
}
bool isLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }
// Narrower than isWhite: a semicolon separates tokens but does not end a name, so matchName
// returns 0 for "abc;".
bool isNameTerminator(unsigned char c) {
  return c == ' ' || c == '\t' || isLineEnd(c);
}
bool isWhite(unsigned char c) { return isNameTerminator(c) || c == ';'; }

// Returns -1 for any other character. yylex tests for p >= 0, so the punctuation codes must not be
// negative.
int punctuationCode(unsigned char c) {
  switch (c) {
    case '{':
      return qelSpecScanner::tokLBrace;
    case '}':
      return qelSpecScanner::tokRBrace;
    case '[':
      return qelSpecScanner::tokLBracket;
    case ']':
      return qelSpecScanner::tokRBracket;
    case '(':
      return qelSpecScanner::tokLParen;
    case ')':
      return qelSpecScanner::tokRParen;
    case ',':
      return qelSpecScanner::tokComma;
    case ':':
      return qelSpecScanner::tokColon;
    default:
      return -1;
  }
}

}  // namespace

// Loads the file at once. When it cannot be opened, opened stays false and buffer stays empty, and
// yylex then returns tokEnd straight away.
qelSpecScanner::qelSpecScanner(const qelString& name)
    : fileName(name),
      position(0),
      tokenStart(0),
      line(1),
      tokenLine(1),
      opened(qelFALSE) {
  std::error_code ec;
  // On some platforms fopen succeeds on a directory and only the read fails, which would end the
  // process below; this test makes it a warning instead. With the error_code form a failed query
  // throws nothing and yields false, leaving the decision to fopen.
  if (std::filesystem::is_directory(fileName, ec)) {
    WARNING("Error:: cannot open input file <" << fileName << ">");
    return;
  }
  // Binary mode keeps CR and LF bytes as they are in the file, and lineEndsIn does the work of
  // recognising each style.
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (f == NULL) {
    WARNING("Error:: cannot open input file <" << fileName << ">");
    return;
  }
  opened = qelTRUE;
  char chunk[16384];
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof(chunk), f);
    buffer.append(chunk, n);
    // A short count means either end of file or a read error; ferror tells them apart after the
    // loop. A file of exactly 16384 bytes takes a second read that returns 0.
    if (n < sizeof(chunk)) {
      break;
    }
  }
  if (std::ferror(f)) {
    // Saved before fclose, which may change errno.
    int e = errno;
    std::fclose(f);
    std::cerr << "Fatal error while reading the model file " << fileName
              << ": " << std::strerror(e) << std::endl;
    qelExitProcess(2);
  }
  std::fclose(f);
  // A byte-order mark that an editor put before the first line is no
  // token, as in the data files.
  if (buffer.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    // Only the starting offset moves; the three bytes stay in buffer, so all offsets still count
    // from the start of the file.
    position = 3;
  }
}

qelSpecScanner::~qelSpecScanner() {}

const qelString& qelSpecScanner::currentText() const { return text; }

int qelSpecScanner::currentLine() const { return line; }

int qelSpecScanner::currentTokenLine() const { return tokenLine; }

const qelString& qelSpecScanner::getFileName() const { return fileName; }

// Needed to tell a file that could not be opened from an empty one, since yylex returns tokEnd for
// both.
qelBoolean qelSpecScanner::isOpen() const { return opened; }

void qelSpecScanner::skipBlanksAndComments() {
  const size_t size = buffer.size();
  while (position < size) {
    unsigned char c = buffer[position];
    if (isWhite(c)) {
      // One character at a time is enough even for CR LF, because lineEndsIn looks back at the
      // byte before the range.
      line += lineEndsIn(position, position + 1);
      ++position;
      continue;
    }
    if (c == '/' && position + 1 < size && buffer[position + 1] == '*') {
      // A block comment runs to the first "*/". One that is never closed
      // would hide the rest of the file: the scanner stops in front of it
      // and yylex delivers its "/*" as a stray token.
      size_t close = buffer.find("*/", position + 2);
      if (close == qelString::npos) {
        return;
      }
      line += lineEndsIn(position + 2, close);
      position = close + 2;
      continue;
    }
    if (c == '#' ||
        (c == '/' && position + 1 < size && buffer[position + 1] == '/')) {
      // A line comment stops before its line end (LF, CR LF or a lone
      // CR), which is white space.
      while (position < size && buffer[position] != '\n' &&
             buffer[position] != '\r') {
        ++position;
      }
      continue;
    }
    return;
  }
}

// Counts line ends in [from, to). An LF right after a CR is not counted, even when that CR lies
// before from, so adjacent ranges add up correctly: for CR LF split over two calls the results are
// 1 and 0.
int qelSpecScanner::lineEndsIn(size_t from, size_t to) const {
  // Lines end as in the data files: at LF, at CR LF (one line end) or at
  // a lone CR.
  int ends = 0;
  for (size_t i = from; i < to; ++i) {
    if (buffer[i] == '\r' ||
        (buffer[i] == '\n' && (i == 0 || buffer[i - 1] != '\r'))) {
      ++ends;
    }
  }
  return ends;
}

// Returns the length of the run of digits, 0 when there is none or when from is the end of buffer.
size_t qelSpecScanner::digitsFrom(size_t from) const {
  size_t i = from;
  while (i < buffer.size() && isDigit(buffer[i])) {
    ++i;
  }
  return i - from;
}

// Returns the length of the header at position, or 0 with code left unset. The closing bracket is
// part of each spelling, so "[Model]" does not match at "[ModelDescription]".
size_t qelSpecScanner::matchSectionHeader(int* code) const {
  size_t best = 0;
  for (const qelFixedToken& h : sectionHeaders) {
    size_t len = std::strlen(h.text);
    // compare cuts the range at the end of buffer, so a header broken off by the end of the file
    // simply does not match.
    if (len > best && buffer.compare(position, len, h.text) == 0) {
      best = len;
      *code = h.code;
    }
  }
  return best;
}

size_t qelSpecScanner::matchKeyword(int* code) const {
  size_t best = 0;
  for (const qelFixedToken& k : keywords) {
    size_t len = std::strlen(k.text);
    if (len > best && buffer.compare(position, len, k.text) == 0) {
      best = len;
      *code = k.code;
    }
  }
  return best;
}

// A sign directly before digits belongs to the number: "-5" has length 2 and beats the
// one-character minus. A sign alone gives 0 and is left to the operators.
size_t qelSpecScanner::matchInteger() const {
  size_t i = position;
  if (i < buffer.size() && (buffer[i] == '+' || buffer[i] == '-')) {
    ++i;
  }
  size_t d = digitsFrom(i);
  return (d == 0) ? 0 : i + d - position;
}

// Accepts digits on either side of the point, so "5." and ".5" are both reals, but a point alone
// is not. For "1.5e-3" the mantissa takes 3 characters and the exponent 3 more, giving 6.
size_t qelSpecScanner::matchReal() const {
  const size_t size = buffer.size();
  size_t i = position;
  if (i < size && (buffer[i] == '+' || buffer[i] == '-')) {
    ++i;
  }
  size_t before = digitsFrom(i);
  i += before;
  bool point = false;
  size_t after = 0;
  if (i < size && buffer[i] == '.') {
    after = digitsFrom(i + 1);
    if (before == 0 && after == 0) {
      return 0;
    }
    point = true;
    i += 1 + after;
  } else if (before == 0) {
    return 0;
  }
  // Optional exponent, required when there is no decimal point.
  bool exponent = false;
  if (i < size && (buffer[i] == 'e' || buffer[i] == 'E')) {
    size_t j = i + 1;
    if (j < size && (buffer[j] == '+' || buffer[j] == '-')) {
      ++j;
    }
    size_t e = digitsFrom(j);
    // The exponent is taken only when digits follow it. In "1.5e" the real ends after "1.5" and
    // the "e" is scanned again as the next token.
    if (e > 0) {
      exponent = true;
      i = j + e;
    }
  }
  // Plain digits such as "12" are refused here and left to matchInteger.
  if (!point && !exponent) {
    return 0;
  }
  return i - position;
}

// Tries one and two digits for hours, minutes and seconds and keeps the longest fit: "7:05:30"
// gives 7. Hours run to 23, so "24:00:00" gives 0 and the scanner takes the integer 24 first.
size_t qelSpecScanner::matchTime() const {
  const size_t size = buffer.size();
  auto hoursOk = [this](size_t at, size_t n) {
    if (n == 1) return isDigit(buffer[at]);
    unsigned char a = buffer[at], b = buffer[at + 1];
    if (!isDigit(a) || !isDigit(b)) return false;
    return a == '0' || a == '1' || (a == '2' && b <= '3');
  };
  auto sixtyOk = [this](size_t at, size_t n) {
    if (n == 1) return isDigit(buffer[at]);
    unsigned char a = buffer[at], b = buffer[at + 1];
    return isDigit(a) && isDigit(b) && a <= '5';
  };
  size_t best = 0;
  for (size_t h = 1; h <= 2; ++h) {
    size_t i = position;
    // The size test must come first, since hoursOk and sixtyOk read buffer without checking
    // bounds.
    if (i + h > size || !hoursOk(i, h)) continue;
    i += h;
    if (i >= size || buffer[i] != ':') continue;
    ++i;
    for (size_t m = 1; m <= 2; ++m) {
      size_t j = i;
      if (j + m > size || !sixtyOk(j, m)) continue;
      j += m;
      if (j >= size || buffer[j] != ':') continue;
      ++j;
      for (size_t s = 1; s <= 2; ++s) {
        if (j + s > size || !sixtyOk(j, s)) continue;
        if (j + s - position > best) best = j + s - position;
      }
    }
  }
  return best;
}

// Reads two unsigned digit runs joined by a hyphen. For "10-25" the length is 2 + 1 + 2 = 5, which
// beats the integer "10"; with blanks around the hyphen it does not match.
size_t qelSpecScanner::matchHyphenatedNumber() const {
  size_t d1 = digitsFrom(position);
  if (d1 == 0) return 0;
  size_t i = position + d1;
  if (i >= buffer.size() || buffer[i] != '-') return 0;
  size_t d2 = digitsFrom(i + 1);
  if (d2 == 0) return 0;
  return d1 + 1 + d2;
}

// Reads buffer[position] unchecked, so the caller must have ruled out the end of buffer.
size_t qelSpecScanner::matchName() const {
  const size_t size = buffer.size();
  if (!(isLetter(buffer[position]) || buffer[position] == '_')) return 0;
  size_t i = position + 1;
  while (i < size && isNameChar(buffer[i])) {
    ++i;
  }
  // What follows the word decides: "MAX(" is no name, so the operator reading wins with 3
  // characters, while "MAX " is a name of length 4 and beats it.
  if (i >= size || !isNameTerminator(buffer[i])) {
    return 0;
  }
  // The blank or tab that ends the name is taken into its token. A line
  // end is left to the white space after the token, where it is counted
  // as any other line end: the token, its text and the line counter stay
  // on the name's own line, whichever way the line ends. Without the line
  // end the name is as long as a word operator of the same letters ("MAX"
  // at a line end), and the rule order keeps it a name.
  return isLineEnd(buffer[i]) ? i - position : i + 1 - position;
}

// Compares only the letters of the operator and does not look at what follows; matchName, through
// its greater length, claims whole words that end at a blank.
size_t qelSpecScanner::matchWordOperator(int* code) const {
  size_t best = 0;
  for (const qelFixedToken& w : wordOperators) {
    size_t len = std::strlen(w.text);
    if (len > best && buffer.compare(position, len, w.text) == 0) {
      best = len;
      *code = w.code;
    }
  }
  return best;
}

// The first hit is returned, so the table order matters: with "<" placed before "<=", the text
// "<=" would come out as two tokens.
size_t qelSpecScanner::matchSymbolOperator(int* code) const {
  for (const qelFixedToken& s : symbolOperators) {
    size_t len = std::strlen(s.text);
    if (buffer.compare(position, len, s.text) == 0) {
      *code = s.code;
      return len;
    }
  }
  return 0;
}

// The length includes both quotes, so an empty quoted text has length 2. The text may run over
// several lines. Without a closing quote the result is 0 and yylex delivers the opening quote as a
// stray token.
size_t qelSpecScanner::matchQuotedText() const {
  if (buffer[position] != '"') return 0;
  size_t close = buffer.find('"', position + 1);
  if (close == qelString::npos) return 0;
  return close + 1 - position;
}

// Delivers the next token and stores its text. At the end of buffer it returns tokEnd with empty
// text, and does so again on further calls.
int qelSpecScanner::yylex() {
  text.clear();
  skipBlanksAndComments();
  // Must follow the skipping, so that the token is reported on its own line and not on that of the
  // blanks before it.
  tokenLine = line;
  tokenStart = position;
  if (position >= buffer.size()) {
    return tokEnd;
  }
  if (buffer.compare(position, 2, "/*") == 0) {
    // A block comment that is never closed: nothing after it is read.
    text = "/*";
    // Makes the next call return tokEnd.
    position = buffer.size();
    return tokStray;
  }
  const unsigned char c = buffer[position];
  size_t bestLength = 0;
  int bestCode = tokStray;
  int bestPriority = 1000;
  // Keeps the best reading so far. At "12.5" the integer offers 2 and the real 4, so the real
  // wins; a length of 0 never wins.
  auto offer = [&](size_t length, int code, int priority) {
    if (length > bestLength ||
        (length == bestLength && length > 0 && priority < bestPriority)) {
      bestLength = length;
      bestCode = code;
      bestPriority = priority;
    }
  };
  int code = 0;
  if (c == '[') {
    size_t n = matchSectionHeader(&code);
    if (n > 0) offer(n, code, prioHeader);
  }
  if (c == '$') {
    size_t n = matchKeyword(&code);
    if (n > 0) offer(n, code, prioKeyword);
  }
  int p = punctuationCode(c);
  if (p >= 0) {
    offer(1, p, prioPunctuation);
  }
  // Times and hyphenated numbers take no sign, so they are tried only when the first character is
  // a digit.
  if (isDigit(c) || c == '+' || c == '-' || c == '.') {
    offer(matchInteger(), tokInteger, prioInteger);
    offer(matchReal(), tokReal, prioReal);
    if (isDigit(c)) {
      offer(matchTime(), tokTime, prioTime);
      offer(matchHyphenatedNumber(), tokHyphenatedNumber, prioHyphenated);
    }
  }
  if (isLetter(c) || c == '_') {
    offer(matchName(), tokName, prioName);
    size_t n = matchWordOperator(&code);
    if (n > 0) offer(n, code, prioOperator);
  }
  if (c == '"') {
    offer(matchQuotedText(), tokQuotedText, prioQuoted);
  }
  {
    size_t n = matchSymbolOperator(&code);
    if (n > 0) offer(n, code, prioOperator);
  }
  if (bestLength == 0) {
    // Nothing begins here: hand the one character over as a stray token.
    text.assign(1, static_cast<char>(c));
    // Moving on by one character guarantees progress. No line count is needed, since a line end is
    // white space and cannot be the character here.
    ++position;
    return tokStray;
  }
  text = buffer.substr(position, bestLength);
  // Must run before position moves, as the range starts there. Of all tokens only a quoted text
  // can contain line ends.
  line += lineEndsIn(position, position + bestLength);
  position += bestLength;
  return bestCode;
}

// Gives the spellings with their brackets, in table order.
std::vector<qelString> qelSpecScanner::sectionNames() {
  std::vector<qelString> names;
  for (const qelFixedToken& h : sectionHeaders) {
    // These two headers are left out of the list, although yylex still recognises them.
    if (h.code == tokSecBoxCox || h.code == tokSecBoxTukey) continue;
    names.push_back(h.text);
  }
  return names;
}

// Returns a bracketed word that is not in sectionHeaders, found around the latest token, or an
// empty string. At "[Modell]" yylex delivers "[" alone; from there close passes six letters to the
// "]", and the 8 characters are returned.
qelString qelSpecScanner::unknownSectionAtToken() const {
  if (tokenStart >= buffer.size()) return qelString();
  size_t open = tokenStart;
  if (buffer[open] != '[') {
    // The token lies inside the word: the bracket must begin its line.
    while (open > 0 && isNameChar(buffer[open - 1])) --open;
    if (open == 0 || buffer[open - 1] != '[') return qelString();
    --open;
    // Walks back to the line end or the start of buffer; anything but blanks and tabs before the
    // bracket means it does not begin the line.
    for (size_t k = open; k > 0; --k) {
      const unsigned char c = buffer[k - 1];
      if (c == '\n' || c == '\r') break;
      if (c != ' ' && c != '\t') return qelString();
    }
  }
  size_t close = open + 1;
  while (close < buffer.size() && isNameChar(buffer[close])) ++close;
  // Refuses empty brackets and a word that is not directly followed by "]", such as one with a
  // blank inside.
  if (close == open + 1 || close >= buffer.size() || buffer[close] != ']') {
    return qelString();
  }
  const qelString word = buffer.substr(open, close + 1 - open);
  for (const qelFixedToken& h : sectionHeaders) {
    if (word == h.text) return qelString();
  }
  return word;
}

// Works on a copy, so text keeps its delimiters. The copy is first cut at its first line end,
// which leaves only the first line of a longer quoted text.
qelString qelSpecScanner::removeDelimeters(qelString delimiters) const {
  qelString result = text;
  size_t lf = result.find('\n');
  if (lf != qelString::npos) {
    result.erase(lf);
  }
  size_t cr = result.find('\r');
  if (cr != qelString::npos) {
    result.erase(cr);
  }
  // With fewer than two delimiter characters only the cut at the line end is done; the blank that
  // ends a name token stays.
  if (delimiters.size() < 2) {
    return result;
  }
  size_t open = result.find(delimiters[0]);
  if (open == qelString::npos) {
    return result;
  }
  // Erased before the closing delimiter is looked for, so that both may be the same character:
  // with two quotes as delimiters, "ab" in quotes loses the first, and the search then finds the
  // second.
  result.erase(open, 1);
  size_t close = result.find(delimiters[1]);
  if (close != qelString::npos) {
    result.erase(close, 1);
    return result;
  }
  // The opening delimiter is already gone from the text that is shown and returned here.
  WARNING(result);
  WARNING("Unmatched delimiters (" << fileName << ":" << line << ") ");
  return result;
}
