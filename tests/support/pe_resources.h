// Test support: the resources of a Windows PE image (.exe), read from its bytes: icon groups, icons, the version, the manifest.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace seeker_test {

// Resource types as Windows numbers them.
constexpr unsigned kRtIcon = 3;
constexpr unsigned kRtGroupIcon = 14;
constexpr unsigned kRtVersion = 16;
constexpr unsigned kRtManifest = 24;

struct PeResource {
    unsigned type = 0;  // 0 when named
    unsigned id = 0;    // 0 when named
    std::string name;   // the name, when named by one (ASCII only)
    unsigned language = 0;
    std::vector<std::uint8_t> data;
};

struct PeResources {
    std::string error;                  // empty when the image was read
    std::vector<PeResource> resources;  // in the directory's order
    std::vector<std::uint32_t> times;   // TimeDateStamp of every resource directory table

    // The resource of this type and ID in any language, or nullptr.
    const PeResource* find(unsigned type, unsigned id) const;
};

// Every resource of the image; `error` says what is wrong when it cannot be
// read (no PE headers, a directory outside the image, ...). An image with no
// resources gives an empty list and no error.
PeResources read_pe_resources(const std::vector<std::uint8_t>& image);

struct VersionInfo {
    std::string error;  // empty when the resource was read
    // VS_FIXEDFILEINFO: the four 16-bit parts of each version, most significant first.
    std::uint16_t file_version[4] = {};
    std::uint16_t product_version[4] = {};
    std::uint32_t file_os = 0, file_type = 0;
    std::uint32_t file_date_ms = 0, file_date_ls = 0;
    // StringFileInfo, table name ("040904B0") -> key -> value.
    std::map<std::string, std::map<std::string, std::string>> strings;
    // VarFileInfo's Translation: language and code page pairs.
    std::vector<std::pair<unsigned, unsigned>> translations;
};

// A VS_VERSIONINFO resource's fixed part and strings (ASCII text only).
VersionInfo read_version_info(const std::vector<std::uint8_t>& data);

}  // namespace seeker_test
