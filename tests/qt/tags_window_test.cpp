// The "Tags" window on the simulator: its rows after an admission, a batch
// with a failed delivery, node data and a failover; filtering, sorting, and
// a single tag's change told as one row; the columns kept once changed.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "operations/tag_content_operations.h"
#include "qt/gui_rig.h"
#include "qt/suites.h"

namespace shelvane {

// Drives the tags window over a simulated rig: a test sets up a gateway and nodes, lets the
// simulation tick, refreshes the window and compares whole columns as text. Qt Test runs init
// before and cleanup after each slot, so no gateway or tag carries over from one test to the next.
// Column reads through the filter model, so the expected lists follow what the window shows after
// filtering. The last test builds two rigs of its own, because it needs one to end before the
// other starts.
class TagsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { rig_ = std::make_unique<GuiRig>(); }
  void cleanup() { rig_.reset(); }

  void OpensFromItsButtonWithTheAdmittedTags() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(3));
    rig_->Open("ButtonTags");
    TagsWindow& tags = rig_->windows->tags();
    QVERIFY(tags.isVisible());
    QCOMPARE(Column(TagsModel::kIeee),
             QStringList({"AABBCCDDEEFF0001", "AABBCCDDEEFF0002", "AABBCCDDEEFF0003"}));
    QCOMPARE(Column(TagsModel::kGateway), QStringList({"0001", "0001", "0001"}));
    QCOMPARE(Column(TagsModel::kNode), QStringList({"0001", "0002", "0003"}));
    QCOMPARE(Column(TagsModel::kScreen), QStringList({"2.9\"", "2.9\"", "2.9\""}));
    QCOMPARE(Column(TagsModel::kUpdate), QStringList({"none", "none", "none"}));
    QCOMPARE(Column(TagsModel::kHealth), QStringList({"ok", "ok", "ok"}));
  }

  void ABatchWithAFailureShowsPicturesAndTheFailure() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(3));
    // The second tag fails every time: its update is given up in the end.
    rig_->Dongle(0xCC01).SetDeliveryPattern(2, std::vector<bool>(20, true));
    QCOMPARE(RefreshTags(rig_->ctx, 1, 1, 3, 4, 0, false), 0);
    // The retries for the second tag take many ticks; stopping early could catch its update still
    // in progress instead of given up.
    for (int i = 0; i < 400; ++i) rig_->Tick();
    TagsWindow& tags = rig_->windows->tags();
    tags.Refresh();
    const QStringList updates = Column(TagsModel::kUpdate);
    QCOMPARE(updates[0], QString("delivered"));
    // Either wording is accepted for the end state, but the retries must be mentioned in both
    // cases.
    QVERIFY2(updates[1].startsWith("failed") || updates[1].startsWith("given up"),
             qPrintable(updates[1]));
    QVERIFY(updates[1].contains("retries"));
    QCOMPARE(updates[2], QString("delivered"));
    QVERIFY(Column(TagsModel::kHealth)[1] != "ok");
    // The picture a tag shows, pixel for pixel.
    const SimTag* tag = rig_->sim->FindTag(SimDefaultTagAddr(0));
    // Nothing is filtered or sorted yet, so row 0 is the tag ending in 0001, the one the simulator
    // keeps at default address 0.
    const QModelIndex picture = tags.filter().index(0, TagsModel::kPicture);
    QCOMPARE(picture.data(Qt::DecorationRole).value<QPixmap>().toImage(), ToImage(tag->Picture()));
    QVERIFY(tags.filter().index(1, TagsModel::kPicture).data(Qt::DecorationRole).isNull());

    // Filtering by health and by text.
    tags.findChild<QComboBox*>("TagsHealth")->setCurrentIndex(2);  // not ok
    QCOMPARE(Column(TagsModel::kIeee), QStringList({"AABBCCDDEEFF0002"}));
    tags.findChild<QComboBox*>("TagsHealth")->setCurrentIndex(1);  // ok
    QCOMPARE(Column(TagsModel::kIeee), QStringList({"AABBCCDDEEFF0001", "AABBCCDDEEFF0003"}));
    // Back to index 0, so the text alone has to drop the first two tags; the lower-case entry also
    // shows that case is ignored.
    tags.findChild<QComboBox*>("TagsHealth")->setCurrentIndex(0);
    tags.findChild<QLineEdit*>("TagsText")->setText("ff0003");
    QCOMPARE(Column(TagsModel::kIeee), QStringList({"AABBCCDDEEFF0003"}));
  }

  void NodeDataSetsTheBatteryAndOneTagChangesOneRow() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(3));
    TagsWindow& tags = rig_->windows->tags();
    tags.Refresh();
    // Set before any report is sent, so the second tag's first report already carries the low
    // value.
    rig_->sim->FindTag(SimDefaultTagAddr(1))->battery_mv = 2100;
    rig_->Dongle(0xCC01).SetNodeDataPeriod(20);
    // One report: the first node in turn.
    for (int i = 0; i < 3 && Column(TagsModel::kBattery)[0].isEmpty(); ++i) {
      // The loop ends as soon as the first cell fills, so the check after it still finds the other
      // two empty.
      rig_->Tick();
      tags.Refresh();
    }
    QCOMPARE(Column(TagsModel::kBattery), QStringList({"3000 mV", "", ""}));
    // The spies start after the first report, so they count only what the second one causes.
    QSignalSpy changed(&tags.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&tags.model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 3 && Column(TagsModel::kBattery)[1].isEmpty(); ++i) {
      rig_->Tick();
      tags.Refresh();
    }
    QCOMPARE(Column(TagsModel::kBattery)[1], QString("2100 mV"));
    // Each report changed one tag, told as that one row; the table was not reset.
    QCOMPARE(reset.count(), 0);
    QVERIFY(changed.count() >= 1);
    bool second_row = false;
    // The first two signal arguments are the top left and bottom right index; equal rows mean a
    // change of one row. The spy sits on the source model, so these are its rows, not those of the
    // filter.
    for (const QList<QVariant>& rows : changed) {
      const int top = rows[0].toModelIndex().row();
      QCOMPARE(rows[1].toModelIndex().row(), top);
      second_row = second_row || top == 1;
    }
    QVERIFY(second_row);
    QCOMPARE(Column(TagsModel::kHealth)[1], QString("low battery"));
    // Sorted by battery, the low one first.
    tags.table()->sortByColumn(TagsModel::kBattery, Qt::DescendingOrder);
    QCOMPARE(Column(TagsModel::kIeee).first(), QString("AABBCCDDEEFF0001"));
  }

  void AFailoverKeepsTheTags() {
    // The gateway is made through the form here, because the form also takes the second dongle,
    // CC02, that must take over later.
    rig_->Open("Button1");
    rig_->SetText("TForm2", "Edit1", "1");
    rig_->SetText("TForm2", "Edit2", "1");
    rig_->Find<QCheckBox>("TForm2", "CheckBox1")->setChecked(true);
    rig_->SetText("TForm2", "Edit5", "CC02");
    rig_->Click("TForm2", "Button1");
    QVERIFY(rig_->AddNodes(2));
    rig_->sim->Detach(0xCC01);
    for (int i = 0; i < 40; ++i) rig_->Tick();
    TagsWindow& tags = rig_->windows->tags();
    tags.Refresh();
    QCOMPARE(Column(TagsModel::kIeee), QStringList({"AABBCCDDEEFF0001", "AABBCCDDEEFF0002"}));
    QCOMPARE(Column(TagsModel::kGateway), QStringList({"0001", "0001"}));
    // The rows still name gateway 0001 after the switch; only the state behind them shows the new
    // dongle and the one failover recorded.
    const GatewayState* gateway = tags.model().state()->FindGateway(1);
    QVERIFY(gateway != nullptr);
    QCOMPARE(gateway->usb_id, uint16_t{0xCC02});
    QCOMPARE(gateway->failovers.size(), std::size_t{1});
  }

  void ColumnsAreKeptOnceChanged() {
    QTemporaryDir dir;
    auto settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    {
      // This rig is destroyed at the end of the block, so the width can reach the second rig only
      // through the shared settings.
      GuiRig first(false, settings);
      first.Open("ButtonTags");
      first.windows->tags().table()->setColumnWidth(TagsModel::kHealth, 333);
      first.windows->tags().hide();
    }
    GuiRig second(false, settings);
    QCOMPARE(second.windows->tags().table()->columnWidth(TagsModel::kHealth), 333);
  }

 private:
  // Needs a live rig_, so it works only between init and cleanup. Rows come in the order shown,
  // and a cell without text gives an empty string.
  QStringList Column(int column) const {
    TagsFilter& filter = rig_->windows->tags().filter();
    QStringList texts;
    for (int row = 0; row < filter.rowCount(); ++row)
      texts << filter.index(row, column).data().toString();
    return texts;
  }

  std::unique_ptr<GuiRig> rig_;
};

// The result of qExec is 0 when all tests pass, so the caller can use it towards an exit code.
int RunTagsWindowTests(int argc, char** argv) {
  TagsWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "tags_window_test.moc"
