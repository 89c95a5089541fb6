// Shared between the files of the install library.
#pragma once

#include <optional>
#include <string>

#include <win/winspool_ports.h>

namespace install {

// The transceiver's record of a standard TCP/IP port; nothing when the port
// is not one or does not answer.
std::optional<PORT_DATA_1> TcpConfig(const std::u16string& port);

}  // namespace install
