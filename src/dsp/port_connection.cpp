/*
 * Creates connections, among them the private copies with default settings that ports keep for
 * processing.
 */
#include "dsp/port_connection.h"

namespace movena::dsp {

PortConnection::PortConnection(QObject *parent) : QObject(parent) {}

std::unique_ptr<PortConnection>
PortConnection::make_private_copy(PortUuid source, PortUuid destination) {
  auto connection = std::make_unique<PortConnection>();
  connection->source_id = source;
  connection->destination_id = destination;
  connection->is_private_copy = true;
  return connection;
}

} // namespace movena::dsp
