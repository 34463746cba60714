/*
 * Holds what the nodes of an expression tree share: ownership of operands, text output,
 * replacement of variables by attributes, collection of literals, the structural test for zero
 * derivatives, and evaluation through links between named expressions. Passes over a tree go
 * through getNbrOperands and getOperand, and the base versions of these serve leftChild and
 * rightChild. Errors travel in the err argument, so a caller has to test it after a call because
 * the returned value alone does not show a failure. Links turn separate trees into a graph:
 * linkTargetFor refuses one that would close a ring, and getLinkedValue relies on that when it
 * recurses and reuses results.
 */
#include "qelArithNode.h"

#include <iomanip>
#include <set>
#include <sstream>

#include "qelArithAttribute.h"
#include "qelArithVariable.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "qelErrNullPointer.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelSinglePrecision.h"
#include "qelValueVariables.h"

// The children are stored as given and their own parent pointers are not touched here. A rowSlot
// of qelBadId means that no slot is assigned, and linkedEvaluation 0 means that no linked result
// is held yet.
qelArithNode::qelArithNode(qelArithNode* par, qelArithNode* left,
                           qelArithNode* right)
    : leftChild(left),
      rightChild(right),
      parent(par),
      sharedByStore(qelFALSE),
      linkTarget(qelFALSE),
      linkedEvaluation(0),
      linkedResult(0.0),
      rowConstant(qelFALSE),
      rowSlot(qelBadId) {
}

// Deletion is recursive: each child that is not shared runs this same destructor on its own
// operands.
qelArithNode::~qelArithNode() {
  deleteChild(leftChild);
  leftChild = NULL;
  deleteChild(rightChild);
  rightChild = NULL;
}

void qelArithNode::deleteChild(qelArithNode* child) {
  if (child == NULL) {
    return;
  }
  // The flag decides ownership, so it has to be set before any tree that holds the node is
  // destroyed; otherwise the node is deleted with that tree while the store still points to it.
  if (child->isSharedByStore()) {
    // The store keeps this node and may hand it to other trees: only
    // forget that this node was its parent.
    if (child->parent == this) {
      // Without this reset, getRoot and getInfo on the kept node would climb into freed memory. If
      // the parent is already another node, that tree's claim is left alone.
      child->parent = NULL;
    }
    return;
  }
  delete child;
}

void qelArithNode::setSharedByStore(qelBoolean shared) {
  sharedByStore = shared;
}

qelBoolean qelArithNode::isSharedByStore() const {
  return sharedByStore;
}

// Once set, isDerivativeStructurallyZero answers qelTRUE for every index, before it looks at its
// cache or the operands.
void qelArithNode::setRowConstant(qelBoolean constant) {
  rowConstant = constant;
}

qelBoolean qelArithNode::isRowConstant() const {
  return rowConstant;
}

void qelArithNode::setRowSlot(unsigned long slot) {
  rowSlot = slot;
}

unsigned long qelArithNode::getRowSlot() const {
  return rowSlot;
}

// Generated code for a node goes through this wrapper, not straight to getCppCode, so that an
// assigned slot takes effect. With rowSlot 5 the whole sub-tree becomes
// observation->attributes[5].value and its own code is not produced.
qelString qelArithNode::writeCppCode(qelError*& err) {
  if (rowSlot == qelBadId) {
    return getCppCode(err);
  }
  std::ostringstream str;
  str << "observation->attributes[" << rowSlot << "].value";
  return str.str();
}

// A value read from a slot does not depend on the parameters, hence the zero. The exact spelling
// matters: qelArithPower compares the texts of its operands with "0.0" to drop terms.
qelString qelArithNode::writeCppDerivativeCode(unsigned long index,
                                               qelError*& err) {
  return (rowSlot == qelBadId) ? getCppDerivativeCode(index, err)
                               : qelString("0.0");
}

qelBoolean qelArithNode::readsCell() const { return qelFALSE; }

qelBoolean qelArithNode::isWrittenNumber() const { return qelFALSE; }

qelBoolean qelArithNode::isTop() const {
  return (parent == NULL) ? qelTRUE : qelFALSE;
}

qelArithNode* qelArithNode::getLeftChild() const {
  return leftChild;
}

qelArithNode* qelArithNode::getRightChild() const {
  return rightChild;
}

// The base answer is 2 even if a child is NULL, so loops over the operands have to expect NULL
// from getOperand.
unsigned long qelArithNode::getNbrOperands() const {
  return 2;
}

qelArithNode* qelArithNode::getOperand(unsigned long k) const {
  return (k == 0) ? leftChild : (k == 1) ? rightChild : NULL;
}

// The previous operand is not released and the parent of the new one is not set; setAttribute does
// both around this call. An index above 1 is ignored here.
void qelArithNode::setOperand(unsigned long k, qelArithNode* node) {
  if (k == 0) {
    leftChild = node;
  } else if (k == 1) {
    rightChild = node;
  }
}

// Climbs the parent pointers until a node has none, so the answer is only as good as those
// pointers. A node without a parent is its own root.
qelArithNode* qelArithNode::getRoot() const {
  const qelArithNode* node = this;
  while (!node->isTop()) {
    node = node->getParent();
  }
  return const_cast<qelArithNode*>(node);
}

qelArithNode* qelArithNode::getParent() const {
  return parent;
}

void qelArithNode::setParent(qelArithNode* p) {
  parent = p;
}

// A default stream keeps six significant digits: 0.123456789 gives 0.123457 and 1234567 gives
// 1.23457e+06. The text is therefore not an exact copy of the value.
qelString qelArithNode::numberText(qelReal value) {
  std::ostringstream str;
  str << value;
  return str.str();
}

namespace {

// Set while a qelArithNode::ModelFileDigits object of the thread lives.
thread_local bool modelFileDigits = false;

}  // namespace

// The former state is kept so that scopes can nest: when an inner object dies it restores true,
// and the outer one stays in force until its own end.
qelArithNode::ModelFileDigits::ModelFileDigits() : previous(modelFileDigits) {
  modelFileDigits = true;
}

qelArithNode::ModelFileDigits::~ModelFileDigits() {
  modelFileDigits = previous;
}

// The asWritten choice counts only while a ModelFileDigits object lives on this thread; otherwise
// both cases give the short text of numberText.
qelString qelArithNode::constantText(qelReal value, bool asWritten) {
  if (!modelFileDigits) return numberText(value);
  return asWritten ? qelDoubleText(value) : qelSingleText(value);
}

// Shared by getExpression and getGnuplot, which differ in the method called on the children. The
// operator name is an argument so that a node can use another spelling for one format, as
// qelArithPower does with "**". On failure the text is empty and err is set.
qelString qelArithNode::composeText(qelBoolean gnuplot,
                                    const qelString& opName,
                                    qelError*& err) const {
  if (getOperatorType() == UNARY_OP) {
    if (leftChild == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return qelString();
    }
    qelString childText = gnuplot ? leftChild->getGnuplot(err)
                                  : leftChild->getExpression(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelString();
    }
    return opName + "(" + childText + ")";
  }

  if (leftChild == NULL || rightChild == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return qelString();
  }
  qelString leftText = gnuplot ? leftChild->getGnuplot(err)
                               : leftChild->getExpression(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  qelString rightText = gnuplot ? rightChild->getGnuplot(err)
                                : rightChild->getExpression(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  return operandText(leftChild, leftText) + " " + opName + " " +
         operandText(rightChild, rightText);
}

qelString qelArithNode::operandText(const qelArithNode* operand,
                                    const qelString& text) {
  // Only a binary operand needs parentheses, since a unary one already encloses its own argument.
  // The text b becomes "( b )" for a binary operand and " b " for any other, which keeps the
  // grouping of the tree whatever the precedence of the operators.
  const qelBoolean binary = (operand->getOperatorType() == BINARY_OP);
  return qelString(binary ? "(" : "") + " " + text + " " + (binary ? ")" : "");
}

qelString qelArithNode::getExpression(qelError*& err) const {
  switch (getOperatorType()) {
    case UNARY_OP:
    case BINARY_OP:
      return composeText(qelFALSE, getOperatorName(), err);
    case VARIABLE_OP:
    case ATTRIBUTE_OP:
      return getOperatorName() + " ";
    case CONSTANT_OP:
      return constantText(getValue(err));
    default:
      err = new qelErrMiscError("Operator not defined");
      return qelString();
  }
}

qelString qelArithNode::getGnuplot(qelError*& err) const {
  switch (getOperatorType()) {
    case UNARY_OP:
    case BINARY_OP:
      return composeText(qelTRUE, getOperatorName(), err);
    case VARIABLE_OP:
      return getOperatorName();
    case ATTRIBUTE_OP:
      return getOperatorName() + "(x) ";
    case CONSTANT_OP: {
      // A constant is written as a real: gnuplot divides integers as
      // integers (1 / 2 is 0).
      qelString text = numberText(getValue(err));
      // The value 2 prints as "2" and becomes "2.0", while "0.5" and "1e+06" already read as
      // reals. The letters n and i leave "nan" and "inf" without a suffix.
      if (text.find_first_of(".eEni") == qelString::npos) text += ".0";
      return text;
    }
    default: {
      std::ostringstream str;
      str << *this;
      return str.str();
    }
  }
}

qelString qelArithNode::getInfo() const {
  std::ostringstream str;
  str << "[" << *this << "]";
  if (!isTop()) {
    str << " within [" << *getRoot() << "]";
  }
  return str.str();
}

// The error raised while printing is owned here: its description goes into the stream and it is
// deleted, so a caller such as getInfo can print a node without handling err.
std::ostream& operator<<(std::ostream& str, const qelArithNode& node) {
  qelError* err = NULL;
  str << node.getExpression(err);
  if (err != NULL) {
    str << err->describe() << '\t';
    delete err;
  }
  return str;
}

void qelArithNode::expand(qelError*& err) {
  passToChildren(&qelArithNode::expand, err);
}

// Here the call is only handed down; the node itself keeps nothing from it.
void qelArithNode::setVariable(const qelString& name, unsigned long index) {
  const unsigned long n = getNbrOperands();
  for (unsigned long k = 0; k < n; ++k) {
    qelArithNode* child = getOperand(k);
    if (child != NULL) {
      child->setVariable(name, index);
    }
  }
}

namespace {

// Whether `node` is a variable leaf called `name`, which an attribute leaf
// replaces.
bool isVariableCalled(const qelArithNode* node, const qelString& name) {
  return node->getOperatorType() == qelArithNode::VARIABLE_OP &&
         node->getOperatorName() == name;
}

qelArithNode* attributeLeaf(qelArithNode* parent, const qelString& name,
                            unsigned long attrId) {
  qelArithAttribute* attribute = new qelArithAttribute(parent);
  attribute->setName(name);
  attribute->setId(attrId);
  return attribute;
}

}  // namespace

// The replacement is done by the parent, because a leaf cannot change the pointer that holds it. A
// variable at the very top has no parent and is handled by setAttributeOfTree.
void qelArithNode::setAttribute(const qelString& name, unsigned long attrId) {
  const unsigned long n = getNbrOperands();
  for (unsigned long k = 0; k < n; ++k) {
    qelArithNode* child = getOperand(k);
    if (child == NULL) {
      continue;
    }
    if (isVariableCalled(child, name)) {
      qelArithNode* attribute = attributeLeaf(this, name, attrId);
      // The leaf may belong to the store, so it is released through deleteChild and not deleted
      // directly. The slot still holds the old pointer until setOperand overwrites it on the next
      // line.
      deleteChild(child);
      setOperand(k, attribute);
    } else {
      child->setAttribute(name, attrId);
    }
  }
}

// The caller must go on with the returned pointer, which differs from root when root itself is the
// variable. In that case the old root is not deleted here.
qelArithNode* qelArithNode::setAttributeOfTree(qelArithNode* root,
                                               const qelString& name,
                                               unsigned long attrId) {
  if (root == NULL) return NULL;
  if (isVariableCalled(root, name)) return attributeLeaf(NULL, name, attrId);
  root->setAttribute(name, attrId);
  return root;
}

void qelArithNode::computeParamId(qelError*& err) {
  passToChildren(&qelArithNode::computeParamId, err);
}

// Applies one method to the operands in order and stops at the first error, so operands after the
// failing one have not been processed. Missing operands are skipped without an error.
void qelArithNode::passToChildren(void (qelArithNode::*pass)(qelError*&),
                                  qelError*& err) {
  const unsigned long n = getNbrOperands();
  for (unsigned long k = 0; k < n; ++k) {
    qelArithNode* child = getOperand(k);
    if (child == NULL) {
      continue;
    }
    (child->*pass)(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
}

// Appends to the caller's vectors from left to right and does not remove duplicates: x + x adds x
// twice. Passing NULL for values collects the names without evaluating anything. Success has to be
// judged by err, as the returned pointer is not NULL in every failing case.
std::vector<qelString>* qelArithNode::getLiterals(std::vector<qelString>* names,
                                                  std::vector<qelReal>* values,
                                                  qelBoolean withRandom,
                                                  qelError*& err) const {
  if (err != NULL) {
    return NULL;
  }
  if (names == NULL) {
    err = new qelErrNullPointer("vector<qelString>");
    WARNING(err->describe());
    return NULL;
  }
  switch (getOperatorType()) {
    case UNARY_OP:
    case BINARY_OP: {
      const unsigned long n = getNbrOperands();
      for (unsigned long k = 0; k < n; ++k) {
        const qelArithNode* child = getOperand(k);
        if (child == NULL) {
          continue;
        }
        names = child->getLiterals(names, values, withRandom, err);
        if (err != NULL) {
          return NULL;
        }
      }
      return names;
    }
    case VARIABLE_OP:
    case ATTRIBUTE_OP:
      // The name goes in before its value is computed, so after a failed evaluation names holds
      // one entry more than values.
      names->push_back(getOperatorName());
      if (values != NULL) {
        qelReal value = getValue(err);
        if (err != NULL) {
          WARNING(err->describe());
          return NULL;
        }
        values->push_back(value);
      }
      return names;
    case CONSTANT_OP:
      return names;
    case NORMAL_RANDOM_OP:
    case UNIF_RANDOM_OP:
      err = new qelErrMiscError(
          "This function should not be called for random variables");
      WARNING(err->describe());
      return names;
    default:
      err = new qelErrMiscError("Unknown node type");
      WARNING(err->describe());
      return NULL;
  }
}

// Nothing is written to the stream unless all the literals could be evaluated. The err passed in
// must be NULL, since getLiterals returns at once otherwise.
std::ostream& qelArithNode::printLiterals(std::ostream& str,
                                          qelError*& err) const {
  std::vector<qelString> names;
  std::vector<qelReal> values;
  getLiterals(&names, &values, qelTRUE, err);
  if (err != NULL) {
    WARNING(err->describe());
    return str;
  }
  if (names.size() != values.size()) {
    std::ostringstream text;
    text << "Incompatible sizes: " << names.size() << " and " << values.size();
    err = new qelErrMiscError(text.str());
    WARNING(err->describe());
    return str;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    str << '\n' << names[i] << "=" << values[i];
  }
  str << '\n';
  return str;
}

void qelArithNode::replaceInLiterals(qelString find, qelString replacement) {
  const unsigned long n = getNbrOperands();
  for (unsigned long k = 0; k < n; ++k) {
    qelArithNode* child = getOperand(k);
    if (child != NULL) {
      child->replaceInLiterals(find, replacement);
    }
  }
}

// Answers from the structure alone, without evaluating: qelTRUE means that the derivative is zero
// whatever the values, qelFALSE only that it may not be. An operator is zero when all its operands
// are, so an attribute combined with a constant gives qelTRUE, and one operand that answers
// qelFALSE is enough for qelFALSE.
qelBoolean qelArithNode::isDerivativeStructurallyZero(unsigned long index,
                                                      qelError*& err) {
  // A sub-tree that depends on the row only is not walked.
  if (rowConstant) {
    return qelTRUE;
  }
  std::map<unsigned long, qelBoolean>::const_iterator found =
      zeroDerivativeCache.find(index);
  if (found != zeroDerivativeCache.end()) {
    return found->second;
  }
  qelBoolean answer = qelFALSE;
  switch (getOperatorType()) {
    case UNARY_OP:
      if (leftChild == NULL) {
        err = new qelErrNullPointer("qelArithNode");
        WARNING(err->describe());
        return qelFALSE;
      }
      answer = leftChild->isDerivativeStructurallyZero(index, err);
      if (err != NULL) {
        WARNING(err->describe());
        return qelFALSE;
      }
      break;
    case BINARY_OP: {
      const unsigned long n = getNbrOperands();
      for (unsigned long k = 0; k < n; ++k) {
        // All operands are checked before the first is asked, so a missing one is reported before
        // any recursion starts.
        if (getOperand(k) == NULL) {
          err = new qelErrNullPointer("qelArithNode");
          WARNING(err->describe());
          return qelFALSE;
        }
      }
      // Every operand is asked even when an earlier one decides, so that
      // all their caches are filled.
      answer = qelTRUE;
      for (unsigned long k = 0; k < n; ++k) {
        if (!getOperand(k)->isDerivativeStructurallyZero(index, err)) {
          answer = qelFALSE;
        }
        if (err != NULL) {
          WARNING(err->describe());
          return qelFALSE;
        }
      }
      break;
    }
    case CONSTANT_OP:
    case ATTRIBUTE_OP:
      answer = qelTRUE;
      break;
    case VARIABLE_OP:
    case NORMAL_RANDOM_OP:
      err = new qelErrMiscError("This should have been overloaded");
      WARNING(err->describe());
      return qelFALSE;
    default:
      err = new qelErrMiscError("Operator not defined");
      WARNING(err->describe());
      return qelFALSE;
  }
  // Reached only without an error, so a failed attempt is not remembered and a later call tries
  // again.
  zeroDerivativeCache[index] = answer;
  return answer;
}

// Expects err to be set, since it is dereferenced. The fixed qelFALSE lets a caller log and leave
// in one return statement.
qelBoolean qelArithNode::operandFailed(qelError*& err) {
  WARNING(err->describe());
  return qelFALSE;
}

// Creates the error itself and returns qelTRUE, the opposite of operandFailed, so the two cannot
// be swapped in a return statement.
qelBoolean qelArithNode::operandMissing(qelError*& err) {
  err = new qelErrNullPointer("qelArithNode");
  WARNING(err->describe());
  return qelTRUE;
}

// The 0.0 is only a placeholder, equal to a legitimate result; err is what tells the caller of the
// failure.
qelReal qelArithNode::numericalFailure(const qelString& what,
                                       qelError*& err) {
  err = new qelErrNumerical("Try to compute " + what);
  WARNING(err->describe());
  return 0.0;
}

qelBoolean qelArithNode::reaches(const qelArithNode* from,
                                 const qelArithNode* target) {
  bool found = false;
  // The visitor returns false on a match, which ends the walk at once, so found cannot be
  // overwritten by a later node.
  forEachReachable(from, [&](const qelArithNode* node) {
    found = (node == target);
    return !found;
  });
  return found ? qelTRUE : qelFALSE;
}

// Walks depth first over operands and links with an explicit stack. The seen set makes a node
// reached by several paths count once, and also ends the walk if the links form a ring. The
// visitor stops everything by returning false.
void qelArithNode::forEachReachable(
    const qelArithNode* from,
    const std::function<bool(const qelArithNode*)>& visit) {
  std::set<const qelArithNode*> seen;
  std::vector<const qelArithNode*> toVisit(1, from);
  while (!toVisit.empty()) {
    const qelArithNode* node = toVisit.back();
    toVisit.pop_back();
    if (node == NULL || !seen.insert(node).second) {
      continue;
    }
    if (!visit(node)) {
      return;
    }
    const unsigned long n = node->getNbrOperands();
    for (unsigned long k = 0; k < n; ++k) {
      // NULL operands are pushed as well and dropped when they are popped.
      toVisit.push_back(node->getOperand(k));
    }
    const qelArithNode* linked = linkedExpressionOf(node);
    if (linked != NULL) toVisit.push_back(linked);
  }
}

// Only variable and attribute leaves can carry a link. If the cast fails although the operator
// type matches, the node counts as unlinked.
qelArithNode* qelArithNode::linkedExpressionOf(const qelArithNode* node) {
  if (node == NULL) return NULL;
  if (node->getOperatorType() == VARIABLE_OP) {
    const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(node);
    return v == NULL ? NULL : v->getLinkedExpression();
  }
  if (node->getOperatorType() == ATTRIBUTE_OP) {
    const qelArithAttribute* a = dynamic_cast<const qelArithAttribute*>(node);
    return a == NULL ? NULL : a->getLinkedExpression();
  }
  return NULL;
}

// NULL has two meanings: with err unset there is nothing to link to and the leaf keeps its
// ordinary value, with err set the link was refused or the lookup failed.
qelArithNode* qelArithNode::linkTargetFor(const qelString& name,
                                          qelError*& err) const {
  qelArithNode* expr = qelModelSpec::the(0)->getVariableExpr(name, err);
  if (err != NULL) {
    return NULL;
  }
  // An expression whose own operator name is the requested name would only lead back to that name,
  // so no link is made.
  if (expr == NULL || expr->getOperatorName() == name) {
    return NULL;
  }
  // Evaluating through a link that leads back into this very tree would
  // never end. The way back into a tree is a link to its root, so a root
  // that no leaf is linked to yet closes no ring (unless it is the target
  // itself), and no walk is needed: linking each of a long list of
  // expressions to the ones defined before it stays linear.
  const qelArithNode* root = getRoot();
  // Suppose e1 already has a leaf linked to the root of e2. A leaf of e2 that asks for e1 finds
  // linkTarget set on its own root, the walk from e1 arrives at e2, and the link is refused.
  if (expr == root || (root->linkTarget && reaches(expr, root))) {
    err = new qelErrMiscError("Expression " + name + " refers to itself in " +
                              getInfo());
    return NULL;
  }
  // Must be set for each link handed out: the shortcut above trusts an unset flag to mean that no
  // leaf points at this root.
  expr->linkTarget = qelTRUE;
  return expr;
}

// The sources have a fixed priority: a linked expression first, then the reader given by the
// caller with the id, and the lookup by name last. If err is set the result is 0.0, whatever was
// read.
qelReal qelArithNode::leafValue(
    const qelArithNode* linked, qelBoolean byIndex,
    qelReal (qelValueVariables::*read)(unsigned long, qelError*&) const,
    unsigned long id, const qelString& name,
    qelValueVariables::qelColumnSlot& slot, qelError*& err) {
  qelReal result;
  if (linked != NULL) {
    result = linked->getLinkedValue(err);
  } else if (byIndex) {
    result = (qelValueVariables::the()->*read)(id, err);
  } else {
    result = qelValueVariables::the()->getNamedValue(name, slot, err);
  }
  return (err != NULL) ? 0.0 : result;
}

namespace {

// Evaluations through links: the number of the current outermost one, and
// how many linked evaluations are under way. Expressions are evaluated on
// one thread.
unsigned long linkedEvaluationCount = 0;
// The depth tells an outermost evaluation from a nested one.
unsigned long linkedEvaluationDepth = 0;

// Marks a linked evaluation as under way for its lifetime.
struct LinkedEvaluationScope {
  // Only a start from depth 0 takes a new number. If the count is 7, the outermost evaluation
  // becomes 8, and those nested in it raise the depth but stay at 8, so they share results.
  LinkedEvaluationScope() {
    if (linkedEvaluationDepth++ == 0) ++linkedEvaluationCount;
  }
  // Being in the destructor, the decrement happens on every way out of getLinkedValue. A depth
  // that stayed above 0 would keep the old number, and results of earlier evaluations would be
  // reused.
  ~LinkedEvaluationScope() { --linkedEvaluationDepth; }
  LinkedEvaluationScope(const LinkedEvaluationScope&) = delete;
  LinkedEvaluationScope& operator=(const LinkedEvaluationScope&) = delete;
};

}  // namespace

qelReal qelArithNode::getLinkedValue(qelError*& err) const {
  // Whoever evaluates publishes the environment (parameters, row, draw)
  // before the evaluation and never during it, so a value computed within
  // the current outermost linked evaluation still holds; each new
  // outermost one starts afresh. Named expressions that use each other
  // several times (e2 = e1 + e1, e1 = e0 + e0, ...) are then evaluated
  // once each, not once per path.
  LinkedEvaluationScope scope;
  // The scope has to exist before this test, as it may advance the number. The count is at least 1
  // by now, so a node that still holds the initial 0 cannot match.
  if (linkedEvaluation == linkedEvaluationCount) {
    return linkedResult;
  }
  const qelReal value = getValue(err);
  // A value obtained with an error is not stored, so the next request in the same evaluation
  // computes it again.
  if (err == NULL) {
    linkedResult = value;
    linkedEvaluation = linkedEvaluationCount;
  }
  return value;
}
