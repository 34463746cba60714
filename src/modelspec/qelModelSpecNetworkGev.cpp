// The checks of the network GEV links made while the specification is
// indexed: no node may take the root's name, every node that a link names
// is declared, and the links must not form a cycle, since every value and
// derivative of a nest recurses into its successors.

#include <map>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"

namespace {

typedef std::map<qelString, std::vector<qelString> > Successors;

// Depth-first walk from `node`. `state` is 1 for the nodes on the current
// path and 2 for the nodes whose whole subgraph has been walked. On a link
// back into the path, `cycle` receives the nodes of the cycle in order,
// the first one repeated at the end.
bool findCycle(const qelString& node, const Successors& succ,
               std::map<qelString, int>& state, std::vector<qelString>& path,
               std::vector<qelString>& cycle) {
  state[node] = 1;
  path.push_back(node);
  const Successors::const_iterator found = succ.find(node);
  if (found != succ.end()) {
    for (const qelString& next : found->second) {
      const int s = state[next];
      if (s == 1) {
        std::vector<qelString>::const_iterator start = path.begin();
        while (*start != next) ++start;
        cycle.assign(start, path.cend());
        cycle.push_back(next);
        return true;
      }
      if (s == 0 && findCycle(next, succ, state, path, cycle)) return true;
    }
  }
  path.pop_back();
  state[node] = 2;
  return false;
}

}  // namespace

void qelModelSpec::checkNetworkGevGraph(qelError*& err) {
  if (!isNetworkGEV()) return;
  if (networkGevNodes.find(rootNodeName) != networkGevNodes.end()) {
    err = new qelErrMiscError("Network GEV node " + rootNodeName +
                              " cannot be declared: the name is the root's");
    WARNING(err->describe());
    return;
  }
  // A link from an alternative is dropped when the graph is built (with a
  // warning), so it is no edge of the graph.
  Successors succ;
  for (const auto& l : networkGevLinks) {
    const qelNetworkGevLinkParameter& link = l.second;
    if (alternatives.find(link.aNodeName) != alternatives.end()) continue;
    succ[link.aNodeName].push_back(link.bNodeName);
  }
  std::map<qelString, int> state;
  std::vector<qelString> path;
  std::vector<qelString> cycle;
  for (const auto& e : succ) {
    if (state[e.first] != 0) continue;
    if (findCycle(e.first, succ, state, path, cycle)) {
      qelString text = "Network GEV links form a cycle: ";
      for (unsigned long k = 0; k < cycle.size(); ++k) {
        if (k > 0) text += " -> ";
        text += cycle[k];
      }
      err = new qelErrMiscError(text);
      WARNING(err->describe());
      return;
    }
  }
  // Every node that a link names must be declared (the alternatives are
  // nodes by now); the a-node may be the root. Refused here, with the
  // link's line, rather than when the model is built; after the cycles,
  // since a ring through the root names the root as a b-node.
  for (const auto& l : networkGevLinks) {
    const qelNetworkGevLinkParameter& link = l.second;
    const bool bKnown = networkGevNodes.count(link.bNodeName) != 0;
    const bool aKnown = link.aNodeName == rootNodeName ||
                        networkGevNodes.count(link.aNodeName) != 0;
    if (!bKnown || !aKnown) {
      err = new qelErrMiscError(
          "Node " + (bKnown ? link.aNodeName : link.bNodeName) + " unknown" +
          entryLocation(link.line));
      WARNING(err->describe());
      return;
    }
  }
}
