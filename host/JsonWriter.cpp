/*
 * Writes a text between quotes into the output, escaped for JSON, for String and for the Key that
 * takes any text. Bytes that need no change gather into a run, which goes out in one append when
 * an escape interrupts it or the text ends.
 */
#include "host/JsonWriter.h"

#include "base/Utf8.h"

namespace host {

void JsonWriter::AppendString(std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    m_out.push_back('"');
    size_t plain = 0;  // start of the run of bytes that go out as they are
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            size_t n = base::Utf8SequenceLength(s, i);
            // A length of 0 leaves the byte to the escape below: U+FFFD replaces that one byte,
            // and the scan resumes at the next.
            if (n != 0) {
                i += n;
                continue;
            }
        }
        m_out.append(s.data() + plain, i - plain);
        switch (c) {
        case '"':
            m_out.append("\\\"", 2);
            break;
        case '\\':
            m_out.append("\\\\", 2);
            break;
        case '\n':
            m_out.append("\\n", 2);
            break;
        case '\r':
            m_out.append("\\r", 2);
            break;
        case '\t':
            m_out.append("\\t", 2);
            break;
        default:
            if (c >= 0x80) {
                m_out.append("\\ufffd", 6);
            } else {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                m_out.append(esc, 6);
            }
        }
        plain = ++i;
    }
    m_out.append(s.data() + plain, s.size() - plain);
    m_out.push_back('"');
}

}  // namespace host
