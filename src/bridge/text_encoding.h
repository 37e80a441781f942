#ifndef BVFMU_BRIDGE_TEXT_ENCODING_H
#define BVFMU_BRIDGE_TEXT_ENCODING_H

// The two encodings that meet at the JNI boundary: the standard UTF-8 of FMI
// texts and the UTF-16 of Java strings. Pure functions on caller-provided
// buffers; nothing here allocates, throws or touches the VM.
//
// Why not JNI's own UTF functions: NewStringUTF and GetStringUTFChars speak
// "modified UTF-8", which writes U+0000 as C0 80 and a character outside the
// Basic Multilingual Plane as two 3-byte surrogates. A 4-byte sequence of
// standard UTF-8 handed to NewStringUTF arrives corrupted, and the texts it
// hands back are not what an FMI host expects.

#include <cstddef>
#include <cstdint>

namespace textEncoding {

constexpr uint16_t replacement = 0xFFFD;

// Decodes standard UTF-8 (RFC 3629) into UTF-16. Every byte sequence that is
// not well-formed UTF-8 (a stray continuation byte, a truncated sequence, an
// overlong form such as C0 80, an encoded surrogate, a value above U+10FFFF)
// becomes U+FFFD, one for each maximal ill-formed subpart, as the Unicode
// standard recommends. units must hold length elements, which always
// suffices. Returns the number of units written.
size_t utf8ToUtf16(const char* bytes, size_t length, uint16_t* units);

// The UTF-8 bytes that utf16ToUtf8 may need for length units.
constexpr size_t maxUtf8Bytes(size_t length) { return 3 * length; }

// Encodes UTF-16 into standard UTF-8: a surrogate pair becomes its 4-byte
// sequence, a lone surrogate U+FFFD. U+0000 cannot be part of a C text, where
// it would silently cut off what follows: it becomes U+FFFD as well. bytes
// must hold maxUtf8Bytes(length). Returns the number of bytes written; no
// terminating NUL is written.
size_t utf16ToUtf8(const uint16_t* units, size_t length, char* bytes);

} // namespace textEncoding

#endif
