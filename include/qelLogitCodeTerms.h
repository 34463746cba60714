#ifndef qelLogitCodeTerms_h
#define qelLogitCodeTerms_h

#include <memory>
#include <string>
#include <vector>

#include "qelLinearTerms.h"
#include "qelTypes.h"

class qelArithNode;
class qelError;
class qelFlatFormulaCode;
class qelLinearUtility;

/**
 * The terms of a logit's utilities as the generated estimator writes them
 * in its linear form (qelLinearLogitCode): each a coefficient part, whose
 * value may change with the draw, times a factor, which depends on the
 * row and the point but not on the draw:
 *
 * - the terms of [Utilities], a coefficient (times a draw for a random
 *   coefficient, dropped at a draw on its mass at zero) times an
 *   attribute;
 * - the terms of [GeneralizedUtilities] that the analysis of the formulas
 *   splits (qelLinearTerms): a parameter, a random coefficient (the terms
 *   of its linear expression) or a coefficient of parameters and random
 *   coefficients that reads no row, times the entry of the observation
 *   that holds the signed factor, or times the factor itself where the
 *   rows keep none; a random coefficient times a factor that moves with
 *   parameters (a Box-Cox transform B [ S ] * ( ( T / 100 ) ^ LAMBDA - 1 )
 *   / LAMBDA), whose factor is computed from its flat form, value and
 *   gradient, as kestrum's linear utility computes it;
 * - each summand of their rest that is such a coefficient part (or none)
 *   times products and quotients of operands without draws: a ratio of
 *   attributes and parameters B * C / ( 1 + LAMBDA * T).
 *
 * A factor that moves with parameters is computed once per row and
 * evaluation, with its derivatives in the parameters it moves with, so
 * that the loop over the draws is the linear one.
 *
 * A generalized utility with another summand (a random coefficient inside
 * a nonlinear function, exp( B [ S ] * T )), or given with user
 * derivatives, is not read: the estimator then writes the expressions.
 */
class qelLogitCodeTerms {

 public:
  enum Kind {
    /// The factor alone.
    ONE,
    /// A coefficient, times a draw when `drawId` is not qelBadId.
    PARAMETER,
    /// A coefficient of parameters and random coefficients, `derived`.
    DERIVED
  };

  struct Term {
    Kind kind = PARAMETER;
    /// PARAMETER: the coefficient's place in the estimation vector, or its
    /// fixed value; the draw it multiplies and the draw whose mass-at-zero
    /// flag drops it (qelBadId: none).
    qelBoolean isFree = qelFALSE;
    unsigned long index = qelBadId;
    qelReal value = 0.0;
    unsigned long drawId = qelBadId;
    unsigned long zeroDrawId = qelBadId;
    /// DERIVED: the coefficient in `derived`.
    std::size_t derived = 0;
    /// The entry of the observation's attributes that holds the factor,
    /// or qelBadId when the factor is `factor` of `factors`.
    unsigned long attribute = qelBadId;
    std::size_t factor = 0;
    /// The term of kestrum's utilities that it comes from, the same for
    /// the terms of one random coefficient's expression and for the
    /// products of one factor: a term of [Utilities], or one of the split
    /// or of the rest of a generalized utility. `kept` when kestrum's
    /// generalized utility evaluates that term (a summand of the rest, or
    /// a split term whose factor the rows do not hold) and its linear
    /// utility does not: the sizes of the scores' terms take the two
    /// utilities' derivatives apart.
    std::size_t source = 0;
    bool kept = false;
  };

  /// A coefficient of parameters and random coefficients: its expression
  /// (the formula's own) and the key that the analysis gives it, the same
  /// for two that compute the same value at every draw.
  struct Derived {
    const qelArithNode* expression;
    std::string key;
  };

  /// A factor computed per row: `sign` times the product of `numerators`
  /// divided by each of `denominators` (the formula's own nodes), or
  /// `sign` times the value of `code`; it moves with the estimated
  /// parameters of `indices` (increasing).
  struct Factor {
    qelReal sign = 1.0;
    std::vector<const qelArithNode*> numerators;
    std::vector<const qelArithNode*> denominators;
    std::vector<unsigned long> indices;
    /// The statements of a split term's factor that moves with
    /// parameters, from its flat form (value and gradient in one
    /// sequence, as kestrum's linear utility computes the factor's block);
    /// null where the operands' own texts are written.
    std::shared_ptr<const qelFlatFormulaCode> code;
  };

  /// Reads the terms of every alternative of the specification: those of
  /// [Utilities] through `own` and those of [GeneralizedUtilities]. False
  /// when a generalized utility is not of these forms (nothing to report)
  /// or, with `err` set, when a term cannot be written.
  bool read(qelLinearUtility& own, qelError*& err);

  /// By alternative (internal index), its terms.
  std::vector<std::vector<Term> > terms;
  std::vector<Derived> derived;
  std::vector<Factor> factors;
  /// True when some term of [GeneralizedUtilities] was read.
  bool generalized = false;

 private:
  /// The next term of kestrum's utilities (Term::source).
  std::size_t sources = 0;
  /// Adds the terms of the generalized utility of alternative j; false
  /// when it is not of the forms read.
  bool readGeneralized(std::size_t j, const qelArithNode* expr,
                       qelError*& err);
  /// The terms of the coefficient part `coefficient` (a parameter leaf, a
  /// random coefficient, a coefficient of parameters and draws, or null
  /// for none) times `base`, whose factor is set; false when it is none
  /// of these.
  bool addCoefficientTerms(std::size_t j, const qelArithNode* coefficient,
                           unsigned long betaId, const std::string& key,
                           const Term& base, qelError*& err);
  /// The term of parameter `betaId` (times `base`'s draw); false with
  /// `err` set when it cannot be written, true without a term for a
  /// coefficient fixed at 0.
  bool addParameterTerm(std::size_t j, unsigned long betaId, Term t,
                        qelError*& err);
  /// The terms of a split term whose factor moves with parameters:
  /// computed per row from the factor's flat form, or from its operands'
  /// texts (a term per product of a composite factor) where it has none.
  bool readMovingTerm(std::size_t j, const qelLinearTerms::Term& s,
                      qelError*& err);
  /// Sets the indices of the estimated parameters that `f` moves with;
  /// false with `err` set when a node cannot say.
  bool movingIndices(Factor& f, qelError*& err) const;
  /// A summand of the rest, `sign` times `node`.
  bool readSummand(std::size_t j, const qelArithNode* node, qelReal sign,
                   qelError*& err);
};

#endif
