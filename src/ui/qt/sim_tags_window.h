// "Simulated tags": what the built-in simulator's tags show right now, per
// dongle, with each tag's node id, address, battery voltage and channel.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace shelvane {

inline constexpr int kSimTagsRefreshMs = 200;
// Time a turn of the event loop may spend on drawing tiles again.
inline constexpr qint64 kTileBudgetMs = 1;

class SimTagsWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit SimTagsWindow(Simulator& sim, QWidget* parent = nullptr);

  // Brings the view up to date: the boxes when a PAN's make-up has changed,
  // else the tiles whose tag has changed.
  void Refresh();
  // How often the boxes were made, and single tiles drawn again, so far.
  int rebuilds() const { return rebuilds_; }
  int tile_updates() const { return tile_updates_; }
  // The objectName of a tag's picture label: "picture-" + its 16 address digits.
  static QString PictureName(const IeeeAddr& addr);

 private:
  // What a tile shows of its tag, beyond its place.
  struct TileState {
    int deliveries = 0;
    uint16_t battery_mv = 0;
    std::size_t image_size = 0;
    bool operator==(const TileState&) const = default;
  };
  struct Tile {
    const SimTag* tag = nullptr;
    QLabel* picture = nullptr;  // null for a tag in no PAN
    QLabel* info = nullptr;
    uint16_t node_id = 0;
    uint8_t channel = 0;
    bool attached = false;
    TileState shown;
  };

  std::string Layout() const;
  // Refresh within `budget_ms` (all of it when negative), going on in the
  // next turns where the budget runs out.
  void RefreshFor(qint64 budget_ms);
  static TileState StateOf(const SimTag& tag);
  void Rebuild();
  void ShowTile(const Tile& tile);
  QWidget* DongleBox(const SimDongle& dongle);
  QWidget* TagCell(const SimTag& tag, const SimNode& node, uint8_t channel, bool attached);
  QWidget* WaitingBox(const std::vector<const SimTag*>& tags);

  Simulator& sim_;
  QScrollArea* scroll_;
  QTimer* timer_;
  std::string layout_;
  std::vector<Tile> tiles_;
  std::size_t next_tile_ = 0;  // where an unfinished refresh goes on
  int rebuilds_ = 0;
  int tile_updates_ = 0;
};

}  // namespace shelvane
