#ifndef qelHessTrain_h
#define qelHessTrain_h

#include <vector>

#include "qelUniform.h"

class qelUnixUniform;

/// Modified Latin hypercube sampling: blocks of R numbers, one in each of
/// the R strata [i/R, (i+1)/R), moved by one common random shift and
/// shuffled. The shift source is borrowed and must outlive this object.
class qelHessTrain : public qelUniform {
 public:
  qelHessTrain(unsigned long nDraws, qelUnixUniform* shiftSource);
  virtual ~qelHessTrain();
  using qelUniform::getUniform;
  virtual qelReal getUniform(qelError*& err);

 private:
  void generateStructuredNoise(qelError*& err);
  qelUnixUniform* shiftSource;
  unsigned long nextIndex;
  std::vector<qelReal> block;
};

#endif
