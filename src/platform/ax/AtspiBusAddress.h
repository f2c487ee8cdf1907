#pragma once

#include <QString>

namespace qw::atspi {

// Qt 5 applications find the accessibility bus through the root window's AT_SPI_BUS property;
// without it, one started while accessibility is on registers before its connection is up and
// stays off the bus for its lifetime. The bus launcher sets the property unless it was started
// without the display; then it is set here, with the launcher's address, only where none is.
void publishBusAddress(const QString &address);

} // namespace qw::atspi
