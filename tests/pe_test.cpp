// Tests of the cross-built Windows programs' PE headers: machine, console subsystem, and only DLLs every Windows has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

TEST(WindowsExe, IsAConsoleProgramForItsMachineThatImportsOnlySystemDlls)
{
    const std::vector<Exe> exes = {
        {"mingw", SEEKER_WINDOWS_EXE, "pei-x86-64", "020b"},
        {"mingw32", SEEKER_WINDOWS32_EXE, "pei-i386", "010b"},
    };
    for (const Exe& exe : exes) {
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
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), dll_name); it != std::sregex_iterator();
             ++it) {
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

}  // namespace
