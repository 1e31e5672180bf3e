#pragma once
// Where the workspace service reports each hand edit the server kept (see RestoreGraph), so
// that the edit history (client/undo/) can offer to undo it. Jobs are never reported.
#include <QString>

#include "service/edit_group.h"
#include "service/revisions.h"

namespace sorrelby::service {

struct KeptEdit {
  QString name;  // the edit in the user's words: "Remove", "Rename 'Box 3'"
  int change = 0;  // the server's key of what it changed
  Revs revs;  // what the edit bumped; undoing or redoing it bumps the same
  EditGroup group;
};

class EditRecorder {
 public:
  virtual ~EditRecorder() = default;
  virtual void kept(const KeptEdit& edit) = 0;
};

}  // namespace sorrelby::service
