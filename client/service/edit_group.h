#pragma once
// Writes that belong together (the cells of one paste, fill or clear): the workspace service
// bumps the revisions once for all of them, when the last one is answered.
#include <QString>

namespace sorrelby::service {

struct EditGroup {
  int id = 0;  // 0: no group
  QString name;  // the operation in the user's words ("Paste")
  static EditGroup next(const QString& name) {
    static int last = 0;
    return EditGroup{++last, name};
  }
};

}  // namespace sorrelby::service
