#ifndef qelLinearTerms_h
#define qelLinearTerms_h

#include <memory>
#include <string>
#include <vector>

#include "qelLinearFactor.h"
#include "qelTypes.h"

class qelArithNode;

/**
 * A utility formula read as the sum of its terms that are linear in the
 * coefficients, each a coefficient times a factor that depends on the row
 * only, and of the rest. The formula's top-level sums and differences
 * (binary or chains) and negations are followed down; a summand is a
 * linear term when it is a coefficient alone, or a product or quotient in
 * which exactly one operand holds the coefficient (itself such a term, a
 * negation of one, or the coefficient) and every other operand is a
 * sub-tree that the analysis of the formulas marked as depending on the
 * row only (an attribute, a number, a part without parameter or draw), a
 * quotient's operand that holds the coefficient being its numerator:
 * `B * X`, `X * B`, `-B * X`, `B * X / 60`, `(B * X) * Y`, `B * X * Y / c`.
 * The coefficient may also be a random coefficient (`B [ S ] * X`, a term
 * linear in its location, spread and covariance parameters, each times
 * its draw) or a sub-tree of parameters and random coefficients that reads
 * no row (`exp( B [ S ] ) * X / 100`, a coefficient of its own at each
 * draw, the same for every row and alternative). The operands beside a
 * random coefficient may also move with parameters when they read no
 * draw (`B [ S ] * ( ( X / 100 ) ^ L - 1 ) / L`, a Box-Cox transform):
 * the term's factor then depends on the row and on those parameters
 * (`factorIds`), the same at every draw of a row. Every other summand is
 * part of the rest, which keeps its nodes and its sign.
 *
 * The terms of one coefficient are merged into one, whose factor is the
 * sum of their signed factors, so that a formula's passes cost one term
 * per coefficient however many it writes (a random coefficient is one
 * coefficient wherever it is written, and so is a coefficient of
 * parameters and draws written alike). A factor that is not one
 * sub-tree of the formula (a product or quotient of several operands, or
 * merged terms) is a qelLinearFactor that the term owns, of sign +1.
 *
 * The value of the formula is then
 *   sum over terms of c * sign * factor + sum over rest of sign * node,
 * c the term's coefficient (b[betaId], or the value of its `coefficient`),
 * and the derivative with respect to coefficient k is the signed factor of
 * its term (times the derivative of its `coefficient` with respect to k)
 * plus the derivatives of the rest, which can move only with the
 * coefficients of `restIds` (those of its parameters and of the linear
 * expressions of its random coefficients; every coefficient when
 * `restAnyParameter`, as for a "$DERIV").
 *
 * The nodes are the formula's own, borrowed. Built by the analysis of the
 * formulas (qelRowConstantSubtrees), which gives each factor the entry of
 * the observation's attributes that holds its signed value.
 */
class qelLinearTerms {

 public:
  struct Term {
    /// Position of the coefficient in the coefficient vector.
    unsigned long betaId;
    /// The factor, null for a coefficient written alone (a factor of 1):
    /// a sub-tree of the formula, or `composite`.
    const qelArithNode* factor;
    /// +1 or -1, from the differences and negations above the term.
    qelReal sign;
    /// The attribute entry that holds sign * factor for every row that
    /// reads it (NaN where the reader could not compute it): the
    /// attribute itself for an attribute leaf with sign +1, the entry of a
    /// kept part, or an entry of its own; qelBadId when the rows keep none.
    unsigned long column;
    /// The factor built for the term when it is not one sub-tree.
    std::shared_ptr<const qelLinearFactor> composite;
    /// The coefficient when it is no parameter (betaId qelBadId): a
    /// random coefficient node, or a sub-tree of parameters and random
    /// coefficients that reads no row. Null for a parameter.
    const qelArithNode* coefficient = NULL;
    /// The parameter ids that `coefficient` moves with, increasing.
    std::vector<unsigned long> coefficientIds;
    /// A text that two coefficients share exactly when they compute the
    /// same value at every draw; empty for a parameter.
    std::string coefficientKey;
    /// The parameter ids that the factor moves with, increasing: empty
    /// for a factor of the row only. Only the factor of a random
    /// coefficient moves; its entry `column` then starts a block of its
    /// own that the linear utility fills once per row and evaluation (see
    /// qelRowConstantSubtrees).
    std::vector<unsigned long> factorIds;
    /// True when `coefficient` is a random coefficient node.
    bool isRandomCoefficient() const;
    /// True when the factor moves with parameters.
    bool movesWithParameters() const { return !factorIds.empty(); }
  };

  struct Rest {
    const qelArithNode* node;
    qelReal sign;
    /// The coefficient ids its derivatives may move with, increasing,
    /// unless `anyParameter`.
    std::vector<unsigned long> ids;
    bool anyParameter;
  };

  /// Splits the analysed formula `root` (null: no terms, no rest); the
  /// columns of the terms are those that the formula already has, qelBadId
  /// for the others.
  void split(const qelArithNode* root);

  /// True when the formula has no rest.
  bool isLinear() const { return rest.empty(); }

  /// The coefficient ids that the derivatives of the formula may move
  /// with, increasing: a term's own coefficient, the parameters of a
  /// coefficient that is no parameter (a random coefficient's mean and
  /// spread) and of a factor that moves, and those of the rest; every
  /// coefficient may move besides these when `restAnyParameter`. The
  /// formula's derivative with respect to any other coefficient is 0.
  std::vector<unsigned long> movingIds() const;

  /// `node` below its negations, each of which turns `sign`.
  static const qelArithNode* withoutNegations(const qelArithNode* node,
                                              qelReal& sign);

  std::vector<Term> terms;
  std::vector<Rest> rest;
  /// The coefficient ids that the derivatives of the rest as a whole may
  /// move with, increasing, unless `restAnyParameter`.
  std::vector<unsigned long> restIds;
  bool restAnyParameter = false;

 private:
  /// A linear summand as read: coefficient, sign and the row-constant
  /// operands that multiply and divide it, in the order written.
  struct Form {
    unsigned long betaId = qelBadId;
    /// A coefficient that is no parameter (see Term::coefficient).
    const qelArithNode* coefficient = NULL;
    qelReal sign = 1.0;
    std::vector<const qelArithNode*> numerators;
    std::vector<const qelArithNode*> denominators;
    /// True when an operand moves with parameters (a draw-free operand).
    bool moves = false;
  };
  void summand(const qelArithNode* node, qelReal sign,
               std::vector<Form>& forms);
  /// True when `node` times `f.sign` is a linear summand; `f` then holds
  /// it (its operands appended), and is left as it was otherwise.
  static bool linearForm(const qelArithNode* node, Form& f);
  /// The coefficient id when `node` is a coefficient leaf, else qelBadId.
  static unsigned long coefficientOf(const qelArithNode* node);
  /// True when `node` is a random coefficient node.
  static bool isRandomNode(const qelArithNode* node);
  /// Whether an operand beside the coefficient may stand in a linear
  /// form: a row-constant sub-tree, or one that reads no draw.
  static bool operandOfForm(const qelArithNode* node, Form& f);
  /// True when `node` moves with parameters and reads no draw: only
  /// numbers, attributes, parameters and operators (no random
  /// coefficient, no named expression, no "$DERIV"); its parameter ids
  /// are added to `ids`.
  static bool drawFree(const qelArithNode* node,
                       std::vector<unsigned long>* ids);
  /// True when `node` is not row-constant and holds only numbers,
  /// parameters (their ids added to `ids`) and operators of the formulas
  /// (no named expression, no "$DERIV"), attributes when `rowValues`, and
  /// random coefficients when `randomCoefficients` (their parameters'
  /// ids added, and `random` set when it holds one).
  static bool readsOnly(const qelArithNode* node, bool rowValues,
                        bool randomCoefficients,
                        std::vector<unsigned long>& ids, bool& random);
  /// True when `node` is a random coefficient, or a sub-tree that holds
  /// one and otherwise only parameters, numbers and operators (no row
  /// value, no named expression, no "$DERIV"); its parameter ids then go
  /// to `ids` (increasing) and its key to `key`.
  static bool drawCoefficient(const qelArithNode* node,
                              std::vector<unsigned long>& ids,
                              std::string& key);
  /// The terms of the forms, those of one coefficient merged, in the
  /// order of each coefficient's first form.
  void addTerms(const std::vector<Form>& forms);
  void addRest(const qelArithNode* node, qelReal sign);
};

#endif
