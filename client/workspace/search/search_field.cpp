/*
 * Builds the field, its button and the problem label, and ties them to the query shared through
 * queries_. Enter runs apply, which either shows what checkQuery found or sets the query; the
 * watch on the query's input then calls showQuery, the same path a change from elsewhere takes.
 * Find next leaves the query alone and asks tree_ for the tree at each use. The label serves both
 * uses, so each of them clears or replaces what the other wrote.
 */
#include "workspace/search/search_field.h"

#include <QAction>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>

#include "workspace/search/query_check.h"
#include "workspace/widgets/record_tree_view.h"

namespace sorrelby::workspace {

SearchField::SearchField(TreeQueries& queries, std::function<QStringList()> words,
                         std::function<RecordTreeView*()> tree, QWidget* parent)
    : QWidget(parent), queries_(queries), words_(std::move(words)), tree_(std::move(tree)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  edit_ = new QLineEdit;
  edit_->setObjectName(QStringLiteral("search"));
  edit_->setAccessibleName(QStringLiteral("Search"));
  edit_->setPlaceholderText(QStringLiteral("Search: a query such as Extension=pdf (Enter), or a name (F3)"));
  edit_->setClearButtonEnabled(true);
  edit_->setMinimumWidth(320);
  wordList_ = new QStringListModel(this);
  completer_ = new QCompleter(wordList_, this);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setFilterMode(Qt::MatchContains);
  completer_->setMaxVisibleItems(12);
  edit_->setCompleter(completer_);
  auto* next = new QPushButton(QStringLiteral("Find next"));
  next->setObjectName(QStringLiteral("findNext"));
  next->setToolTip(QStringLiteral("Go to the next record whose name holds the text (F3)"));
  problem_ = new QLabel;
  problem_->setObjectName(QStringLiteral("queryProblem"));
  problem_->setAccessibleName(QStringLiteral("Query problem"));
  problem_->setStyleSheet(QStringLiteral("color: #a4262c;"));
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  problem_->setWordWrap(true);
  layout->addWidget(edit_);
  layout->addWidget(next);
  layout->addWidget(problem_, 1);

  focus_ = new QAction(QStringLiteral("Search…"), this);
  focus_->setShortcut(QKeySequence::Find);
  // From another page the menu shows the Workspace page first: focus once that is done.
  connect(focus_, &QAction::triggered, this, [this] {
    QTimer::singleShot(0, edit_, [this] {
      edit_->setFocus(Qt::ShortcutFocusReason);
      edit_->selectAll();
    });
  });
  findNext_ = new QAction(QStringLiteral("Find next"), this);
  findNext_->setShortcut(QKeySequence::FindNext);
  connect(findNext_, &QAction::triggered, this, [this] {
    // Asked for at each use, because the current tree can change or be absent.
    RecordTreeView* tree = tree_();
    const QString text = edit_->text().trimmed();
    if (text.isEmpty() || !tree) return;
    // A hit also wipes an older message, including one about a query.
    problem_->setText(tree->findNext(text) ? QString() : QStringLiteral("No name holds \"%1\"").arg(text));
  });
  clear_ = new QAction(QStringLiteral("Clear query"), this);
  connect(clear_, &QAction::triggered, this, [this] {
    // The field is emptied here because showQuery leaves text that does not read as a query, such
    // as a name. A programmatic clear does not emit textEdited, so the label needs its own clear.
    edit_->clear();
    problem_->clear();
    queries_.setQuery(std::nullopt);
  });
  // The button triggers the action, so a click and F3 share one handler.
  connect(next, &QPushButton::clicked, findNext_, &QAction::trigger);
  // A shortcut works only once its action belongs to a widget; these two have shortcuts, clear_
  // has none.
  addAction(focus_);
  addAction(findNext_);
  connect(edit_, &QLineEdit::returnPressed, this, &SearchField::apply);
  connect(edit_, &QLineEdit::textEdited, this, [this] { problem_->clear(); });
  // The words are read again whenever the user comes to the field or starts typing in it.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Only the first character gathers the words again; the keystrokes after it filter the list
    // already loaded.
    if (text.size() == 1) refreshWords();
  });
  edit_->installEventFilter(this);
  refreshWords();

  queryWatch_ = state::Watch(queries_.input(), this, [this] { showQuery(); });
  // Shows a query that was set before this field was built.
  showQuery();
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::FocusIn) refreshWords();
  return QWidget::eventFilter(watched, event);
}

// Calling an empty std::function would throw, so a missing source gives an empty list.
void SearchField::refreshWords() { wordList_->setStringList(words_ ? words_() : QStringList()); }

void SearchField::apply() {
  const QString text = edit_->text().trimmed();
  if (text.isEmpty()) {
    problem_->clear();
    queries_.setQuery(std::nullopt);
    return;
  }
  // Positions count from 0 in the trimmed text, while the message counts from 1. For "  Size=x"
  // the fault is at 5, the message says character 6, and with a lead of 2 the selection starts at
  // 7 in the untrimmed field.
  if (const auto problem = checkQuery(text)) {
    problem_->setText(QStringLiteral("%1 (at character %2)").arg(problem->message).arg(problem->position + 1));
    // The place itself, selected in the field (a gap is shown by the cursor).
    const int lead = int(edit_->text().indexOf(text));
    if (problem->length > 0) edit_->setSelection(lead + problem->position, problem->length);
    else edit_->setCursorPosition(lead + problem->position);
    // The query applied earlier stays in force; only the field and the label show the fault.
    return;
  }
  problem_->clear();
  queries_.setQuery(text);
}

void SearchField::showQuery() {
  const std::optional<QString>& query = queries_.input()->value();
  if (query) {
    // Compared after trimming, so a query just applied from this field with spaces around it is
    // not rewritten, which would move the cursor.
    if (edit_->text().trimmed() != *query) edit_->setText(*query);
  } else if (checkQuery(edit_->text().trimmed()) == std::nullopt && edit_->text().contains(QLatin1Char('='))) {
    // The query was cleared: a query left in the field would look as if it still held.
    edit_->clear();
  }
}

}  // namespace sorrelby::workspace
