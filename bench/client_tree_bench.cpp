// The workspace tree with a million records, headless: how long after a listing arrives the
// first level is on screen, how long expanding a folder of 100,000 records takes, how long an
// edit of one record takes to reach the view, and the client's resident memory. A listing
// "arrives" as the wire bytes gRPC hands the client; decoding them is part of every figure.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeView>
#include <cstdio>

#include "service/revisions.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/tree/listing_decoder.h"
#include "workspace/tree/record_tree_model.h"

using namespace sorrelby;
using namespace sorrelby::workspace;
namespace pb = sorrelby::v1;

namespace {

// Appends field 5 (a child) holding `child` to `out`.
void appendChild(std::string& out, const std::string& child) {
  out.push_back(static_cast<char>((5 << 3) | 2));
  uint64_t n = child.size();
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
  out.append(child);
}

std::string node(int id, pb::RecordType typ, const std::string& name) {
  pb::ListRecordsResponse r;
  r.set_id(id);
  r.set_typ(typ);
  r.set_name(name);
  return r.SerializeAsString();
}

// The input graph's listing: `folders` folders of `files` files, or `files` files alone at the
// root when `folders` is 0. `renamed` names one file differently (the edit).
std::string listing(int folders, int files, bool renamed) {
  std::string root = node(1, pb::RECORD_TYPE_ROOT, "Input");
  int id = 10;
  auto file = [&](int n) {
    const int fileId = id++;
    const bool edit = renamed && n == 7;
    return node(fileId, pb::RECORD_TYPE_FILE, edit ? "renamed.txt" : "file-" + std::to_string(n) + ".txt");
  };
  if (folders == 0) {
    for (int n = 0; n < files; ++n) appendChild(root, file(n));
    return root;
  }
  for (int f = 0; f < folders; ++f) {
    std::string folder = node(id++, pb::RECORD_TYPE_DIRECTORY, "folder-" + std::to_string(f));
    for (int n = 0; n < files; ++n) appendChild(folder, f == 0 ? file(n) : node(id++, pb::RECORD_TYPE_FILE, "f"));
    appendChild(root, folder);
  }
  return root;
}

long statusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(static_cast<int>(strlen(key))).trimmed().split(' ').first().toLong();
  return -1;
}

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Decodes and hands the listing to the cell, then lets the view lay out and paint.
double arrive(InputRecords& cell, QTreeView& view, const std::string& bytes) {
  QElapsedTimer t;
  t.start();
  QString error;
  SnapshotPtr snapshot = decodeListing(bytes, &error);
  if (!snapshot) qFatal("decode: %s", qPrintable(error));
  cell.setData(TreeListing{snapshot, false});
  view.viewport()->repaint();
  QCoreApplication::processEvents();
  return ms(t);
}

struct Figures {
  double first = 0, expand = -1, edit = 0;
  long rssKb = 0;
};

Figures run(const char* label, int folders, int files) {
  Figures out;
  service::Revisions revisions;
  QueryCell query;
  SelectionCell selection;
  InputRecords cell(nullptr, &query, revisions);
  RecordTreeModel::Options options;
  options.countPartial = true;
  options.minUpdateIntervalMs = 0;
  RecordTreeModel model(&cell, &selection, options);
  QTreeView view;
  view.setUniformRowHeights(true);
  view.setHeaderHidden(true);
  view.setModel(&model);
  view.resize(600, 800);
  view.show();
  QObject::connect(&model, &RecordTreeModel::snapshotApplied, &view, [&] { view.expand(model.index(0, 0)); });
  model.setActive(true);

  const std::string first = listing(folders, files, false);
  const std::string edited = listing(folders, files, true);
  out.first = arrive(cell, view, first);
  const QModelIndex root = model.index(0, 0);
  if (model.rowCount(root) == 0) qFatal("%s: nothing shown", label);
  // The user ticks a record and scrolls a little before the edit.
  model.setData(model.index(3, 0, root), Qt::Checked, Qt::CheckStateRole);
  if (folders > 0) {
    QElapsedTimer t;
    t.start();
    const QModelIndex folder = model.index(0, 0, root);
    view.expand(folder);
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    out.expand = ms(t);
  }
  out.edit = arrive(cell, view, edited);
  const int renamed = model.findRecord(QStringLiteral("renamed.txt"));
  if (renamed < 0) qFatal("%s: the edit did not arrive", label);
  if (model.checkState(model.index(3, 0, root).data(RecordTreeModel::RecordIdRole).toInt()) != Qt::Checked)
    qFatal("%s: the tick was lost", label);
  out.rssKb = statusKb("VmRSS:");
  std::printf("%-34s first level %7.1f ms  expand %7.1f ms  edit %7.1f ms  rss %6.1f MB  (listing %.1f MB)\n", label,
              out.first, out.expand, out.edit, out.rssKb / 1024.0, first.size() / 1048576.0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("targets: first level < 1000 ms, expand of 100,000 < 500 ms, edit < 500 ms, rss < 300 MB\n");
  run("flat, 1,000,000 files", 0, 1000000);
  run("1,000 folders of 1,000", 1000, 1000);
  run("10 folders of 100,000", 10, 100000);
  std::printf("peak rss %.1f MB\n", statusKb("VmHWM:") / 1024.0);
  return 0;
}
