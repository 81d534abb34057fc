// libFuzzer target for the packet reader: any bytes give a packet or a FormatError, and a packet
// that was read writes back into one that reads again.

#include "packet/datapacket.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    datapacket::Packet packet;
    try {
        packet = datapacket::read(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const datapacket::FormatError &) {
        return 0;
    }
    // Neither may throw: what the reader accepts, the writer stores and the reader takes back.
    const std::string written = datapacket::write(packet);
    const datapacket::Packet again = datapacket::read(written);
    if (again.rowCount() != packet.rowCount() || again.fields.size() != packet.fields.size()) {
        std::abort();
    }
    return 0;
}
