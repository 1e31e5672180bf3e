/*
 * Gathers the completion list afresh at each call from whatever the cells hold at that moment.
 * Keywords and size groups are always there; metadata fields and report values join once their
 * data has arrived, so a later call can return more than an earlier one.
 */
#include "workspace/search/search_words.h"

#include <QSet>

#include "analysis/feature_data.h"
#include "workspace/search/query_check.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

namespace {

constexpr int kSchemaRecord = 0;

// Walks the metadata tree depth first. A node lacking a namespace or a name adds no word, but its
// children are still visited. The set drops repeats while the list keeps the order of first sight.
void fieldsOf(const pb::Metadata& m, QStringList& out, QSet<QString>& seen) {
  const QString ns = QString::fromStdString(m.field().namespace_());
  const QString name = QString::fromStdString(m.field().name());
  if (!ns.isEmpty() && !name.isEmpty()) {
    const QString word = ns + QLatin1Char(':') + name + QLatin1Char('=');
    if (!seen.contains(word)) {
      seen.insert(word);
      out.append(word);
    }
  }
  for (const pb::Metadata& child : m.children()) fieldsOf(child, out, seen);
}

}  // namespace

SearchWords::SearchWords(details::RecordDetailsFamily& recordDetails, analysis::FeatureCells& features,
                         QObject* parent)
    : QObject(parent), features_(features), schema_(recordDetails.get(kSchemaRecord)) {
  // The callback is empty because words() reads the cell itself when asked.
  schemaWatch_ = state::Watch(schema_, this, {});
}

QStringList SearchWords::words() {
  QStringList out;
  for (const QString& key : queryKeywords()) out.append(key + QLatin1Char('='));
  for (const QString& bucket : sizeBuckets()) out.append(QStringLiteral("Sizes=") + bucket);
  QSet<QString> seen;
  if (schema_->peek().hasData())
    for (const pb::Metadata& m : schema_->peek().data.metadata()) fieldsOf(m, out, seen);
  for (pb::ReportType type : {pb::REPORT_TYPE_EXTENSIONS, pb::REPORT_TYPE_FILE_FORMAT, pb::REPORT_TYPE_MIME_TYPE,
                              pb::REPORT_TYPE_FORMAT_CLASS, pb::REPORT_TYPE_MODIFIED, pb::REPORT_TYPE_DUPLICATES}) {
    const QString key = analysis::reportKind(type).queryKey;
    const auto& value = features_.featuresProvider(type)->value();  // asks again when stale
    if (!value.hasData()) continue;
    for (const auto& f : value.data.features()) {
      const QString v = QString::fromStdString(f.value());
      // checkQuery splits values at every comma, so "a,b" would be read as two values and cannot
      // be offered as one.
      if (!v.contains(QLatin1Char(','))) out.append(key + QLatin1Char('=') + v);
    }
  }
  return out;
}

}  // namespace sorrelby::workspace
