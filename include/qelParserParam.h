#ifndef qelParserParam_h
#define qelParserParam_h

#include "qelScannerParam.h"
#include "qelTypes.h"

class qelParameters;

// Parser of the parameters file:
//   file    := section+
//   section := section-name entry+
//   entry   := key "=" value
// where the key must belong to the section most recently named and the
// value must be of the key's kind (an integer for a long setting, a real
// for a float one, a quoted text for a text one). Each entry is handed to
// its setter as soon as it is complete, so a key given twice keeps its last
// value. Any other token sequence is a syntax error, which ends the process
// with status 1 after naming the file, the line and the token.
class qelParserParam {
public:
  explicit qelParserParam(const qelString& fileName);
  virtual ~qelParserParam();

  // Parses the whole file; returns 0. Does not return on a syntax error.
  int yyparse();
  int yylex();
  // Reports a syntax error at the current token and ends the process.
  [[noreturn]] void yyerror(const char* message);

  // Receives the values; must be set before yyparse().
  qelParameters* pParameters;

private:
  void applyEntry(unsigned long keyIndex, int valueToken);
  // The syntax error of a value that is not of its key's kind, followed
  // by what the key takes.
  [[noreturn]] void wrongKind(unsigned long keyIndex, int valueToken);
  [[noreturn]] void syntaxError(const char* message, const qelString& hint);
  long integerValue();
  // The number as written, read as a double; the setting keeps it rounded
  // to single precision.
  double realValue();
  qelString textValue();
  [[noreturn]] void valueOutOfRange();

  qelScannerParam scanner;
};

#endif
