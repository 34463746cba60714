// Pieces of the iteration line of the unconstrained trust-region optimiser,
// written straight onto the stream with its own formatting.
#include "trBasicTrustRegionLog.h"

#include <iomanip>

// Writes the iteration log piece by piece, so that a line grows while the iteration proceeds. The
// order is gmax, iteration head, status, candidate value, ratio and outcome marks, matching the
// header. Stream flags, fill and precision persist between calls, so the writers of numbers set
// what they need.
const char* trBasicTrustRegionLog::header() {
  return "    gmax Iter   radius   Status        f(cand)      rhok ";
}

void trBasicTrustRegionLog::writeGmax(std::ostream& os, qelReal gmax) {
  os << std::setfill(' ') << std::setiosflags(std::ios::scientific)
     << std::setprecision(2) << gmax << " ";
}

void trBasicTrustRegionLog::writeIterationHead(std::ostream& os,
                                               int iteration,
                                               qelReal radius) {
  os << std::setw(4) << iteration << " ";
  os << std::setfill(' ') << std::setiosflags(std::ios::scientific)
     << std::setprecision(2) << radius << " ";
}

void trBasicTrustRegionLog::writeStatus(std::ostream& os,
                                        const qelString& statusName) {
  // Pads on the left with stars: a status of 8 characters gets 4. The width lasts for one item but
  // the fill stays, which is why the numeric writers restore the blank.
  os << std::setiosflags(std::ios::right) << std::setw(12)
     << std::setfill('*') << statusName << std::setw(1) << " ";
}

void trBasicTrustRegionLog::writeCandidateValue(std::ostream& os,
                                                qelReal value) {
  // showpos stays on after this call, and writeRatio switches it off again.
  os << std::setfill(' ')
     << std::setiosflags(std::ios::showpos | std::ios::scientific)
     << std::setprecision(7) << value << " ";
}

void trBasicTrustRegionLog::writeRatio(std::ostream& os, qelReal ratio) {
  os << std::setfill(' ')
     << std::setiosflags(std::ios::showpos | std::ios::scientific)
     << std::setprecision(2) << ratio << " "
     << std::resetiosflags(std::ios::showpos);
}

void trBasicTrustRegionLog::writeAccepted(std::ostream& os) { os << " +"; }

void trBasicTrustRegionLog::writeRejected(std::ostream& os) { os << " - "; }

void trBasicTrustRegionLog::writeIncreased(std::ostream& os) { os << "+"; }

void trBasicTrustRegionLog::endLine(std::ostream& os) { os << std::endl; }

void trBasicTrustRegionLog::endLog(std::ostream& os) {
  os << std::setprecision(7) << std::endl;
}
