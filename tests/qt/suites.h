// The QTest suites of the windows, run one after another by main.
#pragma once

namespace shelvane {

int RunPaneTests(int argc, char** argv);
int RunMainWindowTests(int argc, char** argv);
int RunDialogTests(int argc, char** argv);
int RunRefreshTagTests(int argc, char** argv);
int RunMessageBoxTests(int argc, char** argv);
int RunProgressTests(int argc, char** argv);
int RunTagsWindowTests(int argc, char** argv);
int RunTagSendingTests(int argc, char** argv);
int RunAuditTests(int argc, char** argv);
// Where labels are built.
int RunTagLabelSendingTests(int argc, char** argv);

}  // namespace shelvane
