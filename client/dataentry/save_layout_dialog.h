#pragma once
// "Save layout": saves the data-entry scope and the chosen fields as a table definition under
// a typed name. An empty name does nothing; a failed save leaves the dialog open.
#include <QDialog>

#include "dataentry/query_scope.h"
#include "schema/fieldpaths.h"
#include "service/workspace_service.h"

class QLineEdit;
class QLabel;

namespace sorrelby::dataentry {

class SaveLayoutDialog : public QDialog {
  Q_OBJECT
 public:
  SaveLayoutDialog(service::WorkspaceService& service, QueryScope* scope, schema::Fieldpaths* fields,
                   QWidget* parent = nullptr);

  QLineEdit* nameBox() const { return name_; }
  void confirm();
  bool busy() const { return busy_; }

 private:
  service::WorkspaceService& service_;
  QueryScope* scope_;
  schema::Fieldpaths* fields_;
  QLineEdit* name_;
  QLabel* error_;
  bool busy_ = false;
};

// The PutDefinition request that saves the layout `label`.
::sorrelby::v1::PutDefinitionRequest layoutRequest(const QString& label, const ::sorrelby::v1::Scope& scope,
                                                   const std::optional<schema::FieldPathList>& fields);

}  // namespace sorrelby::dataentry
