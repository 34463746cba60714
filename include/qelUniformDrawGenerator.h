#ifndef qelUniformDrawGenerator_h
#define qelUniformDrawGenerator_h

#include <fstream>
#include <memory>

#include "qelRandomNumberGenerator.h"

class qelFileNames;
class qelUniform;

/**
 * Common part of the generators that make each draw from one number of a
 * uniform source (borrowed, set with setUniform): the number behind the
 * last draw and the optional dump of the draws (gevDumpDrawsOnFile), one
 * value a line with 17 significant digits, so that a dump read back as a
 * draws file gives the same draws. A dump that cannot be created or
 * written is an error of every draw asked for afterwards.
 */
class qelUniformDrawGenerator : public qelRandomNumberGenerator {
 public:
  virtual ~qelUniformDrawGenerator();
  void setUniform(qelUniform* source);
  using qelRandomNumberGenerator::getNextValue;
  virtual qelReal getNextValue(qelError*& err);
  virtual qelReal getNextValue(unsigned long drawVariable, qelError*& err);
  /// The uniform number behind the last draw; never fails.
  virtual qelReal getZeroOneDraw(qelError*& err);
  virtual void closeDump(qelError*& err);

 protected:
  /// dumpName: the registry's operation that names this generator's dump,
  /// used only when the setting gevDumpDrawsOnFile is not 0.
  explicit qelUniformDrawGenerator(
      qelString (qelFileNames::*dumpName)(qelError*& err));
  /// The draw made from the uniform number u; `dumped` false for a value
  /// that must not reach the dump.
  virtual qelReal transform(qelReal u, qelBoolean& dumped) = 0;

 private:
  qelReal draw(qelBoolean perVariable, unsigned long drawVariable,
               qelError*& err);
  qelUniform* uniform;
  qelString dumpName;
  std::unique_ptr<std::ofstream> dumpFile;
  /// Why the dump that was asked for cannot be written; every draw is
  /// then refused with this text.
  qelString dumpError;
  qelReal lastUniform;
};

#endif
