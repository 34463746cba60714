#ifndef qelPythonResults_h
#define qelPythonResults_h

#include <cstdint>
#include <map>
#include <vector>

#include "qelTypes.h"

/**
 * The results of one estimation handed to a scripting caller. The caller
 * allocates and owns the record and is compiled against this declaration,
 * so the order and the types of the members are part of the interface.
 * Filled by qelModelSpec::writePythonResults, which overwrites the texts
 * and numbers and appends to the lists (it never clears the record).
 *
 * The lists of length "number of non-fixed parameters" (stdErr, tTest,
 * pValue, the robust ones, distributed) belong, entry by entry, to the
 * recorded parameters whose `fixed` entry is 0, in order.
 */
class qelPythonResults {
 public:
  qelString timeStamp;
  qelString version;
  qelString description;
  qelString model;
  qelString drawsType;
  std::uint32_t numberOfDraws = 0;
  std::uint32_t numberOfEstimatedParameters = 0;
  std::uint32_t numberOfObservations = 0;
  std::uint32_t numberOfIndividuals = 0;
  double nullLoglikelihood = 0.0;
  double initLoglikelihood = 0.0;
  double finalLoglikelihood = 0.0;
  double likelihoodRatioTest = 0.0;
  double rhoSquare = 0.0;
  double adjustedRhoSquare = 0.0;
  double finalGradientNorm = 0.0;
  qelString varCovarSource;
  std::uint32_t numberOfParameters = 0;
  std::vector<qelString> paramNames;
  std::map<qelString, std::uint32_t> paramIndex;
  std::vector<double> estimates;
  std::vector<double> stdErr;
  std::vector<double> tTest;
  std::vector<double> pValue;
  std::vector<double> robustStdErr;
  std::vector<double> robustTTest;
  std::vector<double> robustPValue;
  std::vector<std::int32_t> fixed;
  std::vector<std::int32_t> distributed;
};

#endif
