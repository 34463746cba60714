// The records of a point's verdict words (see the header);
// qelDisplay::addMessage asks keeps() and active().

#include "qelVerdictWords.h"

#include <algorithm>

#include "qelDisplay.h"

thread_local qelVerdictWords* qelVerdictWords::innermost = nullptr;
thread_local unsigned qelVerdictWords::progressDepth = 0;

qelVerdictWords::qelVerdictWords() : outer(innermost) { innermost = this; }

qelVerdictWords::~qelVerdictWords() { write(); }

qelVerdictWords* qelVerdictWords::active() { return innermost; }

bool qelVerdictWords::keeps(const qelImportance& importance) {
  // The screen's words: warnings and general messages, fatal ones apart.
  return innermost != nullptr && progressDepth == 0 &&
         qelImportance(qelImportance::qelFATAL) < importance &&
         importance <= qelImportance(qelImportance::qelGENERAL);
}

void qelVerdictWords::close() {
  if (!open) return;
  open = false;
  // Records close in the reverse order of their opening; one closed early
  // (a decision before the end of its block) is taken out of the chain.
  if (innermost == this) {
    innermost = outer;
    return;
  }
  for (qelVerdictWords* s = innermost; s != nullptr; s = s->outer) {
    if (s->outer == this) {
      s->outer = outer;
      return;
    }
  }
}

void qelVerdictWords::keep(const qelImportance& importance,
                           const qelString& text, const qelString& fileName,
                           const qelString& lineNumber) {
  kept.push_back(Kept{importance, text, fileName, lineNumber});
}

void qelVerdictWords::write() {
  close();
  std::vector<Kept> given;
  given.swap(kept);
  for (const Kept& k : given) {
    qelDisplay::the()->addMessage(k.importance, k.text, k.fileName,
                                  k.lineNumber);
  }
}

void qelVerdictWords::forget(const std::vector<qelString>& texts) {
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [&texts](const Kept& k) {
                              return std::find(texts.begin(), texts.end(),
                                               k.text) != texts.end();
                            }),
             kept.end());
}

void qelVerdictWords::replace(const qelString& from, const qelString& to) {
  for (Kept& k : kept) {
    if (k.text == from) k.text = to;
  }
}

void qelVerdictWords::drop() {
  close();
  kept.clear();
}

qelVerdictWords::Progress::Progress() { ++progressDepth; }

qelVerdictWords::Progress::~Progress() { --progressDepth; }
