#include "qelSpecParser.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "qelArithAbs.h"
#include "qelArithAnd.h"
#include "qelArithBinaryMinus.h"
#include "qelArithBinaryPlus.h"
#include "qelArithChain.h"
#include "qelArithConstant.h"
#include "qelArithDeriv.h"
#include "qelArithDivide.h"
#include "qelArithEqual.h"
#include "qelArithExp.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithInt.h"
#include "qelArithLess.h"
#include "qelArithLessEqual.h"
#include "qelArithLog.h"
#include "qelArithMax.h"
#include "qelArithMin.h"
#include "qelArithMod.h"
#include "qelArithMult.h"
#include "qelArithNormalRandom.h"
#include "qelArithNot.h"
#include "qelArithNotEqual.h"
#include "qelArithOr.h"
#include "qelArithPower.h"
#include "qelArithSqrt.h"
#include "qelArithUnaryMinus.h"
#include "qelArithUnifRandom.h"
#include "qelArithVariable.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "qelSinglePrecision.h"
#include "qelStringUtils.h"

typedef qelSpecScanner S;

namespace {

// Binding level of a binary operator, 0 for a token that is none.
int bindingLevel(int token) {
  switch (token) {
    case S::tokOr:
    case S::tokAnd:
      return 1;
    case S::tokEqual:
    case S::tokNotEqual:
    case S::tokLess:
    case S::tokLessEqual:
    case S::tokGreater:
    case S::tokGreaterEqual:
      return 2;
    case S::tokPlus:
    case S::tokMinus:
      return 4;
    case S::tokMult:
    case S::tokDivide:
      return 5;
    case S::tokMod:
      return 6;
    case S::tokPower:
      return 7;
    default:
      return 0;
  }
}

// Comparisons, "%" and "^" group from the right.
bool groupsFromRight(int level) { return level == 2 || level == 6 || level == 7; }

// The operators that a chain node joins: "+" and "-" make a sum, "*" a
// product (the character is the chain's operator); 0 for the others.
char chainOperator(int token) {
  switch (token) {
    case S::tokPlus:
      return '+';
    case S::tokMinus:
      return '-';
    case S::tokMult:
      return '*';
    default:
      return 0;
  }
}

// True when the two operator tokens of chains belong to one chain: both
// of a sum, or both "*".
bool sameChain(int a, int b) { return (a == S::tokMult) == (b == S::tokMult); }

// The operand of a prefix "!" reaches up to the next operator of level 1
// or 2.
const int notOperandLevel = 4;

qelArithNode* newBinaryNode(int token, qelArithNode* l, qelArithNode* r) {
  switch (token) {
    case S::tokOr:
      return new qelArithOr(NULL, l, r);
    case S::tokAnd:
      return new qelArithAnd(NULL, l, r);
    case S::tokEqual:
      return new qelArithEqual(NULL, l, r);
    case S::tokNotEqual:
      return new qelArithNotEqual(NULL, l, r);
    case S::tokLess:
      return new qelArithLess(NULL, l, r);
    case S::tokLessEqual:
      return new qelArithLessEqual(NULL, l, r);
    case S::tokGreater:
      return new qelArithGreater(NULL, l, r);
    case S::tokGreaterEqual:
      return new qelArithGreaterEqual(NULL, l, r);
    case S::tokPlus:
      return new qelArithBinaryPlus(NULL, l, r);
    case S::tokMinus:
      return new qelArithBinaryMinus(NULL, l, r);
    case S::tokMult:
      return new qelArithMult(NULL, l, r);
    case S::tokDivide:
      return new qelArithDivide(NULL, l, r);
    case S::tokMod:
      return new qelArithMod(NULL, l, r);
    case S::tokPower:
      return new qelArithPower(NULL, l, r);
    case S::tokMax:
      return new qelArithMax(NULL, l, r);
    case S::tokMin:
      return new qelArithMin(NULL, l, r);
    default:
      return NULL;
  }
}

qelArithNode* newFunctionNode(int token, qelArithNode* child) {
  switch (token) {
    case S::tokSqrt:
      return new qelArithSqrt(NULL, child);
    case S::tokLn:
      return new qelArithLog(NULL, child);
    case S::tokExp:
      return new qelArithExp(NULL, child);
    case S::tokAbs:
      return new qelArithAbs(NULL, child);
    case S::tokInt:
      return new qelArithInt(NULL, child);
    default:
      return NULL;
  }
}

}  // namespace

void qelSpecParser::TreeRelease::operator()(qelArithNode* node) const {
  if (node != NULL && !node->isSharedByStore()) {
    delete node;
  }
}

qelSpecParser::qelSpecParser(const qelString& fileName)
    : scanner(fileName),
      pModel(NULL),
      lookahead(S::tokEnd),
      lookaheadRead(false),
      parsed(false),
      depth(0),
      entryLine(1),
      expressionNumbers(NULL),
      comparisonReadsName(false),
      expressionNames(NULL),
      lastRecorded(NULL),
      loopNodes(0),
      snpBase() {}

qelSpecParser::~qelSpecParser() {}

int qelSpecParser::parse(qelModelSpec* spec) {
  if (spec == NULL) {
    WARNING("\nError:: cannot parse <" << scanner.getFileName()
                                       << "> without a specification");
    return 0;
  }
  if (parsed) {
    WARNING("\nError:: cannot parse <" << scanner.getFileName() << "> twice");
    return 0;
  }
  parsed = true;
  pModel = spec;
  if (!scanner.isOpen()) {
    recordError("Cannot open the model specification file <" +
                scanner.getFileName() + ">");
    return 1;
  }
  DEBUG_MESSAGE("About to parse");
  if (parseFile()) {
    if (checkExpressionRings()) {
      checkExpressionDepths();
    }
    // The names of [Expressions] are all known: what the comparisons read
    // through them is decided, and the numbers that single precision
    // loses where no comparison reads them are refused.
    if (pModel->syntaxError == NULL) {
      readNamedComparedNumbers();
    }
    // What the file refused first stays the error shown.
    if (pModel->syntaxError == NULL) {
      checkEntryReferences();
      warnUnknownLatexNames();
    }
  }
  return 1;
}

int qelSpecParser::yylex() { return scanner.yylex(); }

// ---------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------

int qelSpecParser::peek() {
  if (!lookaheadRead) {
    lookahead = yylex();
    lookaheadRead = true;
  }
  return lookahead;
}

void qelSpecParser::consume() {
  // The scanner keeps the consumed token's text and line until the next
  // token is requested.
  lookaheadRead = false;
}

bool qelSpecParser::expect(int token) {
  if (peek() != token) {
    return syntaxError();
  }
  consume();
  return true;
}

// ---------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------

qelString qelSpecParser::location(int line) const {
  std::ostringstream str;
  str << "file [" << scanner.getFileName() << "] at line " << line;
  return str.str();
}

qelString qelSpecParser::shownToken() const {
  // Bytes that cannot be printed are shown by their code.
  std::ostringstream str;
  for (unsigned char c : scanner.currentText()) {
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c >= 0x7f) {
      char code[8];
      std::snprintf(code, sizeof(code), "\\x%02X", static_cast<unsigned>(c));
      str << code;
    } else {
      str << c;
    }
  }
  return str.str();
}

void qelSpecParser::recordError(const qelString& text) {
  if (pModel->syntaxError != NULL && pModel->syntaxError == lastRecorded) {
    delete lastRecorded;
  }
  lastRecorded = new qelErrMiscError(text);
  pModel->syntaxError = lastRecorded;
}

namespace {

const char* const blankHint =
    "Please check the syntax. A common mistake is to forget the\n"
    "mandatory blank space terminating each variable name.";

// What to write in place of a bracketed word that is no section: the
// nearest section names, those within one edit of the nearest one, three
// at most.
qelString sectionHint(const qelString& word) {
  const std::vector<qelString> nearest = likelyMeantNames(
      word, qelSpecScanner::sectionNames(), 3, qelBadId);
  return word + " is no section of the model file. The nearest section name" +
         (nearest.size() == 1 ? " is " : "s are ") + joinNames(nearest) + ".";
}

}  // namespace

qelString qelSpecParser::syntaxErrorText(const qelString& explanation) const {
  qelString text = "Syntax error in " + location(scanner.currentLine()) +
                   "\nUnidentified token: <" + shownToken() + ">\n" +
                   explanation;
  const qelString word = scanner.unknownSectionAtToken();
  if (!word.empty()) {
    text += "\n" + sectionHint(word);
  }
  return text;
}

void qelSpecParser::yyerror(const char* /*message*/) {
  recordError(syntaxErrorText(blankHint));
}

bool qelSpecParser::utilitySyntaxError() {
  // A linear utility is a sum of terms "parameter * attribute": anything
  // else that would continue or begin an expression (an operator but "+",
  // a parenthesis, a function) is worth a hint of its own.
  const int token = peek();
  const bool expression =
      token == S::tokRParen ||
      (token != S::tokPlus && bindingLevel(token) != 0) ||
      (token != S::tokName && token != S::tokInteger && token != S::tokReal &&
       startsExpression(token));
  if (!expression) {
    return syntaxError();
  }
  return syntaxErrorBecause(
      qelString(blankHint) +
      "\n[Utilities] takes a sum of terms \"parameter * attribute\": an "
      "arithmetic operator or a function call belongs in [Expressions], to "
      "define an attribute (X_100 = X / 100), or in [GeneralizedUtilities], "
      "to write the utility as an expression.");
}

bool qelSpecParser::syntaxError() {
  yyerror("parse error");
  return false;
}

bool qelSpecParser::syntaxErrorBecause(const qelString& explanation) {
  recordError(syntaxErrorText(explanation));
  return false;
}

void qelSpecParser::reportStoreError(qelError*& err) {
  qelString text = err->describe();
  WARNING(text);
  recordError("Entry refused in " + location(entryLine) + "\n" + text);
  delete err;
  err = NULL;
}

void qelSpecParser::checkRefusal() {
  qelString refused = pModel->getRefusedEntry();
  if (refused.empty()) {
    return;
  }
  // The store has reported the refusal already.
  pModel->clearRefusedEntry();
  recordError("Entry refused in " + location(entryLine) + "\n" + refused);
}

// ---------------------------------------------------------------------
// Leaves
// ---------------------------------------------------------------------

bool qelSpecParser::readName(qelString* value) {
  if (peek() != S::tokName) {
    return syntaxError();
  }
  // The token is the name and the blank or tab that ended it, if a blank
  // or tab did (a line end stays outside the token).
  const qelString& t = scanner.currentText();
  *value = t.substr(0, t.find_first_of(" \t"));
  consume();
  return true;
}

bool qelSpecParser::readQuotedText(qelString* value) {
  if (peek() != S::tokQuotedText) {
    return syntaxError();
  }
  *value = scanner.removeDelimeters("\"\"");
  consume();
  return true;
}

bool qelSpecParser::readNameOrText(qelString* value) {
  if (peek() == S::tokQuotedText) {
    return readQuotedText(value);
  }
  return readName(value);
}

bool qelSpecParser::readInteger(long* value) {
  if (peek() != S::tokInteger) {
    return syntaxError();
  }
  errno = 0;
  long long v = std::strtoll(scanner.currentText().c_str(), NULL, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    return syntaxErrorBecause(
        "The integer lies outside the range of a 32-bit integer.");
  }
  *value = static_cast<long>(v);
  consume();
  return true;
}

namespace {

// A number written as 0 (0, 0.0, 0e5): no digit other than 0 before its
// exponent. strtod cannot tell, since it gives 0 for 1e-400 as well.
bool writtenAsZero(const qelString& text) {
  for (const char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

// A real as the model file would write it: 9 significant digits, and an
// exponent without "+" or leading zeros (1e20, 2.5e-20).
qelString modelFileNumber(double d) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.9g", d);
  // %.9g writes an exponent only where it is not 0.
  return withPlainExponent(buffer);
}

// Two numbers that single precision holds and whose product is the number
// written `text`, as an expression would give it: "( 1e19 * 1e20 )" for
// 1e39; empty when there are none (beyond some 1e76 or below 1e-76).
qelString productOfSingles(const qelString& text) {
  const double d = std::strtod(text.c_str(), NULL);
  if (d == 0.0 || !std::isfinite(d)) return "";
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(d))));
  const double first = std::pow(10.0, exponent / 2);
  const double second = d / first;
  for (const double factor : {first, second}) {
    const double kept = std::fabs(static_cast<double>(qelToSingle(factor)));
    if (!std::isfinite(kept) || kept < FLT_MIN) return "";
  }
  return "( " + modelFileNumber(first) + " * " + modelFileNumber(second) +
         " )";
}

}  // namespace

qelString qelSpecParser::singlePrecisionProblem(const qelString& text,
                                                float value) {
  const qelReal c = std::fabs(static_cast<qelReal>(value));
  if (c == 0.0) {
    return writtenAsZero(text) ? "" : " becomes 0 in single precision";
  }
  if (!std::isfinite(c)) {
    return " lies beyond the range of single precision (3.4e38)";
  }
  // A subnormal number keeps its rounded value, with fewer digits: that is
  // the number single precision holds.
  return "";
}

qelString qelSpecParser::doublePrecisionProblem(const qelString& text,
                                                double value) {
  if (value == 0.0) {
    return writtenAsZero(text) ? "" : " becomes 0 in double precision";
  }
  if (!std::isfinite(value)) {
    return " lies beyond the range of double precision (1.8e308)";
  }
  return "";
}

bool qelSpecParser::readReal(float* value) {
  if (peek() != S::tokReal) {
    return syntaxError();
  }
  return readNumberAsKept(value);
}

bool qelSpecParser::readNumberAsKept(float* value) {
  if (peek() != S::tokReal && peek() != S::tokInteger) {
    return syntaxError();
  }
  // An integer too is its own value rounded to single precision, whatever
  // its size.
  *value = qelReadSingle(scanner.currentText());
  consume();
  return true;
}

bool qelSpecParser::readNumber(float* value) {
  peek();
  const qelString text = scanner.currentText();
  const int line = scanner.currentTokenLine();
  if (!readNumberAsKept(value)) return false;
  const qelString problem = singlePrecisionProblem(text, *value);
  if (problem.empty()) return true;
  refuseLostNumber(text, sectionText, problem, line, false);
  return false;
}

void qelSpecParser::refuseLostNumber(const qelString& text,
                                     const qelString& section,
                                     const qelString& problem, int line,
                                     bool inExpression) {
  std::ostringstream str;
  // Refused at its own line: an entry may run over several.
  str << "The number " << text << " in " << section << problem
      << ", in which the model file's numbers are kept: single precision "
         "holds numbers up to about 3.4e38 in magnitude and down to about "
         "1.4e-45 (with fewer digits below 1.2e-38), and 0. Write a number "
         "within that range";
  const qelString product = inExpression ? productOfSingles(text) : "";
  if (!product.empty()) {
    str << ", or a product of such numbers: " << product << " for " << text;
  }
  refuseAt(line, str.str());
}

bool qelSpecParser::readValueAndBounds(float* defaultValue, float* lower,
                                       float* upper, qelBoolean* fixed) {
  long status = 0;
  // A bound beyond the range of single precision is an infinity, that is
  // no bound; the value is computed with.
  if (!readNumber(defaultValue) || !readNumberAsKept(lower) ||
      !readNumberAsKept(upper)) {
    return false;
  }
  if (peek() == S::tokReal) {
    return syntaxErrorBecause(
        qelString(blankHint) +
        "\nThe status, the last number of the entry, is 0 (estimated) or 1 "
        "(fixed), written without a decimal point.");
  }
  if (!readInteger(&status)) {
    return false;
  }
  *fixed = (status != 0) ? qelTRUE : qelFALSE;
  return true;
}

// ---------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------

bool qelSpecParser::startsExpression(int token) {
  switch (token) {
    case S::tokName:
    case S::tokInteger:
    case S::tokReal:
    case S::tokLParen:
    case S::tokMinus:
    case S::tokNot:
    case S::tokSqrt:
    case S::tokLn:
    case S::tokExp:
    case S::tokAbs:
    case S::tokInt:
    case S::tokMax:
    case S::tokMin:
    case S::tokDERIV:
      return true;
    default:
      return false;
  }
}

bool qelSpecParser::parseExpression(Tree* result, bool named, bool kept) {
  int height = 0;
  lostNumbers.clear();
  comparisonReadsName = false;
  bool parsedExpression = parseBinary(1, result, &height);
  if (parsedExpression && kept && (named || comparisonReadsName)) {
    // Whether a comparison reads them is known once the file is read. The
    // store keeps the tree; a tree refused with the entry leaves an error,
    // and nothing is decided after an error.
    deferredLostNumbers.insert(deferredLostNumbers.end(),
                               lostNumbers.begin(), lostNumbers.end());
  } else if (parsedExpression && refuseFirstLost(lostNumbers)) {
    parsedExpression = false;
  }
  lostNumbers.clear();
  comparisonReadsName = false;
  return parsedExpression;
}

bool qelSpecParser::nestingError() {
  std::ostringstream str;
  str << "The expression is too deep: more than " << maxNestingDepth
      << " levels of parentheses or operators.";
  return syntaxErrorBecause(str.str());
}

bool qelSpecParser::parseBinary(int minLevel, Tree* result, int* height) {
  // Each nested operand (parenthesis, function argument, operand of a
  // prefix or right-grouping operator) is one level deeper.
  if (depth >= maxNestingDepth) {
    return nestingError();
  }
  ++depth;
  bool ok = parseOperators(minLevel, result, height);
  --depth;
  return ok;
}

bool qelSpecParser::parseOperators(int minLevel, Tree* result,
                                   int* height) {
  // The trees are evaluated recursively: their height is bounded. A run of
  // "+" and "-", or of "*", is one chain node over all its operands, which
  // is as high as its highest operand plus one however long the run; the
  // other operators grouping from the left build one node each.
  Tree left;
  int leftHeight = 0;
  if (!parseUnary(&left, &leftHeight)) {
    return false;
  }
  // The run that follows `left`: its operator tokens and operands, and
  // the height of its highest operand, `left` included. A run of one
  // operator is a binary node, a longer one a chain.
  std::vector<std::pair<int, Tree> > run;
  int runHeight = 0;
  auto closeRun = [&]() {
    if (run.empty()) return;
    qelArithNode* node;
    if (run.size() == 1) {
      node = newBinaryNode(run[0].first, left.get(), run[0].second.get());
      left.release()->setParent(node);
      run[0].second.release()->setParent(node);
    } else {
      qelArithChain* chain =
          new qelArithChain(NULL, left.release(), chainOperator(run[0].first),
                            run[0].second.release());
      for (std::size_t k = 1; k < run.size(); ++k) {
        chain->append(chainOperator(run[k].first), run[k].second.release());
      }
      node = chain;
    }
    left.reset(node);
    leftHeight = 1 + runHeight;
    run.clear();
  };
  for (;;) {
    int op = peek();
    int level = bindingLevel(op);
    if (level == 0 || level < minLevel) {
      break;
    }
    consume();
    Tree right;
    int rightHeight = 0;
    if (!parseBinary(groupsFromRight(level) ? level : level + 1, &right,
                     &rightHeight)) {
      return false;
    }
    const bool chained = (chainOperator(op) != 0);
    if (!chained || run.empty() || !sameChain(run[0].first, op)) {
      closeRun();
    }
    if (chained) {
      if (run.empty()) runHeight = leftHeight;
      runHeight = std::max(runHeight, rightHeight);
      run.push_back(std::make_pair(op, std::move(right)));
      if (1 + runHeight > maxNestingDepth) {
        return nestingError();
      }
      continue;
    }
    leftHeight = 1 + std::max(leftHeight, rightHeight);
    if (leftHeight > maxNestingDepth) {
      return nestingError();
    }
    if (level == 2) {
      readComparedNumbers(left.get());
      readComparedNumbers(right.get());
    }
    qelArithNode* node = newBinaryNode(op, left.get(), right.get());
    left.release()->setParent(node);
    right.release()->setParent(node);
    left.reset(node);
  }
  closeRun();
  *result = std::move(left);
  *height = leftHeight;
  return true;
}

bool qelSpecParser::parseUnary(Tree* result, int* height) {
  bool ok = false;
  int token = peek();
  if (token == S::tokMinus || token == S::tokNot) {
    consume();
    Tree operand;
    if (token == S::tokMinus) {
      if (depth >= maxNestingDepth) {
        return nestingError();
      }
      ++depth;
      ok = parseUnary(&operand, height);
      --depth;
    } else {
      ok = parseBinary(notOperandLevel, &operand, height);
    }
    if (ok && ++*height > maxNestingDepth) {
      return nestingError();
    }
    if (ok) {
      qelArithNode* node;
      if (token == S::tokMinus) {
        node = new qelArithUnaryMinus(NULL, operand.get());
      } else {
        node = new qelArithNot(NULL, operand.get());
      }
      operand.release()->setParent(node);
      result->reset(node);
    }
  } else {
    ok = parsePrimary(result, height);
  }
  return ok;
}

bool qelSpecParser::parsePrimary(Tree* result, int* height) {
  *height = 1;
  int token = peek();
  switch (token) {
    case S::tokInteger:
    case S::tokReal: {
      const qelString text = scanner.currentText();
      const int line = scanner.currentTokenLine();
      float number;
      if (!readNumberAsKept(&number)) return false;
      qelArithConstant* node = new qelArithConstant(NULL);
      node->setNumber(number, qelReadDouble(text));
      result->reset(node);
      // A nonlinear constraint checks its numbers once it is read, with
      // advice of its own; elsewhere a number that single precision loses
      // is refused once the expression is read, unless a comparison reads
      // it as written.
      if (expressionNumbers != NULL) {
        expressionNumbers->push_back(std::make_pair(text, number));
      } else {
        const qelString problem = singlePrecisionProblem(text, number);
        if (!problem.empty()) {
          lostNumbers.push_back(
              LostNumber{node, text, sectionText, problem, line});
        }
      }
      return true;
    }
    case S::tokName: {
      const int line = scanner.currentTokenLine();
      qelString name;
      if (!readName(&name)) return false;
      int next = peek();
      if (next == S::tokLBracket || next == S::tokLBrace) {
        qelArithRandom* node = NULL;
        if (!parseRandomCoefficient(name, &node)) return false;
        result->reset(node);
        return true;
      }
      if (expressionNames != NULL) {
        expressionNames->push_back(std::make_pair(name, line));
      }
      qelArithVariable* node = new qelArithVariable(NULL);
      node->setName(name);
      result->reset(node);
      return true;
    }
    case S::tokLParen: {
      consume();
      return parseBinary(1, result, height) && expect(S::tokRParen);
    }
    case S::tokSqrt:
    case S::tokLn:
    case S::tokExp:
    case S::tokAbs:
    case S::tokInt: {
      consume();
      Tree operand;
      if (!expect(S::tokLParen) || !parseBinary(1, &operand, height) ||
          !expect(S::tokRParen)) {
        return false;
      }
      if (++*height > maxNestingDepth) {
        return nestingError();
      }
      qelArithNode* node = newFunctionNode(token, operand.get());
      operand.release()->setParent(node);
      result->reset(node);
      return true;
    }
    case S::tokMax:
    case S::tokMin: {
      consume();
      Tree first;
      Tree second;
      int secondHeight = 0;
      if (!expect(S::tokLParen) || !parseBinary(1, &first, height) ||
          !expect(S::tokComma) || !parseBinary(1, &second, &secondHeight) ||
          !expect(S::tokRParen)) {
        return false;
      }
      *height = 1 + std::max(*height, secondHeight);
      if (*height > maxNestingDepth) {
        return nestingError();
      }
      qelArithNode* node = newBinaryNode(token, first.get(), second.get());
      first.release()->setParent(node);
      second.release()->setParent(node);
      result->reset(node);
      return true;
    }
    case S::tokDERIV: {
      consume();
      Tree operand;
      qelString param;
      if (!expect(S::tokLParen) || !parseBinary(1, &operand, height) ||
          !expect(S::tokComma) || !readName(&param) ||
          !expect(S::tokRParen)) {
        return false;
      }
      if (++*height > maxNestingDepth) {
        return nestingError();
      }
      qelArithNode* node = new qelArithDeriv(NULL, operand.get(), param);
      operand.release()->setParent(node);
      result->reset(node);
      return true;
    }
    default:
      return syntaxError();
  }
}

bool qelSpecParser::parseRandomCoefficient(const qelString& location,
                                           qelArithRandom** result) {
  // "loc [ scale ]" is a normal coefficient, "loc { scale }" a uniform one.
  bool normal = (peek() == S::tokLBracket);
  consume();
  qelString scale;
  if (!readName(&scale) ||
      !expect(normal ? S::tokRBracket : S::tokRBrace)) {
    return false;
  }
  qelArithRandom* node;
  if (normal) {
    node = new qelArithNormalRandom(NULL);
  } else {
    node = new qelArithUnifRandom(NULL);
  }
  node->setLocationParameter(location);
  node->setScaleParameter(scale);
  // One node per coefficient: the store answers with the node registered
  // first for the same coefficient and distribution.
  qelArithRandom* registered = pModel->addRandomExpression(node);
  if (registered != NULL && registered != node) {
    delete node;
    node = registered;
  }
  *result = node;
  return true;
}

bool qelSpecParser::parseUtilTerm(qelUtilTerm* term, bool inUtilities) {
  qelString first;
  // The store keeps where the term stands, for the errors of indexing:
  // the line of its first token, once that token is scanned.
  peek();
  term->line = static_cast<unsigned long>(scanner.currentTokenLine());
  if (inUtilities && peek() != S::tokName) {
    return utilitySyntaxError();
  }
  if (!readName(&first)) {
    return false;
  }
  if (peek() == S::tokLBracket || peek() == S::tokLBrace) {
    qelArithRandom* random = NULL;
    if (!parseRandomCoefficient(first, &random)) {
      return false;
    }
    term->beta = random->getOperatorName();
    term->betaId = qelBadId;
    term->isRandom = qelTRUE;
    // The store owns the nodes it took; a node it refused (the coefficient
    // is written with the other distribution elsewhere) belongs to no one
    // and is released here, its refusal staying the error of the reading.
    if (random->isSharedByStore()) {
      term->randomCoefficient = random;
    } else {
      delete random;
      term->randomCoefficient = NULL;
    }
  } else {
    term->beta = first;
    term->isRandom = qelFALSE;
  }
  if (inUtilities && peek() != S::tokMult) {
    return utilitySyntaxError();
  }
  if (!expect(S::tokMult)) {
    return false;
  }
  if (inUtilities && peek() != S::tokName) {
    return utilitySyntaxError();
  }
  if (!readName(&term->x)) {
    return false;
  }
  pModel->addAttribute(term->x);
  return true;
}

bool qelSpecParser::parseUtilTerms(std::list<qelUtilTerm>* terms,
                                   bool inUtilities) {
  if (peek() == S::tokNONE) {
    consume();
  } else {
    qelUtilTerm term;
    if (!parseUtilTerm(&term, inUtilities)) return false;
    terms->push_back(term);
  }
  while (peek() == S::tokPlus) {
    consume();
    qelUtilTerm term;
    if (!parseUtilTerm(&term, inUtilities)) return false;
    terms->push_back(term);
  }
  // The utility ends here; an operator would continue it as an
  // expression.
  if (inUtilities && peek() != S::tokInteger && peek() != S::tokEnd &&
      !isSectionHeader(peek())) {
    return utilitySyntaxError();
  }
  return true;
}
