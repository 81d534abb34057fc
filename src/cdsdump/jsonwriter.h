#pragma once
// JSON text laid out as the sample tables' `*.expected.json` dumps are: one-space indent, keys in
// the order written, numbers as Python's repr() gives them, UTF-8 strings with only the required
// escapes.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// The shortest text that reads back as `v`, in the form Python's repr() gives it.
std::string pythonRepr(double v);

class JsonWriter
{
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);
    void null() { raw("null"); }
    void boolean(bool v) { raw(v ? "true" : "false"); }
    void integer(long long v) { raw(std::to_string(v)); }
    void unsignedInteger(unsigned long long v) { raw(std::to_string(v)); }
    void number(double v); // null when not finite
    void string(std::string_view utf8);
    void text(const QString &s) { string(s.toUtf8().toStdString()); }
    std::string take(); // the text so far with a final line break; the writer starts again

private:
    void quote(std::string_view utf8);
    void element();
    void raw(std::string_view token);
    void open(char bracket);
    void close(char bracket);
    void newline(std::size_t depth);

    std::string m_out;
    std::vector<bool> m_empty; // per open container: nothing written into it yet
    bool m_afterKey = false;
};
