/*
 * Takes a query apart in the order key, then values, and stops at the first fault, so a caller
 * gets one problem at a time together with the place to mark. The key is judged by its shape or
 * against the keyword list, and valueProblem then judges each value by the rule of its keyword.
 * Keywords without a rule there accept any value.
 */
#include "workspace/search/query_check.h"

namespace sorrelby::workspace {

const QStringList& queryKeywords() {
  static const QStringList words{"Extension", "Format", "Class", "Mime", "Sizes", "Size", "Modified", "Duplicates"};
  return words;
}

const QStringList& sizeBuckets() {
  static const QStringList buckets{"0", "<1KB", "<100KB", "<1MB", "<10MB", "<100MB", "<1GB", ">1GB"};
  return buckets;
}

namespace {

// What is wrong with one value of `key`, or "" when it reads.
QString valueProblem(const QString& key, const QString& value) {
  if (key == QLatin1String("Size")) {
    // toLongLong also fails on empty text and on numbers beyond 64 bits, so "Size=" is reported as
    // a zero-length fault.
    bool ok = false;
    value.toLongLong(&ok);
    return ok ? QString() : QStringLiteral("\"%1\" is not a whole number of bytes").arg(value);
  }
  if (key == QLatin1String("Sizes")) {
    return sizeBuckets().contains(value)
               ? QString()
               : QStringLiteral("\"%1\" is not a size group; use one of %2").arg(value, sizeBuckets().join(QLatin1String(" ")));
  }
  if (key == QLatin1String("Modified")) {
    const bool month = value.size() == 7 && value[4] == QLatin1Char('-');
    return month ? QString() : QStringLiteral("\"%1\" is not a month; write it as YYYY-MM, e.g. 2024-03").arg(value);
  }
  return {};
}

}  // namespace

std::optional<QueryProblem> checkQuery(const QString& query) {
  if (query.isEmpty()) return std::nullopt;
  // Only the first "=" divides the query; later ones belong to the value.
  const int equals = query.indexOf(QLatin1Char('='));
  if (equals < 0) {
    return QueryProblem{QStringLiteral("a query is a key, \"=\" and a value, e.g. Extension=pdf; \"=\" is missing"),
                        int(query.size()), 0};
  }
  const QString key = query.left(equals);
  if (key.isEmpty()) return QueryProblem{QStringLiteral("the key before \"=\" is missing"), 0, 0};
  const int colon = key.indexOf(QLatin1Char(':'));
  if (colon == 0) return QueryProblem{QStringLiteral("the namespace before \":\" is missing"), 0, 0};
  // For "ns:=x" the fault is the gap at position 3, just before the "=".
  if (colon > 0 && colon == key.size() - 1)
    return QueryProblem{QStringLiteral("the field name after \":\" is missing"), int(key.size()), 0};
  if (colon < 0 && !queryKeywords().contains(key)) {
    return QueryProblem{QStringLiteral("\"%1\" is not a key; use %2, or NAMESPACE:NAME of a field")
                            .arg(key, queryKeywords().join(QLatin1String(", "))),
                        0, int(key.size())};
  }
  if (colon > 0) return std::nullopt;  // any value can stand in a field
  // Start follows each value through the whole query: in "Sizes=0,foo" it is 6 for "0", then 6 + 1
  // + 1 = 8 for "foo", which is marked at 8 with length 3.
  int start = equals + 1;
  for (const QString& value : query.mid(start).split(QLatin1Char(','))) {
    const QString problem = valueProblem(key, value);
    if (!problem.isEmpty()) return QueryProblem{problem, start, int(value.size())};
    start += int(value.size()) + 1;
  }
  return std::nullopt;
}

}  // namespace sorrelby::workspace
