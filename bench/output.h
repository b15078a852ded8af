// Benchmark, writing results: numbers, Markdown tables, JSON objects, and the machine and day they were measured on.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace bench {

// A number with `decimals` decimals; "nan" for what was not measured.
std::string fixed(double v, int decimals);

// A Markdown table: one header row, a column alignment each ("l" or "r"), then rows of cells.
class Table {
public:
    Table(const std::vector<std::string>& header, const std::string& align);
    void row(const std::vector<std::string>& cells);
    std::string str() const { return text_.str(); }

private:
    std::ostringstream text_;
};

// A JSON object written field by field; numbers that were not measured are null.
class Json {
public:
    Json& number(const std::string& key, double v, int decimals);
    Json& integer(const std::string& key, long v);
    Json& text(const std::string& key, const std::string& v);
    Json& boolean(const std::string& key, bool v);
    Json& raw(const std::string& key, const std::string& json);  // an object or array written already
    std::string str() const { return "{" + fields_ + "}"; }

private:
    std::string fields_;
};

// A JSON array of values written already.
std::string json_array(const std::vector<std::string>& items);

// One target: where it holds, what was measured, its limit, and whether it was met.
struct Target {
    std::string where;  // "X11", "Wayland", "+10 ms", ...
    std::string what;
    std::string measured;
    std::string limit;
    bool judged = true;  // false when a figure it needs was not taken (`limit` then says why)
    bool met = false;
};

// A target "measured <= limit", not judged when either is not a number.
Target at_most(const std::string& where, const std::string& what, double measured, double limit, int decimals,
               const std::string& unit = "");
// A target that cannot be judged, and why.
Target not_judged(const std::string& where, const std::string& what, const std::string& why);

// The targets as a table (where, target, measured, limit, met) and as a JSON array.
std::string targets_table(const std::vector<Target>& targets);
std::string targets_json(const std::vector<Target>& targets);

// Today's date (YYYY-MM-DD); the machine (cores, CPU model, system, kernel);
// the load averages over 1, 5 and 15 minutes.
std::string today();
std::string machine_description();
std::string load_average();

// Writes `text` to `path`; false, said on stderr, when it cannot.
bool write_file(const std::string& path, const std::string& text);

}  // namespace bench
