#ifndef qelNL_h
#define qelNL_h

#include <ostream>
#include <vector>

#include "qelValueBlock.h"
#include "qelStoringGEV.h"
#include "qelTypes.h"

/**
 * The nested logit generating function
 *   G(x) = sum over the nests m of S_m^(mu/mu_m),
 *   S_m  = sum of x_i^mu_m over the available alternatives i of nest m.
 *
 * A storing function: compute() fills, for one observation and draw, G_i
 * and, on request, the second derivatives with respect to two alternatives,
 * to an alternative and mu, and to an alternative and the coefficient of
 * its nest; the getters read those caches. G itself, dG/dmu and dG/dparam
 * are refused with an error.
 *
 * The nests are learnt from the specification while the object is built
 * (qelModelSpec::assignNLNests calls back addNestName and assignAltToNest).
 * Nest m is the m-th nested-logit nest in byte order of the names; its
 * coefficient is model parameter m. The run driver creates one object per
 * run and deletes it through its qelGEV pointer.
 */
class qelNL : public qelStoringGEV {
 public:
  /// Sizes the nest tables and has the specification fill them. On failure
  /// the error is left in `err`; the object is complete all the same.
  explicit qelNL(qelError*& err);
  virtual ~qelNL();

  /// "Nested Logit Model".
  qelString getModelName() override;
  /// The specification's number of nests.
  unsigned long getNbrParameters() override;
  void compute(const std::vector<qelReal>* x, const std::vector<qelReal>* param,
               const qelReal* mu, const qelValueBlock<qelBoolean>& available,
               qelBoolean secondDerivatives, qelError*& err) override;
  /// Writes the nested logit part of the generated estimator: nest sums and
  /// G_i from expV, and with `secondDerivatives` the arrays
  /// secondDeriv_xi_xj, muDerivative and secondDeriv_xi_param.
  void generateCppCode(std::ostream& out, qelBoolean secondDerivatives,
                       qelError*& err) override;
  /// xToMum, Am, Bm, firstDeriv_xi and, with `secondDerivatives`,
  /// secondDeriv_xi_xj, secondDeriv_xi_param and muDerivative.
  void generateCppCodeWorkArrays(std::ostream& out,
                                 qelBoolean secondDerivatives,
                                 qelError*& err) override;

  // Nest assignment, driven by the specification.
  /// Has the specification name the nests and assign the alternatives.
  void readNestRepartition(qelError*& err);
  /// Names nest `nestIndex`.
  void addNestName(unsigned long nestIndex, const qelString& name,
                   qelError*& err);
  /// Puts the alternative of user id `altUserId` into the nest named
  /// `nestName`. An alternative already in a nest is refused: the
  /// alternatives of a nested logit model are partitioned.
  void assignAltToNest(unsigned long altUserId, const qelString& nestName,
                       qelError*& err);

  // The nest tables, read by the printing operator and by tests.
  const std::vector<qelString>& getNestNames() const { return nestNames; }
  const std::vector<std::vector<unsigned long> >& getAltPerNest() const {
    return altPerNest;
  }
  const std::vector<unsigned long>& getNestOfAlt() const { return nestOfAlt; }

 private:
  /// The set-up of the first compute(): counts, cache sizes, which model
  /// parameters and whether mu are estimated. False when it must run again.
  bool setUp(const std::vector<qelReal>* param, qelError*& err);
  /// The coefficient text of a parameter in generated code: its value as a
  /// real literal when fixed, "(*x)[index]" when estimated.
  static qelString coefficientText(const qelString& name, qelBoolean isFixed,
                                   qelReal value, unsigned long index,
                                   qelError*& err);

  // Nest tables, filled once while the object is built.
  std::vector<qelString> nestNames;
  std::vector<std::vector<unsigned long> > altPerNest;
  std::vector<unsigned long> nestOfAlt;
  /// Nest of each alternative already assigned, qelBadId while unassigned.
  std::vector<unsigned long> assignedNest;

  unsigned long nbrNests;
  unsigned long nbrAlts;
  // Caches of the last compute().
  std::vector<qelReal> xPowMuNest;
  /// x_i^(mu_m - 1) = xPowMuNest / x_i; 0 where xPowMuNest is 0.
  std::vector<qelReal> xPowMuNestOverX;
  std::vector<qelReal> nestSum;
  std::vector<qelReal> nestSumPowRatio;
  /// S_m^(mu/mu_m - 1) = nestSumPowRatio / nestSum; 0 where the power is 0.
  std::vector<qelReal> nestSumPowRatioOverSum;
  /// Sum over the available alternatives k of nest m of ln(x_k) x_k^mu_m.
  std::vector<qelReal> nestLogSum;
};

/// The nests of the function: the counts, then one line per nest with the
/// internal indices of its alternatives.
std::ostream& operator<<(std::ostream& str, const qelNL& nl);

#endif
