// The main window: start-up state of every window, the channel mode switch,
// opening dialogs, the two listings, "Restart" and errors escaping handlers.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "qt/gui_rig.h"
#include "qt/suites.h"
#include "ui/qt/log_pane.h"

namespace shelvane {

// Drives the program's windows through their widgets and checks what the widgets, the registry,
// the log models and the rig's own records show afterwards. Qt Test calls init() before each test
// and cleanup() after it, so registry, clock and windows start afresh and no test depends on an
// earlier one. Widgets are looked up by form and object name, and poll cycles are run by ticking
// the rig. The geometry test adds rigs of its own around one shared QSettings to act out
// successive runs. A failed check returns from its test function at once, skipping the lines below
// it.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { rig_ = std::make_unique<GuiRig>(); }
  // Qt Test calls this after a failed test too, so the windows of one test are gone before the
  // next rig is built. The top-level widget count further down relies on that.
  void cleanup() { rig_.reset(); }

  void WindowsStartHiddenInTheirPlaces() {
    MainWindow& main = rig_->windows->main_window();
    QCOMPARE(main.windowTitle(), QString("Veltrane Shelvane v1.1"));
    QCOMPARE(main.size(), QSize(729, 514));
    QCOMPARE(main.pos(), QPoint(293, 110));
    // The timer must repeat: a single-shot one would poll once and then stay silent. Its interval
    // of 20 ms is also the step by which one rig tick moves the clock.
    QVERIFY(main.timer()->isSingleShot() == false);
    QCOMPARE(main.timer()->interval(), 20);

    struct Form {
      const char* name;
      const char* caption;
      QSize size;
      QPoint place;
      bool starts_disabled;
    };
    // Position and size are read while the windows are still hidden, so they are the values the
    // program set, before a window manager can adjust them. The last column marks the five dialogs
    // that start disabled and have to be enabled on opening.
    const Form forms[] = {
        {"TForm2", "Gateway Setting", {212, 258}, {439, 274}, true},
        {"TForm3", "Node Setting", {298, 237}, {488, 219}, true},
        {"TForm4", "Immigrate Node", {318, 239}, {488, 274}, true},
        {"TForm5", "Refresh Tag", {789, 396}, {390, 160}, true},
        {"TForm6", "Customized Data", {316, 287}, {390, 219}, true},
        {"TForm8", "Remove Gateway", {274, 154}, {439, 274}, false},
        {"TForm9", "Remove Node", {274, 202}, {390, 274}, false},
        {"TForm10", "NODE Tbl", {274, 163}, {488, 274}, false},
        {"TForm11", "Purge Data", {366, 202}, {439, 274}, false},
        {"TForm13", "Recover Pan Info", {302, 188}, {439, 274}, false},
        {"TForm14", "Change Channel", {362, 186}, {439, 274}, false},
        {"TForm15", "Node Statistic", {329, 169}, {488, 219}, false},
    };
    for (const Form& form : forms) {
      QWidget* window = rig_->Window(form.name);
      QVERIFY2(window != nullptr, form.name);
      QCOMPARE(window->windowTitle(), QString(form.caption));
      QCOMPARE(window->size(), form.size);
      QCOMPARE(window->pos(), form.place);
      QVERIFY2(!window->isVisible(), form.name);
      QCOMPARE(window->isEnabled(), !form.starts_disabled);
      QVERIFY(window->isWindow());
      // Non-modal top-level windows leave the main window usable while dialogs are open, which
      // ButtonsOpenTheirDialogs depends on.
      QVERIFY(!window->isModal());
    }
    // The form numbers have gaps: looking up 7 or 12 gives null instead of a window.
    QCOMPARE(rig_->windows->form("TForm7"), nullptr);
    QCOMPARE(rig_->windows->form("TForm12"), nullptr);
  }

  void ControlsHaveTheirNamesCaptionsAndPlaces() {
    struct Control {
      const char* name;
      const char* caption;
      QRect geometry;
      const char* group;  // null: directly on the window
    };
    // Geometry is relative to the parent, so Button1 and Button8 can both start at (16, 24) in
    // different group boxes. Button5 and Button6 overlap on purpose of the table: they share one
    // spot and only one of them is visible at a time. Captions are compared exactly, including the
    // double space in "Auto  Channel" and the trailing space in "Manual ".
    const Control controls[] = {
        {"Button1", "Add Gateway", {16, 24, 89, 49}, "GroupBox1"},
        {"Button2", "Remove Gateway", {16, 96, 89, 49}, "GroupBox1"},
        {"Button12", "ADD NODE Tbl", {16, 158, 89, 49}, "GroupBox1"},
        {"Button3", "Add Node", {128, 24, 89, 49}, "GroupBox1"},
        {"Button4", "Remove Node", {128, 96, 89, 49}, "GroupBox1"},
        {"Button13", "NODE Tbl", {128, 158, 89, 49}, "GroupBox1"},
        {"Button17", "Recover Pan", {240, 24, 89, 49}, "GroupBox1"},
        {"Button16", "Node Statistic", {240, 96, 89, 49}, "GroupBox1"},
        {"Button5", "Auto  Channel", {240, 158, 89, 46}, "GroupBox1"},
        {"Button6", "Manual ", {240, 155, 89, 49}, "GroupBox1"},
        {"Button7", "Immigrate Node", {352, 24, 89, 49}, "GroupBox1"},
        {"Button11", "Show PAN", {352, 96, 89, 49}, "GroupBox1"},
        {"Button15", "Change Channel", {352, 158, 89, 46}, "GroupBox1"},
        {"Button8", "Refresh Tag", {16, 24, 97, 49}, "GroupBox2"},
        {"Button9", "Send Data", {16, 96, 97, 49}, "GroupBox2"},
        {"Button10", "Purge Request", {136, 24, 89, 49}, "GroupBox2"},
        {"Button14", "Restart", {613, 163, 75, 36}, nullptr},
    };
    for (const Control& control : controls) {
      auto* button = rig_->Find<QPushButton>("TForm1", control.name);
      QVERIFY2(button != nullptr, control.name);
      QCOMPARE(button->text(), QString(control.caption));
      QCOMPARE(button->geometry(), control.geometry);
      // The lookup searches through nested children, so finding a button doesn't prove which box
      // holds it; the parent's name has to be checked separately.
      QCOMPARE(button->parentWidget()->objectName(),
               QString(control.group != nullptr ? control.group : "TForm1"));
    }
    QCOMPARE(rig_->Find<QGroupBox>("TForm1", "GroupBox1")->title(), QString("Network Management"));
    QCOMPARE(rig_->Find<QGroupBox>("TForm1", "GroupBox2")->geometry(), QRect(463, 0, 242, 153));

    struct PaneControl {
      const char* label;
      const char* caption;
      const char* list;
      QRect geometry;
      Pane pane;
    };
    // Labels and lists are not numbered alike: ListBox4 belongs to Label5.
    const PaneControl panes[] = {
        {"Label1", "Interaction Log:", "ListBox1", {0, 232, 409, 129}, Pane::kInteraction},
        {"Label2", "Low Power Prompt:", "ListBox2", {479, 232, 209, 129}, Pane::kLowPower},
        {"Label3", "Show Tbl:", "ListBox3", {0, 386, 409, 87}, Pane::kTable},
        {"Label5", "Pan Statues:", "ListBox4", {479, 386, 209, 87}, Pane::kPanStatus},
    };
    for (const PaneControl& pane : panes) {
      QCOMPARE(rig_->Find<QLabel>("TForm1", pane.label)->text(), QString(pane.caption));
      auto* list = rig_->Find<LogPane>("TForm1", pane.list);
      QVERIFY2(list != nullptr, pane.list);
      QCOMPARE(list->geometry(), pane.geometry);
      // Compares addresses, not contents: the list must show the log's own model, so that a line
      // appended to the log reaches the pane without being copied.
      QCOMPARE(list->model(), &rig_->log.model(pane.pane));
    }
  }

  void AutoManualSwitch() {
    // A child widget reports itself visible only when its window is shown too, so without this
    // call the first visibility check would fail.
    rig_->windows->Show();
    auto* auto_button = rig_->Find<QPushButton>("TForm1", "Button5");
    auto* manual_button = rig_->Find<QPushButton>("TForm1", "Button6");
    QVERIFY(auto_button->isVisible());
    QVERIFY(!manual_button->isVisible());
    QCOMPARE(rig_->registry.auto_channel, 0);
    // The second round starts from the state the first one left, which shows that switching back
    // restores both the buttons and the registry value.
    for (int round = 0; round < 2; ++round) {
      rig_->Click("TForm1", "Button5");
      QVERIFY(!auto_button->isVisible());
      QVERIFY(manual_button->isVisible());
      QCOMPARE(rig_->registry.auto_channel, 1);
      rig_->Click("TForm1", "Button6");
      QVERIFY(auto_button->isVisible());
      QVERIFY(!manual_button->isVisible());
      QCOMPARE(rig_->registry.auto_channel, 0);
    }
  }

  void ButtonsOpenTheirDialogs() {
    struct Opening {
      const char* button;
      const char* form;
    };
    const Opening openings[] = {
        {"Button1", "TForm2"},   {"Button2", "TForm8"},   {"Button3", "TForm3"},
        {"Button4", "TForm9"},   {"Button7", "TForm4"},   {"Button8", "TForm5"},
        {"Button9", "TForm6"},   {"Button10", "TForm11"}, {"Button13", "TForm10"},
        {"Button15", "TForm14"}, {"Button16", "TForm15"}, {"Button17", "TForm13"},
    };
    // Dialogs are left open as the loop goes on, so by its end all twelve are visible together.
    // Checking that a dialog is hidden first proves that its own button opened it and not an
    // earlier one.
    for (const Opening& opening : openings) {
      QWidget* dialog = rig_->Window(opening.form);
      QVERIFY2(!dialog->isVisible(), opening.form);
      rig_->Open(opening.button);
      QVERIFY2(dialog->isVisible() && dialog->isEnabled(), opening.form);
    }
    // Every dialog at once, and the main window still works.
    rig_->Click("TForm1", "Button5");
    QCOMPARE(rig_->registry.auto_channel, 1);
  }

  void AddGatewayTwiceKeepsOneDialogAndSetsLocale() {
    // Starts from a locale that differs from the expected one; on a machine already set to en_US
    // the check below would otherwise pass even if opening the dialog changed nothing.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Typed before the dialog is first opened, so the later check shows that neither opening
    // clears the field.
    rig_->SetText("TForm2", "Edit1", "7");
    rig_->Open("Button1");
    rig_->Open("Button1");
    QCOMPARE(QLocale().name(), QString("en_US"));
    QWidget* dialog = rig_->Window("TForm2");
    QVERIFY(dialog->isVisible());
    QCOMPARE(rig_->Find<QLineEdit>("TForm2", "Edit1")->text(), QString("7"));
    int gateway_settings = 0;
    // Counts over the whole application, not only this rig's windows, so a second dialog created
    // by the second click would be found wherever it is owned.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      gateway_settings += widget->objectName() == "TForm2" ? 1 : 0;
    }
    QCOMPARE(gateway_settings, 1);
  }

  void ShowPanListsGatewayTable() {
    // The listing adds to the pane without clearing it. The first click writes row 0; the second,
    // after a gateway exists, writes a heading and one gateway as rows 1 and 2, and the current
    // row follows to the last line each time.
    rig_->Click("TForm1", "Button11");
    QCOMPARE(rig_->Lines(Pane::kTable), QStringList({"Gateway Table is empty!"}));
    LogPane* table = rig_->windows->main_window().pane(Pane::kTable);
    QCOMPARE(table->currentIndex().row(), 0);

    rig_->AddGateway("1", "1", "CC01");
    rig_->Click("TForm1", "Button11");
    QCOMPARE(rig_->Lines(Pane::kTable),
             QStringList({"Gateway Table is empty!", "Gateway Table Length: 1",
                          "Gateway :  pan_id=0x0001 gw_id=0x0001 channel=2480MHz"}));
    QCOMPARE(table->currentIndex().row(), 2);
  }

  void AddNodeTblListsPendingNodes() {
    rig_->AddGateway("1", "1", "CC01");
    rig_->Open("Button3");
    rig_->Click("TForm3", "Button1");  // the run stays pending until a tick
    rig_->Click("TForm1", "Button12");
    QCOMPARE(
        rig_->Lines(Pane::kTable),
        QStringList({"Adding Node Table length is: 1",
                     "Adding Node[0000]:ieee_addr=Node(0xAABBCCDDEEFF0001 )Node ID = 0x0000"}));
    LogPane* table = rig_->windows->main_window().pane(Pane::kTable);
    QCOMPARE(table->currentIndex().row(), 1);
    // Gives the node up to 50 ticks, one second of the manual clock, to leave the pending table.
    // The bound turns a node that never gets admitted into a failed comparison below instead of an
    // endless loop.
    for (int i = 0; i < 50 && rig_->registry.adding_node_tbl_len() > 0; ++i) rig_->Tick();
    rig_->Click("TForm1", "Button12");
    QCOMPARE(rig_->Lines(Pane::kTable).last(), QString("Adding Node Table length is: 0"));
    // Two lines from the first listing and one from the second make three, so the last is row 2.
    QCOMPARE(table->currentIndex().row(), 2);
  }

  void PanesGrowOnResizeAndButtonsStay() {
    MainWindow& main = rig_->windows->main_window();
    rig_->windows->Show();
    std::map<QPushButton*, QRect> buttons;
    // Recorded before the resize, in coordinates of each button's parent, to compare with
    // afterwards.
    for (QPushButton* button : main.findChildren<QPushButton*>())
      buttons[button] = button->geometry();
    main.resize(729 + 309, 514 + 216);
    QCoreApplication::processEvents();
    // 309 more pixels across, 2:1 to the wider left column; 216 more down,
    // 129:87 to the upper row.
    struct Case {
      const char* list;
      const char* label;
      QRect geometry;
      QPoint label_at;
    };
    // The extra space is shared by start size. Across, the panes are 409 + 209 = 618 wide, so the
    // left column's part of 309 is 309 * 409 / 618 = 204.5, taken as 204, and the right one gets
    // the remaining 105. Down, 129 + 87 = 216, so each row exactly doubles. Labels keep their size
    // of gap, 19 pixels above their pane's top.
    const Case cases[] = {
        {"ListBox1", "Label1", {0, 232, 409 + 204, 129 + 129}, {8, 213}},
        {"ListBox2", "Label2", {479 + 204, 232, 209 + 105, 129 + 129}, {479 + 204, 213}},
        {"ListBox3", "Label3", {0, 386 + 129, 409 + 204, 87 + 87}, {8, 367 + 129}},
        {"ListBox4", "Label5", {479 + 204, 386 + 129, 209 + 105, 87 + 87}, {479 + 204, 367 + 129}},
    };
    for (const Case& c : cases) {
      QCOMPARE(rig_->Find<LogPane>("TForm1", c.list)->geometry(), c.geometry);
      QCOMPARE(rig_->Find<QLabel>("TForm1", c.label)->pos(), c.label_at);
    }
    for (const auto& [button, geometry] : buttons) QCOMPARE(button->geometry(), geometry);
    // Back to the start size: every pane where it began.
    main.resize(729, 514);
    QCoreApplication::processEvents();
    // ListBox4 is the pane that both moved and grew along both axes, so a rounding error left over
    // from the larger size would show here.
    QCOMPARE(rig_->Find<LogPane>("TForm1", "ListBox4")->geometry(), QRect(479, 386, 209, 87));
  }

  void GeometryIsRememberedOnceChanged() {
    QTemporaryDir dir;
    // Declared outside the scopes because it has to outlive the rigs: it is the one thing carried
    // from one simulated run to the next.
    auto settings = std::make_shared<QSettings>(dir.filePath("shelvane.ini"), QSettings::IniFormat);
    {
      GuiRig first(false, settings);
      first.windows->Show();
      first.windows->main_window().close();  // at its start place: nothing kept
      // A window closed where it started must leave no entry, so that a stored place always means
      // the window was changed.
      QVERIFY(!settings->contains("windows/main"));
    }
    const QRect moved(40, 30, 760, 540);
    {
      GuiRig second(false, settings);
      second.windows->Show();
      second.windows->main_window().setGeometry(moved);
      // Lets pending move and resize events arrive before the window is closed and its place is
      // stored.
      QCoreApplication::processEvents();
      second.windows->main_window().close();
      QVERIFY(settings->contains("windows/main"));
    }
    GuiRig third(false, settings);
    third.windows->Show();
    QCoreApplication::processEvents();
    QCOMPARE(third.windows->main_window().geometry(), moved);
  }

  void SimulatedTagsOpenWithinTheScreen() {
    struct Case {
      const char* name;
      QRect main;
      QRect screen;
      QPoint expected;
    };
    const QSize size(700, 540);
    // The gap between the windows is 8. On the right: 293 + 739 + 8 = 1040, and 1040 + 700 = 1740
    // fits in 1920. On the left: 1000 - 8 - 700 = 292. With neither side free the main window's
    // corner is used, pulled back if needed: from (600, 400) to 1280 - 700 = 580 and 800 - 540 =
    // 260. The second screen begins at x = 1920, so limits are taken from the screen's rectangle,
    // not from zero.
    const Case cases[] = {
        {"room on the right", {293, 110, 739, 540}, {0, 0, 1920, 1080}, {1040, 110}},
        {"room on the left only", {1000, 110, 739, 540}, {0, 0, 1920, 1080}, {292, 110}},
        {"no room: over it", {293, 110, 739, 540}, {0, 0, 1280, 800}, {293, 110}},
        {"over it, kept on the screen", {600, 400, 739, 540}, {0, 0, 1280, 800}, {580, 260}},
        {"a second screen", {2100, 50, 739, 540}, {1920, 0, 1920, 1080}, {2847, 50}},
    };
    for (const Case& c : cases) {
      const QRect place = ShelvaneWindows::PlaceBeside(c.main, size, c.screen);
      QVERIFY2(place.topLeft() == c.expected, c.name);
      QVERIFY2(c.screen.contains(place), c.name);
    }
    rig_->windows->Show();
    const QRect screen = rig_->windows->main_window().screen()->availableGeometry();
    // Only the corner is checked here, as the size of the screen the tests run on isn't known and
    // may be smaller than the window.
    QVERIFY(screen.contains(rig_->windows->sim_tags()->geometry().topLeft()));
  }

  void RestartStartsThisProgramAgainThenCloses() {
    rig_->windows->Show();
    rig_->Click("TForm1", "Button14");
    // The rig records the launch here, so the test can inspect the program and its arguments.
    QCOMPARE(rig_->launches.size(), std::size_t{1});
    const Launch& launch = rig_->launches.front();
    QCOMPARE(launch.program, QCoreApplication::applicationFilePath());
    QVERIFY(QFileInfo(launch.program).isAbsolute());
    // Argument 0 is the program's own name and is passed separately, so it must not be repeated
    // among the arguments.
    QCOMPARE(launch.arguments, QCoreApplication::arguments().mid(1));
    QVERIFY(!rig_->windows->main_window().isVisible());
    QVERIFY(rig_->messages.isEmpty());
  }

  void RestartThatCannotStartKeepsRunning() {
    rig_->windows->Show();
    // Makes the launch report failure. The main window must then stay open, or the operator would
    // be left with no program at all, and the one box names the path that could not be started.
    rig_->launch_result = false;
    rig_->Click("TForm1", "Button14");
    QCOMPARE(rig_->messages.size(), 1);
    QVERIFY(rig_->messages.front().contains(QCoreApplication::applicationFilePath()));
    QVERIFY(rig_->windows->main_window().isVisible());
  }

  void ErrorsEscapingHandlersAreShown() {
    // From here on each call to the USB layer throws this text. Qt doesn't support exceptions
    // passing through its event loop, so the program has to catch them in its handlers and show
    // them as a box.
    rig_->usb.armed = "dongle on fire";
    rig_->AddGateway("1", "1", "CC01");
    QCOMPARE(rig_->messages, QStringList({"dongle on fire"}));
    rig_->usb.armed = nullptr;
    rig_->Click("TForm2", "Button1");  // the program goes on
    QCOMPARE(rig_->messages.last(), QString("Add Gateway Success!"));

    // Taken before the failing tick; the growth seen after the next good tick shows that one
    // exception doesn't end polling.
    const int status_lines = rig_->log.model(Pane::kPanStatus).rowCount();
    rig_->usb.armed = "lost in the timer";
    rig_->Tick();
    QCOMPARE(rig_->messages.last(), QString("lost in the timer"));
    rig_->usb.armed = nullptr;
    rig_->Tick();
    QVERIFY(rig_->log.model(Pane::kPanStatus).rowCount() > status_lines);
  }

 private:
  std::unique_ptr<GuiRig> rig_;
};

int RunMainWindowTests(int argc, char** argv) {
  MainWindowTest test;
  // Gives back the number of failed tests, 0 when all passed, which main adds to its sum.
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "main_window_test.moc"
