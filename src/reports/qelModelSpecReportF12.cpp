// The ".F12" results file, in the layout read by the ALogit package: a
// header, one line per estimated parameter, the sample size and
// log-likelihoods, the iterations with a date, and the robust correlations
// as integers scaled by 100000.

#include <cmath>
#include <fstream>
#include <iomanip>

#include "qelCorrelation.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelFormatRealNumbers.h"
#include "qelModelSpec.h"
#include "qelVersion.h"

namespace {

// Text of a standard error that a parameter does not have.
const char* const noStandardError = "99999";

// A correlation scaled by 100000 as a 32-bit integer: a value that is not
// finite is written as 0, and values are clamped to plus or minus 100000.
long scaledCorrelation(qelReal correlation) {
  if (!std::isfinite(correlation)) return 0;
  double scaled = correlation * 100000.0;
  if (scaled > 100000.0) scaled = 100000.0;
  if (scaled < -100000.0) scaled = -100000.0;
  return static_cast<long>(static_cast<int>(scaled));
}

}  // namespace

void qelModelSpec::writeALogitResults(qelAbsTime& stamp,
                                      const std::vector<qelReal>& stdErr,
                                      const std::vector<qelReal>& robustStdErr,
                                      qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  const qelString fileName = names->getALogitFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    err = new qelErrMiscError("Cannot open the results file " + fileName +
                              " for writing");
    WARNING(err->describe());
    return;
  }
  stamp.setTimeOfDay();
  qelVersion* version = qelVersion::the();
  out << "Kestrum " << names->getModelName() << std::endl
      << "This file [" << fileName << "] has automatically been generated."
      << std::endl
      << stamp.getTimeString(qelTsfFULL) << std::endl
      << version->getCopyright() << std::endl
      << version->getVersionInfoDate() << std::endl
      << version->getVersionInfoAuthor() << std::endl;
  for (std::list<qelString>::const_iterator line = modelDescription.begin();
       line != modelDescription.end(); ++line) {
    out << "   " << *line << std::endl;
  }
  out << "END" << std::endl;

  qelEstimationResult& r = *estimationResults;
  // The robust figures when the record has them, the classical ones
  // otherwise; a parameter without the figure of that kind gets the text
  // of none.
  const bool robust = r.isRobustVarCovarAvailable != qelFALSE;
  const std::vector<qelReal>& se = robust ? robustStdErr : stdErr;
  using Figure = qelEstimationResult::Figure;
  auto hasFigure = [&r, robust](unsigned long index) {
    return r.figureOf(index, robust) != Figure::Withheld;
  };
  qelIterator<qelBetaLikeParameter>* all = createAllParametersIterator();
  for (all->first(); !all->isDone(); all->next()) {
    const qelBetaLikeParameter p = all->currentItem();
    if (p.index == qelBadId) continue;
    out << p.index << "\t" << p.name << "\tF\t"
        << qelFormatRealNumbers::withoutNegativeZero(p.estimated) << "\t";
    const Figure figure = r.figureOf(p.index, robust);
    if (figure == Figure::Zero) {
      // Held at its bound, or at one value by the constraints.
      out << 0.0;
    } else if (p.index < se.size() && figure == Figure::Tested) {
      out << se[p.index];
    } else {
      out << noStandardError;
    }
    out << std::endl;
  }
  out << "-1" << std::endl;
  out << r.numberOfObservations << "\t" << r.nullLoglikelihood << "\t"
      << r.cteLoglikelihood << "\t" << r.loglikelihood << std::endl;
  out << std::setw(4) << r.iterations << "   0 "
      << stamp.getTimeString(qelTsfDATETIME) << std::endl;

  if (r.isRobustVarCovarAvailable) {
    // The upper triangle of the robust correlation matrix, by columns,
    // each entry taken from the robust matrix as it is written; 0, as for
    // a parameter without any figure, where a parameter of the pair has
    // no robust figure.
    if (r.robustVarCovar != nullptr) {
      const qelMyMatrix& v = *r.robustVarCovar;
      int counter = 1;
      for (unsigned long i = 1; i < v.nRows && i < v.nCols; ++i) {
        for (unsigned long j = 0; j < i; ++j) {
          const qelReal correlation =
              (hasFigure(i) && hasFigure(j)) ? qelCorrelationOf(v, j, i)
                                             : 0.0;
          out << std::setw(7) << scaledCorrelation(correlation);
          if (counter == 10) {
            out << '\n';
            counter = 1;
          } else {
            ++counter;
          }
        }
      }
    }
  }
  out.flush();
  if (out.fail()) {
    err = new qelErrMiscError("Error while writing the results file " +
                              fileName);
    WARNING(err->describe());
  }
}
