// The "Tags" window.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include "ui/qt/tags_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace shelvane {
namespace {

constexpr const char* kColumnsKey = "tags/columns";
// Tall enough for a 2.9-inch tag's 128 rows, one for one.
constexpr int kRowHeight = 132;

}  // namespace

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
  health_->addItems({"all", "ok", "not ok", "silent", "low battery", "update failed", "given up"});
  bar->addWidget(health_);
  layout->addLayout(bar);

  table_ = new QTableView;
  table_->setObjectName("TagsTable");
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

  if (settings_ != nullptr && settings_->contains(kColumnsKey)) {
    table_->horizontalHeader()->restoreState(settings_->value(kColumnsKey).toByteArray());
  }
  QHeaderView* header = table_->horizontalHeader();
  connect(header, &QHeaderView::sectionResized, this, [this] { columns_changed_ = true; });
  connect(header, &QHeaderView::sectionMoved, this, [this] { columns_changed_ = true; });
  connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { columns_changed_ = true; });
  connect(text_, &QLineEdit::textChanged, this,
          [this](const QString& text) { filter_.SetText(text); });
  connect(health_, &QComboBox::currentIndexChanged, this,
          [this](int index) { filter_.SetHealth(static_cast<TagsFilter::Health>(index)); });

  timer_ = new QTimer(this);
  timer_->setInterval(kTagsRefreshMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (isVisible()) Refresh();
  });
  timer_->start();
  Refresh();
  columns_changed_ = false;
}

void TagsWindow::Refresh() {
  model_.Show(inventory_.Snapshot());
}

void TagsWindow::SaveColumns() {
  if (settings_ == nullptr || !columns_changed_) return;
  settings_->setValue(kColumnsKey, table_->horizontalHeader()->saveState());
  settings_->sync();
}

void TagsWindow::hideEvent(QHideEvent* event) {
  SaveColumns();
  QWidget::hideEvent(event);
}

}  // namespace shelvane
