// The scopes in which the message channel keeps the messages of a thread
// until a decision gives or drops them (see the header);
// qelDisplay::addMessage asks active().

#include "qelMessageDeferral.h"

#include "qelDisplay.h"

thread_local qelMessageDeferral* qelMessageDeferral::innermost = nullptr;

qelMessageDeferral::qelMessageDeferral() : outer(innermost) {
  innermost = this;
}

qelMessageDeferral::~qelMessageDeferral() { release(); }

qelMessageDeferral* qelMessageDeferral::active() { return innermost; }

void qelMessageDeferral::close() {
  if (!open) return;
  open = false;
  // Scopes close in the reverse order of their opening; one closed early
  // (a decision before the end of its block) is taken out of the chain.
  if (innermost == this) {
    innermost = outer;
    return;
  }
  for (qelMessageDeferral* s = innermost; s != nullptr; s = s->outer) {
    if (s->outer == this) {
      s->outer = outer;
      return;
    }
  }
}

void qelMessageDeferral::keep(const qelImportance& importance,
                              const qelString& text,
                              const qelString& fileName,
                              const qelString& lineNumber) {
  kept.push_back(Kept{importance, text, fileName, lineNumber});
}

void qelMessageDeferral::release() {
  close();
  std::vector<Kept> given;
  given.swap(kept);
  for (const Kept& k : given) {
    qelDisplay::the()->addMessage(k.importance, k.text, k.fileName,
                                  k.lineNumber);
  }
}

void qelMessageDeferral::discard() {
  close();
  kept.clear();
}
