#ifndef qelFailedUtility_h
#define qelFailedUtility_h

#include "qelTypes.h"

class qelModelSpec;

/**
 * The utility in which an evaluation met a numerical failure: the section
 * of the model file that writes it, the user id of its alternative and,
 * when a derivative failed, the id of the coefficient in the beta value
 * vector. A plain value: the utility that meets the failure attaches it to
 * its qelErrNumerical, the probability model keeps it with the cause of
 * the failure, and the run driver's message at the starting point names
 * the utility from it (textIn), so that the pass itself writes no text.
 */
class qelFailedUtility {
 public:
  enum Section { NONE, UTILITIES, GENERALIZED_UTILITIES };

  /// Nothing known.
  qelFailedUtility();
  qelFailedUtility(Section section, unsigned long altUserId,
                   unsigned long derivativeBetaId = qelBadId);

  bool isKnown() const;

  /// " in the utility of alternative 1 of file [m.mod] at line 21, where
  /// ASC_CAR = 0 and B_TIME = 1e+30" for [Utilities]; " in the generalized
  /// utility of alternative ..." for [GeneralizedUtilities], and " in the
  /// derivative with respect to LAMBDA of the generalized utility ..." when
  /// a derivative failed. The coefficients are those that the utility
  /// reads, in the order of its formula, with the values that the last
  /// evaluation read (the first maxShownCoefficients of them); the place
  /// is left out when the store knows no line. Empty when nothing is known.
  qelString textIn(qelModelSpec& spec) const;

  /// The most coefficients that textIn lists.
  static constexpr unsigned long maxShownCoefficients = 10;

  Section section;
  unsigned long altUserId;
  unsigned long derivativeBetaId;
};

#endif
