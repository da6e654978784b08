// The operation dialogs: OK with the initial texts on the simulator, and OK
// with a field that is not a valid integer.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "qt/gui_rig.h"
#include "qt/suites.h"
#include "ui/qt/child_widget.h"
#include "ui/qt/log_pane.h"
#include "ui/qt/main_window.h"

namespace shelvane {
namespace {

// The address is stored lowest byte first: these bytes are the tag that the node table prints as
// 0xAABBCCDDEEFF0001.
const IeeeAddr kFirstTag = {0x01, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};

// Searches all the commands the dongle has recorded, so a match from before the step under test
// counts too.
bool Sent(const SimDongle& dongle, CommandCode code) {
  return std::any_of(dongle.commands().begin(), dongle.commands().end(),
                     [code](const CommandFrame& frame) { return frame[kCmdCode] == code; });
}

}  // namespace

// Qt Test runs each private slot as a test, apart from init and cleanup, which it calls around
// each one. The tests open a dialog with a button of the main window and then press the dialog's
// Button1 for OK or Button2 for Cancel. Most then compare three places: the message boxes, the
// registry, and the simulated dongle, which for several operations follows only after some ticks.
class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  // A new rig for each test, so gateways, messages and field texts do not carry over.
  void init() { rig_ = std::make_unique<GuiRig>(); }
  void cleanup() { rig_.reset(); }

  void GatewaySettingAndRemoveGateway() {
    rig_->Open("Button1");
    rig_->Click("TForm2", "Button1");
    // Comparing the whole list also proves that there was just this one box.
    QCOMPARE(rig_->messages, QStringList({"Add Gateway Success!"}));
    QVERIFY(!rig_->Window("TForm2")->isVisible());
    QCOMPARE(rig_->registry.gateway_tbl_len(), 1);
    const GatewayEntry& gateway = *rig_->registry.gateway_tbl.front();
    QCOMPARE(gateway.gw_id, 1);
    QCOMPARE(gateway.pan_id, 1);
    QCOMPARE(gateway.channel, 80);
    QCOMPARE(gateway.usb_id, 0xCC01);
    // No tick has been given yet, so the dongle must have been set up within the click itself.
    QCOMPARE(rig_->Dongle(0xCC01).pan().pan_id, 1);
    QCOMPARE(rig_->Dongle(0xCC01).pan().channel, 80);

    rig_->Open("Button2");
    rig_->Click("TForm8", "Button1");
    QCOMPARE(rig_->messages.last(), QString("Remove Gateway Success!"));
    QVERIFY(!rig_->Window("TForm8")->isVisible());
    QCOMPARE(rig_->registry.gateway_tbl_len(), 0);
  }

  void SecondUsbIdIsStoredEvenWhenRefused() {
    rig_->Open("Button1");
    rig_->Find<QCheckBox>("TForm2", "CheckBox1")->setChecked(true);
    // "g" is not an integer, so the dialog is refused. The second USB ID has to be stored before
    // that check for the value below to be there.
    rig_->SetText("TForm2", "Edit1", "g");
    rig_->Click("TForm2", "Button1");
    QCOMPARE(rig_->messages, QStringList({"Error Input!"}));
    QCOMPARE(rig_->registry.second_usb_id, 0xCC02);
    QCOMPARE(rig_->registry.gateway_tbl_len(), 0);
    QVERIFY(rig_->Window("TForm2")->isVisible());
  }

  void NodeSettingAdmitsTheRunAndRemoveNodeTakesIt() {
    rig_->AddGateway("1", "1", "CC01");
    rig_->Open("Button3");
    QCOMPARE(rig_->Find<QComboBox>("TForm3", "ComboBox1")->currentText(), QString("2.9"));
    // No row has this value, so it also shows if the hook never ran.
    int interaction_row_at_box = -1;
    // The hook runs inside the click, at the moment the message is raised, which is the only time
    // the state behind the box can be seen.
    rig_->on_message = [&](const QString&) {
      interaction_row_at_box =
          rig_->windows->main_window().pane(Pane::kInteraction)->currentIndex().row();
      QVERIFY(!rig_->Window("TForm3")->isVisible());  // hidden before the box
    };
    rig_->Click("TForm3", "Button1");
    // The hook holds a reference to a local variable and expects the dialog to be hidden, so it
    // must not stay set for later messages.
    rig_->on_message = nullptr;
    QCOMPARE(rig_->messages.last(), QString("Adding Node sucess!"));
    // The last line of the pane was already current when the box came up, and no line was added
    // after it.
    QCOMPARE(interaction_row_at_box, rig_->log.model(Pane::kInteraction).rowCount() - 1);
    // OK only puts the node in the adding table; the command to the dongle goes out with the next
    // tick.
    QCOMPARE(rig_->registry.adding_node_tbl_len(), 1);
    QCOMPARE(rig_->registry.adding_node_tbl.front()->ieee_addr, kFirstTag);
    rig_->Tick();
    QCOMPARE(rig_->Dongle(0xCC01).commands().back(), EncodeAddNode(kFirstTag, 1));
    // The bound keeps a node that never joins from hanging the test; the comparisons below then
    // fail instead.
    for (int i = 0; i < 50 && rig_->registry.adding_node_tbl_len() > 0; ++i) rig_->Tick();
    QCOMPARE(rig_->Dongle(0xCC01).pan().nodes.size(), std::size_t{1});
    QCOMPARE(rig_->Dongle(0xCC01).pan().nodes.front().ieee_addr, kFirstTag);
    QCOMPARE(rig_->registry.gateway_tbl.front()->node_tbl_len(), 1);

    // The node ID is given at run time, so it is read from the registry. Setting the text before
    // opening works because opening a dialog keeps its texts.
    rig_->SetText("TForm9", "Edit2",
                  QString::number(rig_->registry.gateway_tbl.front()->node_tbl.front()->node_id));
    rig_->Open("Button4");
    rig_->Click("TForm9", "Button1");
    QCOMPARE(rig_->messages.last(), QString(" Success!"));
    QVERIFY(!rig_->Window("TForm9")->isVisible());
    // The registry drops the node at once, while the dongle is given a few ticks to follow.
    QCOMPARE(rig_->registry.gateway_tbl.front()->node_tbl_len(), 0);
    rig_->Tick(5);
    QVERIFY(rig_->Dongle(0xCC01).pan().nodes.empty());
  }

  void ImmigrateNodeMovesTheNode() {
    rig_->AddGateway("1", "1", "CC01");
    rig_->AddGateway("2", "2", "CC02");
    QVERIFY(rig_->AddNodes(1));
    // Copied before the move, since the entry leaves this gateway's table when the node migrates.
    const uint16_t node_id = rig_->registry.gateway_tbl.front()->node_tbl.front()->node_id;
    rig_->Open("Button7");
    rig_->Click("TForm4", "Button1");  // its initial texts are empty
    QCOMPARE(rig_->messages.last(), QString("Error Input!"));
    QVERIFY(rig_->Window("TForm4")->isVisible());

    // Edit1 is the gateway the node is on now, Edit2 the node and Edit4 the gateway it goes to.
    rig_->SetText("TForm4", "Edit1", "1");
    rig_->SetText("TForm4", "Edit2", QString::number(node_id));
    rig_->SetText("TForm4", "Edit4", "2");
    rig_->Click("TForm4", "Button1");
    QCOMPARE(rig_->messages.last(), QString(" Success!"));
    QVERIFY(!rig_->Window("TForm4")->isVisible());
    // The move is finished only when the immigrating table is empty, which takes some ticks after
    // the success message.
    for (int i = 0; i < 50 && rig_->registry.immigrating_node_tbl_len() > 0; ++i) rig_->Tick();
    QCOMPARE(rig_->registry.gateway_tbl[1]->node_tbl_len(), 1);
    QCOMPARE(rig_->Dongle(0xCC02).pan().nodes.size(), std::size_t{1});
  }

  void CustomizedDataReachesTheTagAndPurgeIsSent() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(1));
    rig_->Open("Button9");
    rig_->Click("TForm6", "Button1");
    QCOMPARE(rig_->messages.last(), QString("Customized data Loading_gateway Success!"));
    QVERIFY(!rig_->Window("TForm6")->isVisible());
    const SimTag* tag = rig_->sim->FindTag(kFirstTag);
    // The success message only means that the data was accepted for the gateway; the tag gets it
    // over later ticks.
    for (int i = 0; i < 200 && tag->custom_data.empty(); ++i) rig_->Tick();
    // These bytes are the ASCII digits "12345".
    QCOMPARE(tag->custom_data, std::vector<uint8_t>({0x31, 0x32, 0x33, 0x34, 0x35}));

    rig_->Open("Button10");
    rig_->Click("TForm11", "Button1");
    QCOMPARE(rig_->messages.last(), QString(" Success!"));
    QVERIFY(!rig_->Window("TForm11")->isVisible());
    rig_->Tick();
    QVERIFY(Sent(rig_->Dongle(0xCC01), GW_CMD_PURGE_DATA));
  }

  void NodeTblListsAndStaysOpen() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(2));
    rig_->Open("Button13");
    rig_->Click("TForm10", "Button1");
    const QStringList lines = rig_->Lines(Pane::kTable);
    // Two heading lines and one line for each of the two nodes.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QString("Gateway[0001]'s Node Table is:"));
    QCOMPARE(lines[1], QString("Node Table Length: 0002"));
    // Only the start is compared because the node ID that follows is given at run time.
    QVERIFY(lines[2].startsWith("Node : (0xAABBCCDDEEFF0001 ) Node ID = 0x"));
    QVERIFY(lines[3].startsWith("Node : (0xAABBCCDDEEFF0002 ) Node ID = 0x"));
    QCOMPARE(rig_->windows->main_window().pane(Pane::kTable)->currentIndex().row(), 3);
    QVERIFY(rig_->Window("TForm10")->isVisible());
    rig_->Click("TForm10", "Button2");  // Cancel
    QVERIFY(!rig_->Window("TForm10")->isVisible());
  }

  void ChangeChannelAndNodeStatistic() {
    rig_->AddGateway("1", "1", "CC01");
    // Adding the gateway has already raised a box, so later counts are taken relative to this one.
    const int boxes = rig_->messages.size();
    rig_->Open("Button15");
    rig_->Click("TForm14", "Button1");  // "Channel" starts empty
    QCOMPARE(rig_->messages.last(), QString("Error Input!"));
    rig_->SetText("TForm14", "Edit1", "5");
    rig_->Click("TForm14", "Button1");
    // The one extra box is the refusal above; a successful channel change raises none.
    QCOMPARE(rig_->messages.size(), boxes + 1);
    QVERIFY(!rig_->Window("TForm14")->isVisible());
    // The dongle is on the new channel without a tick, unlike the statistic command below, which
    // needs one.
    QCOMPARE(rig_->Dongle(0xCC01).pan().channel, 5);
    QCOMPARE(rig_->registry.gateway_tbl.front()->channel, 5);

    rig_->Open("Button16");
    rig_->Click("TForm15", "Button1");
    QCOMPARE(rig_->messages.size(), boxes + 1);
    QVERIFY(!rig_->Window("TForm15")->isVisible());
    rig_->Tick();
    QVERIFY(Sent(rig_->Dongle(0xCC01), GW_CMD_NODE_STATISTIC));
  }

  void RecoverPanMovesTheGatewayAndStartsTheRestore() {
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(1));
    rig_->Open("Button17");
    // The gateway was added on CC01; naming CC02 moves it to the other dongle, which has no nodes
    // yet.
    rig_->SetText("TForm13", "Edit2", "CC02");
    rig_->Click("TForm13", "Button1");
    QVERIFY(!rig_->Window("TForm13")->isVisible());
    QCOMPARE(rig_->registry.gateway_tbl.front()->usb_id, 0xCC02);
    // The click leaves a snapshot named after the PAN in the rig's own temporary folder.
    QVERIFY(QFileInfo::exists(rig_->snapshots.filePath("pan1.bin")));
    rig_->Tick();
    QVERIFY(Sent(rig_->Dongle(0xCC02), GW_CMD_RECOVER_PAN));
    // The restore runs over several ticks, and its last message marks the end.
    for (int i = 0; i < 50 && !rig_->messages.contains("Recover Pan Info Success!"); ++i) {
      rig_->Tick();
    }
    QVERIFY(rig_->messages.contains("Recover Pan Cmd get!"));
    QVERIFY(rig_->messages.contains("Recover Pan Info Success!"));
    // The node was only ever added through CC01, so finding it here shows that it was restored to
    // the new dongle.
    QCOMPARE(rig_->Dongle(0xCC02).pan().nodes.size(), std::size_t{1});

    rig_->Open("Button17");
    // No gateway 5 exists. The field is a valid integer, so the message names the gateway instead
    // of "Error Input!", and the dialog stays open.
    rig_->SetText("TForm13", "Edit1", "5");
    rig_->Click("TForm13", "Button1");
    QCOMPARE(rig_->messages.last(), QString("Can't find a gateway, ID = 0x0005"));
    QVERIFY(rig_->Window("TForm13")->isVisible());
  }

  void InvalidFieldIsRefused() {
    struct Case {
      const char* button;
      const char* form;
      const char* edit;
      const char* text;
    };
    // Each case spoils one field of one dialog. The texts cover empty input, trailing characters,
    // a prefix without digits, doubled signs, and 4294967296, which is 2^32 and so one more than
    // 32 bits can hold.
    const Case cases[] = {
        {"Button1", "TForm2", "Edit1", "1x"},           {"Button1", "TForm2", "Edit3", ""},
        {"Button2", "TForm8", "Edit1", "1 "},           {"Button3", "TForm3", "Edit2", "one"},
        {"Button3", "TForm3", "Edit3", "0x"},           {"Button4", "TForm9", "Edit2", "0x"},
        {"Button4", "TForm9", "Edit3", "+-1"},          {"Button7", "TForm4", "Edit4", ""},
        {"Button9", "TForm6", "Edit3", "1a"},           {"Button10", "TForm11", "Edit1", "$"},
        {"Button13", "TForm10", "Edit1", "--1"},        {"Button15", "TForm14", "Edit2", "g"},
        {"Button16", "TForm15", "Edit1", "4294967296"}, {"Button17", "TForm13", "Edit1", "1.0"},
    };
    for (const Case& c : cases) {
      const QString name = QString("%1.%2 = \"%3\"").arg(c.form, c.edit, c.text);
      // A separate rig for each case, so what one case leaves behind cannot hide or cause a
      // failure in the next.
      GuiRig rig;
      rig.AddGateway("1", "1", "CC01");
      QVERIFY(rig.AddNodes(1));
      // These fields start empty. They are filled so that the field under test is the only invalid
      // one when its dialog is confirmed.
      rig.SetText("TForm4", "Edit1", "1");
      rig.SetText("TForm4", "Edit2", "1");
      rig.SetText("TForm4", "Edit4", "1");
      rig.SetText("TForm14", "Edit1", "5");
      // Lets commands that are still waiting go out before they are counted.
      rig.Tick();
      const std::size_t commands = rig.Dongle(0xCC01).commands().size();
      const int boxes = rig.messages.size();
      const int table_lines = rig.log.model(Pane::kTable).rowCount();
      rig.Open(c.button);
      rig.SetText(c.form, c.edit, c.text);
      rig.Click(c.form, "Button1");
      // A command queued in error would reach the dongle only with a tick, so the counts are
      // compared after one.
      rig.Tick();
      QVERIFY2(rig.messages.size() == boxes + 1 && rig.messages.last() == "Error Input!",
               qPrintable(name + ": " + rig.messages.mid(boxes).join(" | ")));
      QVERIFY2(rig.Window(c.form)->isVisible(), qPrintable(name));
      QVERIFY2(rig.Dongle(0xCC01).commands().size() == commands, qPrintable(name));
      // Covers the node table dialog, whose only effect is the lines it lists.
      QVERIFY2(rig.log.model(Pane::kTable).rowCount() == table_lines, qPrintable(name));
      QVERIFY2(rig.registry.gateway_tbl_len() == 1, qPrintable(name));
      QVERIFY2(rig.registry.gateway_tbl.front()->node_tbl_len() == 1, qPrintable(name));
      // Covers the recover dialog, which would otherwise have moved the gateway to another dongle.
      QVERIFY2(rig.registry.gateway_tbl.front()->usb_id == 0xCC01, qPrintable(name));
    }
  }

  void TabGoesDownTheFieldsThenOkAndCancel() {
    struct Case {
      const char* form;
      QStringList order;
    };
    const Case cases[] = {
        {"TForm2",
         {"Edit1", "Edit2", "Edit3", "Edit4", "CheckBox1", "Edit5", "Button1", "Button2"}},
        {"TForm3", {"Edit1", "Edit2", "ComboBox1", "Edit3", "Button1", "Button2"}},
        {"TForm4", {"Edit1", "Edit2", "Edit4", "Button1", "Button2"}},
        {"TForm5",
         {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "CheckBox1", "Edit6", "TrackBar1", "BitBtn1",
          "Button1", "Button2"}},
        {"TForm6", {"Edit1", "Edit2", "Edit3", "Edit4", "CheckBox1", "Button1", "Button2"}},
        {"TForm8", {"Edit1", "Button1", "Button2"}},
        {"TForm9", {"Edit1", "Edit2", "Edit3", "Button1", "Button2"}},
        {"TForm10", {"Edit1", "Button1", "Button2"}},
        {"TForm11", {"Edit1", "Edit2", "Button1", "Button2"}},
        {"TForm13", {"Edit1", "Edit2", "Button1", "Button2"}},
        {"TForm14", {"Edit2", "Edit1", "Button1", "Button2"}},
        {"TForm15", {"Edit1", "Button1", "Button2"}},
    };
    for (const Case& c : cases) {
      // The named controls that Tab visits, from the window round to it again;
      // the first of them takes the focus when the dialog opens.
      QWidget* window = rig_->Window(c.form);
      QStringList order;
      // The focus chain is a ring, so the walk ends when it comes back to the window.
      for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        // TabFocus is one bit of the policy, so a mask is needed to include controls that also
        // take focus by click. Unnamed widgets are left out because the lists could not name them.
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && !w->objectName().isEmpty()) {
          order << w->objectName();
        }
      }
      // Joined into one string, so a failure shows both complete orders.
      QCOMPARE(order.join(' '), c.order.join(' '));
    }
  }

  void CancelHidesAndKeepsTexts() {
    rig_->Open("Button2");
    rig_->SetText("TForm8", "Edit1", "42");
    rig_->Click("TForm8", "Button2");
    QVERIFY(!rig_->Window("TForm8")->isVisible());
    // The dialog is opened again because the text must survive both the hiding and the new
    // opening.
    rig_->Open("Button2");
    QCOMPARE(rig_->Find<QLineEdit>("TForm8", "Edit1")->text(), QString("42"));
  }

  // A widget looked up by a name that its window does not have, or by the
  // wrong type, throws with both names instead of reading as an empty field.
  void MisspeltWidgetNamesFailLoudly() {
    struct Case {
      const char* form;
      std::function<void(QWidget&)> lookup;
      const char* error;
    };
    // The cases are a missing name, an existing name asked for with the wrong type, a name that
    // differs only in case, and a misspelt button of the main window.
    const Case cases[] = {
        {"TForm2", [](QWidget& w) { ChildWidget<QLineEdit>(w, "Edit9"); },
         "TForm2 has no QLineEdit named Edit9"},
        {"TForm2", [](QWidget& w) { ChildWidget<QCheckBox>(w, "Edit1"); },
         "TForm2 has no QCheckBox named Edit1"},
        {"TForm5", [](QWidget& w) { ChildWidget<QLineEdit>(w, "edit6"); },
         "TForm5 has no QLineEdit named edit6"},
        {"TForm1", [](QWidget& w) { static_cast<MainWindow&>(w).button("Buton1"); },
         "TForm1 has no QPushButton named Buton1"},
    };
    for (const Case& c : cases) {
      QWidget* window = rig_->Window(c.form);
      QVERIFY(window != nullptr);
      try {
        c.lookup(*window);
        // Reached only if the lookup returned instead of throwing.
        QFAIL(c.error);
      } catch (const std::logic_error& e) {
        QCOMPARE(QString(e.what()), QString(c.error));
      }
    }
    // Addresses are compared, so the checked lookup must find the very same widget as the rig's
    // own.
    QCOMPARE(&ChildWidget<QLineEdit>(*rig_->Window("TForm5"), "Edit6"),
             rig_->Find<QLineEdit>("TForm5", "Edit6"));
    QCOMPARE(rig_->windows->main_window().button("Button8"),
             rig_->Find<QPushButton>("TForm1", "Button8"));
  }

  // Each field reaches the logic as the text its own widget holds: Change
  // Channel's gateway is Edit2 and its channel Edit1.
  void FieldsReachTheirOwnTexts() {
    rig_->AddGateway("1", "1", "CC01");
    rig_->Open("Button15");
    // The two numbers differ so that swapped fields would show: they would ask for gateway 7 and
    // channel 1.
    rig_->SetText("TForm14", "Edit2", "1");
    rig_->SetText("TForm14", "Edit1", "7");
    rig_->Click("TForm14", "Button1");
    QCOMPARE(rig_->registry.gateway_tbl.front()->channel, 7);
    // The dialog was hidden by the success above, but its fields and button still work, so it is
    // not opened again.
    rig_->SetText("TForm14", "Edit2", "2");
    rig_->SetText("TForm14", "Edit1", "9");
    rig_->Click("TForm14", "Button1");
    // The message names 2 and not 9, so Edit2 was read as the gateway; the existing gateway keeps
    // channel 7.
    QCOMPARE(rig_->messages.last(), QString("Can't find a gateway ID = 0x0002"));
    QCOMPARE(rig_->registry.gateway_tbl.front()->channel, 7);
  }

 private:
  std::unique_ptr<GuiRig> rig_;
};

// Returns the result of qExec, which is 0 when all tests pass.
int RunDialogTests(int argc, char** argv) {
  DialogTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "dialog_test.moc"
