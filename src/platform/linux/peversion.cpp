/*
 * Finds one text value inside a PE file by following offsets, reading just the bytes it needs.
 * Both public functions wrap their input in a Bytes object and pass it to versionFromPe, which
 * walks headers, sections and the resource directory to locate the version data. That data is
 * copied into a string, and versionFromResource then searches it as a tree of nested blocks
 * through findChild and readBlock. Failed reads travel upward as empty optionals and end as an
 * empty string, so callers cannot tell a damaged file from one without the value.
 */
#include "platform/linux/peversion.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Version resources are small; a bigger one is not trusted.
const std::uint32_t kMaxVersionBytes = 1024 * 1024;
const std::uint32_t kResourceVersion = 16;  // RT_VERSION

// Bounds-checked little-endian reads over a file (read on demand, so that a big file is not
// loaded) or over bytes in memory.
class Bytes {
public:
    // Keeps a pointer to the string, not a copy, so the string must outlive this object.
    explicit Bytes(const std::string &data) : data_(&data), size_(data.size()) {}
    // The descriptor stays owned by the caller, who must keep it open while this object is in use
    // and close it afterwards.
    Bytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    std::uint64_t size() const { return size_; }

    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        // Subtracting from size_ instead of adding offset and length avoids wraparound with huge
        // values. With size_ 12, offset 10 and length 4, the test is 4 <= 2, which fails.
        return offset <= size_ && length <= size_ - offset;
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const
    {
        unsigned char p[2];
        if (!copy(offset, 2, p))
            return std::nullopt;
        // Building the number from single bytes gives the same result on any host byte order and
        // needs no alignment.
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const
    {
        unsigned char p[4];
        if (!copy(offset, 4, p))
            return std::nullopt;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    // length bytes at offset, or "" when they are not all inside.
    std::string slice(std::uint64_t offset, std::uint64_t length) const
    {
        // The range is checked before allocating, so a bogus length cannot request more memory
        // than the input's own size.
        std::string out(static_cast<std::size_t>(has(offset, length) ? length : 0), '\0');
        if (out.empty() || !copy(offset, length, &out[0]))
            return std::string();
        return out;
    }

private:
    bool copy(std::uint64_t offset, std::uint64_t length, void *out) const
    {
        if (!has(offset, length))
            return false;
        if (data_) {
            std::memcpy(out, data_->data() + offset, static_cast<std::size_t>(length));
            return true;
        }
        auto *target = static_cast<char *>(out);
        while (length > 0) {
            // pread takes an explicit position and may return fewer bytes than asked, so the loop
            // continues from where it stopped. A result of 0 means the file ended early, for
            // example because it shrank after its size was taken, and counts as failure.
            const ssize_t got = ::pread(fd_, target, static_cast<std::size_t>(length), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            target += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

    // Non-null selects the in-memory source; null means reads go through fd_.
    const std::string *data_ = nullptr;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

// Translates an address in the loaded image to a position in the file. A section at address 0x1000
// with raw size 0x200 and raw offset 0x400 maps 0x1010 to 0x410, while 0x1200 is outside it and
// the search goes on.
std::optional<std::uint64_t> fileOffset(const std::vector<Section> &sections, std::uint32_t rva)
{
    for (const Section &section : sections) {
        if (rva < section.virtualAddress)
            continue;
        const std::uint64_t delta = rva - section.virtualAddress;
        // The raw size is the limit because addresses beyond it have no bytes in the file.
        if (delta < section.rawSize)
            return static_cast<std::uint64_t>(section.rawOffset) + delta;
    }
    return std::nullopt;
}

// Writes one code point as one to four bytes, six payload bits per continuation byte. For example
// 0xE9 becomes C3 A9. The caller must already have replaced lone surrogates.
void appendUtf8(std::string &out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16LE text from offset up to the first NUL or end (exclusive), as UTF-8. Unpaired
// surrogates become U+FFFD. *next receives the offset after the NUL (or end).
std::string utf16Text(const Bytes &bytes, std::uint64_t offset, std::uint64_t end,
                      std::uint64_t *next = nullptr)
{
    std::string out;
    std::uint64_t at = offset;
    while (at + 2 <= end) {
        const auto read = bytes.u16(at);
        if (!read)
            break;
        const std::uint16_t unit = *read;
        at += 2;
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 2 <= end) {
            // The second unit is only peeked at here. If it is not a low surrogate, at stays put
            // and the next round decodes that unit on its own.
            const std::uint16_t low = bytes.u16(at).value_or(0);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at += 2;
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u));
                continue;
            }
        }
        appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFDu : unit);
    }
    if (next)
        *next = at;
    return out;
}

// Rounds up to a multiple of four, so 38 becomes 40 and 40 stays 40. Offsets count from the start
// of the version data, which is what the padding is relative to.
std::uint64_t align4(std::uint64_t offset)
{
    return (offset + 3) & ~static_cast<std::uint64_t>(3);
}

// One block of a version resource (VS_VERSIONINFO, StringFileInfo, String, ...), with all
// offsets inside the version data.
struct Block {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // start + wLength, clipped to the parent
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;  // 1 = text value (length in UTF-16 units), 0 = binary (bytes)
    std::string key;
    std::uint64_t valueStart = 0;
    std::uint64_t childrenStart = 0;
};

// Decodes the three 16-bit header fields, then the key, then works out where value and children
// begin. For a root block at 0 whose key is "VS_VERSION_INFO", the key ends at 6 + 32 = 38, the
// value starts at 40, and a 52-byte binary value puts the children at 92.
std::optional<Block> readBlock(const Bytes &bytes, std::uint64_t start, std::uint64_t limit)
{
    const auto length = bytes.u16(start);
    const auto valueLength = bytes.u16(start + 2);
    const auto type = bytes.u16(start + 4);
    // A block reaching past limit is rejected, not shortened. The minimum of 6 is the header
    // itself and also guarantees that findChild moves forward with each block.
    if (!length || !valueLength || !type || *length < 6 || start + *length > limit)
        return std::nullopt;
    Block block;
    block.start = start;
    block.end = start + *length;
    block.valueLength = *valueLength;
    block.type = *type;
    std::uint64_t afterKey = 0;
    block.key = utf16Text(bytes, start + 6, block.end, &afterKey);
    block.valueStart = align4(afterKey);
    const std::uint64_t valueBytes = block.type == 1 ? 2ull * block.valueLength : block.valueLength;
    // Clamping to the block's end makes a block without children give findChild an empty range.
    block.childrenStart = std::min<std::uint64_t>(align4(block.valueStart + valueBytes), block.end);
    if (block.valueStart > block.end)
        block.valueStart = block.end;
    return block;
}

// Folds ASCII letters only, independent of the locale, so a table stored as "040904B0" matches the
// lowercase name built in versionFromResource.
bool sameKey(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::optional<Block> findChild(const Bytes &bytes, const Block &parent, const std::string &key)
{
    std::uint64_t at = parent.childrenStart;
    while (at + 6 <= parent.end) {
        const auto child = readBlock(bytes, at, parent.end);
        // Without a valid length the next sibling cannot be located, so one malformed child ends
        // the search.
        if (!child)
            return std::nullopt;
        if (sameKey(child->key, key))
            return child;
        at = align4(child->end);
    }
    return std::nullopt;
}

std::string versionFromResource(const std::string &data)
{
    const Bytes bytes(data);
    const auto root = readBlock(bytes, 0, bytes.size());
    if (!root || root->key != "VS_VERSION_INFO")
        return {};
    const auto varInfo = findChild(bytes, *root, "VarFileInfo");
    const auto translation = varInfo ? findChild(bytes, *varInfo, "Translation") : std::nullopt;
    // Requires room for one language and code page pair. This check is also what makes
    // dereferencing both reads below valid; further pairs are ignored.
    if (!translation || translation->valueStart + 4 > translation->end)
        return {};
    const auto language = bytes.u16(translation->valueStart);
    const auto codePage = bytes.u16(translation->valueStart + 2);
    char tableName[9];
    // Language 0x0409 and code page 0x04B0 give "040904b0": eight digits, plus the NUL that fills
    // the ninth char.
    std::snprintf(tableName, sizeof tableName, "%04x%04x", *language, *codePage);
    const auto stringInfo = findChild(bytes, *root, "StringFileInfo");
    const auto table = stringInfo ? findChild(bytes, *stringInfo, tableName) : std::nullopt;
    const auto value = table ? findChild(bytes, *table, "FileVersion") : std::nullopt;
    if (!value)
        return {};
    // The length counts UTF-16 units (with the NUL); the text also stops at its NUL or the block.
    const std::uint64_t end = std::min<std::uint64_t>(value->end, value->valueStart + 2ull * value->valueLength);
    return utf16Text(bytes, value->valueStart, end);
}

// The first entry of a resource directory level whose id matches (or any entry when id is
// empty): its OffsetToData field.
std::optional<std::uint32_t> directoryEntry(const Bytes &bytes, std::uint64_t directory,
                                            std::optional<std::uint32_t> id)
{
    const auto named = bytes.u16(directory + 12);
    const auto numbered = bytes.u16(directory + 14);
    if (!named || !numbered)
        return std::nullopt;
    const std::uint32_t count = static_cast<std::uint32_t>(*named) + *numbered;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries of 8 bytes follow a 16-byte directory header, so entry 2 is at directory + 32.
        const std::uint64_t entry = directory + 16 + 8ull * i;
        const auto name = bytes.u32(entry);
        const auto target = bytes.u32(entry + 4);
        if (!name || !target)
            return std::nullopt;
        // A set high bit marks an entry identified by a string, which must not be compared with a
        // numeric id. The returned target keeps its own high bit, because versionFromPe needs it
        // to tell a subdirectory from a leaf.
        if (!id || ((*name & 0x80000000u) == 0 && *name == *id))
            return *target;
    }
    return std::nullopt;
}

}  // namespace

static std::string versionFromPe(const Bytes &bytes)
{
    if (bytes.slice(0, 2) != "MZ")
        return {};
    const auto peOffset = bytes.u32(0x3C);
    // The explicit length of 4 is needed because a plain literal would end at its first NUL.
    if (!peOffset || bytes.slice(*peOffset, 4) != std::string("PE\0\0", 4))
        return {};
    const std::uint64_t coff = *peOffset + 4ull;
    const auto sectionCount = bytes.u16(coff + 2);
    const auto optionalSize = bytes.u16(coff + 16);
    if (!sectionCount || !optionalSize)
        return {};
    const std::uint64_t optional = coff + 20;
    const auto magic = bytes.u16(optional);
    if (!magic || (*magic != 0x10B && *magic != 0x20B))
        return {};
    // The 64-bit header (0x20B) has wider fields, which moves the directory count from 92 to 108.
    // The header must therefore be at least 120 or 136 bytes long to hold the third directory
    // entry.
    const std::uint64_t countField = *magic == 0x10B ? 92 : 108;
    const std::uint64_t directories = countField + 4;
    const auto directoryCount = bytes.u32(optional + countField);
    // The resource table is data directory 2; it must lie inside the optional header.
    if (!directoryCount || *directoryCount < 3 || directories + 3 * 8 > *optionalSize)
        return {};
    const auto resourceRva = bytes.u32(optional + directories + 2 * 8);
    if (!resourceRva || *resourceRva == 0)
        return {};

    std::vector<Section> sections;
    const std::uint64_t table = optional + *optionalSize;
    for (std::uint32_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t at = table + 40ull * i;
        // Checking the whole 40-byte header once is what allows the unchecked dereferences below.
        if (!bytes.has(at, 40))
            return {};
        sections.push_back({*bytes.u32(at + 12), *bytes.u32(at + 8), *bytes.u32(at + 16), *bytes.u32(at + 20)});
    }
    const auto base = fileOffset(sections, *resourceRva);
    if (!base)
        return {};

    // Three levels: type (RT_VERSION), name (the first), language (the first).
    std::uint64_t directory = *base;
    std::optional<std::uint32_t> wanted = kResourceVersion;
    std::uint32_t leaf = 0;
    for (int level = 0; level < 3; ++level) {
        const auto target = directoryEntry(bytes, directory, wanted);
        if (!target)
            return {};
        const bool isDirectory = (*target & 0x80000000u) != 0;
        // The first two levels must lead to directories and the third to a data entry; any other
        // shape is refused.
        if (isDirectory != (level < 2))
            return {};
        // Directory offsets count from the start of the resource data, not from the current
        // directory.
        if (isDirectory)
            directory = *base + (*target & 0x7FFFFFFFu);
        else
            leaf = *target;
        // Only the first level looks for a particular id; the deeper levels take whichever entry
        // comes first.
        wanted.reset();
    }
    const auto dataRva = bytes.u32(*base + leaf);
    const auto dataSize = bytes.u32(*base + leaf + 4);
    if (!dataRva || !dataSize || *dataSize > kMaxVersionBytes)
        return {};
    // Unlike the offsets inside the directory, the data entry holds an image address, so it goes
    // through the section table again.
    const auto dataOffset = fileOffset(sections, *dataRva);
    if (!dataOffset || !bytes.has(*dataOffset, *dataSize))
        return {};
    return versionFromResource(bytes.slice(*dataOffset, *dataSize));
}

std::string peFileVersionFromBytes(const std::string &bytes)
{
    return versionFromPe(Bytes(bytes));
}

std::string peFileVersion(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info;
    std::string version;
    // Only a regular file has a size that can serve as the bound for reads.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        version = versionFromPe(Bytes(fd, static_cast<std::uint64_t>(info.st_size)));
    ::close(fd);
    return version;
}

}  // namespace platform
