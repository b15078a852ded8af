// The cross-built Windows programs: machine, console subsystem, only DLLs every Windows has; icon, version, DPI awareness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pe_resources.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// DLLs present on every Windows: the core API sets the program uses and the
// C runtime (msvcrt, or the Universal CRT with its api-ms-win-crt-* sets).
// Anything else (libgcc_s_*.dll, libstdc++-6.dll, libwinpthread-1.dll) would
// have to be shipped beside the .exe.
bool is_system_dll(const std::string& name)
{
    static const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                                 "winmm.dll",    "msvcrt.dll", "ucrtbase.dll"};
    const std::string n = lower(name);
    return system.count(n) != 0 || n.rfind("api-ms-win-crt-", 0) == 0;
}

struct Exe {
    const char* preset;
    std::string path;
    const char* format;  // objdump's name for the image's machine
    const char* magic;   // optional header magic: 010b for PE32, 020b for PE32+
};

const std::vector<Exe> kExes = {
    {"mingw", SEEKER_WINDOWS_EXE, "pei-x86-64", "020b"},
    {"mingw32", SEEKER_WINDOWS32_EXE, "pei-i386", "010b"},
};

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    const std::string s = seeker_test::read_file(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

unsigned le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | static_cast<unsigned>(b[at + 1]) << 8;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

// The project's version, "1.0", as the four numbers of a Windows version.
std::vector<unsigned> version_parts(const std::string& version)
{
    std::vector<unsigned> parts;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');) {
        parts.push_back(static_cast<unsigned>(std::stoul(part)));
    }
    parts.resize(4, 0);
    return parts;
}

TEST(WindowsExe, IsAConsoleProgramForItsMachineThatImportsOnlySystemDlls)
{
    for (const Exe& exe : kExes) {
        if (exe.path.empty()) {
            continue;  // not built for this run
        }
        SCOPED_TRACE(std::string(exe.preset) + ": " + exe.path);
        const seeker_test::ProcessResult r = seeker_test::run(SEEKER_PE_OBJDUMP, {"-f", "-p", exe.path}, {}, 30s);
        ASSERT_TRUE(r.exited && r.exit_status == 0) << SEEKER_PE_OBJDUMP << " -f -p " << exe.path << " failed:\n"
                                                    << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(file format (\S+))"))) << r.out;
        EXPECT_EQ(m[1], exe.format) << "not an image for the preset's machine";
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Magic\s+([0-9a-fA-F]+))"))) << r.out;
        EXPECT_EQ(m[1], exe.magic) << "not the preset's optional header (PE32 or PE32+)";
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Subsystem\s+([0-9a-fA-F]+))"))) << r.out;
        EXPECT_EQ(std::stoi(m[1], nullptr, 16), 3) << "not the console subsystem (Windows CUI)";

        std::set<std::string> imported;
        const std::regex dll_name(R"(DLL Name:\s*(\S+))");
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), dll_name); it != std::sregex_iterator(); ++it) {
            const std::string dll = (*it)[1];
            EXPECT_TRUE(is_system_dll(dll)) << "imports " << dll << ", which a bare Windows does not have";
            imported.insert(lower(dll));
        }
        // The window needs these three; their absence means the listing was not read.
        for (const char* needed : {"kernel32.dll", "user32.dll", "gdi32.dll"}) {
            EXPECT_EQ(imported.count(needed), 1u) << "no import of " << needed << " found in:\n" << r.out;
        }
    }
}

// Explorer and the taskbar show the program's icon group, the committed
// packaging/icons/seeker.ico image for image; the file's properties show the
// version resource. Neither carries a time stamp, so builds stay reproducible.
// The icon group: a GRPICONDIR whose entries are the .ico's directory
// entries with the image offset replaced by the ID of an RT_ICON resource,
// each of them the .ico's image.
void expect_the_icon(const seeker_test::PeResources& res, const std::vector<std::uint8_t>& ico)
{
    const std::size_t count = le16(ico, 4);
    const seeker_test::PeResource* group = res.find(seeker_test::kRtGroupIcon, 1);
    ASSERT_NE(group, nullptr) << "no icon group with ID 1";
    const std::vector<std::uint8_t>& g = group->data;
    ASSERT_GE(g.size(), 6u);
    EXPECT_EQ(le16(g, 2), 1u) << "an icon group";
    ASSERT_EQ(le16(g, 4), count) << "not as many images as seeker.ico";
    ASSERT_EQ(g.size(), 6 + 14 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 14 * i;
        const std::size_t f = 6 + 16 * i;
        EXPECT_TRUE(std::equal(g.begin() + static_cast<std::ptrdiff_t>(e),
                               g.begin() + static_cast<std::ptrdiff_t>(e + 12),
                               ico.begin() + static_cast<std::ptrdiff_t>(f)))
            << "entry " << i << " describes another image than seeker.ico's";
        const seeker_test::PeResource* image = res.find(seeker_test::kRtIcon, le16(g, e + 12));
        ASSERT_NE(image, nullptr) << "entry " << i << " names an icon that is not there";
        const std::size_t offset = le32(ico, f + 12);
        const std::size_t length = le32(ico, f + 8);
        ASSERT_LE(offset + length, ico.size());
        const std::vector<std::uint8_t> expected(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                                                 ico.begin() + static_cast<std::ptrdiff_t>(offset + length));
        EXPECT_TRUE(image->data == expected) << "image " << i << " differs from seeker.ico's";
    }
}

// The version resource: the project's version, an application for Windows
// NT, no date, and one U.S. English string table that names the program.
void expect_the_version(const seeker_test::PeResources& res)
{
    const std::vector<unsigned> version = version_parts(SEEKER_VERSION);
    const seeker_test::PeResource* version_resource = res.find(seeker_test::kRtVersion, 1);
    ASSERT_NE(version_resource, nullptr) << "no version resource";
    const seeker_test::VersionInfo v = seeker_test::read_version_info(version_resource->data);
    ASSERT_EQ(v.error, "");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.file_version[i], version[static_cast<std::size_t>(i)]) << "file version part " << i;
        EXPECT_EQ(v.product_version[i], version[static_cast<std::size_t>(i)]) << "product version part " << i;
    }
    EXPECT_EQ(v.file_type, 1u) << "not an application (VFT_APP)";
    EXPECT_EQ(v.file_os, 0x40004u) << "not for 32- or 64-bit Windows NT (VOS_NT_WINDOWS32)";
    EXPECT_EQ(v.file_date_ms, 0u);
    EXPECT_EQ(v.file_date_ls, 0u);
    const std::vector<std::pair<unsigned, unsigned>> us_english_unicode = {{0x0409, 1200}};
    EXPECT_EQ(v.translations, us_english_unicode);
    ASSERT_EQ(v.strings.count("040904B0"), 1u) << "no U.S. English string table";
    const std::map<std::string, std::string> strings = {
        {"FileDescription", "Seeker"},      {"FileVersion", SEEKER_VERSION},
        {"InternalName", "seeker"},         {"LegalCopyright", "Copyright (c) 2026 The Seeker authors"},
        {"OriginalFilename", "seeker.exe"}, {"ProductName", "Seeker"},
        {"ProductVersion", SEEKER_VERSION},
    };
    EXPECT_EQ(v.strings.at("040904B0"), strings);
}

TEST(WindowsExe, CarriesTheIconAndAVersionResourceWithTheProjectsVersion)
{
    const std::vector<std::uint8_t> ico = read_bytes(SEEKER_ICO);
    ASSERT_GE(ico.size(), 6u) << SEEKER_ICO;
    for (const Exe& exe : kExes) {
        if (exe.path.empty()) {
            continue;
        }
        SCOPED_TRACE(std::string(exe.preset) + ": " + exe.path);
        const seeker_test::PeResources res = seeker_test::read_pe_resources(read_bytes(exe.path));
        ASSERT_EQ(res.error, "");
        for (const std::uint32_t t : res.times) {
            EXPECT_EQ(t, 0u) << "a resource directory carries a time stamp";
        }
        ASSERT_NO_FATAL_FAILURE(expect_the_icon(res, ico));
        expect_the_version(res);
    }
}

// An import of the program, and where the loader puts its address: the
// import address table slot that calls through it read.
struct Import {
    std::string dll;  // lower case
    std::string name;
    std::uint64_t slot = 0;  // the slot's virtual address
};

// The imports `objdump -p` lists: each DLL's table, with its first slot
// (First Thunk) after the image base; slots follow in the names' order.
std::vector<Import> imports(const std::string& listing, unsigned pointer_size)
{
    std::vector<Import> found;
    std::smatch m;
    std::uint64_t image_base = 0;
    if (std::regex_search(listing, m, std::regex(R"(ImageBase\s+([0-9a-fA-F]+))"))) {
        image_base = std::stoull(m[1], nullptr, 16);
    }
    std::istringstream lines(listing);
    std::string line;
    std::string previous_numbers;  // the last line of six hex numbers: the DLL's directory entry
    const std::regex entry(R"(^\s*(?:[0-9a-fA-F]+\s+){5}([0-9a-fA-F]+)\s*$)");
    const std::regex dll_name(R"(DLL Name:\s*(\S+))");
    const std::regex member(R"(^\s*[0-9a-fA-F]+\s+[0-9]+\s+(\S+))");
    std::string dll;
    std::uint64_t slot = 0;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, entry)) {
            previous_numbers = m[1];
            dll.clear();
        } else if (std::regex_search(line, m, dll_name)) {
            dll = lower(m[1]);
            slot = image_base + std::stoull(previous_numbers.empty() ? "0" : previous_numbers, nullptr, 16);
        } else if (line.find("Member-Name") != std::string::npos) {
            continue;
        } else if (!dll.empty() && std::regex_search(line, m, member)) {
            found.push_back({dll, m[1], slot});
            slot += pointer_size;
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            dll.clear();
        }
    }
    return found;
}

// The program's imports as `objdump -p` lists them; a test failure, and
// none, where they cannot be read.
std::vector<Import> read_imports(const Exe& exe)
{
    const unsigned pointer_size = std::string(exe.magic) == "020b" ? 8 : 4;
    const seeker_test::ProcessResult headers = seeker_test::run(SEEKER_PE_OBJDUMP, {"-p", exe.path}, {}, 30s);
    EXPECT_TRUE(headers.exited && headers.exit_status == 0) << headers.err;
    std::vector<Import> imported = imports(headers.out, pointer_size);
    EXPECT_FALSE(imported.empty()) << "no imports found in:\n" << headers.out;
    return imported;
}

// Whether the code calls (or jumps to, as a tail call) the function whose
// slot is `slot` with 1 as its first argument: ecx on x86-64, the top of
// the stack on i386, set within the three instructions before.
bool calls_with_1(const std::string& disassembly, std::uint64_t slot)
{
    std::ostringstream hex;
    hex << std::hex << slot;
    const std::string address = hex.str();
    std::vector<std::string> recent;
    std::istringstream lines(disassembly);
    for (std::string line; std::getline(lines, line);) {
        const bool branch = line.find("\tcall ") != std::string::npos || line.find("\tjmp ") != std::string::npos ||
                            line.find(" jmp ") != std::string::npos;
        // Through the slot: "*0x43d3ac" on i386, "# 14001f680" after a RIP-relative operand on x86-64
        // ("# 0x14001f680" in a stripped program, as the release zips hold).
        const bool through_slot = line.find("*0x" + address) != std::string::npos ||
                                  line.find("# " + address) != std::string::npos ||
                                  line.find("# 0x" + address) != std::string::npos;
        if (branch && through_slot) {
            for (const std::string& before : recent) {
                if (before.find("$0x1,%ecx") != std::string::npos || before.find("$0x1,(%esp)") != std::string::npos ||
                    before.find("push   $0x1") != std::string::npos) {
                    return true;
                }
            }
        }
        recent.push_back(line);
        if (recent.size() > 3) {
            recent.erase(recent.begin());
        }
    }
    return false;
}

// The timer period is checked here, in the programs' imports and code, because Wine cannot show it.
//
// A wait on Windows ends at a tick of the system timer: at the default
// period of 15.6 ms, a 20 ms wait lasts about 31 ms. The program sets the
// period to 1 ms (timeBeginPeriod(1)) for its life and gives it back at exit
// (timeEndPeriod(1)). Under Wine every wait already ends to the millisecond,
// so the run under Wine looks the same without the call: only the program
// itself can tell. Both functions must be imported from winmm.dll and called
// with 1.
TEST(WindowsExe, SetsTheTimerPeriodTo1MsAndGivesItBack)
{
    for (const Exe& exe : kExes) {
        if (exe.path.empty()) {
            continue;
        }
        SCOPED_TRACE(std::string(exe.preset) + ": " + exe.path);
        const std::vector<Import> imported = read_imports(exe);
        ASSERT_FALSE(imported.empty());
        const seeker_test::ProcessResult code = seeker_test::run(SEEKER_PE_OBJDUMP, {"-d", exe.path}, {}, 60s);
        ASSERT_TRUE(code.exited && code.exit_status == 0) << code.err;
        for (const char* function : {"timeBeginPeriod", "timeEndPeriod"}) {
            const auto it = std::find_if(imported.begin(), imported.end(),
                                         [&](const Import& i) { return i.dll == "winmm.dll" && i.name == function; });
            ASSERT_NE(it, imported.end()) << function << " is not imported from winmm.dll";
            EXPECT_TRUE(calls_with_1(code.out, it->slot)) << function << " is never called with 1";
        }
    }
}

// The DPI awareness is checked here for both programs because only the 64-bit one runs under Wine here.
//
// The manifest (resource 1 of type RT_MANIFEST, the one the loader reads)
// declares Per-Monitor V2 awareness, so Windows leaves the drawing to the
// program, at each monitor's DPI, instead of stretching a 96 DPI picture with
// smoothing. Windows 10 1607 and later read dpiAwareness in the 2016
// namespace, and take the first value they know; older ones read dpiAware
// in the 2005 namespace, where "true/pm" is per monitor from 8.1 and system
// aware before. Both inside windowsSettings of the asm.v3 namespace, or
// Windows ignores them. The two programs carry the same manifest.
TEST(WindowsExe, DeclaresPerMonitorV2DpiAwarenessInItsManifest)
{
    std::string first_manifest;
    for (const Exe& exe : kExes) {
        if (exe.path.empty()) {
            continue;
        }
        SCOPED_TRACE(std::string(exe.preset) + ": " + exe.path);
        const seeker_test::PeResources res = seeker_test::read_pe_resources(read_bytes(exe.path));
        ASSERT_EQ(res.error, "");
        const seeker_test::PeResource* resource = res.find(seeker_test::kRtManifest, 1);
        ASSERT_NE(resource, nullptr) << "no manifest resource with ID 1: Windows takes the program for DPI unaware "
                                        "and stretches its window";
        const std::string manifest(resource->data.begin(), resource->data.end());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(manifest, m, std::regex(R"(xmlns:(\w+)="urn:schemas-microsoft-com:asm\.v3")")))
            << "the asm.v3 namespace is not declared:\n"
            << manifest;
        const std::string asmv3 = m[1];
        ASSERT_TRUE(std::regex_search(manifest, m,
                                      std::regex("<" + asmv3 + ":application>\\s*<" + asmv3 +
                                                 R"(:windowsSettings>([\s\S]*)</)" + asmv3 + ":windowsSettings>")))
            << "no windowsSettings in the asm.v3 application element:\n"
            << manifest;
        const std::string settings = m[1];

        ASSERT_TRUE(std::regex_search(
            settings, m,
            std::regex(
                R"(<dpiAwareness xmlns="http://schemas\.microsoft\.com/SMI/2016/WindowsSettings">([^<]*)</dpiAwareness>)")))
            << "no dpiAwareness setting (Windows 10 1607 and later):\n"
            << settings;
        std::string awareness = m[1];
        awareness.erase(
            std::remove_if(awareness.begin(), awareness.end(), [](unsigned char c) { return std::isspace(c); }),
            awareness.end());
        EXPECT_EQ(lower(awareness), "permonitorv2,permonitor")
            << "not Per-Monitor V2 first, with Per-Monitor for Windows 10 before 1703";

        ASSERT_TRUE(std::regex_search(
            settings, m,
            std::regex(
                R"(<dpiAware xmlns="http://schemas\.microsoft\.com/SMI/2005/WindowsSettings">([^<]*)</dpiAware>)")))
            << "no dpiAware setting (Windows Vista to 10 1511):\n"
            << settings;
        EXPECT_EQ(lower(m[1]), "true/pm") << "not per monitor on Windows 8.1 and system aware before";

        if (first_manifest.empty()) {
            first_manifest = manifest;
        } else {
            EXPECT_EQ(manifest, first_manifest) << "the two programs declare different manifests";
        }
    }
}

// The per-monitor DPI calls exist from Windows 10 1607 on. An import the
// loader cannot resolve stops a program before it starts, so both programs
// look them up with GetProcAddress (and fall back where they are missing)
// instead of importing them: no import from user32.dll names them, the
// lookup is imported, and the names it looks up are in the image.
TEST(WindowsExe, LooksUpTheDpiCallsAtRunTimeInsteadOfImportingThem)
{
    const std::vector<std::string> dpi_calls = {"GetDpiForWindow", "AdjustWindowRectExForDpi"};
    for (const Exe& exe : kExes) {
        if (exe.path.empty()) {
            continue;
        }
        SCOPED_TRACE(std::string(exe.preset) + ": " + exe.path);
        const std::vector<Import> imported = read_imports(exe);
        ASSERT_FALSE(imported.empty());
        const auto imports_function = [&imported](const std::string& dll, const std::string& function) {
            return std::any_of(imported.begin(), imported.end(),
                               [&](const Import& i) { return i.dll == dll && i.name == function; });
        };
        EXPECT_TRUE(imports_function("kernel32.dll", "GetProcAddress")) << "GetProcAddress is not imported";
        EXPECT_TRUE(imports_function("kernel32.dll", "GetModuleHandleW")) << "GetModuleHandleW is not imported";
        const std::string image = seeker_test::read_file(exe.path);
        for (const std::string& call : dpi_calls) {
            const bool named_in_an_import = std::any_of(imported.begin(), imported.end(), [&](const Import& i) {
                return i.name == call || i.name == call + "A" || i.name == call + "W";
            });
            EXPECT_FALSE(named_in_an_import)
                << call << " is imported: the program would not start before Windows 10 1607";
            // The name as GetProcAddress takes it: ASCII, ending in a zero byte.
            EXPECT_NE(image.find(call + std::string(1, '\0')), std::string::npos)
                << call << " is never looked up: the program would draw at 96 DPI";
        }
    }
}

}  // namespace
