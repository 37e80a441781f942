/*
 * Reads a zip archive from its end: the end record tells where the central directory lies and how
 * many headers it has, and the headers are then walked one after the other for name, CRC and size.
 * The packed file data is not touched. Each header is checked against the position of the end
 * record before it is read, so a damaged directory gives false instead of a read past the archive.
 */
#include "companion/jar_entries.h"

namespace companion {

namespace {

// Zip numbers are little-endian: the bytes 22 01 (hex) give 0x0122. The caller makes sure that at
// + 1 lies inside the text.
uint32_t read16(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

uint32_t read32(const std::string& b, size_t at) { return read16(b, at) | read16(b, at + 2) << 16; }

bool endsWith(const std::string& text, const char* suffix, size_t n) {
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

} // namespace

bool classEntries(const std::string& archive, std::vector<JarEntry>& entries) {
    entries.clear();
    // The end-of-central-directory record: the last signature within the
    // trailing 64 KiB comment allowance.
    constexpr size_t endRecordSize = 22;
    if (archive.size() < endRecordSize) return false;
    size_t end = std::string::npos;
    const size_t lowest = archive.size() > endRecordSize + 0xFFFF ? archive.size() - endRecordSize - 0xFFFF : 0;
    // Starts one too high because the condition decrements before the body runs: an archive of
    // exactly 22 bytes starts at 1 and is tested at 0.
    for (size_t at = archive.size() - endRecordSize + 1; at-- > lowest;) {
        if (read32(archive, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) return false;
    const uint32_t count = read16(archive, end + 10);
    const uint32_t directorySize = read32(archive, end + 12);
    const uint32_t directoryStart = read32(archive, end + 16);
    if (count == 0xFFFF || directoryStart == 0xFFFFFFFF) return false; // zip64: not read here
    // Added in 64 bits, since the sum of two 32-bit values could wrap round and pass.
    if (static_cast<uint64_t>(directoryStart) + directorySize > end) return false;

    size_t at = directoryStart;
    for (uint32_t i = 0; i < count; ++i) {
        constexpr size_t headerSize = 46;
        if (at + headerSize > end || read32(archive, at) != 0x02014b50) return false;
        const uint32_t crc = read32(archive, at + 16);
        const uint32_t size = read32(archive, at + 24);
        const uint32_t nameLength = read16(archive, at + 28);
        const uint32_t extraLength = read16(archive, at + 30);
        const uint32_t commentLength = read16(archive, at + 32);
        if (at + headerSize + nameLength > end) return false;
        std::string name = archive.substr(at + headerSize, nameLength);
        // The module descriptor has the same name in unrelated jars, so comparing it would report
        // differences that mean nothing.
        if (endsWith(name, ".class", 6) && name.rfind("META-INF/", 0) != 0 && name != "module-info.class") {
            entries.push_back(JarEntry{std::move(name), crc, size});
        }
        at += headerSize + nameLength + extraLength + commentLength;
    }
    return true;
}

} // namespace companion
