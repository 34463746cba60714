#ifndef qelAlgorithmNames_h
#define qelAlgorithmNames_h

#include <vector>

#include "qelTypes.h"

// The values that the setting gevAlgo takes, and the error of a value that
// is none of them, which the run driver's choice of the optimiser
// (qelKestrum::initAlgorithm) gives: an estimation is refused there, and a
// simulation, which builds no optimiser, is never refused for gevAlgo.

/// The values of gevAlgo that name an optimiser the run driver builds, in
/// the order of the guide: "KES", "KESSG", "KESMC", "BTRA", "CFSQP",
/// "DONLP2", "SOLVOPT".
const std::vector<qelString>& qelAlgorithmNames();

/// "No algorithm specified", then the value as read, the parameters file
/// it was read from and the names that gevAlgo takes, with the one most
/// likely meant when one is near: for "CFSPQ" in m.par,
/// No algorithm specified: gevAlgo = "CFSPQ" in m.par is none of the names
/// it takes, "KES", ... and "SOLVOPT". Did you mean "CFSQP"?
qelString qelUnknownAlgorithmText(const qelString& value,
                                  const qelString& parFile);

#endif
