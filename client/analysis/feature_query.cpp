#include "analysis/feature_query.h"

#include "analysis/feature_data.h"

namespace sorrelby::analysis {

namespace pb = ::sorrelby::v1;

QueryBuild asQuery(pb::ReportType type, const QStringList& selection) {
  if (selection.isEmpty()) return {};
  const ReportKind kind = reportKind(type);
  // Without a key word the language has no term for these values: such a query selects
  // nothing, which would show empty trees rather than the ticked records.
  if (kind.queryKey.isEmpty() || type == pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION)
    return {std::nullopt, QStringLiteral("Values of \"%1\" cannot be turned into a query; the query is unchanged.")
                              .arg(kind.title)};
  for (const QString& value : selection) {
    if (value.contains(QLatin1Char(',')))
      return {std::nullopt,
              QStringLiteral("\"%1\" contains a comma, which a query cannot hold; untick it to query the rest.")
                  .arg(value)};
  }
  return {kind.queryKey + QLatin1Char('=') + selection.join(QLatin1Char(',')), {}};
}

}  // namespace sorrelby::analysis
