// Test support: a small reader of a PE image's resources and of a version resource, every offset bounds-checked.
#include "pe_resources.h"

#include <algorithm>

namespace seeker_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian reads that fail, rather than read past the end, on a damaged image.
class Reader {
public:
    // Keeps a reference, so the byte vector must outlive the Reader and any Image built on it.
    explicit Reader(const Bytes& b) : b_(b) {}
    // Compares n with what is left after `at` instead of adding the two, so a huge offset from the
    // file cannot wrap round. With 10 bytes, at 8 and n 2 passes, while at 9 fails because only 1
    // byte is left.
    bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    std::uint16_t u16(std::size_t at) const
    {
        // An out-of-range read gives 0, which looks the same as a stored 0, so callers check has()
        // first where the difference matters. The low byte comes first: 34 12 reads as 0x1234.
        return has(at, 2) ? static_cast<std::uint16_t>(b_[at] | b_[at + 1] << 8) : 0;
    }
    std::uint32_t u32(std::size_t at) const
    {
        // The upper half is widened to unsigned before the shift; as a promoted int, a value such
        // as 0x8000 would shift into the sign bit.
        return has(at, 4) ? static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16 : 0;
    }

private:
    const Bytes& b_;
};

struct Section {
    std::uint32_t address, raw_size, raw_offset;
};

// load() has to succeed before offset() is of use, since it fills the section list that offset()
// searches.
class Image {
public:
    explicit Image(const Bytes& b) : bytes(b), r(b) {}

    // Returns an empty string on success, otherwise the reason.
    std::string load()
    {
        if (!r.has(0, 64) || bytes[0] != 'M' || bytes[1] != 'Z') {
            return "no MZ header";
        }
        // This field lies within the 64 bytes just checked, but the value it holds is unverified
        // until the next test.
        const std::uint32_t pe = r.u32(0x3C);
        if (!r.has(pe, 24) || bytes[pe] != 'P' || bytes[pe + 1] != 'E' || bytes[pe + 2] != 0 || bytes[pe + 3] != 0) {
            return "no PE signature";
        }
        // Offsets count from the signature: 4 signature bytes, then the 20-byte file header, with
        // the section count at 2 and the optional header's size at 16 inside it.
        const unsigned sections = r.u16(pe + 6);
        const unsigned optional_size = r.u16(pe + 20);
        const std::size_t optional = pe + 24;
        const unsigned magic = r.u16(optional);
        std::size_t directories = 0;
        if (magic == 0x10B) {
            directories = optional + 96;  // PE32
        } else if (magic == 0x20B) {
            directories = optional + 112;  // PE32+
        } else {
            return "unknown optional header magic";
        }
        // The directory count sits just before the first 8-byte directory. Resources are the
        // third, so three must be present; a PE32 header therefore needs at least 96 + 24 = 120
        // bytes.
        const std::size_t count_at = directories - 4;
        if (!r.has(optional, optional_size) || directories + 8 * 3 > optional + optional_size || r.u32(count_at) < 3) {
            return "no resource data directory in the optional header";
        }
        resource_rva = r.u32(directories + 8 * 2);
        resource_size = r.u32(directories + 8 * 2 + 4);
        // The section table starts where the optional header's declared size ends, so it is found
        // from that size and not from the magic.
        const std::size_t table = optional + optional_size;
        if (!r.has(table, 40 * static_cast<std::size_t>(sections))) {
            return "the section table runs past the end";
        }
        for (unsigned i = 0; i < sections; ++i) {
            const std::size_t s = table + 40 * i;
            list.push_back({r.u32(s + 12), r.u32(s + 16), r.u32(s + 20)});
        }
        return "";
    }

    // The file offset of `size` bytes at an RVA, all inside one section's raw data; false if there is none.
    bool offset(std::uint32_t rva, std::uint32_t size, std::size_t& at) const
    {
        // The first comparison protects the subtraction in the next two from wrapping. With
        // address 0x3000, raw size 0x200 and raw offset 0x400, RVA 0x3010 maps to 0x410 and may
        // span at most 0x1F0 bytes.
        for (const Section& s : list) {
            const std::uint32_t span = s.raw_size;  // the bytes the file holds; the rest is zero-filled at load
            if (rva >= s.address && rva - s.address <= span && size <= span - (rva - s.address)) {
                at = static_cast<std::size_t>(s.raw_offset) + (rva - s.address);
                // The raw offset comes from the file too, so the result is checked once more
                // against the image's real length.
                return r.has(at, size);
            }
        }
        return false;
    }

    const Bytes& bytes;
    Reader r;
    std::vector<Section> list;
    std::uint32_t resource_rva = 0;
    std::uint32_t resource_size = 0;
};

// Walks the three levels (type, name, language) of the directory at `dir`,
// an offset from the start of the resource section, as the loader does.
std::string walk(const Image& image, std::size_t base, std::uint32_t dir, int level, PeResource path, PeResources& out)
{
    const Reader& r = image.r;
    // The level grows with each descent, so a directory that points back to itself ends in an
    // error, not in endless recursion.
    if (level > 2) {
        return "the resource directory nests deeper than three levels";
    }
    if (dir > image.resource_size || !r.has(base + dir, 16)) {
        return "a resource directory lies outside the resource section";
    }
    // Recorded before the entries are read, so a table's stamp comes before those of its
    // subdirectories.
    out.times.push_back(r.u32(base + dir + 4));
    // Named entries are counted at 12 and ID entries at 14. The two groups are stored back to back
    // with the same 8-byte layout, so one loop reads both.
    const std::size_t entries = static_cast<std::size_t>(r.u16(base + dir + 12)) + r.u16(base + dir + 14);
    if (!r.has(base + dir + 16, 8 * entries)) {
        return "resource directory entries run past the end";
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t e = base + dir + 16 + 8 * i;
        const std::uint32_t name = r.u32(e);
        const std::uint32_t target = r.u32(e + 4);
        // A fresh copy for each entry keeps one sibling's type, ID or name from leaking into the
        // next.
        PeResource here = path;
        unsigned id = 0;
        std::string text;
        if ((name & 0x80000000u) != 0) {
            // A counted UTF-16 string at an offset from the section's start.
            const std::size_t s = base + (name & 0x7FFFFFFFu);
            // An offset past the end reads as length 0, and the check below then fails on s + 2,
            // so a bad offset is reported as well.
            const unsigned length = r.u16(s);
            if (!r.has(s + 2, 2u * length)) {
                return "a resource name runs past the end";
            }
            for (unsigned k = 0; k < length; ++k) {
                // Only the low 7 bits survive, so a non-ASCII character turns into another one:
                // U+00E9 becomes 'i' (0x69).
                text.push_back(static_cast<char>(r.u16(s + 2 + 2 * k) & 0x7F));
            }
        } else {
            id = name & 0xFFFFu;
        }
        // The text is kept only at the name level; a type or language given by name is left as 0.
        if (level == 0) {
            here.type = id;
        } else if (level == 1) {
            here.id = id;
            here.name = text;
        } else {
            here.language = id;
        }
        // The high bit marks a subdirectory. Its offset counts from the start of the resource
        // section, not from this table, so `base` is passed down unchanged.
        if ((target & 0x80000000u) != 0) {
            if (level == 2) {
                return "a language entry points at another directory";
            }
            const std::string error = walk(image, base, target & 0x7FFFFFFFu, level + 1, here, out);
            if (!error.empty()) {
                return error;
            }
        } else {
            if (level != 2) {
                return "a resource's data sits above the language level";
            }
            const std::size_t entry = base + target;
            if (!r.has(entry, 16)) {
                return "a resource data entry lies outside the image";
            }
            std::size_t at = 0;
            // The data entry itself is found relative to the section, but the address it holds is
            // an RVA and has to go through the section list.
            const std::uint32_t size = r.u32(entry + 4);
            if (!image.offset(r.u32(entry), size, at)) {
                return "a resource's data lies outside every section";
            }
            here.data.assign(image.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             image.bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
            out.resources.push_back(here);
        }
    }
    return "";
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t align4(std::size_t at) { return (at + 3) & ~static_cast<std::size_t>(3); }

// One node of a version resource: wLength, wValueLength, wType, the key, then
// (each on a 32-bit boundary) the value and the children.
struct Node {
    // All positions count from the start of the whole resource, not of the node; `end` is one past
    // the last byte.
    std::size_t start = 0, end = 0;
    std::string key;
    std::size_t value = 0, value_bytes = 0;
    bool text = false;
    std::size_t children = 0;
};

bool read_node(const Reader& r, std::size_t at, std::size_t limit, Node& n)
{
    // `limit` is the parent's end, so a child cannot reach outside it. The minimum of 6 rejects
    // zero padding and also guarantees that callers stepping from node to node move forward.
    const std::size_t length = r.u16(at);
    if (length < 6 || at + length > limit || !r.has(at, length)) {
        return false;
    }
    n.start = at;
    n.end = at + length;
    const std::size_t value_length = r.u16(at + 2);
    n.text = r.u16(at + 4) == 1;
    std::size_t k = at + 6;
    n.key.clear();
    // Stops at the terminator or at the node's end. For a root at 0 with the 15-character key
    // VS_VERSION_INFO, k goes from 6 to 36, past the terminator to 38, and the value starts at 40.
    for (; k + 2 <= n.end && r.u16(k) != 0; k += 2) {
        n.key.push_back(static_cast<char>(r.u16(k) & 0x7F));
    }
    k += 2;
    n.value = align4(k);
    // A text value's length counts UTF-16 units; a binary one's, bytes.
    n.value_bytes = n.text ? 2 * value_length : value_length;
    // A declared length that overruns the node is cut to what the node holds, and to nothing when
    // the value would start past its end.
    if (n.value + n.value_bytes > n.end) {
        n.value_bytes = n.value > n.end ? 0 : n.end - n.value;
    }
    // Capped at the end, so a node without children gives an empty range. The root above, with a
    // 52-byte value at 40, has its children at 92.
    n.children = std::min(align4(n.value + n.value_bytes), n.end);
    return true;
}

// Ends at the first zero unit or at the value's length, so a missing terminator is harmless and a
// present one is left out.
std::string text_value(const Reader& r, const Node& n)
{
    std::string s;
    for (std::size_t k = n.value; k + 2 <= n.value + n.value_bytes && r.u16(k) != 0; k += 2) {
        s.push_back(static_cast<char>(r.u16(k) & 0x7F));
    }
    return s;
}

}  // namespace

const PeResource* PeResources::find(unsigned type, unsigned id) const
{
    for (const PeResource& res : resources) {
        // Named resources carry ID 0, so the name test keeps them from matching a search for ID 0.
        // With several languages, the first in directory order wins.
        if (res.type == type && res.id == id && res.name.empty()) {
            return &res;
        }
    }
    return nullptr;
}

PeResources read_pe_resources(const std::vector<std::uint8_t>& bytes)
{
    PeResources out;
    Image image(bytes);
    out.error = image.load();
    // A zero address or size means the image has no resources; the result is then empty and
    // without an error.
    if (!out.error.empty() || image.resource_rva == 0 || image.resource_size == 0) {
        return out;
    }
    std::size_t base = 0;
    // The whole directory must fit in one section's raw data, because walk() adds its offsets
    // straight onto this one file position.
    if (!image.offset(image.resource_rva, image.resource_size, base)) {
        out.error = "the resource directory lies outside every section";
        return out;
    }
    // On an error, `out` still holds the resources and stamps read before it.
    out.error = walk(image, base, 0, 0, PeResource{}, out);
    return out;
}

VersionInfo read_version_info(const std::vector<std::uint8_t>& data)
{
    VersionInfo v;
    const Reader r(data);
    Node root;
    if (!read_node(r, 0, data.size(), root) || root.key != "VS_VERSION_INFO") {
        v.error = "no VS_VERSION_INFO block";
        return v;
    }
    // 52 bytes cover the last field read below, at offset 48.
    if (root.value_bytes < 52 || r.u32(root.value) != 0xFEEF04BDu) {
        v.error = "no VS_FIXEDFILEINFO with its signature";
        return v;
    }
    const std::size_t f = root.value;
    // File version high and low words, then the product version's. 0x00010002 and 0x00030004 give
    // 1, 2, 3, 4.
    const std::uint32_t parts[4] = {r.u32(f + 8), r.u32(f + 12), r.u32(f + 16), r.u32(f + 20)};
    for (int i = 0; i < 2; ++i) {
        v.file_version[2 * i] = static_cast<std::uint16_t>(parts[i] >> 16);
        v.file_version[2 * i + 1] = static_cast<std::uint16_t>(parts[i]);
        v.product_version[2 * i] = static_cast<std::uint16_t>(parts[2 + i] >> 16);
        v.product_version[2 * i + 1] = static_cast<std::uint16_t>(parts[2 + i]);
    }
    v.file_os = r.u32(f + 32);
    v.file_type = r.u32(f + 36);
    v.file_date_ms = r.u32(f + 44);
    v.file_date_ls = r.u32(f + 48);

    Node info;
    // Siblings start on 32-bit boundaries, so each step aligns the previous end. A node that
    // read_node refuses ends its own level's loop and leaves v.error empty.
    for (std::size_t at = root.children; at < root.end && read_node(r, at, root.end, info); at = align4(info.end)) {
        Node table;
        for (std::size_t t = info.children; t < info.end && read_node(r, t, info.end, table); t = align4(table.end)) {
            if (info.key == "StringFileInfo") {
                // Creates the table's entry even if it has no strings. Tables with the same key
                // are merged, and a repeated string key keeps its last value.
                auto& strings = v.strings[table.key];
                Node value;
                for (std::size_t s = table.children; s < table.end && read_node(r, s, table.end, value);
                     s = align4(value.end)) {
                    strings[value.key] = text_value(r, value);
                }
            } else if (info.key == "VarFileInfo" && table.key == "Translation") {
                // Each translation takes 4 bytes, language first; a shorter remainder is ignored.
                for (std::size_t k = table.value; k + 4 <= table.value + table.value_bytes; k += 4) {
                    v.translations.emplace_back(r.u16(k), r.u16(k + 2));
                }
            }
        }
    }
    return v;
}

}  // namespace seeker_test
