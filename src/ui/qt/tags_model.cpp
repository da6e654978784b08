// The rows of the "Tags" table.
// clang-format off
// First, before any Qt header defines its `slots` keyword.
#include "inventory/tag_inventory.h"
// clang-format on
#include "ui/qt/tags_model.h"

#include <QDateTime>
#include <QImage>

#include "picture/frame_packing.h"
#include "picture/screens.h"
#include "ui/qt/refresh_tag_form.h"

namespace shelvane {
namespace {

// Address bytes are stored lowest first, so the loop runs from byte 7 down to 0. Each byte is
// padded to two digits: 0x0A in byte 7 makes the text start with "0A".
QString AddressText(const IeeeAddr& ieee) {
  QString text;
  for (int i = 7; i >= 0; --i) text += QString("%1").arg(ieee[i], 2, 16, QChar('0')).toUpper();
  return text;
}

// Padded to four digits, so 0x2A reads "002A" and a search for "002a" finds it.
QString Hex4Text(uint16_t value) {
  return QString("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

// A time of 0 stands for "has not happened" and is not shown as 1970; other times are shown in
// local time.
QString TimeText(WallMs ms) {
  if (ms == 0) return "never";
  return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd hh:mm:ss");
}

// Types 0 to 3 index the table of sizes; from 4 on the bare number is shown, so an unknown type
// never reads past the table.
QString ScreenText(uint8_t screen_type) {
  static const char* const kSizes[] = {"2.1\"", "2.9\"", "4.2\"", "7.9\""};
  return screen_type < 4 ? QString(kSizes[screen_type]) : QString::number(screen_type);
}

// The bits must stay in step with the tests in TagsFilter::filterAcceptsRow. They are also the
// sort key of the Health column: given up (8) sorts above the other three together (1 + 2 + 4 =
// 7).
int HealthBits(const TagHealth& health) {
  return (health.silent ? 1 : 0) | (health.low_battery ? 2 : 0) | (health.update_failed ? 4 : 0) |
         (health.given_up ? 8 : 0);
}

}  // namespace

WallMs WallNowMs() {
  return QDateTime::currentMSecsSinceEpoch();
}

// The clock is asked whenever a row's health is read, so health is judged at that moment and not
// at the time of the snapshot.
TagsModel::TagsModel(WallClock now, QObject* parent)
    : QAbstractTableModel(parent), now_(std::move(now)) {}

int TagsModel::Show(std::shared_ptr<const InventoryState> state) {
  if (state == nullptr) return 0;
  // The same tags as shown: each row's tag is found in the new state (a
  // lookup by address, cheaper than listing every tag in order).
  std::vector<const TagState*> rows;
  // Equal counts and every shown address found again mean the same set of tags. With three rows
  // and one tag swapped for another the counts agree, but a lookup fails and the model is reset.
  bool same_tags = state->tag_count() == rows_.size();
  if (same_tags) {
    rows.reserve(rows_.size());
    for (const TagState* shown : rows_) {
      const TagState* now = state->FindTag(shown->ieee);
      if (now == nullptr) {
        same_tags = false;
        break;
      }
      rows.push_back(now);
    }
  }
  if (!same_tags) {
    // The rows point into the snapshot, so rows and snapshot are replaced together between the
    // begin and end of the reset.
    rows = state->Tags();
    beginResetModel();
    rows_ = std::move(rows);
    state_ = std::move(state);
    // The cache is keyed by object address, which a later snapshot may use again for another tag,
    // so no entry may outlive its snapshot.
    pictures_.clear();
    endResetModel();
    return static_cast<int>(rows_.size());
  }
  // A tag that did not change is the very same object in the new snapshot.
  // The old snapshot stays alive until the rows point into the new one.
  std::shared_ptr<const InventoryState> old = std::move(state_);
  state_ = std::move(state);
  int changed = 0;
  std::size_t i = 0;
  while (i < rows.size()) {
    if (rows[i] == rows_[i]) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    // Neighbouring changed rows share one signal: if rows 2, 3 and 4 changed, the views get a
    // single dataChanged for 2 to 4 and the count grows by 3. Views may call data() from within
    // that signal, while later rows still point into the old snapshot.
    for (; i < rows.size() && rows[i] != rows_[i]; ++i) {
      pictures_.remove(rows_[i]);
      rows_[i] = rows[i];
    }
    changed += static_cast<int>(i - first);
    emit dataChanged(index(static_cast<int>(first), 0),
                     index(static_cast<int>(i - 1), kColumnCount - 1));
  }
  return changed;
}

// A table has no children, so a valid parent has no rows.
int TagsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TagsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

// Unpacks a frame only when a view first asks for it. A tag with no picture to show gets a null
// pixmap, which is cached too, so the checks are not repeated.
QPixmap TagsModel::Picture(const TagState& tag) const {
  if (QPixmap* cached = pictures_.object(&tag)) return *cached;
  QPixmap pixmap;
  const ScreenFormat* screen = ScreenOfType(tag.screen_type);
  if (tag.shown_kind == ContentKind::kImage && tag.shown && screen != nullptr && screen->geometry) {
    // The tag's own pixels, one for one.
    pixmap = QPixmap::fromImage(ToImage(UnpackFrame(*tag.shown, *screen->geometry)));
  }
  // The cache owns the new pixmap and may drop it at a later insert, so callers get a copy and not
  // a pointer.
  pictures_.insert(&tag, new QPixmap(pixmap));
  return pixmap;
}

QVariant TagsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TagState& tag = *rows_[static_cast<std::size_t>(index.row())];
  // Answered before the column is looked at, so a row gives its health bits through whichever
  // column is asked.
  if (role == kHealthRole) return HealthBits(state_->Health(tag, now_()));
  if (role == Qt::DecorationRole && index.column() == kPicture) {
    const QPixmap picture = Picture(tag);
    return picture.isNull() ? QVariant() : QVariant(picture);
  }
  const bool sort = role == kSortRole;
  if (role != Qt::DisplayRole && !sort) return {};
  switch (index.column()) {
    case kIeee: {
      if (!sort) return AddressText(tag.ieee);
      // Sorting compares numbers, not texts made for every comparison.
      qulonglong key = 0;
      // Byte 7 ends up highest, as in AddressText, so the numeric order is the order of the shown
      // texts.
      for (int i = 7; i >= 0; --i) key = (key << 8) | tag.ieee[static_cast<std::size_t>(i)];
      return key;
    }
    case kGateway:
      return sort ? QVariant(tag.gw_id) : QVariant(Hex4Text(tag.gw_id));
    case kNode:
      return sort ? QVariant(tag.node_id) : QVariant(Hex4Text(tag.node_id));
    case kScreen:
      return sort ? QVariant(tag.screen_type) : QVariant(ScreenText(tag.screen_type));
    case kPicture:
      // The picture itself comes through the decoration role; the text is "none" only when no
      // frame is known. The column sorts by the time the picture was shown.
      return sort ? QVariant(static_cast<qlonglong>(tag.shown_ms))
                  : QVariant(tag.shown ? QString() : QString("none"));
    case kUpdate: {
      QString text = UpdateStateText(tag.update);
      if (tag.update_retries > 0) text += QString(", %1 retries").arg(tag.update_retries);
      // Sorts by state first and by retries within it: a state of value 2 with 3 retries gives
      // 2003.
      return sort ? QVariant(static_cast<int>(tag.update) * 1000 + tag.update_retries)
                  : QVariant(text);
    }
    case kBattery:
      // A tag without a reading sorts as -1, below one that reported 0 mV.
      if (sort) return tag.battery_mv ? *tag.battery_mv : -1;
      return tag.battery_mv ? QString("%1 mV").arg(*tag.battery_mv) : QString();
    case kLastSeen:
      return sort ? QVariant(static_cast<qlonglong>(tag.last_seen_ms))
                  : QVariant(TimeText(tag.last_seen_ms));
    case kHealth: {
      const TagHealth health = state_->Health(tag, now_());
      return sort ? QVariant(HealthBits(health))
                  : QVariant(QString::fromStdString(HealthText(health)));
    }
    default:
      return {};
  }
}

QVariant TagsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // In the order of the Column enum; a new column needs its title at the same place.
  static const char* const kTitles[] = {"IEEE",   "Gateway", "Node",      "Screen", "Picture",
                                        "Update", "Battery", "Last seen", "Health"};
  return section >= 0 && section < kColumnCount ? QString(kTitles[section]) : QVariant();
}

TagsFilter::TagsFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  // Without this role the proxy would compare the shown texts, and "900 mV" would sort above "2900
  // mV".
  setSortRole(TagsModel::kSortRole);
  setDynamicSortFilter(true);
}

void TagsFilter::SetText(const QString& text) {
  // Blanks at the ends are dropped, so a text of spaces filters nothing.
  text_ = text.trimmed();
  invalidateFilter();
}

void TagsFilter::SetHealth(Health health) {
  health_ = health;
  invalidateFilter();
}

// A row must pass both the health choice and the text. Bits 5 (silent and update failed) pass
// kNotOk, kSilent and kUpdateFailed, but not kOk or kLowBattery.
bool TagsFilter::filterAcceptsRow(int source_row, const QModelIndex& parent) const {
  if (health_ == Health::kAll && text_.isEmpty()) return true;
  const QAbstractItemModel* model = sourceModel();
  const int bits = model->index(source_row, 0, parent).data(TagsModel::kHealthRole).toInt();
  switch (health_) {
    case Health::kAll:
      break;
    case Health::kOk:
      if (bits != 0) return false;
      break;
    case Health::kNotOk:
      if (bits == 0) return false;
      break;
    case Health::kSilent:
      if ((bits & 1) == 0) return false;
      break;
    case Health::kLowBattery:
      if ((bits & 2) == 0) return false;
      break;
    case Health::kUpdateFailed:
      if ((bits & 4) == 0) return false;
      break;
    case Health::kGivenUp:
      if ((bits & 8) == 0) return false;
      break;
  }
  if (text_.isEmpty()) return true;
  // The text is matched against what the cells display, and one matching column is enough.
  for (int column : {TagsModel::kIeee, TagsModel::kGateway, TagsModel::kNode, TagsModel::kUpdate,
                     TagsModel::kHealth}) {
    if (model->index(source_row, column, parent)
            .data()
            .toString()
            .contains(text_, Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

}  // namespace shelvane
