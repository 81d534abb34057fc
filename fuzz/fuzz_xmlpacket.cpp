// libFuzzer target for the XML packet reader: any bytes give a packet or a FormatError, and a
// packet that was read writes back into XML that reads again.

#include "packet/datapacket.h"
#include "tables/xmlpacket.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    xmlpacket::Document document;
    try {
        document = xmlpacket::read(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const datapacket::FormatError &) {
        return 0;
    }
    const datapacket::Packet &packet = document.packet;
    // What the XML writer stores, the reader takes back; the writer may refuse (a character the
    // code page did not have, read as a control character XML cannot carry) but only with an
    // error, and so may the binary writer (a string longer than its field's prefix allows).
    std::string xml;
    try {
        xml = xmlpacket::write(packet);
    } catch (const datapacket::FormatError &) {
        return 0;
    }
    const xmlpacket::Document again = xmlpacket::read(xml);
    if (again.packet.rowCount() != packet.rowCount()
        || again.packet.fields.size() != packet.fields.size()) {
        std::abort();
    }
    try {
        if (datapacket::read(datapacket::write(packet)).rowCount() != packet.rowCount()) {
            std::abort();
        }
    } catch (const datapacket::FormatError &) {
    }
    return 0;
}
