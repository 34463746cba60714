// The attributes that the generalized utilities read, and the rows where
// they hold the missing-value code (see the header). The sample reader
// builds the record with its used attributes and notes the stored rows
// that hold the code in one of them.

#include "qelUtilityMissingCells.h"

#include <algorithm>
#include <set>

#include "qelArithAttribute.h"
#include "qelArithNode.h"

namespace {

// The names of the data leaves that `root` reads, following the leaves
// linked to named expressions into those expressions.
std::set<qelString> namesRead(const qelArithNode* root) {
  std::set<qelString> names;
  qelArithNode::forEachReachable(root, [&names](const qelArithNode* node) {
    if (node->getOperatorType() == qelArithNode::ATTRIBUTE_OP) {
      const qelArithAttribute* a = dynamic_cast<const qelArithAttribute*>(node);
      if (a != NULL && a->getLinkedExpression() == NULL) {
        names.insert(a->getOperatorName());
      }
    }
    return true;
  });
  return names;
}

}  // namespace

void qelUtilityMissingCells::watch(
    const std::vector<qelRowConstantSubtrees::qelFormula>& formulas,
    const std::map<qelString, unsigned long>& attributeIds) {
  watched.clear();
  std::map<qelString, std::size_t> byName;
  for (const qelRowConstantSubtrees::qelFormula& f : formulas) {
    for (const qelString& name : namesRead(f.first)) {
      std::map<qelString, unsigned long>::const_iterator id =
          attributeIds.find(name);
      if (id == attributeIds.end()) continue;
      std::map<qelString, std::size_t>::const_iterator at = byName.find(name);
      if (at == byName.end()) {
        at = byName.insert(std::make_pair(name, watched.size())).first;
        Watched w;
        w.name = name;
        w.attributeId = id->second;
        watched.push_back(w);
      }
      watched[at->second].alternatives.push_back(f.second);
    }
  }
  for (Watched& w : watched) {
    std::sort(w.alternatives.begin(), w.alternatives.end());
    w.alternatives.erase(
        std::unique(w.alternatives.begin(), w.alternatives.end()),
        w.alternatives.end());
  }
}

bool qelUtilityMissingCells::watches(unsigned long attributeId) const {
  for (const Watched& w : watched) {
    if (w.attributeId == attributeId) return true;
  }
  return false;
}

bool qelUtilityMissingCells::isRead(const Watched& w,
                                    const qelBoolean* available,
                                    unsigned long nAlternatives) {
  for (unsigned long alt : w.alternatives) {
    if (alt >= nAlternatives || available[alt]) return true;
  }
  return false;
}

void qelUtilityMissingCells::note(Watched& w, unsigned long rowId) {
  if (w.rows++ < shownRows) w.firstRows.push_back(rowId);
}
