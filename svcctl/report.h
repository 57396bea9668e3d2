// svcctl report: a visit report from service records (link/record.h).
//
// A visit is every session of the records named, in time order: a backup
// by svcctl, the svcprog session, a restore.  The report tells the printer
// (model, ID reply, port), the date and duration, the technician and host;
// the destination chosen with its settings before and after; each
// adjustment's value from -> to with the check patterns printed for it; the
// head IDs from -> to; the protect counter before and after with the steps
// that changed it; cleanings and ink charges; patterns and test pages with
// their page files; frames the printer did not take, and how each session
// ended.  A value's "before" is the first the visit read of it ("?" when it
// was written before ever being read), its "after" the last it read or
// stored.
//
// As text for a terminal or an e-mail, or as one HTML file with everything
// in it (pictures as data: URIs, a print style sheet for A4), which shows
// beside each adjustment a zoomed crop of the pages its check patterns went
// to, when the printer was virtual and the page files are still there.
#pragma once

#include <string>
#include <vector>

// The newest session file in the records directory; "" with a reason in
// *error when there is none.
std::string newest_record(std::string* error);

// The report of the visit in the records at `paths`.  False with a
// one-line reason when a record cannot be read or holds no session.
bool visit_report(const std::vector<std::string>& paths, bool html, std::string* out, std::string* error);
