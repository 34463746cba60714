#ifndef qelArithNode_h
#define qelArithNode_h

#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "qelTypes.h"
#include "qelValueVariables.h"

class qelError;


/**
 * Node of an expression tree. A node owns its two children and deletes them
 * with itself; the parent link is borrowed. A chain of operands
 * (qelArithChain) holds a list of operands instead of the two children:
 * walks over a tree reach the operands of any node through
 * getNbrOperands and getOperand. The one exception is a random
 * coefficient node kept by the model specification store: the store marks
 * it with setSharedByStore(qelTRUE), so that it can stand in several
 * formulas, and no tree ever deletes such a node (the store does).
 *
 * Unary operators keep their operand as left child; leaves have no child.
 */
class qelArithNode {

 public:
  /// Node kinds; other subsystems compare these numbers.
  enum qelOperatorType {
    UNARY_OP = 0,
    BINARY_OP = 1,
    VARIABLE_OP = 2,
    CONSTANT_OP = 3,
    NORMAL_RANDOM_OP = 4,
    UNIF_RANDOM_OP = 5,
    ATTRIBUTE_OP = 6
  };

  /// Stores the three links unchanged; the children's parents are not set.
  qelArithNode(qelArithNode* par, qelArithNode* left, qelArithNode* right);

  /// Deletes the left child, then the right child (except nodes shared by
  /// the store), then the cache.
  virtual ~qelArithNode();

  // A node owns its sub-tree: copies go through getDeepCopy only.
  qelArithNode(const qelArithNode&) = delete;
  qelArithNode& operator=(const qelArithNode&) = delete;

  virtual qelOperatorType getOperatorType() const = 0;
  virtual qelBoolean isTop() const;
  virtual qelArithNode* getLeftChild() const;
  virtual qelArithNode* getRightChild() const;
  /// Number of operand slots: two (the left and the right child, either
  /// of which may be NULL) but for a chain, whose slots are its operands.
  virtual unsigned long getNbrOperands() const;
  /// Operand k (0 first) of the slots above; NULL for an empty slot.
  virtual qelArithNode* getOperand(unsigned long k) const;
  virtual qelArithNode* getRoot() const;
  virtual qelArithNode* getParent() const;
  virtual qelString getOperatorName() const = 0;

  /// Value of the sub-tree in the environment of qelValueVariables.
  virtual qelReal getValue(qelError*& err) const = 0;

  /// Analytic derivative with respect to the parameter at position
  /// `index` of the parameter vector published in qelValueVariables.
  virtual qelReal getDerivative(unsigned long index, qelError*& err) const = 0;

  /// True when the derivative with respect to the estimation index
  /// vanishes identically; answers are cached per node. True at once for
  /// a sub-tree marked row-constant.
  virtual qelBoolean isDerivativeStructurallyZero(unsigned long index,
                                                  qelError*& err);

  /// Infix text.
  virtual qelString getExpression(qelError*& err) const;

  /// While an object of this class lives, the infix texts (getExpression)
  /// of the calling thread write each constant with the digits that the
  /// model file's reader turns back into the same value (qelSingleText,
  /// or qelDoubleText for a number that a comparison reads as written), as
  /// the rewritten specification needs; otherwise they write six
  /// significant digits, as the reports show them.
  class ModelFileDigits {
   public:
    ModelFileDigits();
    ~ModelFileDigits();
    ModelFileDigits(const ModelFileDigits&) = delete;
    ModelFileDigits& operator=(const ModelFileDigits&) = delete;

   private:
    bool previous;
  };

  /// Links variable leaves to the named expressions of the same name.
  virtual void expand(qelError*& err);

  /// Calls `visit` once on every node reachable from `from` through child
  /// links and the links of variable and attribute leaves to named
  /// expressions, until it returns false.
  static void forEachReachable(
      const qelArithNode* from,
      const std::function<bool(const qelArithNode*)>& visit);

  /// The named expression that the variable or attribute leaf `node` is
  /// linked to; NULL for an unlinked leaf and for any other node (a node
  /// whose operator type names a leaf but that is of another class links
  /// nothing).
  static qelArithNode* linkedExpressionOf(const qelArithNode* node);

  /// Text in gnuplot syntax.
  virtual qelString getGnuplot(qelError*& err) const;

  /// Gives every variable leaf called `name` the parameter position.
  virtual void setVariable(const qelString& name, unsigned long index);

  /// Replaces every variable leaf called `name` by an attribute leaf.
  virtual void setAttribute(const qelString& name, unsigned long attrId);

  /// setAttribute over the whole tree of `root`, the root included: a
  /// formula that is itself a variable leaf called `name` (one column,
  /// written alone or in parentheses) gets a new attribute leaf in its
  /// place, returned, and the old root is then the caller's to release;
  /// any other root is returned with its leaves replaced. A variable
  /// leaf left as the root would read the column by name, from the data
  /// row that the sample reader read last, not from the observation.
  static qelArithNode* setAttributeOfTree(qelArithNode* root,
                                          const qelString& name,
                                          unsigned long attrId);

  /// Looks up the parameter ids of the "$DERIV" nodes.
  virtual void computeParamId(qelError*& err);

  /// Appends the names (and values when `values` is not NULL) of the
  /// leaves, in formula order. Returns `names`, NULL on error.
  virtual std::vector<qelString>* getLiterals(std::vector<qelString>* names,
                                              std::vector<qelReal>* values,
                                              qelBoolean withRandom,
                                              qelError*& err) const;

  /// Replaces `find` by `replacement` in the names of the leaves.
  virtual void replaceInLiterals(qelString find, qelString replacement);

  /// "[node]" and, below the root, " within [root]".
  virtual qelString getInfo() const;

  /// Whether the node reads a data cell as the data hold it: a leaf of a
  /// data column, with no named expression between (the comparisons of a
  /// cell with a number of the model file, qelArithComparison). False
  /// here.
  virtual qelBoolean readsCell() const;
  /// Whether the node is a number of the model file: a constant, or a
  /// negated one. False here.
  virtual qelBoolean isWrittenNumber() const;

  /// New copy of the sub-tree, owned by the caller, with a NULL parent.
  virtual qelArithNode* getDeepCopy(qelError*& err) = 0;

  /// C++ expression of the value for the generated estimator.
  virtual qelString getCppCode(qelError*& err) = 0;

  /// C++ expression of the derivative with respect to the estimation
  /// index `index` for the generated estimator.
  virtual qelString getCppDerivativeCode(unsigned long index,
                                         qelError*& err) = 0;

  /// The value as an operator asks it of its operand: the current
  /// observation's stored value of this sub-tree where the rows keep one
  /// (setRowSlot) and the published attributes hold it, getValue
  /// otherwise.
  qelReal computeValue(qelError*& err) const {
    if (rowSlot != qelBadId) {
      qelReal value;
      if (qelValueVariables::the()->readRowValue(rowSlot, value)) {
        return value;
      }
    }
    return getValue(err);
  }

  /// The derivative as an operator asks it of its operand: 0 for a
  /// sub-tree marked as depending on the row only (setRowConstant),
  /// whose derivative with respect to any parameter is 0, getDerivative
  /// otherwise.
  qelReal computeDerivative(unsigned long index, qelError*& err) const {
    return rowConstant ? 0.0 : getDerivative(index, err);
  }

  /// The C++ texts as an operator asks them of its operand: for a
  /// sub-tree that the rows keep, the read of the observation's stored
  /// value and "0.0", computed once per row by the sample reader;
  /// getCppCode and getCppDerivativeCode otherwise.
  qelString writeCppCode(qelError*& err);
  qelString writeCppDerivativeCode(unsigned long index, qelError*& err);

  /// Marks a sub-tree whose value depends on the current row only: no
  /// parameter, no draw. Set by the analysis of the formulas that the
  /// likelihood evaluates (qelRowConstantSubtrees), for every node of them.
  void setRowConstant(qelBoolean constant);
  qelBoolean isRowConstant() const;
  /// The entry of the observations' attributes where the sample reader
  /// keeps the value of this sub-tree (qelBadId: none); only for a
  /// sub-tree marked row-constant.
  void setRowSlot(unsigned long slot);
  unsigned long getRowSlot() const;

  /// Sets the parent link; the old parent is not told.
  void setParent(qelArithNode* p);

  /// Writes the literals of the tree with their values, one per line.
  std::ostream& printLiterals(std::ostream& str, qelError*& err) const;

  /// Marks a node kept by the model specification store: trees that hold
  /// it never delete it.
  void setSharedByStore(qelBoolean shared);
  qelBoolean isSharedByStore() const;

 protected:
  /// Text of a unary node, name "(" child ")", or of a binary node,
  /// left and right operands around `opName`, the binary operands in
  /// parentheses. The children give their gnuplot texts when `gnuplot`
  /// is true, their infix texts otherwise. Empty text on error.
  qelString composeText(qelBoolean gnuplot, const qelString& opName,
                        qelError*& err) const;

  /// The text of an operand of a binary operator: one blank on each side
  /// of it, and parentheses around an operand that is itself a binary
  /// operator.
  static qelString operandText(const qelArithNode* operand,
                               const qelString& text);

  /// Number as the texts of the formulas write it: a text stream's
  /// default format, six significant digits.
  static qelString numberText(qelReal value);

  /// A constant as the infix text writes it: numberText, or while a
  /// ModelFileDigits object lives qelSingleText (qelDoubleText for a
  /// number kept as written, `asWritten`).
  static qelString constantText(qelReal value, bool asWritten = false);

  /// True when err is clear after a call of an operand; otherwise reports
  /// the operand's error and answers false, leaving it in err. Inline:
  /// every operator asks it of each operand.
  static qelBoolean operandSucceeded(qelError*& err) {
    return (err == NULL) ? qelTRUE : operandFailed(err);
  }
  /// Reports the operand's error held in err; false.
  static qelBoolean operandFailed(qelError*& err);
  /// Stores in err a new qelErrNullPointer for "qelArithNode", the error
  /// of a missing operand, and reports it; true.
  static qelBoolean operandMissing(qelError*& err);

  /// Stores in err a new qelErrNumerical "Try to compute " followed by
  /// `what`, reports it and answers 0.0, the neutral result of a value or
  /// a derivative. A node calls it for a result that is not finite.
  static qelReal numericalFailure(const qelString& what, qelError*& err);

  /// Puts `node` in operand slot k, in place of the operand there (which
  /// the caller has released or deleted).
  virtual void setOperand(unsigned long k, qelArithNode* node);

  /// Deletes a child unless the store keeps it.
  void deleteChild(qelArithNode* child);

  /// True when `target` can be reached from `from` through child links
  /// and the links of variable and attribute leaves to named expressions.
  /// Linking a leaf to `from` would then close a ring.
  static qelBoolean reaches(const qelArithNode* from,
                            const qelArithNode* target);

  /// For the `expand` of a leaf called `name`: the named expression that
  /// the specification keeps under that name, or NULL when the leaf stays
  /// unlinked (unknown name, a data column, an expression that is just
  /// the leaf's own name). Linking into a ring of named expressions is
  /// refused with an error in err. The leaf reports errors itself. The
  /// expression answered is marked as linked to, since the leaf links to
  /// it.
  qelArithNode* linkTargetFor(const qelString& name, qelError*& err) const;

  /// Value of a leaf that stands for a name: the linked expression's
  /// (getLinkedValue) when `linked` is set, else `(env->*read)(id)` when `byIndex`, else the
  /// named value of `name` (a data column of that name first, found once
  /// through the leaf's `slot`). On failure the error is in err (the leaf
  /// reports it) and the result is 0.0.
  static qelReal leafValue(const qelArithNode* linked, qelBoolean byIndex,
                           qelReal (qelValueVariables::*read)(unsigned long,
                                                              qelError*&) const,
                           unsigned long id, const qelString& name,
                           qelValueVariables::qelColumnSlot& slot,
                           qelError*& err);

  /// Value of this node as the named expression that leaves are linked
  /// to: computed once within one evaluation through links, however many
  /// of the leaves met in it are linked to this node. An evaluation
  /// through a link that starts while none is under way is a new one.
  qelReal getLinkedValue(qelError*& err) const;

  /// Passes a binding pass (`expand`, `computeParamId`) to each operand in
  /// turn, first to last; a failure is reported and ends the pass.
  void passToChildren(void (qelArithNode::*pass)(qelError*&), qelError*& err);

  qelArithNode* leftChild;
  qelArithNode* rightChild;
  qelArithNode* parent;
  std::map<unsigned long, qelBoolean> zeroDerivativeCache;

 private:
  qelBoolean sharedByStore;
  /// Set once a leaf is linked to this node (the root of a named
  /// expression): only then can a link lead back into its tree.
  qelBoolean linkTarget;
  /// The value of getLinkedValue and the evaluation it was computed in
  /// (0: none yet).
  mutable unsigned long linkedEvaluation;
  mutable qelReal linkedResult;
  qelBoolean rowConstant;
  unsigned long rowSlot;
};

/// Writes the infix text of the node.
std::ostream& operator<<(std::ostream& str, const qelArithNode& node);

#endif
