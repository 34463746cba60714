#ifndef qelDrawsFromFile_h
#define qelDrawsFromFile_h

#include <fstream>

#include "qelDistribType.h"
#include "qelRandomNumberGenerator.h"

/**
 * Draws read in order from a text file of numbers separated by white space
 * (no header; the draw dumps have this form). The zero-one number behind a
 * draw is derived from it: Phi(x) for a file of normal draws, (x + 1) / 2
 * for a file of centred-uniform draws on [-1, 1), so that draws read from
 * files serve random coefficients and SNP terms like computed draws.
 */
class qelDrawsFromFile : public qelRandomNumberGenerator {
 public:
  /// Opens the file (name used unchanged); on failure err holds
  /// "Error in opening <name>" and the object is only fit to be destroyed.
  qelDrawsFromFile(const qelString& fileName, qelDistribType kind,
                   qelError*& err);
  virtual ~qelDrawsFromFile();
  using qelRandomNumberGenerator::getNextValue;
  /// The next number of the file; an error at the end of the file or at a
  /// token that is not a number.
  virtual qelReal getNextValue(qelError*& err);
  virtual qelReal getZeroOneDraw(qelError*& err);

 private:
  qelString fileName;
  qelDistribType kind;
  std::ifstream drawsFile;
  unsigned long valuesRead;
  qelReal lastValue;
};

#endif
