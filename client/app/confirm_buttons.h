#pragma once
// The "Confirm" / "Cancel" row every dialog of ours ends with: Confirm runs `confirm` (which
// decides whether the dialog closes), Cancel rejects the dialog. Both carry accessible names.
#include <functional>

class QDialog;
class QDialogButtonBox;

namespace sorrelby::app {

QDialogButtonBox* confirmCancelButtons(QDialog* dialog, std::function<void()> confirm);

}  // namespace sorrelby::app
