// The names of the optimisers that the setting gevAlgo chooses.

#include "qelAlgorithmNames.h"

#include "qelStringUtils.h"

const std::vector<qelString>& qelAlgorithmNames() {
  static const std::vector<qelString> names = {
      "KES", "KESSG", "KESMC", "BTRA", "CFSQP", "DONLP2", "SOLVOPT"};
  return names;
}

namespace {

qelString quoted(const qelString& text) { return "\"" + text + "\""; }

}  // namespace

qelString qelUnknownAlgorithmText(const qelString& value,
                                  const qelString& parFile) {
  std::vector<qelString> names;
  for (const qelString& name : qelAlgorithmNames()) {
    names.push_back(quoted(name));
  }
  qelString text = "No algorithm specified: gevAlgo = " + quoted(value) +
                   " in " + parFile + " is none of the names it takes, " +
                   joinNames(names) + ".";
  // A case or a letter or two apart: "kes", " KES", "CFSPQ".
  const std::vector<qelString> meant =
      likelyMeantNames(value, qelAlgorithmNames(), 1, 2);
  if (!meant.empty()) text += " Did you mean " + quoted(meant[0]) + "?";
  return text;
}
