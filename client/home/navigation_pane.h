#pragma once
// The navigation pane: a strip of page icons that expands to show their labels, top entries
// first and footer entries at the bottom. Entries may carry a count badge.
#include <QList>
#include <QWidget>

class QToolButton;
class QLabel;

namespace sorrelby::home {

struct NavEntry {
  QString label;
  QIcon icon;
  bool footer = false;
};

class NavigationPane : public QWidget {
  Q_OBJECT
 public:
  NavigationPane(const QList<NavEntry>& entries, bool interactive, QWidget* parent = nullptr);

  void setSelected(int index);
  int selected() const { return selected_; }
  // Shows `count` on the entry's badge; 0 hides it.
  void setBadge(int index, int count);
  QString badgeText(int index) const;
  int entryCount() const { return buttons_.size(); }
  QString entryLabel(int index) const;
  QToolButton* entryButton(int index) const { return buttons_.value(index); }
  void setExpanded(bool expanded);
  bool isExpanded() const { return expanded_; }

 signals:
  void expandedChanged(bool expanded);
  void entryClicked(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeBadge(int index);

  QList<QToolButton*> buttons_;
  QList<QLabel*> badges_;
  QToolButton* toggle_;
  int selected_ = 0;
  bool expanded_ = false;
};

}  // namespace sorrelby::home
