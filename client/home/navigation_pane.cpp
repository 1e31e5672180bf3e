/*
 * Builds a column of checkable icon buttons, one for each entry, and lays a small count label over
 * each. An entry's position in the list given to the constructor is its index everywhere: in both
 * widget lists, in the methods and in entryClicked. A click on an interactive pane only emits that
 * signal, and the owner moves the mark by calling setSelected. The count labels are in no layout,
 * so they are placed by hand again whenever a count, a button's size or the expanded state
 * changes.
 */
#include "home/navigation_pane.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/glyphs.h"

namespace sorrelby::home {

NavigationPane::NavigationPane(const QList<NavEntry>& entries, bool interactive, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigationPane"));
  // Without this attribute a QWidget subclass does not paint the background set in its style
  // sheet.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#navigationPane { background: #f3f3f3; border-right: 1px solid #e0e0e0; }"
      "#navigationPane QToolButton { border: none; border-radius: 4px; padding: 6px; text-align: left; }"
      "#navigationPane QToolButton:hover { background: #e6e6e6; }"
      "#navigationPane QToolButton:checked { background: #dde6f3; font-weight: bold; }"
      "QLabel#badge { background: #c42b1c; color: white; border-radius: 8px; font-size: 10px; font-weight: bold;"
      " padding: 0 4px; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 6, 4, 6);
  layout->setSpacing(2);

  toggle_ = new QToolButton;
  toggle_->setIcon(app::glyphIcon(app::Glyph::Menu, app::defaultIconColour()));
  toggle_->setIconSize(QSize(20, 20));
  toggle_->setToolTip(QStringLiteral("Show labels"));
  connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  layout->addWidget(toggle_);
  layout->addSpacing(6);

  bool footerStarted = false;
  for (int i = 0; i < entries.size(); ++i) {
    const NavEntry& entry = entries[i];
    // One stretch goes in before the first footer entry and pushes it down. Entries keep their
    // given order, so any entry listed after a footer one ends up at the bottom too.
    if (entry.footer && !footerStarted) {
      layout->addStretch(1);
      footerStarted = true;
    }
    auto* button = new QToolButton;
    button->setText(entry.label);
    button->setToolTip(entry.label);
    button->setIcon(entry.icon);
    button->setIconSize(QSize(20, 20));
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A checkable button toggles itself when clicked, so either the receiver of the signal or the
    // inert branch has to set the marks right again.
    if (interactive) {
      connect(button, &QToolButton::clicked, this, [this, i] { emit entryClicked(i); });
    } else {
      // Start-up and error frames: the entries are shown but do nothing.
      connect(button, &QToolButton::clicked, this, [this] { setSelected(selected_); });
    }
    button->setAccessibleName(entry.label);
    button->installEventFilter(this);
    auto* badge = new QLabel(button);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->hide();
    layout->addWidget(button);
    buttons_.append(button);
    badges_.append(badge);
  }
  // With no footer entry the spare height goes below the last button, which keeps the entries at
  // the top.
  if (!footerStarted) layout->addStretch(1);
  setSelected(0);
  setExpanded(false);
}

// An index outside the list, such as -1, leaves no entry marked. setChecked does not emit clicked,
// so calling this from a click handler cannot loop.
void NavigationPane::setSelected(int index) {
  selected_ = index;
  for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(i == index);
}

void NavigationPane::setBadge(int index, int count) {
  QLabel* badge = badges_.value(index);
  if (!badge) return;
  if (count <= 0) {
    badge->hide();
    badge->clear();
    return;
  }
  badge->setText(QString::number(count));
  badge->adjustSize();
  badge->setMinimumWidth(16);
  // At least as wide as it is high: text needing 9 pixels gets 16, text needing 24 keeps 24. The
  // size must be final before placeBadge, which uses the width.
  badge->resize(qMax(16, badge->width()), 16);
  placeBadge(index);
  badge->show();
  badge->raise();
}

// With labels, a 16 by 16 badge on a button 190 wide and 32 high goes to x = 190 - 16 - 6 = 168, y
// = (32 - 16) / 2 = 8. An unknown index is ignored.
void NavigationPane::placeBadge(int index) {
  QLabel* badge = badges_.value(index);
  QToolButton* button = buttons_.value(index);
  if (!badge || !button) return;
  // Compact: on the icon's upper right corner. With labels: at the end of the row, clear of
  // the label's first letter.
  if (expanded_) badge->move(button->width() - badge->width() - 6, (button->height() - badge->height()) / 2);
  else badge->move(18, 1);
}

bool NavigationPane::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed and still reaches the button. An object that is not in the list
  // gives -1, which placeBadge ignores.
  if (event->type() == QEvent::Resize) placeBadge(buttons_.indexOf(static_cast<QToolButton*>(watched)));
  return QWidget::eventFilter(watched, event);
}

QString NavigationPane::badgeText(int index) const {
  QLabel* badge = badges_.value(index);
  // isHidden() is false for a badge that was shown inside a window not yet on screen, so its text
  // is still reported there.
  return badge && !badge->isHidden() ? badge->text() : QString();
}

QString NavigationPane::entryLabel(int index) const {
  QToolButton* b = buttons_.value(index);
  return b ? b->text() : QString();
}

void NavigationPane::setExpanded(bool expanded) {
  expanded_ = expanded;
  for (QToolButton* b : buttons_) b->setToolButtonStyle(expanded ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  setFixedWidth(expanded ? 200 : 48);
  toggle_->setToolTip(expanded ? QStringLiteral("Hide labels") : QStringLiteral("Show labels"));
  toggle_->setAccessibleName(toggle_->toolTip());
  for (int i = 0; i < badges_.size(); ++i) placeBadge(i);
  // Emitted even when the state did not change.
  emit expandedChanged(expanded);
}

}  // namespace sorrelby::home
