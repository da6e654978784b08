// The simulated tags window: one group per dongle with a cell per tag of its
// PAN, and the tags that have joined no PAN yet. The boxes are made again
// only when a PAN's make-up changes; otherwise only the tiles whose tag has
// changed are drawn again.
#include "ui/qt/sim_tags_window.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/qt/refresh_tag_form.h"

namespace shelvane {
namespace {

constexpr int kColumns = 2;

QString Hex4Text(uint32_t value) {
  return QString::fromStdString(Hex4(value));
}
QString AddrText(const IeeeAddr& addr) {
  return QString::fromStdString(AddressDigits(addr));
}

bool SameAddr(const IeeeAddr& a, const IeeeAddr& b) {
  return a == b;
}

const SimNode* NodeOf(const SimDongle& dongle, const IeeeAddr& addr) {
  for (const SimNode& node : dongle.pan().nodes) {
    if (SameAddr(node.ieee_addr, addr)) return &node;
  }
  return nullptr;
}

}  // namespace

SimTagsWindow::SimTagsWindow(Simulator& sim, QWidget* parent)
    : QWidget(parent, Qt::Window), sim_(sim) {
  setObjectName("SimulatedTags");
  setWindowTitle("Simulated tags");
  resize(690, 514);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  layout->addWidget(scroll_);
  timer_ = new QTimer(this);
  timer_->setInterval(kSimTagsRefreshMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (next_tile_ == 0) RefreshFor(kTileBudgetMs);
  });
  timer_->start();
  layout_ = Layout();
  Rebuild();
}

QString SimTagsWindow::PictureName(const IeeeAddr& addr) {
  return "picture-" + AddrText(addr);
}

std::string SimTagsWindow::Layout() const {
  // What decides which boxes and tiles there are: the dongles, their PANs
  // and which tags belong to each. Anything else changes a tile in place.
  std::string layout;
  auto put16 = [&layout](uint32_t value) {
    layout += static_cast<char>(value & 0xFF);
    layout += static_cast<char>((value >> 8) & 0xFF);
  };
  for (const auto& dongle : sim_.dongles()) {
    const SimPan& pan = dongle->pan();
    layout += 'D';
    put16(dongle->usb_id());
    layout += dongle->attached() ? 'a' : 'u';
    put16(pan.pan_id);
    put16(pan.gw_id);
    layout += static_cast<char>(pan.channel);
    for (const SimNode& node : pan.nodes) {
      layout.append(reinterpret_cast<const char*>(node.ieee_addr.data()), node.ieee_addr.size());
      put16(node.node_id);
    }
  }
  return layout;
}

void SimTagsWindow::Refresh() {
  next_tile_ = 0;
  RefreshFor(-1);
}

void SimTagsWindow::RefreshFor(qint64 budget_ms) {
  std::string layout = Layout();
  if (layout != layout_) {
    layout_ = std::move(layout);
    Rebuild();
    next_tile_ = 0;
    return;
  }
  // A tile costs about a tenth of a millisecond; many pictures arriving at
  // once are spread over several turns of the event loop, so that the poll
  // cycle's timer is never held up for long.
  QElapsedTimer spent;
  spent.start();
  for (; next_tile_ < tiles_.size(); ++next_tile_) {
    if (budget_ms >= 0 && spent.elapsed() >= budget_ms) {
      QTimer::singleShot(0, this, [this] { RefreshFor(kTileBudgetMs); });
      return;
    }
    Tile& tile = tiles_[next_tile_];
    const TileState state = StateOf(*tile.tag);
    if (state == tile.shown) continue;
    tile.shown = state;
    ShowTile(tile);
    ++tile_updates_;
  }
  next_tile_ = 0;
}

SimTagsWindow::TileState SimTagsWindow::StateOf(const SimTag& tag) {
  return TileState{tag.deliveries, tag.battery_mv, tag.image.size()};
}

void SimTagsWindow::Rebuild() {
  tiles_.clear();
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  std::vector<const SimTag*> waiting;
  for (const auto& tag : sim_.tags()) {
    bool joined = false;
    for (const auto& dongle : sim_.dongles()) joined = joined || NodeOf(*dongle, tag->ieee_addr);
    if (!joined) waiting.push_back(tag.get());
  }
  for (const auto& dongle : sim_.dongles()) layout->addWidget(DongleBox(*dongle));
  if (!waiting.empty()) layout->addWidget(WaitingBox(waiting));
  layout->addStretch();
  scroll_->setWidget(content);  // deletes the former content
  for (Tile& tile : tiles_) {
    tile.shown = StateOf(*tile.tag);
    ShowTile(tile);
  }
  ++rebuilds_;
}

QWidget* SimTagsWindow::DongleBox(const SimDongle& dongle) {
  const SimPan& pan = dongle.pan();
  QString title = "Dongle " + Hex4Text(dongle.usb_id());
  title += dongle.attached() ? QString(": PAN %1, gateway %2, channel %3 (%4MHz)")
                                   .arg(Hex4Text(pan.pan_id), Hex4Text(pan.gw_id))
                                   .arg(pan.channel)
                                   .arg(2400 + pan.channel)
                             : QString(": unplugged");
  auto* box = new QGroupBox(title);
  box->setObjectName("dongle-" + Hex4Text(dongle.usb_id()));
  auto* grid = new QGridLayout(box);
  int cell = 0;
  for (const auto& tag : sim_.tags()) {
    const SimNode* node = NodeOf(dongle, tag->ieee_addr);
    if (node == nullptr) continue;
    grid->addWidget(TagCell(*tag, *node, pan.channel, dongle.attached()), cell / kColumns,
                    cell % kColumns);
    ++cell;
  }
  if (cell == 0) grid->addWidget(new QLabel("No tags have joined this PAN."), 0, 0);
  return box;
}

QWidget* SimTagsWindow::TagCell(const SimTag& tag, const SimNode& node, uint8_t channel,
                                bool attached) {
  auto* cell = new QWidget;
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* picture = new QLabel;
  picture->setObjectName(PictureName(tag.ieee_addr));
  picture->setFrameShape(QFrame::Box);
  layout->addWidget(picture);
  auto* label = new QLabel;
  label->setObjectName("info-" + AddrText(tag.ieee_addr));
  // Sized once for the longest text, so that a new text redraws the label
  // without laying the whole window out again.
  const QFontMetrics metrics = label->fontMetrics();
  label->setFixedSize(metrics.horizontalAdvance("node 0000  AABBCCDDEEFF0000 ") + 4,
                      2 * metrics.lineSpacing() + 4);
  layout->addWidget(label);
  Tile tile;
  tile.tag = &tag;
  tile.picture = picture;
  tile.info = label;
  tile.node_id = node.node_id;
  tile.channel = channel;
  tile.attached = attached;
  tiles_.push_back(tile);
  return cell;
}

void SimTagsWindow::ShowTile(const Tile& tile) {
  const SimTag& tag = *tile.tag;
  if (tile.picture == nullptr) {  // a tag in no PAN yet
    tile.info->setText(QString("%1  %2 mV").arg(AddrText(tag.ieee_addr)).arg(tag.battery_mv));
    return;
  }
  QLabel* picture = tile.picture;
  QSize size;
  if (tag.image.empty()) {
    picture->setText("(no picture yet)");
    picture->setAlignment(Qt::AlignCenter);
    const TagGeometry geometry = GeometryOf(tag.screen_type);
    size = QSize(geometry.width + 2, geometry.height + 2);
  } else {
    const QImage image = ToImage(tag.Picture());
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setPixmap(QPixmap::fromImage(image));
    size = QSize(image.width() + 2, image.height() + 2);
  }
  // A fixed size that stays the same keeps the layout as it is.
  if (picture->minimumSize() != size || picture->maximumSize() != size) picture->setFixedSize(size);
  tile.info->setText(QString("node %1  %2\n%3 mV, channel %4%5")
                         .arg(Hex4Text(tile.node_id), AddrText(tag.ieee_addr))
                         .arg(tag.battery_mv)
                         .arg(tile.channel)
                         .arg(tile.attached ? QString() : QString(" (dongle unplugged)")));
}

QWidget* SimTagsWindow::WaitingBox(const std::vector<const SimTag*>& tags) {
  auto* box = new QGroupBox(QString("Tags in no PAN yet: %1").arg(tags.size()));
  box->setObjectName("waiting-tags");
  auto* grid = new QGridLayout(box);
  constexpr int kWaitingColumns = 3;
  int cell = 0;
  for (const SimTag* tag : tags) {
    auto* label = new QLabel;
    label->setObjectName("info-" + AddrText(tag->ieee_addr));
    grid->addWidget(label, cell / kWaitingColumns, cell % kWaitingColumns);
    Tile tile;
    tile.tag = tag;
    tile.info = label;
    tiles_.push_back(tile);
    ++cell;
  }
  return box;
}

}  // namespace shelvane
