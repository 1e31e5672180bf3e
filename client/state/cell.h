#pragma once
// Base of every observable state cell: a change signal plus a count of the watchers, so that
// cells can fetch lazily on first watch and families can drop cells nobody watches.
#include <QObject>

namespace sorrelby::state {

class Cell : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  int listenerCount() const { return listeners_; }

 signals:
  void changed();
  // The last watcher went away.
  void unwatched();

 protected:
  // Called when the first watcher arrives; lazy cells compute here.
  virtual void firstListener() {}

 private:
  friend class Watch;
  void addListener();
  void removeListener();
  int listeners_ = 0;
};

}  // namespace sorrelby::state
