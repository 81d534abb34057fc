/*
 * Builds indented JSON text in one string. Each value or key first passes through element(), which
 * puts in the comma, line break and indent it needs from two pieces of state: the stack m_empty,
 * with one entry per open container, and m_afterKey. Callers must pair begin and end calls and
 * follow each key with one value, as nothing here checks it.
 */
#include "jsonwriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

// Positional while the exponent is within -4..15, with at least ".0"; else scientific.
std::string pythonRepr(double v)
{
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back as v; the code below
    // just moves the point.
    const auto result
        = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const std::size_t e = sci.find('e');
    const int exponent = std::stoi(sci.substr(e + 1));
    // As in Python, 1e16 stays "1e+16" and 0.00001 stays "1e-05".
    if (exponent < -4 || exponent >= 16) {
        return sci;
    }
    std::string out;
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (sci[i] == '-') {
            out.push_back('-');
        } else if (sci[i] != '.') {
            digits.push_back(sci[i]);
        }
    }
    // 0.00123 arrives as "1.23e-03": digits "123" and two zeros after the point.
    if (exponent < 0) {
        return out + "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    const std::size_t whole = std::size_t(exponent) + 1;
    // 1500 arrives as "1.5e+03": whole is 4, so "15" gains two zeros and ".0".
    if (digits.size() <= whole) {
        return out + digits + std::string(whole - digits.size(), '0') + ".0";
    }
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

void JsonWriter::key(std::string_view name)
{
    element();
    quote(name);
    m_out += ": ";
    // Makes the next element() add nothing, so the value stays on the key's line.
    m_afterKey = true;
}

void JsonWriter::number(double v)
{
    if (!std::isfinite(v)) {
        null();
        return;
    }
    raw(pythonRepr(v));
}

void JsonWriter::string(std::string_view utf8)
{
    element();
    quote(utf8);
}

std::string JsonWriter::take()
{
    m_out.push_back('\n');
    return std::move(m_out);
}

void JsonWriter::quote(std::string_view utf8)
{
    m_out.push_back('"');
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        case '\b':
            m_out += "\\b";
            break;
        case '\f':
            m_out += "\\f";
            break;
        default:
            // Bytes from 0x80 up are copied as they are, which keeps UTF-8 intact; the unsigned
            // cast stops them from testing as below 0x20.
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                m_out += escaped;
            } else {
                m_out.push_back(ch);
            }
        }
    }
    m_out.push_back('"');
}

void JsonWriter::element()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // At the top level the stack is empty, so the outermost value gets no comma or line break.
    if (!m_empty.empty()) {
        if (!m_empty.back()) {
            m_out.push_back(',');
        }
        m_empty.back() = false;
        newline(m_empty.size());
    }
}

void JsonWriter::raw(std::string_view token)
{
    element();
    m_out += token;
}

void JsonWriter::open(char bracket)
{
    // Must come before the push: the bracket is an element of the parent container, not of the new
    // one.
    element();
    m_out.push_back(bracket);
    m_empty.push_back(true);
}

void JsonWriter::close(char bracket)
{
    // Needs an open container. An empty one closes on the same line, as "[]"; otherwise the
    // bracket is indented to the parent's depth, hence the pop first.
    const bool empty = m_empty.back();
    m_empty.pop_back();
    if (!empty) {
        newline(m_empty.size());
    }
    m_out.push_back(bracket);
}

void JsonWriter::newline(std::size_t depth)
{
    m_out.push_back('\n');
    m_out.append(depth, ' ');
}
