#ifndef qelVarCovarErrors_h
#define qelVarCovarErrors_h

#include "qelError.h"
#include "qelTypes.h"

/**
 * The two ways in which a phase of the variance-covariance step of the
 * maximum-likelihood problem (qelMaxLikeProblem::computeVarCovar) ends on
 * an error: with a new error of its own text, or with the error that a
 * call left. Both report the error's description as a warning and give
 * false, the phase's result.
 */
namespace qelVarCovarErrors {

/// Stores a new error with the text in err and reports it; false.
bool fail(const qelString& text, qelError*& err);
/// Reports the error in err; false.
bool reportError(qelError*& err);

}  // namespace qelVarCovarErrors

#endif
