#include "bridge/text_encoding.h"

namespace textEncoding {

namespace {

inline unsigned byteAt(const char* bytes, size_t i) { return static_cast<unsigned char>(bytes[i]); }

// The range the second byte of a sequence must fall in, by lead byte
// (Unicode, table "Well-Formed UTF-8 Byte Sequences"); later bytes are
// always 80..BF.
struct SecondByte {
    unsigned low, high;
};

inline SecondByte secondByteRange(unsigned lead) {
    switch (lead) {
    case 0xE0: return {0xA0, 0xBF}; // no overlong 3-byte forms
    case 0xED: return {0x80, 0x9F}; // no surrogates
    case 0xF0: return {0x90, 0xBF}; // no overlong 4-byte forms
    case 0xF4: return {0x80, 0x8F}; // nothing above U+10FFFF
    default: return {0x80, 0xBF};
    }
}

// Continuation bytes after a valid lead byte; 0 for a byte that cannot lead.
inline int trailCount(unsigned lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

inline char* put(char* out, unsigned value) {
    *out = static_cast<char>(static_cast<unsigned char>(value));
    return out + 1;
}

} // namespace

size_t utf8ToUtf16(const char* bytes, size_t length, uint16_t* units) {
    size_t in = 0;
    size_t out = 0;
    while (in < length) {
        const unsigned lead = byteAt(bytes, in);
        if (lead < 0x80) {
            units[out++] = static_cast<uint16_t>(lead);
            ++in;
            continue;
        }
        const int trail = trailCount(lead);
        if (trail == 0) { // a continuation byte or C0, C1, F5..FF
            units[out++] = replacement;
            ++in;
            continue;
        }
        uint32_t code = lead & (0x3Fu >> trail);
        size_t next = in + 1;
        bool complete = true;
        for (int k = 0; k < trail; ++k, ++next) {
            const SecondByte range = k == 0 ? secondByteRange(lead) : SecondByte{0x80, 0xBF};
            if (next >= length) {
                complete = false;
                break;
            }
            const unsigned b = byteAt(bytes, next);
            if (b < range.low || b > range.high) {
                complete = false;
                break;
            }
            code = (code << 6) | (b & 0x3Fu);
        }
        // A broken sequence: one U+FFFD for the lead and the continuation
        // bytes that fitted; the byte that broke it starts afresh.
        in = next;
        if (!complete) {
            units[out++] = replacement;
        } else if (code < 0x10000) {
            units[out++] = static_cast<uint16_t>(code);
        } else {
            code -= 0x10000;
            units[out++] = static_cast<uint16_t>(0xD800 + (code >> 10));
            units[out++] = static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
        }
    }
    return out;
}

size_t utf16ToUtf8(const uint16_t* units, size_t length, char* bytes) {
    char* out = bytes;
    for (size_t i = 0; i < length; ++i) {
        uint32_t code = units[i];
        if (code != 0 && code < 0x80) {
            out = put(out, code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
            out = put(out, 0xF0 | (code >> 18));
            out = put(out, 0x80 | ((code >> 12) & 0x3F));
            out = put(out, 0x80 | ((code >> 6) & 0x3F));
            out = put(out, 0x80 | (code & 0x3F));
            continue;
        }
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) code = replacement;
        if (code < 0x800) {
            out = put(out, 0xC0 | (code >> 6));
            out = put(out, 0x80 | (code & 0x3F));
        } else {
            out = put(out, 0xE0 | (code >> 12));
            out = put(out, 0x80 | ((code >> 6) & 0x3F));
            out = put(out, 0x80 | (code & 0x3F));
        }
    }
    return static_cast<size_t>(out - bytes);
}

} // namespace textEncoding
