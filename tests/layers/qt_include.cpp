// Must not compile: the logic (here the host layer) reaching for Qt.
#include <QString>

int LayerProbeQt() {
  return QString().size();
}
