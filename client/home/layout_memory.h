#pragma once
// What the window remembers between runs, kept in the user's settings: its size and place,
// whether the navigation pane shows its labels, the last page shown, the splitter between the
// two workspace trees and the data-entry column widths (by column title, so a width follows
// its field whichever layout shows it). Restored when the window and the home frame appear,
// saved when they go.
class QMainWindow;
class QSettings;
class QTableView;

namespace sorrelby::home {

class HomePage;

class LayoutMemory {
 public:
  explicit LayoutMemory(QSettings& settings) : settings_(settings) {}

  void restoreWindow(QMainWindow* window) const;
  void saveWindow(const QMainWindow* window);
  void restoreHome(HomePage* home);
  void saveHome(const HomePage* home);

 private:
  // Keeps a width the user gives a column, and gives it back whenever the columns are made.
  void followColumns(QTableView* view);
  void keepColumns(const QTableView* view);

  QSettings& settings_;
};

}  // namespace sorrelby::home
