// The model type, the seven per-row expressions (choice, aggregate last and
// weight, panel, weight, group, exclusion), the model-kind predicates and
// counts, and the named expressions of the specification with their
// listings and their check against a data file.

#include <algorithm>
#include <cassert>
#include <iostream>
#include <set>
#include <sstream>

#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelMissingCode.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

// The flag must be set together with the value: the predicates from isOL to isGEV test
// modelTypeDefined first, so a type stored without it would leave each of them at false. A second
// call simply replaces the type.
void qelModelSpec::setModelType(qelModelSpec::qelModelType type) {
  modelType = type;
  modelTypeDefined = qelTRUE;
}

// A row expression replaced by a later entry is kept alive with the store
// (never deleted twice, never left without an owner).
#define QEL_REPLACE_ROW_EXPRESSION_(member, expr)                \
  do {                                                           \
    if (member != NULL && member != (expr)) retireExpression(member); \
    member = (expr);                                             \
  } while (0)

// The macro compares before it retires: storing the tree that is already held changes nothing, and
// storing NULL retires the old tree and leaves the expression undefined, which the getter then
// reports as NULL. Retiring instead of deleting matters because other trees or callers may still
// hold the old pointer.
void qelModelSpec::setChoice(qelArithNode* expr) {
  QEL_REPLACE_ROW_EXPRESSION_(choiceExpr, expr);
}

void qelModelSpec::setAggregateLast(qelArithNode* expr) {
  QEL_REPLACE_ROW_EXPRESSION_(aggLastExpr, expr);
}

void qelModelSpec::setAggregateWeight(qelArithNode* expr) {
  QEL_REPLACE_ROW_EXPRESSION_(aggWeightExpr, expr);
}

void qelModelSpec::setPanel(qelArithNode* expr) {
  QEL_REPLACE_ROW_EXPRESSION_(panelExpr, expr);
}

void qelModelSpec::setWeight(qelArithNode* expr) {
  QEL_REPLACE_ROW_EXPRESSION_(weightExpr, expr);
}

void qelModelSpec::setGroup(qelArithNode* expr) {
  QEL_REPLACE_ROW_EXPRESSION_(groupExpr, expr);
}

// Unlike the other six setters this one refuses NULL, since it has to call into the tree before
// storing it. The exclusion therefore cannot be cleared through this method.
void qelModelSpec::setExclude(qelArithNode* expr) {
  assert(expr != NULL);
  // Data columns known at this point become attribute leaves below the root.
  for (unsigned long i = 0; i < attributeNames.size(); ++i) {
    // Each name is passed with its position in attributeNames, so the order of that list counts.
    // The loop sees the list as it stands now: a column added after this call is not announced to
    // the tree, so the columns have to be known before the exclusion is set.
    expr->setAttribute(attributeNames[i], i);
  }
  QEL_REPLACE_ROW_EXPRESSION_(excludeExpr, expr);
}

#undef QEL_REPLACE_ROW_EXPRESSION_

// Gives the model a group when the user has named none: a constant tree worth 1 for each row, plus
// the entry made by addScale, whose first argument is the same 1. The two numbers belong together
// and have to change together. setGroup takes over the new constant, so it must not be deleted
// here.
void qelModelSpec::setDefaultGroup() {
  qelArithConstant* one = new qelArithConstant(NULL);
  one->setValue(1.0);
  setGroup(one);
  addScale(1, 1.0, 1.0, 1.0, qelTRUE);
}

void qelModelSpec::setSampleEnumeration(long n) { nbrSimulatedChoices = n; }

long qelModelSpec::nbrSimulatedChoiceInSampleEnumeration() const {
  return nbrSimulatedChoices;
}

// In this getter and the six below the error argument is left untouched. NULL means that the
// expression was never given, which is no error, so callers test the pointer and not err. The tree
// remains the property of the store.
qelArithNode* qelModelSpec::getChoiceExpr(qelError*& /*err*/) {
  return choiceExpr;
}

qelArithNode* qelModelSpec::getAggLastExpr(qelError*& /*err*/) {
  return aggLastExpr;
}

qelArithNode* qelModelSpec::getAggWeightExpr(qelError*& /*err*/) {
  return aggWeightExpr;
}

qelArithNode* qelModelSpec::getWeightExpr(qelError*& /*err*/) {
  return weightExpr;
}

qelArithNode* qelModelSpec::getPanelExpr(qelError*& /*err*/) {
  return panelExpr;
}

qelArithNode* qelModelSpec::getGroupExpr(qelError*& /*err*/) {
  return groupExpr;
}

qelArithNode* qelModelSpec::getExcludeExpr(qelError*& /*err*/) {
  return excludeExpr;
}

// Without a model type every predicate answers false.
qelBoolean qelModelSpec::isOL() const {
  return (modelTypeDefined && modelType == OL) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isBP() const {
  return (modelTypeDefined && modelType == BP) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isMNL() const {
  return (modelTypeDefined && modelType == MNL) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isNL() const {
  return (modelTypeDefined && modelType == NL) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isCNL() const {
  return (modelTypeDefined && modelType == CNL) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isNetworkGEV() const {
  return (modelTypeDefined && modelType == NetworkGEV) ? qelTRUE : qelFALSE;
}

// The test relies on the numeric order of the enumerators: a type whose value is 0 or 1 answers
// false and one from 2 upwards answers true. A new type added to the enumeration must be placed
// with this in mind, or it changes sides silently.
qelBoolean qelModelSpec::isGEV() const {
  return (modelTypeDefined && static_cast<unsigned long>(modelType) > 1)
             ? qelTRUE
             : qelFALSE;
}

// Independent of the model type: a model of type MNL with one random parameter answers true both
// here and in isMNL, so callers that need the plain logit must test both.
qelBoolean qelModelSpec::isMixedLogit() const {
  return randomParameters.empty() ? qelFALSE : qelTRUE;
}

// Only the "aggregate last" expression decides. An aggregate weight given alone does not make the
// observations aggregate.
qelBoolean qelModelSpec::isAggregateObserved() const {
  return (aggLastExpr != NULL) ? qelTRUE : qelFALSE;
}

unsigned long qelModelSpec::getNbrAttributes() const {
  return attributeNames.size();
}

unsigned long qelModelSpec::getNbrUsedAttributes() const {
  return usedAttributes.size();
}

// A row needs one slot for each used attribute and further slots for the subtrees held in
// rowConstantSubtrees. With 6 used attributes and 2 such slots the answer is 8, so an array sized
// with getNbrUsedAttributes alone would be 2 short.
unsigned long qelModelSpec::getNbrAttributeSlots() const {
  return usedAttributes.size() + rowConstantSubtrees.getNbrSlots();
}

const qelRowConstantSubtrees& qelModelSpec::getRowConstantSubtrees() const {
  return rowConstantSubtrees;
}

unsigned long qelModelSpec::getNbrRandomParameters() const {
  return randomParameters.size();
}

std::vector<qelString> qelModelSpec::getRandomCoefficientNames() const {
  std::vector<qelString> names;
  for (const auto& r : randomParameters) {
    names.push_back(r.first);
  }
  return names;
}

// Enters or replaces a named expression. The expansion comes first, so a tree that fails it never
// reaches namedExpressions: after an error the map and the list of names are as they were, and an
// earlier expression of that name stays in force.
void qelModelSpec::addExpression(const qelString& name, qelArithNode* expr,
                                 qelError*& err) {
  assert(expr != NULL);
  expr->expand(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  std::map<qelString, qelArithNode*>::iterator found =
      namedExpressions.find(name);
  if (found != namedExpressions.end()) {
    // Trees expanded earlier may be linked to the replaced one: it stays
    // alive until the store is released.
    if (found->second != NULL && found->second != expr) {
      // The test against expr covers the same tree being entered twice under its name: retiring it
      // would put a tree that is still in use among the replaced ones.
      retireExpression(found->second);
    }
    found->second = expr;
  } else {
    namedExpressions[name] = expr;
  }
  expressionNames.push_back(name);
}

// Walks expressionNames and so lists the expressions in their order of entry, while
// printExpressions walks the map and lists them in the order of their names. The tree is looked up
// again by name, so what is printed is the current one even if the name was entered with another
// tree before.
void qelModelSpec::printVarExpressions(std::ostream& out, qelError*& err) {
  qelBoolean written = qelFALSE;
  for (std::vector<qelString>::const_iterator i = expressionNames.begin();
       i != expressionNames.end(); ++i) {
    qelArithNode* expr = getVariableExpr(*i, err);
    if (expr == NULL) continue;
    qelString text = expr->getExpression(err);
    // A lone leaf of the same name writes nothing.
    if (text != *i + " ") {
      out << *i << " " << " = " << text << std::endl;
      written = qelTRUE;
    }
  }
  // Without a single line written the section would be empty; the keyword says explicitly that
  // there is nothing. The flag is needed because a non-empty list of names may still write
  // nothing, when each one is a lone leaf.
  if (!written) out << "$NONE" << std::endl;
}

void qelModelSpec::printExpressions(qelError*& err) {
  // Pairing each label with its pointer lets one loop treat the seven alike, and the pointer is
  // tested before it is dereferenced: a model without a panel prints "Panel", a tab and
  // "undefined".
  const std::pair<const char*, qelArithNode*> rows[] = {
      std::make_pair("Choice", choiceExpr),
      std::make_pair("Weight", weightExpr),
      std::make_pair("Panel", panelExpr),
      std::make_pair("Exclude", excludeExpr),
      std::make_pair("Group", groupExpr),
      std::make_pair("Aggregate last:", aggLastExpr),
      std::make_pair("Aggregate weight:", aggWeightExpr)};
  for (unsigned int k = 0; k < sizeof(rows) / sizeof(rows[0]); ++k) {
    std::cout << rows[k].first << '\t';
    if (rows[k].second == NULL) {
      std::cout << "undefined";
    } else {
      std::cout << *rows[k].second;
    }
    std::cout << std::endl;
  }
  for (std::map<qelString, qelArithNode*>::const_iterator i =
           namedExpressions.begin();
       i != namedExpressions.end(); ++i) {
    std::cout << i->first << '\t';
    if (i->second == NULL) {
      std::cout << "undefined" << std::endl;
      continue;
    }
    qelString text = i->second->getExpression(err);
    std::cout << text << std::endl;
    // The error is tested after the text went out, so the line of the failing expression is still
    // written, and the listing ends with it.
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
}

// Tells whether each name that the tree reads can be resolved for data file k. An expression that
// was never given (NULL) passes. False has two meanings that the caller separates through err:
// with err set a lookup failed, with err NULL a name is defined neither in that file nor as an
// expression.
qelBoolean qelModelSpec::checkExpressionInFile(qelArithNode* expr,
                                               unsigned short k,
                                               qelError*& err) {
  if (expr == NULL) return qelTRUE;
  std::vector<qelString> names;
  expr->getLiterals(&names, NULL, qelFALSE, err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  // A file number without header list has no column at all.
  const std::vector<qelString>* fileColumns =
      (k < headersPerFile.size()) ? &headersPerFile[k] : NULL;
  for (std::vector<qelString>::const_iterator i = names.begin();
       i != names.end(); ++i) {
    // The file's own header list is searched, not the joint list of columns: with several files a
    // column may exist in one and be absent from another. Columns are tried first, so the costlier
    // lookup of an expression is made only for the other names.
    if (fileColumns != NULL &&
        std::find(fileColumns->begin(), fileColumns->end(), *i) !=
            fileColumns->end()) {
      continue;
    }
    qelArithNode* found = getVariableExpr(*i, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    if (found != NULL) continue;
    // The name of the file is needed only for the message, hence the lookup at this late point. A
    // failure here is reported through err, in place of the message about the undefined name.
    qelString fileName = qelFileNames::the()->getSamFile(k, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    DEBUG_MESSAGE("Expression " << *i << " not defined in file " << fileName);
    return qelFALSE;
  }
  return qelTRUE;
}

// ---------------------------------------------------------------------
// Random coefficients in named expressions: a named expression that a data
// row uses is computed once per row, before any draw exists, so a random
// coefficient in it has no value.

void qelModelSpec::noteRandomCoefficientInExpression(const qelString& name,
                                                     const qelString& text,
                                                     unsigned long line) {
  // One record per expression: a second random coefficient noted for the same expression replaces
  // the first, so the later refusal names the last one noted.
  randomCoefficientsInExpressions[name] = std::make_pair(text, line);
}

void qelModelSpec::noteExpressionLine(const qelString& name,
                                      unsigned long line) {
  // The recorded lines serve as more than positions for messages. Other checks take the presence
  // of a name in this map as the sign that the expression is an entry of the model file, so a
  // missing call here would hide the expression from them.
  expressionEntryLines[name] = line;
}

void qelModelSpec::noteUtilityLine(unsigned long userId,
                                   unsigned long line) {
  utilityEntryLines[userId] = line;
}

void qelModelSpec::noteGeneralizedUtilityLine(unsigned long userId,
                                              unsigned long line) {
  generalizedUtilityEntryLines[userId] = line;
}

void qelModelSpec::noteDerivativeLine(unsigned long userId,
                                      const qelString& param,
                                      unsigned long line) {
  // The key is the pair of alternative and parameter, because one alternative may have a
  // derivative for each of several parameters, each on its own line.
  derivativeEntryLines[std::make_pair(userId, param)] = line;
}

void qelModelSpec::noteGeneralizedUtilityName(const qelString& name,
                                              unsigned long line) {
  // insert leaves an existing entry alone, so the first line on which the name was noted is kept.
  // The other note methods assign and keep the last.
  generalizedUtilityNameLines.insert(std::make_pair(name, line));
}

// Calls visit once for each expression reached, with its name and tree, until visit returns false.
// The search starts from the used attributes and the availabilities and follows the links found in
// the trees, so an expression that nothing uses is never passed on. The checks rely on that to
// tell errors that matter to the rows from mere warnings.
void qelModelSpec::visitEvaluatedExpressions(
    const std::function<bool(const qelString&, const qelArithNode*)>& visit)
    const {
  // The expressions that the rows evaluate: the used attributes and the
  // availabilities that are named expressions, and the expressions their
  // leaves are linked to.
  std::vector<std::pair<qelString, const qelArithNode*> > toVisit;
  auto push = [&](const qelString& name) {
    // Many used attributes are plain columns with no entry in the map; they are passed over here,
    // as they have no tree to walk.
    std::map<qelString, qelArithNode*>::const_iterator e =
        namedExpressions.find(name);
    if (e != namedExpressions.end() && e->second != NULL) toVisit.push_back(*e);
  };
  for (const auto& a : usedAttributes) push(a.first);
  for (const auto& a : availabilityNames) push(a.second);
  // The first names in byte order are visited first.
  std::reverse(toVisit.begin(), toVisit.end());
  // Guards by name against repeated work and against endless loops: an expression linked from
  // three places is visited once, and two that link to each other do not keep the walk going.
  std::set<qelString> visited;
  while (!toVisit.empty()) {
    const qelString name = toVisit.back().first;
    const qelArithNode* tree = toVisit.back().second;
    toVisit.pop_back();
    if (!visited.insert(name).second) continue;
    if (!visit(name, tree)) return;
    // A stack of its own replaces recursion, so the depth of a tree does not weigh on the call
    // stack. Operands may be NULL and are dropped when they are popped.
    std::vector<const qelArithNode*> nodes(1, tree);
    while (!nodes.empty()) {
      const qelArithNode* node = nodes.back();
      nodes.pop_back();
      if (node == NULL) continue;
      for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
        nodes.push_back(node->getOperand(k));
      }
      const qelArithVariable* leaf =
          dynamic_cast<const qelArithVariable*>(node);
      // Links are found on variable leaves only. The linked tree goes on top of toVisit and is
      // therefore visited before the remaining starting points: if A reads B, and C is the next
      // one, the order is A, B, C.
      if (leaf != NULL && leaf->getLinkedExpression() != NULL) {
        toVisit.push_back(std::make_pair(leaf->getOperatorName(),
                                         leaf->getLinkedExpression()));
      }
    }
  }
}

// Reports the first expression that is evaluated and has a random coefficient noted. One that no
// row evaluates is accepted, since it is never computed. The early return spares the whole walk in
// the usual case, where nothing was noted.
void qelModelSpec::refuseRandomCoefficientsInExpressions(qelError*& err) {
  if (randomCoefficientsInExpressions.empty()) return;
  visitEvaluatedExpressions([&](const qelString& name, const qelArithNode*) {
    const auto random = randomCoefficientsInExpressions.find(name);
    // In these callbacks true means "go on" and false ends the walk, so that err is set once and
    // not overwritten by a later find.
    if (random == randomCoefficientsInExpressions.end()) return true;
    err = new qelErrMiscError(
        "Random coefficient " + random->second.first + " in expression " +
        name + entryLocation(random->second.second) +
        ": random coefficients belong in the utilities ([Utilities] or "
        "[GeneralizedUtilities]), not in [Expressions]");
    WARNING(err->describe());
    return false;
  });
}

namespace {

// " in a.dat, b.dat": the data files of the run.
qelString dataFilesText() {
  qelString data;
  qelFileNames* files = qelFileNames::the();
  for (unsigned short k = 0; k < files->getNbrSampleFiles(); ++k) {
    // The text is part of a message about something else, so a failed lookup of a file name must
    // not replace that error: it goes into a local one, which is dropped.
    qelError* nameErr = NULL;
    const qelString file = files->getSamFile(k, nameErr);
    delete nameErr;
    data += (k == 0 ? " in " : ", ") + file;
  }
  return data;
}

template <class Key>
unsigned long lineIn(const std::map<Key, unsigned long>& lines,
                     const Key& key) {
  // 0 stands for "no line noted", and callers test for it. find is used instead of the index
  // operator because the map is const and a question must not add entries.
  const typename std::map<Key, unsigned long>::const_iterator line =
      lines.find(key);
  return (line == lines.end()) ? 0 : line->second;
}

}  // namespace

bool qelModelSpec::isReadableLeaf(const qelString& leaf) const {
  // What a leaf of a row's expression may read: a column, another named
  // expression (linked), or a parameter that is not estimated (a fixed one
  // is published by name, mu as "MU").
  if (isHeader(leaf) || namedExpressions.count(leaf) != 0 ||
      scales.count(leaf) != 0 || leaf == "MU") {
    return true;
  }
  // getParameter reports through found whether the name exists; the returned parameter means
  // something only when found is true, which is why it is tested first.
  qelBoolean found = qelFALSE;
  const qelBetaLikeParameter p = getParameter(leaf, &found);
  return found && p.isFixed;
}

// Returns the message for a leaf that a row cannot read, or an empty string for one that it can,
// so callers use emptiness as the test. Two causes get different advice: an estimated coefficient
// is in the wrong section, and an unknown name is probably misspelt.
qelString qelModelSpec::unreadableLeafText(const qelString& leaf,
                                           const qelString& name) const {
  if (isReadableLeaf(leaf)) return qelString();
  qelBoolean found = qelFALSE;
  // Only the flag is wanted. Since isReadableLeaf already said no, a parameter found here is one
  // that is not fixed.
  getParameter(leaf, &found);
  const qelString head = "Unknown variable " + leaf + " in expression " +
                         name + entryLocation(getExpressionLine(name)) + ": ";
  if (found) {
    return head + leaf +
           " is an estimated coefficient, and a named expression is "
           "computed from the data of each row before any coefficient is "
           "estimated. Coefficients belong in [GeneralizedUtilities], "
           "where a utility is written as an expression of coefficients "
           "and columns";
  }
  // The last argument grows with the length of the name: 2 up to 8 characters, 3 from 9 to 11, 4
  // at 12. A short name would otherwise get 0 or 1 from the division.
  const std::vector<qelString> nearest = likelyMeantNames(
      leaf, headerNames, 1, std::max<unsigned long>(2, leaf.size() / 3));
  qelString text = head + leaf + " is neither a column of the data" +
                   dataFilesText() +
                   " nor an expression or a parameter of the model file. "
                   "Correct the name";
  if (!nearest.empty()) {
    text += " (the nearest column is " + nearest.front() + ")";
  }
  return text + ", or define it in [Expressions]";
}

// Runs the checks of names in a fixed order and stops at the first that sets err, so one error is
// reported at a time. The two warnings come last and do not touch err: they are given only for a
// model that passed the checks.
void qelModelSpec::checkNamesOfEvaluatedExpressions(qelError*& err) {
  std::set<qelString> evaluated;
  visitEvaluatedExpressions([&](const qelString& name,
                                const qelArithNode* tree) {
    // Recorded before the leaves are read, so an expression whose leaves cannot be listed still
    // counts as evaluated and is not later reported as unused.
    evaluated.insert(name);
    std::vector<qelString> literals;
    qelError* walkErr = NULL;
    tree->getLiterals(&literals, NULL, qelFALSE, walkErr);
    if (walkErr != NULL) {
      // A tree that cannot list its leaves has its own error when it is
      // evaluated.
      delete walkErr;
      return true;
    }
    for (const qelString& leaf : literals) {
      const qelString text = unreadableLeafText(leaf, name);
      if (text.empty()) continue;
      err = new qelErrMiscError(text);
      WARNING(err->describe());
      return false;
    }
    return true;
  });
  // Besides passing the error on, this return protects the warnings: a walk that was cut short
  // leaves the set incomplete, and used expressions would be taken for unused ones.
  if (err != NULL) return;
  checkAvailabilityNames(err);
  if (err != NULL) return;
  checkGeneralizedUtilityNames(err);
  if (err != NULL) return;
  checkDerivativeNames(err);
  if (err != NULL) return;
  checkDerivativesOfAbsentCoefficients(err);
  if (err != NULL) return;
  warnUnreadableUnusedExpressions(evaluated);
  warnAvailabilitiesMissingFromDataFiles();
}

void qelModelSpec::warnAvailabilitiesMissingFromDataFiles() const {
  // With several data files, a column that one of them lacks reads as the
  // missing value in its rows; in an availability that makes the
  // alternative unavailable in the whole file, which is most often an
  // oversight: said once per alternative and file.
  if (headersPerFile.size() < 2) return;
  qelFileNames* files = qelFileNames::the();
  for (const auto& a : availabilityNames) {
    // The columns the availability reads, through its named expressions.
    std::set<qelString> columns;
    // Kept per alternative: two availabilities that share an expression must each collect its
    // columns, so neither set may outlive the loop's turn.
    std::set<qelString> visited;
    std::vector<qelString> toVisit(1, a.second);
    while (!toVisit.empty()) {
      const qelString name = toVisit.back();
      toVisit.pop_back();
      if (!visited.insert(name).second) continue;
      std::map<qelString, qelArithNode*>::const_iterator e =
          namedExpressions.find(name);
      // Only an expression with a recorded line is opened. Another name in the map falls through
      // to the test for a column, so a column that merely has an entry there is still counted as
      // one.
      if (e != namedExpressions.end() && e->second != NULL &&
          expressionEntryLines.count(name) != 0) {
        qelError* walkErr = NULL;
        // The leaves go onto the stack that the loop is emptying, so nested expressions are
        // followed down to their columns in the same way as the starting name.
        e->second->getLiterals(&toVisit, NULL, qelFALSE, walkErr);
        delete walkErr;
      } else if (isHeader(name)) {
        columns.insert(name);
      }
    }
    for (unsigned short k = 0; k < headersPerFile.size(); ++k) {
      // The comparison is made file by file: with columns {A, B}, a file that has only A gives the
      // list "B", and a file that has both gives no warning.
      const std::set<qelString> own(headersPerFile[k].begin(),
                                    headersPerFile[k].end());
      std::vector<qelString> lacking;
      for (const qelString& c : columns) {
        if (own.count(c) == 0) lacking.push_back(c);
      }
      if (lacking.empty()) continue;
      qelError* nameErr = NULL;
      const qelString file = files->getSamFile(k, nameErr);
      delete nameErr;
      const bool one = lacking.size() == 1;
      WARNING("The availability " << a.second << " of alternative "
              << a.first << " reads " << (one ? "the column " : "the columns ")
              << joinNames(lacking) << ", which the data file " << file
              << " lacks: there " << (one ? "it reads" : "they read")
              << " as the missing value "
              << qelMissingCode::text()
              << ", which makes alternative " << a.first
              << " unavailable in every row of " << file);
    }
  }
}

void qelModelSpec::warnUnreadableUnusedExpressions(
    const std::set<qelString>& evaluated) const {
  // A named expression that no utility or availability uses is not checked
  // by the rows; a name in it that nothing defines is still most likely a
  // mistake: said once per expression, for the first few ($LOOP makes
  // many alike), and the run goes on.
  const unsigned long shown = 5;
  // Counts expressions, including those beyond the limit that get no message of their own, so that
  // the summary can give the rest. With 8 found, 5 are described and the last warning speaks of 3
  // more.
  unsigned long found = 0;
  for (const auto& entry : expressionEntryLines) {
    const qelString& name = entry.first;
    if (evaluated.count(name) != 0) continue;
    std::map<qelString, qelArithNode*>::const_iterator e =
        namedExpressions.find(name);
    if (e == namedExpressions.end() || e->second == NULL) continue;
    std::vector<qelString> literals;
    qelError* walkErr = NULL;
    e->second->getLiterals(&literals, NULL, qelFALSE, walkErr);
    // An unused tree that cannot list its leaves is passed over in silence, as no row will
    // evaluate it.
    if (walkErr != NULL) {
      delete walkErr;
      continue;
    }
    for (const qelString& leaf : literals) {
      if (isReadableLeaf(leaf)) continue;
      if (++found <= shown) {
        WARNING(unreadableLeafText(leaf, name)
                << ". No utility and no availability uses " << name
                << ": the run goes on");
      }
      // One unreadable name is enough for an expression. Without this break, found would count
      // names instead of expressions and the summary would be too high.
      break;
    }
  }
  if (found > shown) {
    WARNING(found - shown << " more named expressions that no utility and no "
                             "availability uses name something that no row "
                             "has");
  }
}

qelString qelModelSpec::undefinedAvailabilityText(
    unsigned long userId, const qelString& availName) const {
  std::ostringstream str;
  str << "Expression [" << availName << "] defining availability for alt. "
      << userId << " is not defined.";
  str << " The availability of alternative " << userId
      << entryLocation(getUtilityLine(userId))
      << " must be a column of the data" << dataFilesText()
      << " or a named expression of [Expressions]";
  const std::vector<qelString> nearest = likelyMeantNames(
      availName, headerNames, 1,
      std::max<unsigned long>(2, availName.size() / 3));
  if (!nearest.empty()) {
    str << " (the nearest column is " << nearest.front() << ")";
  }
  return str.str();
}

// An availability may be a named expression with a tree or a column. The first that is neither
// sets err and ends the check. A name present in the map with a NULL tree does not count as an
// expression.
void qelModelSpec::checkAvailabilityNames(qelError*& err) const {
  for (const auto& a : availabilityNames) {
    std::map<qelString, qelArithNode*>::const_iterator expr =
        namedExpressions.find(a.second);
    if (expr != namedExpressions.end() && expr->second != NULL) continue;
    if (isHeader(a.second)) continue;
    err = new qelErrMiscError(undefinedAvailabilityText(a.first, a.second));
    WARNING(err->describe());
    return;
  }
}

// A name of a generalized utility that is no parameter is an attribute,
// which each row computes: from its column of the data or its named
// expression. One that is neither would fail at the first row, far from
// where it is written.
void qelModelSpec::checkGeneralizedUtilityNames(qelError*& err) const {
  qelString undefined;
  unsigned long undefinedLine = 0;
  for (const auto& u : nonLinearUtilities) {
    if (u.second == NULL) continue;
    std::vector<qelString> literals;
    qelError* walkErr = NULL;
    u.second->getLiterals(&literals, NULL, qelFALSE, walkErr);
    if (walkErr != NULL) {
      delete walkErr;
      continue;
    }
    for (const qelString& name : literals) {
      // A name that is not among the used attributes is a parameter and needs no column. Names
      // that remain must be computed by the row, so either a column or an expression with a tree
      // has to exist.
      if (usedAttributes.count(name) == 0 || isHeader(name)) continue;
      std::map<qelString, qelArithNode*>::const_iterator e =
          namedExpressions.find(name);
      if (e != namedExpressions.end() && e->second != NULL) continue;
      std::map<qelString, unsigned long>::const_iterator at =
          generalizedUtilityNameLines.find(name);
      const unsigned long line =
          (at == generalizedUtilityNameLines.end()) ? 0 : at->second;
      // The first such name of the file.
      if (undefined.empty() ||
          (line != 0 && (undefinedLine == 0 || line < undefinedLine))) {
        undefined = name;
        undefinedLine = line;
      }
    }
  }
  if (undefined.empty()) return;
  // The nearest name that is a column, an expression or a parameter.
  std::vector<qelString> candidates(headerNames);
  // Expressions are offered by their recorded lines, so the suggestion is something the user
  // wrote. Parameters are added as well, because a misspelt coefficient also ends up here as an
  // undefined attribute.
  for (const auto& e : expressionEntryLines) candidates.push_back(e.first);
  const std::vector<qelString> parameters = getParameterNames();
  candidates.insert(candidates.end(), parameters.begin(), parameters.end());
  const std::vector<qelString> nearest =
      likelyMeantNames(undefined, candidates, 1,
                       std::max<unsigned long>(1, undefined.size() / 3));
  qelString text = "Attribute " + undefined + " undefined" +
                   entryLocation(undefinedLine) +
                   ": it is neither a column of the data" + dataFilesText() +
                   " nor an expression of the model file; a coefficient "
                   "must be declared in [Beta]";
  if (!nearest.empty()) {
    const qelString& n = nearest.front();
    // The tests follow an order of preference: a name that is both a column and an expression is
    // called a column. "parameter" is what remains for one that is not in betas.
    const char* kind = isHeader(n)                          ? "column"
                       : expressionEntryLines.count(n) != 0 ? "expression"
                       : betas.count(n) != 0                ? "coefficient"
                                                            : "parameter";
    text += qelString(" (the nearest ") + kind + " is " + n + ")";
  }
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}

// A derivative that the user wrote is evaluated with the generalized
// utilities: it reads the parameters, and the columns of the data and the
// named expressions, which each row computes. Any other name would fail at
// the first row, far from where it is written. A derivative that no
// evaluation reads is stored as it is written.
void qelModelSpec::checkDerivativeNames(qelError*& err) const {
  for (const auto& alt : utilDerivatives) {
    for (const auto& d : alt.second) {
      // The derivative of an alternative for a parameter is examined only if an evaluation reads
      // it, so an unused one with an unknown name does not stop the run.
      if (d.second == NULL || !isDerivativeRead(alt.first, d.first)) continue;
      std::vector<qelString> literals;
      qelError* walkErr = NULL;
      d.second->getLiterals(&literals, NULL, qelFALSE, walkErr);
      if (walkErr != NULL) {
        delete walkErr;
        continue;
      }
      for (const qelString& name : literals) {
        // Parameters come first here, unlike in the check of expressions: a derivative is
        // evaluated together with the utilities, when estimated coefficients do have values, so
        // they are allowed.
        if (isDerivativeParameterName(name) || isHeader(name)) continue;
        const std::map<qelString, qelArithNode*>::const_iterator e =
            namedExpressions.find(name);
        if (e != namedExpressions.end() && e->second != NULL) continue;
        std::vector<qelString> candidates(headerNames);
        const std::vector<qelString> parameters = getParameterNames();
        candidates.insert(candidates.end(), parameters.begin(),
                          parameters.end());
        for (const auto& n : namedExpressions) {
          if (n.second != NULL) candidates.push_back(n.first);
        }
        const std::vector<qelString> nearest = likelyMeantNames(
            name, candidates, 1, std::max<unsigned long>(1, name.size() / 3));
        std::ostringstream text;
        text << "Unknown variable " << name
             << " in the derivative of the utility of alternative "
             << alt.first << " with respect to " << d.first
             << entryLocation(lineIn(derivativeEntryLines,
                                     std::make_pair(alt.first, d.first)))
             << ": " << name
             << " is neither a parameter of the model file nor a column of "
                "the data"
             << dataFilesText() << ". Correct the name";
        if (!nearest.empty()) {
          text << " (the nearest is " << nearest.front() << ")";
        }
        err = new qelErrMiscError(text.str());
        WARNING(err->describe());
        return;
      }
    }
  }
}

unsigned long qelModelSpec::getExpressionLine(const qelString& name) const {
  return lineIn(expressionEntryLines, name);
}

unsigned long qelModelSpec::getUtilityLine(unsigned long userId) const {
  return lineIn(utilityEntryLines, userId);
}

unsigned long qelModelSpec::getGeneralizedUtilityLine(
    unsigned long userId) const {
  return lineIn(generalizedUtilityEntryLines, userId);
}

// Searches by identity of the tree and not by its content: an equal copy is not found. A linear
// search is needed because the map is keyed by name. If two names share one tree, the first in the
// map's order is returned; NULL or an unknown tree gives an empty name.
qelString qelModelSpec::nameOfExpression(const qelArithNode* expr) const {
  if (expr == NULL) return qelString();
  for (const auto& e : namedExpressions) {
    if (e.second == expr) return e.first;
  }
  return qelString();
}
