// Widgets found by their object names, the names that the windows' tests and
// screenshots drive them by.
#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace shelvane {

// The child of `parent` called `name` of type T. A name that no such child
// has is a fault of the program, not an empty field: it throws, naming both,
// so that a misspelt name fails at its first use.
template <typename T>
T& ChildWidget(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromUtf8(name));
  if (child == nullptr) {
    throw std::logic_error(parent.objectName().toStdString() + " has no " +
                           T::staticMetaObject.className() + " named " + name);
  }
  return *child;
}

}  // namespace shelvane
