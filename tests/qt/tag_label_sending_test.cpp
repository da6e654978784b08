// "Send label..." in the "Tags" window: each selected tag gets the template
// drawn with its own label name and product fields, exactly the frame that
// `shelvane-cli render` makes for it, in one label update batch shown with the
// progress dialog; a tag showing its label already is skipped; a template,
// tag or fonts that cannot be drawn is told in one box and nothing is sent.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
#include "store/store.h"
// clang-format on
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "qt/gui_rig.h"
#include "qt/suites.h"

namespace shelvane {
namespace {

// {name}, a price and an EAN-13 from the product fields.
constexpr const char* kShelfTemplate = R"({"screen": "2.9", "elements": [
  {"type": "text", "x": 4, "y": 2, "width": 288, "height": 30, "text": "{name}", "size": 24},
  {"type": "price", "x": 150, "y": 40, "width": 140, "height": 60, "amount": "{price}",
   "currency": "EUR"},
  {"type": "barcode", "symbology": "ean13", "x": 4, "y": 40, "width": 140, "height": 80,
   "data": "{ean}"}]})";

using Fields = std::map<std::string, std::string>;

bool WriteText(const QString& path, const QByteArray& text) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  return out.write(text) == text.size();
}

QByteArray FieldsJson(const Fields& fields) {
  QByteArray json = "{";
  for (const auto& [key, value] : fields) {
    if (json.size() > 1) json += ",";
    json +=
        "\"" + QByteArray::fromStdString(key) + "\": \"" + QByteArray::fromStdString(value) + "\"";
  }
  return json + "}";
}

// What the runner makes of the template with these fields for a 2.9-inch
// tag: the frame's bytes, or its error text (without the program's name).
struct Rendered {
  std::vector<uint8_t> frame;
  QString error;
};

Rendered RenderWithRunner(const QTemporaryDir& dir, const QString& template_file,
                          const Fields& fields) {
  const QString fields_file = dir.filePath("fields.json");
  const QString frame = dir.filePath("frame.bin");
  QFile::remove(frame);
  Rendered out;
  if (!WriteText(fields_file, FieldsJson(fields))) {
    out.error = "cannot write the fields";
    return out;
  }
  // The runner's own sub-command, in this process.
  const std::vector<std::string> args = {"--template",
                                         template_file.toStdString(),
                                         "--fields",
                                         fields_file.toStdString(),
                                         "--screen",
                                         "2.9",
                                         dir.filePath("preview.png").toStdString(),
                                         frame.toStdString()};
  std::ostringstream err;
  if (RunRender(args, err) != 0) {
    const QString text = QString::fromStdString(err.str()).trimmed();
    out.error = text.startsWith("shelvane-cli render: ") ? text.mid(21) : text;
    return out;
  }
  QFile in(frame);
  if (in.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = in.readAll();
    out.frame.assign(bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace

class TagLabelSendingTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // On a state folder, as the program runs: the inventory is the store's.
    state_ = std::make_unique<QTemporaryDir>();
    rig_ = std::make_unique<GuiRig>(true, nullptr, state_->filePath("state").toStdString());
    rig_->AddGateway("1", "1", "CC01");
    QVERIFY(rig_->AddNodes(3));
    rig_->Open("ButtonTags");
    SetShop(0, {{"name", "Oat milk 1 l"}, {"price", "1.29"}, {"ean", "4006381333931"}});
    SetShop(2, {{"name", "Rye bread"}, {"price", "3.49"}, {"ean", "5901234123457"}});
    tags().Refresh();
    rig_->messages.clear();
    asked_ = 0;
    tags().SetSending(
        rig_->host, [](QWidget*) { return QString(); },
        [this](QWidget*) {
          ++asked_;
          return file_;
        });
    file_ = dir_.filePath("shelf.json");
    QVERIFY(WriteText(file_, kShelfTemplate));
  }
  void cleanup() {
    qunsetenv("SHELVANE_FONT_DIR");
    rig_.reset();
    state_.reset();
  }

  void EachSelectedTagGetsItsOwnLabelInOneBatch() {
    QPushButton* send = tags().findChild<QPushButton*>("TagsSendLabel");
    QVERIFY(send != nullptr);
    QCOMPARE(send->text(), QString("Send label..."));
    QVERIFY(!send->isEnabled());  // nothing selected yet
    rig_->SelectTagRows({0, 2});
    QVERIFY(send->isEnabled());

    const std::vector<QString> labels = rig_->ClickWatchingProgress(send);
    QCOMPARE(asked_, 1);
    QVERIFY2(rig_->messages.isEmpty(), qPrintable(rig_->messages.join("\n")));
    QVERIFY(!labels.empty());
    QCOMPARE(labels.front(), QString("Announcing pictures: node 1 of 2, about 0.4 s left"));
    QCOMPARE(labels.back(), QString("Announcing pictures: node 2 of 2, about 0.2 s left"));
    QCOMPARE(rig_->Lines(Pane::kInteraction).last(), QString("2 nodes need to be update..."));
    EndBatch();

    const Rendered first = RenderWithRunner(dir_, file_, shop_[0]);
    const Rendered third = RenderWithRunner(dir_, file_, shop_[2]);
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    QVERIFY2(third.error.isEmpty(), qPrintable(third.error));
    QCOMPARE(first.frame.size(), std::size_t{4736});
    QVERIFY(first.frame != third.frame);  // each its own name, price and code
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(0))->image == first.frame);
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(1))->image.empty());
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(2))->image == third.frame);
    QCOMPARE(rig_->Lines(Pane::kInteraction).last(),
             QString("All nodes have been updated, toatal retry times = 0"));

    // The third tag's price changes: only it is sent again.
    SetShop(2, {{"name", "Rye bread"}, {"price", "2.99"}, {"ean", "5901234123457"}});
    tags().Refresh();
    qsizetype before = rig_->Lines(Pane::kInteraction).size();
    send->click();
    EndBatch();
    QStringList again = rig_->Lines(Pane::kInteraction).mid(before);
    QVERIFY2(again.contains("Node(0x0001) skipped: it shows this picture already"),
             qPrintable(again.join("\n")));
    QVERIFY(!again.contains("Node(0x0003) skipped: it shows this picture already"));
    QVERIFY(again.contains("It's the 1th updated node"));
    const Rendered repriced = RenderWithRunner(dir_, file_, shop_[2]);
    QVERIFY(repriced.frame != third.frame);
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(2))->image == repriced.frame);
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(0))->image == first.frame);

    // Unchanged both: nothing is announced.
    tags().Refresh();
    before = rig_->Lines(Pane::kInteraction).size();
    send->click();
    EndBatch();
    again = rig_->Lines(Pane::kInteraction).mid(before);
    QVERIFY(again.contains("Node(0x0001) skipped: it shows this picture already"));
    QVERIFY(again.contains("Node(0x0003) skipped: it shows this picture already"));
    QVERIFY(!again.contains("It's the 1th updated node"));
    QVERIFY(rig_->messages.isEmpty());

    // Each send is one action of the window in the audit log.
    rig_.reset();
    std::string error;
    const std::unique_ptr<Store> store =
        Store::Open(state_->filePath("state").toStdString(), error);
    QVERIFY2(store != nullptr, error.c_str());
    int sends = 0;
    for (const AuditEntry& entry : store->AuditLog()) {
      if (entry.what.rfind("Send label", 0) != 0) continue;
      QCOMPARE(entry.caller, std::string("window"));
      QCOMPARE(entry.what, "Send label " + file_.toStdString() + " to 2 tags");
      ++sends;
    }
    QCOMPARE(sends, 3);
  }

  void ARefusedLabelIsToldAndNothingSent() {
    // A label on the first tag before: it stays as it is.
    rig_->SelectTagRows({0});
    Send();
    const std::vector<uint8_t> shown = rig_->sim->FindTag(SimDefaultTagAddr(0))->image;
    QCOMPARE(shown.size(), std::size_t{4736});
    QVERIFY(rig_->messages.isEmpty());

    const QString unknown_type = dir_.filePath("unknown.json");
    QVERIFY(WriteText(unknown_type, R"({"elements": [{"type": "circle", "x": 1}]})"));
    const QString no_field = dir_.filePath("no_field.json");
    QVERIFY(WriteText(no_field, R"({"elements": [{"type": "text", "x": 0, "y": 0,
        "width": 100, "height": 20, "text": "{colour}"}]})"));
    const QString missing = dir_.filePath("missing.json");
    // The first tag's code is good, the third's check digit is not: neither
    // tag gets a label.
    SetShop(2, {{"name", "Rye bread"}, {"price", "3.49"}, {"ean", "5901234123458"}});
    struct Case {
      const char* name;
      QString file;
      QString box;  // the expected text, the runner's error after the colon
    };
    const Case cases[] = {
        {"unreadable file", missing, "Can't read the template " + missing},
        {"unknown element", unknown_type,
         "Can't use the template " + unknown_type + ": " +
             RenderWithRunner(dir_, unknown_type, shop_[0]).error},
        {"field no tag has", no_field,
         "Can't draw the label of Node(0x0001) with the template " + no_field + ": " +
             RenderWithRunner(dir_, no_field, shop_[0]).error},
        {"bad check digit on the second tag", file_,
         "Can't draw the label of Node(0x0003) with the template " + file_ + ": " +
             RenderWithRunner(dir_, file_, shop_[2]).error},
    };
    rig_->SelectTagRows({0, 2});
    for (const Case& c : cases) {
      rig_->messages.clear();
      file_ = c.file;
      const qsizetype before = rig_->Lines(Pane::kInteraction).size();
      Send();
      QVERIFY2(!c.box.endsWith(": "), c.name);  // the runner refused it too
      QCOMPARE(rig_->messages, QStringList{c.box});
      QVERIFY2(!rig_->Lines(Pane::kInteraction).mid(before).join("\n").contains("update"), c.name);
      QVERIFY2(rig_->sim->FindTag(SimDefaultTagAddr(0))->image == shown, c.name);
      QVERIFY2(rig_->sim->FindTag(SimDefaultTagAddr(2))->image.empty(), c.name);
    }
  }

  void MissingFontsAreToldAndNothingSent() {
    QTemporaryDir empty;
    qputenv("SHELVANE_FONT_DIR", empty.path().toUtf8());
    rig_->SelectTagRows({0, 2});
    Send();
    QCOMPARE(rig_->messages.size(), 1);
    QVERIFY2(rig_->messages.front().startsWith("Can't draw labels: can't load the font "),
             qPrintable(rig_->messages.front()));
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(0))->image.empty());
    QVERIFY(rig_->sim->FindTag(SimDefaultTagAddr(2))->image.empty());

    // Found again (beside the program): the next send draws.
    qunsetenv("SHELVANE_FONT_DIR");
    rig_->messages.clear();
    Send();
    QVERIFY2(rig_->messages.isEmpty(), qPrintable(rig_->messages.join("\n")));
    QCOMPARE(rig_->sim->FindTag(SimDefaultTagAddr(0))->image.size(), std::size_t{4736});
    QCOMPARE(rig_->sim->FindTag(SimDefaultTagAddr(2))->image.size(), std::size_t{4736});
  }

 private:
  TagsWindow& tags() const { return rig_->windows->tags(); }

  void SetShop(int k, Fields fields) {
    shop_[k] = fields;
    std::string name = fields["name"];
    fields.erase("name");
    QVERIFY(rig_->windows->inventory().SetShopFields(SimDefaultTagAddr(k), name, fields));
  }

  void Send() {
    tags().findChild<QPushButton*>("TagsSendLabel")->click();
    EndBatch();
  }

  void EndBatch() { rig_->TickUntilBatchEnds(2); }

  std::unique_ptr<QTemporaryDir> state_;
  std::unique_ptr<GuiRig> rig_;
  QTemporaryDir dir_;
  QString file_;
  std::map<int, Fields> shop_;
  int asked_ = 0;
};

int RunTagLabelSendingTests(int argc, char** argv) {
  TagLabelSendingTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace shelvane

#include "tag_label_sending_test.moc"
