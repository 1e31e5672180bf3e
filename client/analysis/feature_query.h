#pragma once
// The query text a value list's ticks stand for (`asQuery`). The query language splits the
// values at every "," and has no quoting, so a ticked value that contains "," cannot be
// written: the result then carries no query and a one-line reason instead, and the caller
// leaves the trees' query as it was. Likewise for reports that have no query key. A query is
// never built that would select records other than those behind the ticked values.
#include <QString>
#include <QStringList>
#include <optional>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::analysis {

struct QueryBuild {
  // The query to apply; none when nothing is ticked (the trees' query is removed).
  std::optional<QString> query;
  // Set when the ticks cannot be written as a query: say this and change nothing.
  QString problem;
  bool ok() const { return problem.isEmpty(); }
};

// `selection` in the order the values were ticked.
QueryBuild asQuery(::sorrelby::v1::ReportType type, const QStringList& selection);

}  // namespace sorrelby::analysis
