// The window's actions in the audit log of a real state folder: each button
// and dialog OK that runs an operation, and "Send picture..." of the Tags
// window, leaves one row by the caller "window" naming the action and the
// texts it was given, and the file keeps them after the program ends.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "store/store.h"
// clang-format on
#include <QImage>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "qt/gui_rig.h"
#include "qt/suites.h"

namespace shelvane {

class AuditTest : public QObject {
  Q_OBJECT

 private slots:
  void WindowActionsAreAuditedByTheWindow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString picture;
    const std::string state_dir = dir.filePath("state").toStdString();
    {
      GuiRig rig(false, nullptr, state_dir);
      rig.AddGateway("1", "1", "CC01");
      rig.Tick(10);
      QVERIFY(rig.AddNodes(3));
      rig.Click("TForm1", "Button11");
      rig.Click("TForm1", "Button5");
      rig.Click("TForm1", "Button6");
      rig.Open("Button8");
      rig.SetText("TForm5", "Edit3", "3");
      rig.Click("TForm5", "Button1");
      rig.TickUntilBatchEnds();

      // "Send picture..." of the Tags window for two selected tags.
      picture = dir.filePath("shelf.bmp");
      QImage image(296, 128, QImage::Format_RGB32);
      image.fill(Qt::white);
      QVERIFY(image.save(picture));
      rig.Open("ButtonTags");
      TagsWindow& tags = rig.windows->tags();
      tags.Refresh();
      tags.SetSending(rig.host, [&](QWidget*) { return picture; });
      rig.SelectTagRows({0, 2});
      tags.findChild<QPushButton*>("TagsSendPicture")->click();
      rig.TickUntilBatchEnds();
    }
    // The program has ended: the rows are read back from the file.
    std::string error;
    const std::unique_ptr<Store> store = Store::Open(state_dir, error);
    QVERIFY2(store != nullptr, error.c_str());
    std::vector<std::string> actions;
    for (const AuditEntry& entry : store->AuditLog()) {
      QVERIFY2(entry.caller == "window" || entry.caller == "network", entry.caller.c_str());
      if (entry.caller == "window") actions.push_back(entry.what);
    }
    const std::vector<std::string> expected = {
        "Gateway Setting: Gateway ID=1, PAN ID=1, Channel=80, USB ID=CC01, Second USB ID=no, "
        "Edit5=CC02",
        "Node Setting: Node IEEE Addr=aabbccddeeff0001, Number=3, Screen Size=2.9, Gateway ID=1",
        "Show PAN",
        "Auto Channel",
        "Manual",
        "Refresh Tag: Target Gateway ID=1, Target Node ID=1, Number=3, Image ID=0, Delay(mS)=0, "
        "All=no",
        "Send picture " + picture.toStdString() + " to 2 tags",
    };
    QCOMPARE(actions, expected);
  }
};

int RunAuditTests(int argc, char** argv) {
  AuditTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "audit_test.moc"
