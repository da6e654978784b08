// The "Tags" window.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include "ui/qt/tags_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "base/text.h"
#include "host/host.h"
#include "operations/tag_content_operations.h"
#include "picture/screen_picture.h"
#include "picture/screens.h"
#include "picture_qt/qt_picture_reader.h"

namespace shelvane {
namespace {

#ifdef SHELVANE_LABELS
// A constant beside the macro lets ordinary code test for label support, so those lines are
// compiled in both builds.
constexpr bool kLabelsBuilt = true;
#else
constexpr bool kLabelsBuilt = false;
#endif

// Read once by the constructor and written by SaveColumns; another key would lose the columns kept
// so far.
constexpr const char* kColumnsKey = "tags/columns";
// Tall enough for a 2.9-inch tag's 128 rows, one for one.
constexpr int kRowHeight = 132;

}  // namespace

// Gives an empty string when the operator cancels, which SendChosen takes as "send nothing".
QString ChooseTagsPicture(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, "Send picture", QString(),
                                      "Pictures (*.bmp *.jpg *.jpeg *.png);;All files (*)");
}

QString ChooseTagsTemplate(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, "Send label", QString(),
                                      "Label templates (*.json);;All files (*)");
}

// Builds the table over filter_, which sits on model_: the inventory's snapshots go into the
// model, and the view sees them sorted and filtered. The window can't send until SetSending gives
// it a host.
TagsWindow::TagsWindow(TagInventory& inventory, TagsModel::WallClock now,
                       std::shared_ptr<QSettings> settings, QWidget* parent)
    : QWidget(parent, Qt::Window),
      inventory_(inventory),
      settings_(std::move(settings)),
      model_(std::move(now)) {
  setObjectName("Tags");
  setWindowTitle("Tags");
  resize(1000, 600);
  filter_.setSourceModel(&model_);

  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Find:"));
  text_ = new QLineEdit;
  text_->setObjectName("TagsText");
  text_->setPlaceholderText("address, gateway, node, update or health");
  bar->addWidget(text_, 1);
  bar->addWidget(new QLabel("Health:"));
  health_ = new QComboBox;
  health_->setObjectName("TagsHealth");
  // The order must match TagsFilter::Health, because the chosen index is cast straight to that
  // enum: index 3, "silent", becomes kSilent.
  health_->addItems({"all", "ok", "not ok", "silent", "low battery", "update failed", "given up"});
  bar->addWidget(health_);
  send_picture_ = new QPushButton("Send picture...");
  send_picture_->setObjectName("TagsSendPicture");
  send_picture_->setEnabled(false);
  bar->addWidget(send_picture_);
  send_label_ = new QPushButton("Send label...");
  send_label_->setObjectName("TagsSendLabel");
  send_label_->setEnabled(false);
  if (!kLabelsBuilt) send_label_->setToolTip(kNoLabelsText);
  bar->addWidget(send_label_);
  layout->addLayout(bar);

  table_ = new QTableView;
  table_->setObjectName("TagsTable");
  // Must come before the selection model is used below, since setting a model gives the view a new
  // one.
  table_->setModel(&filter_);
  table_->setSortingEnabled(true);
  table_->sortByColumn(TagsModel::kIeee, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  // Rows of one height: the view never measures 23,744 rows.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  table_->horizontalHeader()->setSectionsMovable(true);
  table_->setColumnWidth(TagsModel::kIeee, 140);
  table_->setColumnWidth(TagsModel::kPicture, 300);
  table_->setColumnWidth(TagsModel::kLastSeen, 140);
  table_->setColumnWidth(TagsModel::kHealth, 160);
  layout->addWidget(table_, 1);

  // Done after the default widths, so that the kept ones win, and before the signals are
  // connected, so that restoring does not count as a change by the operator.
  if (settings_ != nullptr && settings_->contains(kColumnsKey)) {
    table_->horizontalHeader()->restoreState(settings_->value(kColumnsKey).toByteArray());
  }
  QHeaderView* header = table_->horizontalHeader();
  connect(header, &QHeaderView::sectionResized, this, [this] { columns_changed_ = true; });
  connect(header, &QHeaderView::sectionMoved, this, [this] { columns_changed_ = true; });
  connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { columns_changed_ = true; });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SelectionChanged(); });
  connect(send_picture_, &QPushButton::clicked, this, [this] { SendPicture(); });
#ifdef SHELVANE_LABELS
  // Connected only in builds with labels; elsewhere SelectionChanged keeps the button disabled.
  connect(send_label_, &QPushButton::clicked, this, [this] { SendLabel(); });
#endif
  connect(text_, &QLineEdit::textChanged, this,
          [this](const QString& text) { filter_.SetText(text); });
  connect(health_, &QComboBox::currentIndexChanged, this,
          [this](int index) { filter_.SetHealth(static_cast<TagsFilter::Health>(index)); });

  timer_ = new QTimer(this);
  timer_->setInterval(kTagsRefreshMs);
  // A hidden window skips its turns and catches up at the first tick after it is shown.
  connect(timer_, &QTimer::timeout, this, [this] {
    if (isVisible()) Refresh();
  });
  timer_->start();
  // Fills the table at once instead of leaving it empty until the first tick.
  Refresh();
  // Whatever set the flag during set-up was not the operator's doing.
  columns_changed_ = false;
}

// Cheap when little has changed: the model compares the snapshot with the one shown and signals
// only the rows that differ.
void TagsWindow::Refresh() {
  model_.Show(inventory_.Snapshot());
}

// Writes only after a width, the column order or the sorting has changed, so an untouched table
// leaves the settings alone.
void TagsWindow::SaveColumns() {
  if (settings_ == nullptr || !columns_changed_) return;
  settings_->setValue(kColumnsKey, table_->horizontalHeader()->saveState());
  settings_->sync();
}

// Keeps a pointer to the host, which must live as long as this window can send.
void TagsWindow::SetSending(Host& host, TagsFileChooser picture_chooser,
                            TagsFileChooser template_chooser) {
  host_ = &host;
  picture_chooser_ = std::move(picture_chooser);
  template_chooser_ = std::move(template_chooser);
  // Rows may be selected already, so the buttons are brought up to date here too.
  SelectionChanged();
}

void TagsWindow::SelectionChanged() {
  const bool can_send = host_ != nullptr && table_->selectionModel()->hasSelection();
  send_picture_->setEnabled(can_send);
  send_label_->setEnabled(kLabelsBuilt && can_send);
}

// Gives the selected tags from top to bottom as the table shows them. It copies the ids rather
// than keeping TagState pointers, which are good only while the model holds that snapshot.
std::vector<TagsWindow::Selected> TagsWindow::SelectedTags() const {
  QModelIndexList rows = table_->selectionModel()->selectedRows();
  // The selection model promises no order, so the rows are sorted here.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<Selected> tags;
  for (const QModelIndex& row : rows) {
    // The view's rows are those of the filter; the model's own row number is needed to find the
    // tag.
    const QModelIndex source = filter_.mapToSource(row);
    if (!source.isValid()) continue;
    const TagState* tag = model_.tag(source.row());
    if (tag != nullptr) tags.push_back({tag->gw_id, tag->node_id});
  }
  return tags;
}

// The common path of the send buttons: takes the selection, asks for a file, then runs `send` as a
// named action of the host. No selection, no chooser or a cancelled dialog ends it before the host
// is called.
void TagsWindow::SendChosen(const TagsFileChooser& chooser, const std::string& what,
                            const std::function<int(Context&, const ChosenSend&)>& send) {
  if (host_ == nullptr) return;
  // Taken before the dialog opens, because the refresh timer can run meanwhile and a model reset
  // would drop the selection.
  ChosenSend chosen{SelectedTags(), {}, {}};
  if (chosen.tags.empty()) return;
  chosen.chosen = chooser ? chooser(this) : QString();
  if (chosen.chosen.isEmpty()) return;
  chosen.file = chosen.chosen.toStdString();
  const size_t count = chosen.tags.size();
  // Reads, for example, "Send picture a.png to 3 tags", or "to 1 tag" for a single one.
  const ActionName name{"", "Send " + what + " " + chosen.file + " to " + std::to_string(count) +
                                (count == 1 ? " tag" : " tags")};
  // The lambda borrows `send` and `chosen` from this call, so it may run only until SendChosen
  // returns.
  host_->Call(name, [&](Context& ctx) { return send(ctx, chosen); });
}

// Null when either the gateway or the node is not in the registry, so callers must check before
// using the entry.
const NodeEntry* TagsWindow::NodeOf(Registry& registry, const Selected& tag) {
  GatewayEntry* gateway = FindGateway(registry, tag.gw_id);
  return gateway != nullptr ? FindNode(*gateway, tag.node_id) : nullptr;
}

// Reads the file once, then makes a frame for each tag to suit its own screen, so one selection
// may mix screen sizes.
void TagsWindow::SendPicture() {
  SendChosen(picture_chooser_, "picture", [this](Context& ctx, const ChosenSend& send) {
    const std::string& file = send.file;
    RgbRaster source;
    std::string error;
    // A file that can't be read is reported by the message alone; the action itself still ends
    // with kStatusOk and nothing is sent.
    if (!ReadAnyPicture(file, source, error)) {
      ctx.log.ShowMessage("Can't read the picture " + file + ": " + error);
      return kStatusOk;
    }
    // The runner's picture-tag choices: threshold, scaled to fit.
    PictureChoices choices;
    choices.fit = Fit::kScale;
    std::vector<GatewayNodeFrame> frames;
    for (const Selected& tag : send.tags) {
      const NodeEntry* node = NodeOf(ctx.registry, tag);
      if (node == nullptr) continue;  // not admitted
      const auto geometry = PictureGeometry(ScreenNameOf(node->screen_type), error);
      // A tag whose screen has no usable geometry is named in the log and left out; the others
      // still get their picture.
      if (!geometry) {
        ctx.log.ShowMessage("Node(0x" + Hex4(tag.node_id) + "): " + error);
        continue;
      }
      auto frame = std::make_shared<const std::vector<uint8_t>>(
          FrameOf(PictureForScreen(source, choices, *geometry), *geometry));
      frames.push_back({tag.gw_id, {tag.node_id, std::move(frame)}});
    }
    return Deliver(ctx, frames);
  });
}

// Passes the frames on with a callback that tells which picture each node shows now. The callback
// looks the tag up by its address in the live inventory, not in the table's snapshot, which may be
// a refresh behind.
int TagsWindow::Deliver(Context& ctx, const std::vector<GatewayNodeFrame>& frames) {
  const ShownFrameDigest shown = [this](const GatewayEntry&,
                                        const NodeEntry& node) -> std::optional<Sha256Digest> {
    const TagState* tag = inventory_.Current(node.ieee_addr);
    // Without a known frame of kind kImage there is no digest to compare with, and the empty
    // result says so.
    if (tag == nullptr || !tag->shown || tag->shown_kind != ContentKind::kImage) {
      return std::nullopt;
    }
    return tag->shown_sha256;
  };
  return DeliverTagFramesPerGateway(ctx, frames, 0, shown);
}

// Closing the window hides it, so the columns are kept then as well.
void TagsWindow::hideEvent(QHideEvent* event) {
  SaveColumns();
  QWidget::hideEvent(event);
}

}  // namespace shelvane
