// The data cells that an expression of the rows reads (see the header).

#include "qelExpressionCells.h"

#include <algorithm>

#include "qelArithNode.h"
#include "qelValueVariables.h"

qelExpressionCells::qelExpressionCells(const qelArithNode* e)
    : expression(e) {
  if (e == NULL) return;
  const qelValueVariables* env = qelValueVariables::the();
  // A leaf that no link resolves reads its column of the row buffer, as
  // the reader publishes it; a linked one is walked through its link.
  qelArithNode::forEachReachable(e, [&](const qelArithNode* node) {
    if (node->getOperatorType() != qelArithNode::VARIABLE_OP &&
        node->getOperatorType() != qelArithNode::ATTRIBUTE_OP) {
      return true;
    }
    const qelArithNode* linked = qelArithNode::linkedExpressionOf(node);
    if (linked == NULL) {
      const unsigned long column =
          env->getColumnIndex(node->getOperatorName());
      if (column != qelBadId) columns.push_back(column);
    }
    return true;
  });
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
}

unsigned long qelExpressionCells::cellOfCode(const qelReal* row,
                                             float code) const {
  for (unsigned long c : columns) {
    if (qelMissingCode::holds(row[c], code)) return c;
  }
  return qelBadId;
}
