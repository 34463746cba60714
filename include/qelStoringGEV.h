#ifndef qelStoringGEV_h
#define qelStoringGEV_h

#include <vector>

#include "qelValueBlock.h"
#include "qelGEV.h"
#include "qelTypes.h"

class qelError;

/**
 * The shared half of the storing generating functions (nested and
 * cross-nested logit): the tables of derivatives that compute() fills for
 * one observation and draw, the getters that serve them whatever point they
 * are given, and the refusals of what such a function does not compute
 * (G itself, dG/dmu and dG/dparam report an error and give 0.0).
 *
 * A derived class sizes the tables in the set-up of its first compute()
 * (sizeResults), clears them at each compute() (clearResults) and fills
 * them. The two functions differ in one point only: the nested logit's
 * getters report an error already pending in `err` and give 0.0, the
 * cross-nested logit's first and second derivatives in the alternatives
 * and in the parameters are served whatever `err` holds. Both functions'
 * getSecondDerivative_xi_mu stop at a pending error.
 */
class qelStoringGEV : public qelGEV {
 public:
  /// Refused: "This function should not be called".
  virtual qelReal evaluate(const std::vector<qelReal>* x,
                           const std::vector<qelReal>* param,
                           const qelReal* mu,
                           const qelValueBlock<qelBoolean>& available,
                           qelError*& err);
  /// G_i of the last compute(); an unavailable i is an error.
  virtual qelReal getDerivative_xi(unsigned long i,
                                   const std::vector<qelReal>* x,
                                   const std::vector<qelReal>* param,
                                   const qelReal* mu,
                                   const qelValueBlock<qelBoolean>& available,
                                   qelError*& err);
  /// Refused: "Function getDerivative_mu should not be called".
  virtual qelReal getDerivative_mu(const std::vector<qelReal>* x,
                                   const std::vector<qelReal>* param,
                                   const qelReal* mu,
                                   const qelValueBlock<qelBoolean>& available,
                                   qelError*& err);
  /// Refused: "Function getDerivative_param should not be called".
  virtual qelReal getDerivative_param(unsigned long k,
                                      const std::vector<qelReal>* x,
                                      const std::vector<qelReal>* param,
                                      const qelReal* mu,
                                      const qelValueBlock<qelBoolean>& available,
                                      qelError*& err);
  /// G_ij of the last compute(); an unavailable i, then j, is an error.
  virtual qelReal getSecondDerivative_xi_xj(
      unsigned long i, unsigned long j, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  /// dG_i/dmu of the last compute(), no availability test.
  virtual qelReal getSecondDerivative_xi_mu(
      unsigned long i, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);
  /// dG_i/dparam_k of the last compute(), no availability test.
  virtual qelReal getSecondDerivative_param(
      unsigned long i, unsigned long k, const std::vector<qelReal>* x,
      const std::vector<qelReal>* param, const qelReal* mu,
      const qelValueBlock<qelBoolean>& available, qelError*& err);

  /// 1 until a compute() has completed its set-up.
  qelBoolean isFirstTime() const { return firstTime; }

 protected:
  /// What the getters do with an error already pending in `err`.
  enum PendingError {
    stopAtPendingError,  ///< report it once more and give 0.0
    serveWhateverPending ///< serve the table (only xi_mu stops)
  };
  explicit qelStoringGEV(PendingError onPending);

  /// Sizes the tables: one row per alternative, one column per alternative
  /// or per entry of the model parameters, all 0.0.
  void sizeResults(unsigned long nbrAlts, unsigned long nbrParam);
  /// Puts 0.0 back into every entry of the tables.
  void clearResults(unsigned long nbrAlts, unsigned long nbrParam);
  /// Asks the specification which model parameters and whether mu are
  /// estimated (paramIsFree sized to nbrParam, muIsFree); false with `err`
  /// set when mu cannot be read.
  bool readFreeParameters(unsigned long nbrParam, qelError*& err);

  qelBoolean firstTime;
  std::vector<qelReal> firstDeriv_xi;
  std::vector<std::vector<qelReal> > secondDeriv_xi_xj;
  std::vector<std::vector<qelReal> > secondDeriv_xi_param;
  std::vector<qelReal> secondDeriv_xi_mu;
  /// Whether model parameter k is estimated.
  std::vector<qelBoolean> paramIsFree;
  qelBoolean muIsFree;

 private:
  /// True, with the pending error reported once more, when the getters
  /// stop at it.
  bool stopsAt(qelError* err) const;

  const PendingError onPending;
};

#endif
