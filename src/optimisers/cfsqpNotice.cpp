// The notice of a build without the CFSQP routines: it tells the user,
// line by line through the message channel, that the routines are
// licensed separately, and ends the process. This build has the routines
// (see mycfsqpEntry.cpp), so no run reaches the notice.

#include <cstdlib>

#include "qelCfsqpInterface.h"
#include "qelDisplay.h"
#include "qelProcessExit.h"

namespace {

// Shared by all the separators of the notice, so that they keep one width; the lines of text are
// not adjusted to it.
const char* const rule =
    "****************************************************************";

}  // namespace

// Nothing is tested here: calling the function is enough to end the run, so the decision belongs
// to the caller. Each line of text is a message of its own, and the order of the calls is the
// layout the user sees.
void cfsqpNotice() {
  WARNING(rule);
  WARNING("");
  WARNING(" If you read this message, it means that either you are running a");
  WARNING(" pre-compiled version of KESTRUM, or that you have not obtained the");
  WARNING(" file cfsqp.c ");
  WARNING(" CFSQP is licensed software, and cannot be distributed with KESTRUM.");
  WARNING(" Please find the relevant information below.");
  WARNING("");
  // These are the alternatives the user can turn to when following the closing request about
  // gevAlgo, so this text has to stay in step with the algorithms on offer.
  WARNING(" KESTRUM allows you to run two other algorithms: SOLVOPT and DONLP2.");
  WARNING("");
  WARNING(rule);
  // From here to the next rule each line begins with an asterisk, which draws the left border of
  // the block. Sentences run across several messages, so a line inserted between two of them would
  // split a sentence.
  WARNING("*                       CFSQP  Version 2.5d");
  WARNING("*                  The authors of the CFSQP routines");
  WARNING("*                         and their affiliation are named in");
  WARNING("*                  the notice that comes with the CFSQP routines");
  WARNING("*                               and");
  WARNING("*                the credits of their department and university");
  WARNING("*                     are given in that notice as well,");
  WARNING("*                     together with its postal address.");
  WARNING("*                  Conditions for External Use");
  WARNING("*                  ===========================");
  WARNING("*   1. The CFSQP routines may not be passed on to third parties.");
  WARNING("*      Interested parties should contact the CFSQP licensor.");
  WARNING("*   2. Changes made to the CFSQP routines are governed by the");
  WARNING("*      terms of the CFSQP licensor.  The notice that comes with");
  WARNING("*      the routines states who owns routines that have been changed.");
  WARNING("*   3. Any use of the CFSQP routines is to be acknowledged as set");
  WARNING("*      out in the notice that comes with them. Copies of reports");
  WARNING("*      that acknowledge them are handled as that notice describes,");
  WARNING("*      with the CFSQP licensor.");
  WARNING("*   4. The purposes for which the CFSQP routines may be used are");
  WARNING("*      limited as that notice states, unless agreed otherwise with");
  WARNING("*      the CFSQP licensor.");
  WARNING("* Copyright: see the notice that comes with the CFSQP routines");
  WARNING("*                         (holders as named in that notice)");
  WARNING("* All rights reserved, as stated in that notice.");
  WARNING("*");
  WARNING("* Enquiries should be directed to:");
  WARNING("*      the CFSQP licensor");
  WARNING("*      (street: see the notice that comes with the CFSQP routines)");
  WARNING("*      (town, state and postal code: see that notice)");
  WARNING("*      (country: see that notice)");
  WARNING("*      Phone : see that notice");
  WARNING("*      Fax   : see that notice");
  WARNING("*      E-mail: see that notice");
  WARNING(rule);
  // The one action asked of the user comes last and between two rules, so that it stands out after
  // the long text.
  WARNING("PLEASE CHANGE THE gevAlgo ENTRY IN THE PARAMETER FILE.");
  WARNING(rule);
  // This must follow every message, since nothing after it would be shown. The status is not zero,
  // so that a calling script can tell this end from a successful run.
  qelExitProcess(-1);
}
