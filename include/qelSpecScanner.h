#ifndef qelSpecScanner_h
#define qelSpecScanner_h

#include <vector>

#include "qelTypes.h"

/**
 * Scanner of the model specification file (.mod). The whole file is read
 * when the scanner is built; yylex() then hands out one token code at a
 * time, and the text and the line of the token last delivered stay
 * readable until the next call.
 *
 * Lexical rules in short: blanks, tabs, CR, LF and ";" separate tokens;
 * a line ends at LF, CR LF or a lone CR; comments are block comments
 * between slash-star and star-slash (not nested) and "#" or "//" to the
 * end of the line; a name is a letter or
 * "_" followed by letters, digits, "_" and "-" and ends with exactly one
 * blank, tab, CR or LF; a blank or tab belongs to the token but not to the
 * name, a line end stays outside the token and ends its line as anywhere
 * else, so that the token of a name is never counted on the next line;
 * a sign directly before a digit belongs to the number; at each position
 * the longest token wins.
 *
 * A byte that begins no token (a stray character, a double quote that is
 * never closed, a word without its terminating blank) is delivered as the
 * token tokStray with that one character as text, so that the parser
 * reports it as a syntax error instead of silently ending the input. A
 * block comment that is never closed is delivered the same way, as a
 * stray token slash-star, so that it cannot hide the rest of the file.
 */
class qelSpecScanner {

 public:
  /// Token codes. 0 is the end of the input.
  enum qelToken {
    tokEnd = 0,
    tokStray,
    // Section headers.
    tokSecDataFile,
    tokSecModelDescription,
    tokSecChoice,
    tokSecPanelData,
    tokSecWeight,
    tokSecBeta,
    tokSecBoxCox,
    tokSecBoxTukey,
    tokSecLaTeX,
    tokSecLatex,
    tokSecMu,
    tokSecSampleEnum,
    tokSecGnuplot,
    tokSecUtilities,
    tokSecGeneralizedUtilities,
    tokSecDerivatives,
    tokSecParameterCovariances,
    tokSecExpressions,
    tokSecGroup,
    tokSecExclude,
    tokSecScale,
    tokSecModel,
    tokSecNLNests,
    tokSecCNLAlpha,
    tokSecCNLNests,
    tokSecRatios,
    tokSecDraws,
    tokSecConstraintNestCoef,
    tokSecConstantProduct,
    tokSecNetworkGEVNodes,
    tokSecNetworkGEVLinks,
    tokSecLinearConstraints,
    tokSecNonLinearEqualityConstraints,
    tokSecNonLinearInequalityConstraints,
    tokSecMassAtZero,
    tokSecDiscreteDistributions,
    tokSecSelectionBias,
    tokSecSNP,
    tokSecAggregateLast,
    tokSecAggregateWeight,
    tokSecOrdinalLogit,
    tokSecRegressionModels,
    tokSecDurationModelGamma,
    tokSecZhengFosgerau,
    tokSecGeneralizedExtremeValue,
    tokSecIIATest,
    // Keywords beginning with "$".
    tokBP,
    tokOL,
    tokMNL,
    tokP,
    tokE,
    tokNL,
    tokCNL,
    tokNGEV,
    tokNONE,
    tokCOLUMNS,
    tokLOOP,
    tokACQ,
    tokSIGMA_ACQ,
    tokVAL,
    tokSIGMA_VAL,
    tokDERIV,
    // Operators.
    tokOr,
    tokAnd,
    tokEqual,
    tokNotEqual,
    tokNot,
    tokLess,
    tokLessEqual,
    tokGreater,
    tokGreaterEqual,
    tokPlus,
    tokMinus,
    tokMult,
    tokDivide,
    tokPower,
    tokMod,
    tokMax,
    tokMin,
    tokSqrt,
    tokLn,
    tokExp,
    tokAbs,
    tokInt,
    // Punctuation.
    tokLBrace,
    tokRBrace,
    tokLBracket,
    tokRBracket,
    tokLParen,
    tokRParen,
    tokComma,
    tokColon,
    // Patterned tokens.
    tokName,
    tokInteger,
    tokReal,
    tokQuotedText,
    tokTime,
    tokHyphenatedNumber
  };

  /// Opens and reads the file. When it cannot be opened (missing, a
  /// directory, no permission) a warning is reported and isOpen() answers
  /// false; the scanner then delivers only the end of the input. A read
  /// failure ends the process with status 2 after a line on standard
  /// error.
  explicit qelSpecScanner(const qelString& fileName);
  virtual ~qelSpecScanner();

  qelSpecScanner(const qelSpecScanner&) = delete;
  qelSpecScanner& operator=(const qelSpecScanner&) = delete;

  /// Code of the next token; tokEnd at the end of the input, and for ever
  /// after it.
  int yylex();

  /// Text of the token last delivered (empty at the end of the input).
  const qelString& currentText() const;
  /// Line counter: 1 plus every line end (LF, CR LF or a lone CR, as in
  /// the data files) consumed so far, those inside the token last
  /// delivered included.
  int currentLine() const;
  /// Line on which the token last delivered begins.
  int currentTokenLine() const;
  /// The file name as given to the constructor.
  const qelString& getFileName() const;
  /// False when the file could not be opened.
  qelBoolean isOpen() const;

  /// The text of a bracketed word that looks like a section header but is
  /// none ("[Utilites]"), when the token last delivered is its "[" or lies
  /// inside it and the "[" begins its line; empty otherwise.
  qelString unknownSectionAtToken() const;
  /// The section headers of the model file, brackets included, the
  /// obsolete ones left out.
  static std::vector<qelString> sectionNames();

  /// The current text cut at its first LF, then at its first CR, without
  /// the first occurrence of the opening delimiter (first character of
  /// `delimiters`) and then of the closing one (second character). When
  /// the closing one is missing, two warnings are reported.
  qelString removeDelimeters(qelString delimiters) const;

 private:
  void skipBlanksAndComments();
  size_t matchSectionHeader(int* code) const;
  size_t matchKeyword(int* code) const;
  size_t matchInteger() const;
  size_t matchReal() const;
  size_t matchTime() const;
  size_t matchHyphenatedNumber() const;
  size_t matchName() const;
  size_t matchWordOperator(int* code) const;
  size_t matchSymbolOperator(int* code) const;
  size_t matchQuotedText() const;
  size_t digitsFrom(size_t from) const;
  /// The number of line ends in buffer[from, to).
  int lineEndsIn(size_t from, size_t to) const;

  qelString fileName;
  qelString buffer;
  size_t position;
  /// Where the token last delivered begins in the buffer.
  size_t tokenStart;
  int line;
  int tokenLine;
  qelString text;
  qelBoolean opened;
};

#endif
