// "Simulated tags": what the built-in simulator's tags show right now, per
// dongle, with each tag's node id, address, battery voltage and channel.
#pragma once

#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "sim/simulator.h"

namespace shelvane {

inline constexpr int kSimTagsRefreshMs = 200;

class SimTagsWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit SimTagsWindow(Simulator& sim, QWidget* parent = nullptr);

  // Rebuilds the view when anything shown has changed since the last time.
  void Refresh();
  // The objectName of a tag's picture label: "picture-" + its 16 address digits.
  static QString PictureName(const IeeeAddr& addr);

 private:
  QString Signature() const;
  void Rebuild();
  QWidget* DongleBox(const SimDongle& dongle);
  QWidget* TagCell(const SimTag& tag, const SimNode* node, uint8_t channel, bool attached);
  QWidget* WaitingBox(const std::vector<const SimTag*>& tags);

  Simulator& sim_;
  QScrollArea* scroll_;
  QTimer* timer_;
  QString shown_;
};

}  // namespace shelvane
