#ifndef qelCNL_h
#define qelCNL_h

#include <ostream>
#include <vector>

#include "qelValueBlock.h"
#include "qelStoringGEV.h"
#include "qelIterator.h"
#include "qelTypes.h"

/**
 * The cross-nested logit generating function
 *   G(y) = sum over the nests m of B_m,  B_m = A_m^(mu/mu_m),
 *   A_m  = sum over the available alternatives i that nest m lists of
 *          alpha_mi^(mu_m/mu) y_i^mu_m.
 *
 * A storing function: compute() fills, for one observation and draw, G_i
 * and, on request, G_ij and the derivatives of every G_i with respect to mu
 * and to each model parameter (nest coefficients at positions 0 to M-1,
 * alphas after them); the getters read those tables. G itself, dG/dmu,
 * dG/dparam and the generated code are refused with an error.
 *
 * The first compute() takes from the specification the positions of the
 * nest coefficients and alphas, the alternatives of each nest and which
 * parameters are estimated; later calls ask it only for the two counts.
 * The per-nest iterators belong to the specification.
 */
class qelCNL : public qelStoringGEV {
 public:
  qelCNL();
  virtual ~qelCNL();

  /// "Cross-Nested Logit Model".
  virtual qelString getModelName();
  /// The specification's number of model parameters (nests plus alphas).
  virtual unsigned long getNbrParameters();
  virtual void compute(const std::vector<qelReal>* x,
                       const std::vector<qelReal>* param, const qelReal* mu,
                       const qelValueBlock<qelBoolean>& available,
                       qelBoolean secondDerivatives, qelError*& err);
  /// Refused: "CNL: not yet implemented"; nothing is written.
  virtual void generateCppCode(std::ostream& out, qelBoolean secondDerivatives,
                               qelError*& err);

 private:
  /// The set-up of the first compute(); false (with `err` set) when it
  /// failed and must run again.
  bool setUp(const std::vector<qelReal>* param, qelError*& err);
  /// Nest sums, G_i and, with `secondDerivatives`, G_ij.
  void computeFirstDerivatives(const std::vector<qelReal>& y,
                               const std::vector<qelReal>& p, qelReal mu,
                               const qelValueBlock<qelBoolean>& available,
                               qelBoolean secondDerivatives);
  /// Row i of G_ij.
  void computeRowOfSecondDerivatives(unsigned long i,
                                     const std::vector<qelReal>& y, qelReal mu,
                                     const qelValueBlock<qelBoolean>& available);
  /// dG_i/dmu and dG_i/dparam for every available i.
  void computeParameterDerivatives(const std::vector<qelReal>& y, qelReal mu,
                                   const qelValueBlock<qelBoolean>& available);

  unsigned long nbrNests;
  unsigned long nbrAlternatives;
  // Set-up tables, filled by the first compute().
  std::vector<unsigned long> nestCoefIds;
  /// [m][i]: position of alpha_mi in param; qelBadId where nest m does not
  /// list alternative i.
  std::vector<std::vector<unsigned long> > alphaIds;
  // Per-call values.
  std::vector<qelReal> nestMu;
  std::vector<std::vector<qelReal> > alphas;
  /// alpha_mi^(mu_m/mu).
  std::vector<std::vector<qelReal> > alphaToMumOverMu;
  /// y_i^mu_m.
  std::vector<std::vector<qelReal> > xToMum;
  /// y_i^(mu_m - 1) = xToMum / y_i; 0 where xToMum is 0.
  std::vector<std::vector<qelReal> > xToMumOverX;
  /// Borrowed from the specification.
  std::vector<qelIterator<unsigned long>*> nonZeroAlphaIterators;
  /// The alternatives each nest lists, taken once from its iterator.
  std::vector<std::vector<unsigned long> > altsOfNest;
  std::vector<qelReal> Am;
  std::vector<qelReal> Bm;
  /// A_m^(mu/mu_m - 1) = Bm / Am; 0 where Bm is 0.
  std::vector<qelReal> BmOverAm;
  std::vector<qelReal> firstDerivOverMu;
};

#endif
