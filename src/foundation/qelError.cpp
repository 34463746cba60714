/*
 * Common base of the errors: construction stamps the time, and the stream operator prints that
 * time, then the text of describe(), which is not const, hence the non-const reference.
 */
#include "qelError.h"

qelError::qelError() : comment(), creationTime() { creationTime.setTimeOfDay(); }

qelError::~qelError() {}

qelAbsTime qelError::time() const { return creationTime; }

void qelError::setComment(const qelString& text) { comment = text; }

const qelString& qelError::getComment() const { return comment; }

std::ostream& operator<<(std::ostream& os, qelError& e) {
  os << "Error detected at " << e.time() << std::endl;
  os << e.describe() << std::endl;
  return os;
}
