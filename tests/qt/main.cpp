// Runs every suite of the windows in one application object.
#include <QApplication>

#include "qt/suites.h"

// Runs the suites one after another and adds up their results, so a failing suite doesn't stop
// later ones; the sum becomes 0 or 1 because an exit status of 256 could be cut to 0.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Shelvane");
  int failed = 0;
  for (auto* run :
       {shelvane::RunPaneTests, shelvane::RunMainWindowTests, shelvane::RunDialogTests,
        shelvane::RunRefreshTagTests, shelvane::RunMessageBoxTests, shelvane::RunProgressTests,
        shelvane::RunTagsWindowTests, shelvane::RunTagSendingTests, shelvane::RunAuditTests}) {
    failed += run(argc, argv);
  }
#ifdef SHELVANE_LABELS
  failed += shelvane::RunTagLabelSendingTests(argc, argv);
#endif
  return failed == 0 ? 0 : 1;
}
