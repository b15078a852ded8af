// Benchmark, writing results: Markdown tables, JSON objects and the machine's description.
#include "output.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace bench {
namespace {

// Quotes and backslashes get a backslash in front, and each control character becomes a space, so
// a line break in a message is flattened rather than kept. The cast to unsigned keeps UTF-8 bytes,
// negative where char is signed, from passing for control characters.
std::string json_escape(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out;
}

// The value of the first line of `path` that starts with `key` ("key: value" or key="value").
std::string field_of(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            // Without a separator, npos + 1 wraps to 0 and the whole line is taken.
            // PRETTY_NAME="Some Linux" first gives "Some Linux" in its quotes, which the trimming
            // below removes.
            std::string v = line.substr(line.find_first_of(":=") + 1);
            v.erase(0, v.find_first_not_of(" \t\""));
            while (!v.empty() && (v.back() == '"' || v.back() == ' ')) {
                v.pop_back();
            }
            return v;
        }
    }
    return "?";
}

}  // namespace

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The alignment row must directly follow the header for Markdown to see a table. `align` needs one
// letter per column; anything but 'r' aligns left.
Table::Table(const std::vector<std::string>& header, const std::string& align)
{
    row(header);
    text_ << '|';
    for (const char a : align) {
        text_ << (a == 'r' ? "---:|" : "---|");
    }
    text_ << '\n';
}

// Cells go in unescaped, so a '|' inside one would start another column.
void Table::row(const std::vector<std::string>& cells)
{
    text_ << '|';
    for (const std::string& c : cells) {
        text_ << ' ' << c << " |";
    }
    text_ << '\n';
}

// Every other field writer ends here. The key is not escaped, and `json` must already be valid
// JSON; returning the object lets calls be chained.
Json& Json::raw(const std::string& key, const std::string& json)
{
    fields_ += (fields_.empty() ? "\"" : ", \"") + key + "\": " + json;
    return *this;
}

Json& Json::number(const std::string& key, double v, int decimals)
{
    // JSON has no NaN or infinity.
    return raw(key, std::isfinite(v) ? fixed(v, decimals) : "null");
}

Json& Json::integer(const std::string& key, long v) { return raw(key, std::to_string(v)); }

Json& Json::text(const std::string& key, const std::string& v) { return raw(key, "\"" + json_escape(v) + "\""); }

Json& Json::boolean(const std::string& key, bool v) { return raw(key, v ? "true" : "false"); }

std::string json_array(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items) {
        // `out` is empty only before the first item, so no comma leads; no items give "[]".
        out += (out.empty() ? "\n" : ",\n") + item;
    }
    return "[" + out + "]";
}

Target at_most(const std::string& where, const std::string& what, double measured, double limit, int decimals,
               const std::string& unit)
{
    Target t{where, what, fixed(measured, decimals) + unit, "<= " + fixed(limit, decimals) + unit, true, false};
    t.judged = std::isfinite(measured) && std::isfinite(limit);
    // The comparison uses the unrounded figures: 10.04 against 10 with one decimal reads "10.0"
    // and "<= 10.0", yet is not met.
    t.met = t.judged && measured <= limit;
    return t;
}

Target not_judged(const std::string& where, const std::string& what, const std::string& why)
{
    return Target{where, what, "", why, false, false};
}

std::string targets_table(const std::vector<Target>& targets)
{
    Table table({"where", "target", "measured", "limit", "met"}, "llrll");
    for (const Target& t : targets) {
        // `judged` is tested first, because `met` is also false for a target that was not judged.
        table.row({t.where, t.what, t.measured, t.limit, !t.judged ? "not judged" : t.met ? "yes" : "**no**"});
    }
    return table.str();
}

std::string targets_json(const std::vector<Target>& targets)
{
    std::vector<std::string> items;
    for (const Target& t : targets) {
        Json j;
        j.text("where", t.where).text("target", t.what).text("measured", t.measured).text("limit", t.limit);
        // Null keeps a target that was not judged distinct from a missed one.
        items.push_back(t.judged ? j.boolean("met", t.met).str() : j.raw("met", "null").str());
    }
    return json_array(items);
}

std::string today()
{
    char date[32];
    const std::time_t wall = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&wall));
    return date;
}

std::string machine_description()
{
    utsname u{};
    uname(&u);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The affinity mask can hold fewer cores than are online, and child processes inherit it; -1
    // is printed when it cannot be read.
    const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
    return std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores online, the benchmark and its programs on " +
           std::to_string(usable) + " of them (CPU affinity), " + field_of("/proc/cpuinfo", "model name") + ", " +
           field_of("/etc/os-release", "PRETTY_NAME") + ", Linux " + u.release;
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    // Read as strings, the figures keep the kernel's own formatting.
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + ", " + five + ", " + fifteen;
}

bool write_file(const std::string& path, const std::string& text)
{
    // Opening truncates an existing file. A failed open leaves the stream in a failed state, which
    // the test below catches.
    std::ofstream out(path);
    out << text;
    if (!out) {
        std::fprintf(stderr, "seeker_bench: could not write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace bench
