#ifndef qelScannerParam_h
#define qelScannerParam_h

#include <map>

#include "qelTypes.h"

// Scanner of the parameters file: turns its bytes into tokens. Comments
// ("/* ... */", and "#", "%" or "//" to the end of the line) and white space
// (blanks, tabs, line ends, commas and semicolons) are skipped. Every byte
// that begins no token, every word that is no key, and a block comment left
// open are handed to the parser as qelUNKNOWN tokens, so that they are
// reported as syntax errors instead of ending the input silently.
class qelScannerParam {
public:
  enum tokenKind {
    qelEND = 0,
    qelSECTION,
    qelKEY,
    qelEQUALS,
    qelOPENBRACE,
    qelCLOSEBRACE,
    qelINTEGER,
    qelREAL,
    qelTIME,
    qelBRACKETEDWORD,
    qelQUOTED,
    qelRANGE,
    qelUNKNOWN
  };

  // Reads the whole file. A file that cannot be opened ends the process
  // with status 1, a read failure with status 2, each after a message on
  // standard error.
  explicit qelScannerParam(const qelString& fileName);
  virtual ~qelScannerParam();

  // Kind of the next token; qelEND at the end of the file, and for ever
  // after it.
  int yylex();

  // The token last read.
  const qelString& text() const { return tokenText; }
  // Line counter: 1 plus the line feeds consumed so far, those inside the
  // token last read included.
  unsigned long line() const { return lineCounter; }
  // Index in qelParameters::catalogue() of the key last read.
  unsigned long keyIndex() const { return currentKey; }
  // For a quoted text: qelTRUE when it was ended by its line end instead of
  // a closing double quote.
  qelBoolean unmatchedQuote() const { return quoteUnmatched; }
  const qelString& fileName() const { return name; }
  // The word (letters, digits and "_") that the token last read belongs
  // to, with the word bytes glued to it on either side: "gevAlgoo" is
  // scanned as the key gevAlgo and the token "o", and is the word of both.
  // Empty when the token begins with no word byte.
  qelString wordOfToken() const;

private:
  void skipBlanksAndComments();
  qelBoolean skipBlockComment();
  int numberToken();
  int wordToken();
  int bracketToken();
  int quotedToken();
  int unknownByte();
  size_t matchDecimalInteger(size_t from) const;
  size_t matchHexInteger(size_t from) const;
  size_t matchReal(size_t from) const;
  size_t matchTime(size_t from) const;
  size_t matchRange(size_t from) const;
  size_t digitsFrom(size_t from) const;
  void take(size_t length);

  qelString name;
  qelString buffer;
  size_t position;
  unsigned long lineCounter;
  qelString tokenText;
  // Where the token last read begins in the buffer.
  size_t tokenBegin;
  unsigned long currentKey;
  qelBoolean quoteUnmatched;
  qelBoolean finished;
  // The keys and the sections of the catalogue with their places in it,
  // and the length of the longest key: shared by every scanner of the
  // process, built at the first.
  struct CatalogueIndex {
    std::map<qelString, unsigned long> keys;
    std::map<qelString, unsigned long> sections;
    size_t longestKey = 0;
  };
  static const CatalogueIndex& catalogueIndex();
  const std::map<qelString, unsigned long>& keys;
  const std::map<qelString, unsigned long>& sections;
  size_t longestKey;
};

#endif
