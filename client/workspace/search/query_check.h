#pragma once
// Reads a query as the server's language would, to say in plain words why it would select
// nothing and where. The server compiles any text and answers an unreadable one with an empty
// tree; the search field asks here first, so the user sees the mistake instead.
//
// The language: empty (everything), or one term KEY=VALUE[,VALUE...]. KEY is NAMESPACE:NAME
// of a metadata field, or one of the keywords; values are split at every ",".
#include <QString>
#include <QStringList>
#include <optional>

namespace sorrelby::workspace {

struct QueryProblem {
  QString message;   // plain words, naming the text at fault
  int position = 0;  // where in the query the fault starts (0-based)
  int length = 0;    // how many characters it spans (0: the place between two)
  bool operator==(const QueryProblem&) const = default;
};

// The keywords, in the order the completion offers them.
const QStringList& queryKeywords();
// The eight size buckets of "Sizes".
const QStringList& sizeBuckets();

// None when the query reads; otherwise what is wrong first.
std::optional<QueryProblem> checkQuery(const QString& query);

}  // namespace sorrelby::workspace
