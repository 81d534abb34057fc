#pragma once
// The dump of a table as JSON: its header, field descriptors, packet property names and visible
// records, each value as the sample tables' `*.expected.json` dumps give it (texts decoded in the
// chosen code page, dates and times as ISO text, BLOBs as their size and SHA-256).

#include "packet/datapacket.h"

#include <QStringDecoder>

#include <string>

class JsonWriter;

class Dumper
{
public:
    explicit Dumper(const char *codePage); // "cp1251" or "cp1252"

    std::string dump(const datapacket::Packet &packet);

private:
    void header(JsonWriter &json, const datapacket::Header &header);
    void fields(JsonWriter &json, const std::vector<datapacket::Field> &fields);
    void value(JsonWriter &json, const datapacket::Field &field, const datapacket::Cell &cell);
    bool fixedValue(JsonWriter &json, const datapacket::Field &field, std::string_view b);
    bool textValue(JsonWriter &json, const datapacket::Field &field, std::string_view b);
    QString decode(std::string_view bytes);

    std::string m_codePage;
    QStringDecoder m_decoder;
};
