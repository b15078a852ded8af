// The README and docs/: every link, anchor, script, path, file, SEEKER_ name and preset they name is there, every `ctest -R` finds tests, no line is too long.
//
// The Markdown is read by cmark, so a link is what a renderer takes for one
// (never a bracket inside code), and code is what it shows as code. Anchors
// are the ones GitHub gives headings. Presets are the ones cmake and ctest
// list for the tree, each for the command that names it: `cmake --preset`,
// `cmake --build --preset`, `ctest --preset`.
//
// What the docs show of a build is checked in the build this test belongs to,
// and only where that is the build they describe: a preset's binary folder
// (the default preset's, build/default, for `scripts/test native`) with the
// window tests built. There each path under that folder must exist, and each
// `ctest ... -R PATTERN` aimed at it (by its preset, its --test-dir, or no
// preset at all, which is the default one) is run with -N and must list at
// least one test: a pattern that matches nothing prints "No tests were
// found!!!" and still exits 0, so the count is read. Paths and patterns of
// another preset's build (build/web, build/mingw) are not checked: that build
// may be missing, half made or from an older commit, so its state would fail
// or pass this test by what else ran on the machine, not by the docs. Paths
// under build/ in no preset's folder (build/roots, build/bench) are what
// scripts write, and are not checked either.
//
// The code the docs name is checked as far as a name can be: a source file
// named in code (`x11_push.cpp`, `common/app_icon.h`) is the end of some file's
// path in the tree; a SEEKER_ name is used by some file of the tree that is
// neither Markdown nor a faults list (a CMake file, a script, the code), and
// one given to cmake as `-DSEEKER_...` is named in a CMake file. A line is at
// most 200 characters (code points, not bytes): a table row longer than that is
// read by no one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cmark.h>

#include "process.h"

namespace seeker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folders of a source tree that hold what builds and tests write, not what the docs may name.
const std::set<std::string> kOutputFolders = {".git", "build", "dist", "node_modules"};

// The longest line README.md and docs/ may have, in characters.
constexpr std::size_t kLongestLine = 200;

// The characters of a UTF-8 line: its bytes that start a code point.
std::size_t characters(const std::string& line)
{
    return static_cast<std::size_t>(std::count_if(
        line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

// Each SEEKER_ name in a text, with the offset where it starts.
std::vector<std::pair<std::size_t, std::string>> seeker_names(const std::string& text)
{
    std::vector<std::pair<std::size_t, std::string>> names;
    static const std::string prefix = "SEEKER_";
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        // SEEKER_FOO inside a longer word (MY_SEEKER_FOO) is not one; cmake's -DSEEKER_FOO is.
        const bool option = at >= 2 && text.compare(at - 2, 2, "-D") == 0;
        if (!option && at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) {
            continue;
        }
        std::size_t end = at + prefix.size();
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                     std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
            ++end;
        }
        if (end > at + prefix.size()) {
            names.emplace_back(at, text.substr(at, end - at));
        }
    }
    return names;
}

struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using Document = std::unique_ptr<cmark_node, NodeDeleter>;

// The text of a heading or link as a reader sees it: its text and code, without markup.
std::string plain_text(cmark_node* node)
{
    std::string text;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            text += cmark_node_get_literal(child);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += ' ';
            break;
        default:
            text += plain_text(child);
        }
    }
    return text;
}

// The anchor GitHub gives a heading: lower case, punctuation and symbols
// dropped, each space a hyphen. Letters of other scripts stay as they are
// (their case is not folded here); Latin-1 and general punctuation, arrows
// and mathematical signs go, as GitHub drops them.
std::string github_slug(const std::string& heading)
{
    std::string slug;
    for (std::size_t i = 0; i < heading.size();) {
        const unsigned char c = static_cast<unsigned char>(heading[i]);
        if (c < 0x80) {
            if (std::isalnum(c) || c == '-' || c == '_') {
                slug += static_cast<char>(std::tolower(c));
            } else if (c == ' ') {
                slug += '-';
            }
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        unsigned long code = length == 1 ? c : c & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length && i + k < heading.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(heading[i + k]) & 0x3Fu);
        }
        const bool symbol = (code >= 0xA0 && code <= 0xBF) || code == 0xD7 || code == 0xF7 ||
                            (code >= 0x2000 && code <= 0x206F) || (code >= 0x2190 && code <= 0x22FF);
        if (!symbol) {
            slug += heading.substr(i, length);
        }
        i += length;
    }
    return slug;
}

struct Doc {
    std::string text;
    std::vector<std::string> lines;
    Document root;
    std::set<std::string> anchors;
};

Doc parse(const fs::path& path)
{
    Doc doc;
    doc.text = read_file(path.string());
    std::istringstream in(doc.text);
    for (std::string line; std::getline(in, line);) {
        doc.lines.push_back(line);
    }
    doc.root.reset(cmark_parse_document(doc.text.c_str(), doc.text.size(), CMARK_OPT_DEFAULT));
    // Headings give anchors; a repeated one gets -1, -2, ... as GitHub numbers them.
    std::map<std::string, int> seen;
    cmark_iter* it = cmark_iter_new(doc.root.get());
    for (cmark_event_type e; (e = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it);
        if (e == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HEADING) {
            const std::string slug = github_slug(plain_text(node));
            const int n = seen[slug]++;
            doc.anchors.insert(n == 0 ? slug : slug + "-" + std::to_string(n));
        }
        if (e == CMARK_EVENT_ENTER && (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK ||
                                       cmark_node_get_type(node) == CMARK_NODE_HTML_INLINE)) {
            static const std::regex id(R"re(\b(?:id|name)="([^"]+)")re");
            const std::string html = cmark_node_get_literal(node);
            for (auto m = std::sregex_iterator(html.begin(), html.end(), id); m != std::sregex_iterator(); ++m) {
                doc.anchors.insert((*m)[1]);
            }
        }
    }
    cmark_iter_free(it);
    return doc;
}

// The presets cmake and ctest list for a tree, by the command that takes them;
// and from CMakePresets.json, each configure preset's binary folder (relative
// to the tree where it is inside it) and each test preset's configure preset.
struct Presets {
    std::set<std::string> configure, build, test;
    std::map<std::string, std::string> binary_dir;
    std::map<std::string, std::string> test_configure;
};

// The string members ("key": "value") at the top level of each object in the
// array `array` of a CMakePresets.json; enough JSON for that file, whose
// strings hold no escaped quotes but may hold braces.
std::vector<std::map<std::string, std::string>> preset_objects(const std::string& json, const std::string& array)
{
    std::vector<std::map<std::string, std::string>> objects;
    const std::size_t start = json.find("\"" + array + "\"");
    if (start == std::string::npos) {
        return objects;
    }
    std::size_t i = json.find('[', start);
    int depth = 0;  // 1 inside the array, 2 inside one of its objects
    std::string key;
    std::vector<std::string> strings;  // the current object's top-level strings, in order
    for (; i != std::string::npos && i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const std::size_t end = json.find('"', i + 1);
            if (end == std::string::npos) {
                break;
            }
            if (depth == 2) {
                strings.push_back(json.substr(i + 1, end - i - 1));
                // A key is followed by a colon; a value ends the pair.
                const std::size_t next = json.find_first_not_of(" \t\r\n", end + 1);
                if (next != std::string::npos && json[next] == ':') {
                    key = strings.back();
                } else if (!key.empty()) {
                    objects.back()[key] = strings.back();
                    key.clear();
                }
            }
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            if (depth == 2 && c == '{') {
                objects.emplace_back();
            }
            if (depth > 2) {
                key.clear();  // a nested value: its strings are not this object's
            }
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                break;
            }
        }
    }
    return objects;
}

std::set<std::string> listed(const fs::path& root, const std::vector<std::string>& command)
{
    // cmake --build and ctest read CMakePresets.json from the current folder.
    std::vector<std::string> args = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", root.string()};
    args.insert(args.end(), command.begin(), command.end());
    const ProcessResult r = run("/bin/sh", args, {}, 60s);
    std::set<std::string> names;
    static const std::regex name(R"re(^\s+"([^"]+)")re");
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        std::smatch m;
        if (std::regex_search(line, m, name)) {
            names.insert(m[1]);
        }
    }
    return names;
}

Presets presets_of(const fs::path& root)
{
    Presets presets{listed(root, {SEEKER_CMAKE, "--list-presets"}),
                    listed(root, {SEEKER_CMAKE, "--build", "--list-presets"}),
                    listed(root, {SEEKER_CTEST, "--list-presets"}),
                    {},
                    {}};
    const std::string json = read_file((root / "CMakePresets.json").string());
    const auto configure = preset_objects(json, "configurePresets");
    // A preset without a binaryDir of its own takes its first parent's.
    std::map<std::string, std::map<std::string, std::string>> by_name;
    for (const auto& object : configure) {
        if (object.count("name") != 0) {
            by_name[object.at("name")] = object;
        }
    }
    for (const auto& [name, object] : by_name) {
        const std::map<std::string, std::string>* o = &object;
        for (int hops = 0; o != nullptr && o->count("binaryDir") == 0 && hops < 16; ++hops) {
            const auto parent = o->count("inherits") != 0 ? by_name.find(o->at("inherits")) : by_name.end();
            o = parent != by_name.end() ? &parent->second : nullptr;
        }
        if (o == nullptr || o->count("binaryDir") == 0) {
            continue;
        }
        std::string dir = o->at("binaryDir");
        const std::string source = "${sourceDir}";
        for (std::size_t at; (at = dir.find(source)) != std::string::npos;) {
            dir.replace(at, source.size(), root.string());
        }
        for (std::size_t at; (at = dir.find("${presetName}")) != std::string::npos;) {
            dir.replace(at, 13, name);
        }
        const fs::path absolute = fs::path(dir).is_absolute() ? fs::path(dir) : root / dir;
        const fs::path inside = absolute.lexically_normal().lexically_relative(root);
        presets.binary_dir[name] =
            inside.empty() || *inside.begin() == ".." ? absolute.lexically_normal().string() : inside.generic_string();
    }
    for (const auto& object : preset_objects(json, "testPresets")) {
        if (object.count("name") != 0 && object.count("configurePreset") != 0) {
            presets.test_configure[object.at("name")] = object.at("configurePreset");
        }
    }
    return presets;
}

// The build this test belongs to, where the docs' build paths and ctest
// patterns are checked: its folder, and the configure preset whose binary
// folder it is (empty when it is no preset's, or not a build as complete as
// the docs describe, and then nothing of it is checked).
struct Build {
    fs::path dir;
    std::string preset;
};

// The build in folder `dir`, with the configure preset whose binary folder it is, if any.
Build build_of(const fs::path& root, const Presets& presets, const fs::path& dir)
{
    Build build{dir, ""};
    const fs::path here = fs::weakly_canonical(dir);
    for (const auto& [name, folder] : presets.binary_dir) {
        if (fs::weakly_canonical(root / folder) == here) {
            build.preset = name;
        }
    }
    return build;
}

// A shell word without the quotes around it ('SeekerOnX\.' or "a b").
std::string unquoted(const std::string& word)
{
    if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"') && word.back() == word.front()) {
        return word.substr(1, word.size() - 2);
    }
    return word;
}

class Checker {
public:
    Checker(const fs::path& root, Presets presets, Build build)
        : root_(fs::canonical(root)), presets_(std::move(presets)), build_(std::move(build))
    {
        for (const auto& entry : fs::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && kOutputFolders.count(name) == 0) {
                folders_.insert(name);
            }
        }
        // Every file of the tree but what builds write: its path, and the SEEKER_ names it uses.
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path relative = it->path().lexically_relative(root_);
            if (it.depth() == 0 && it->is_directory() && kOutputFolders.count(relative.string()) != 0) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file()) {
                continue;
            }
            files_.push_back("/" + relative.generic_string());
            // Markdown is what is checked; a faults list holds misspelt names on purpose.
            if (it->path().extension() == ".md" || it->path().extension() == ".faults") {
                continue;
            }
            const std::string text = read_file(it->path().string());
            const std::string name = it->path().filename().string();
            const bool cmake =
                name == "CMakeLists.txt" || name == "CMakePresets.json" || it->path().extension() == ".cmake";
            for (const auto& used : seeker_names(text)) {
                used_names_.insert(used.second);
                if (cmake) {
                    cmake_names_.insert(used.second);
                }
            }
        }
    }

    // Problems as "FILE:LINE: what", for README.md and docs/*.md.
    std::vector<std::string> check()
    {
        std::vector<fs::path> files = {root_ / "README.md"};
        if (fs::is_directory(root_ / "docs")) {
            for (const auto& entry : fs::directory_iterator(root_ / "docs")) {
                if (entry.path().extension() == ".md") {
                    files.push_back(entry.path());
                }
            }
        }
        std::sort(files.begin() + 1, files.end());
        for (const fs::path& file : files) {
            check_file(file);
        }
        return problems_;
    }

private:
    const Doc& doc(const fs::path& path)
    {
        const std::string key = fs::weakly_canonical(path).string();
        auto found = docs_.find(key);
        if (found == docs_.end()) {
            found = docs_.emplace(key, parse(path)).first;
        }
        return found->second;
    }

    // The line of `what` at or after the node's block, for the message.
    std::string where(const fs::path& file, const Doc& d, cmark_node* node, const std::string& what)
    {
        int line = 0;
        for (cmark_node* n = node; n && line == 0; n = cmark_node_parent(n)) {
            line = cmark_node_get_start_line(n);
        }
        for (std::size_t i = static_cast<std::size_t>(std::max(line, 1)) - 1; i < d.lines.size(); ++i) {
            if (d.lines[i].find(what) != std::string::npos) {
                line = static_cast<int>(i) + 1;
                break;
            }
        }
        return fs::relative(file, root_).string() + ":" + std::to_string(line) + ": ";
    }

    void check_file(const fs::path& file)
    {
        if (!fs::exists(file)) {
            problems_.push_back(fs::relative(file, root_).string() + ": missing");
            return;
        }
        const Doc& d = doc(file);
        const std::string name = fs::relative(file, root_).string();
        for (std::size_t i = 0; i < d.lines.size(); ++i) {
            const std::string at = name + ":" + std::to_string(i + 1) + ": ";
            if (characters(d.lines[i]) > kLongestLine) {
                problems_.push_back(at + std::to_string(characters(d.lines[i])) + " characters, more than " +
                                    std::to_string(kLongestLine));
            }
            for (const auto& [offset, seeker] : seeker_names(d.lines[i])) {
                const bool option = offset >= 2 && d.lines[i].compare(offset - 2, 2, "-D") == 0;
                if (used_names_.count(seeker) == 0) {
                    problems_.push_back(at + seeker + ": no file of the tree uses it");
                } else if (option && cmake_names_.count(seeker) == 0) {
                    problems_.push_back(at + "-D" + seeker + ": no CMake file names it");
                }
            }
        }
        cmark_iter* it = cmark_iter_new(d.root.get());
        for (cmark_event_type e; (e = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
            if (e != CMARK_EVENT_ENTER) {
                continue;
            }
            cmark_node* node = cmark_iter_get_node(it);
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_LINK:
            case CMARK_NODE_IMAGE:
                check_link(file, d, node, cmark_node_get_url(node));
                break;
            case CMARK_NODE_HTML_BLOCK:
            case CMARK_NODE_HTML_INLINE: {
                static const std::regex url(R"re(\b(?:href|src|srcset)="([^"]+)")re");
                const std::string html = cmark_node_get_literal(node);
                for (auto m = std::sregex_iterator(html.begin(), html.end(), url); m != std::sregex_iterator(); ++m) {
                    check_link(file, d, node, (*m)[1]);
                }
                break;
            }
            case CMARK_NODE_CODE:
            case CMARK_NODE_CODE_BLOCK:
                check_code(file, d, node, cmark_node_get_literal(node));
                break;
            case CMARK_NODE_TEXT:
                check_paths(file, d, node, cmark_node_get_literal(node));
                break;
            default:
                break;
            }
        }
        cmark_iter_free(it);
    }

    void check_link(const fs::path& file, const Doc& d, cmark_node* node, const std::string& url)
    {
        static const std::regex scheme(R"re(^([A-Za-z][A-Za-z0-9+.-]*:|//))re");
        if (url.empty() || std::regex_search(url, scheme)) {
            return;  // a web address or mail: not this tree's business
        }
        const std::size_t hash = url.find('#');
        const std::string path = url.substr(0, hash);
        const std::string anchor = hash == std::string::npos ? "" : url.substr(hash + 1);
        const fs::path target = path.empty() ? file : (file.parent_path() / path).lexically_normal();
        const std::string here = where(file, d, node, url);
        const fs::path inside = target.lexically_relative(root_);
        if (inside.empty() || *inside.begin() == "..") {
            problems_.push_back(here + url + ": leaves the source tree");
            return;
        }
        if (!fs::exists(target)) {
            problems_.push_back(here + url + ": no such file");
            return;
        }
        if (hash == std::string::npos) {
            return;
        }
        if (target.extension() != ".md" || !fs::is_regular_file(target)) {
            problems_.push_back(here + url + ": an anchor into a file that is not Markdown");
            return;
        }
        if (doc(target).anchors.count(anchor) == 0) {
            problems_.push_back(here + url + ": no heading gives #" + anchor);
        }
    }

    // Paths into the tree's own folders ("scripts/run", "tests/install_test.sh", "src/"): each must be there.
    void check_paths(const fs::path& file, const Doc& d, cmark_node* node, const std::string& text)
    {
        static const std::regex path(R"re((^|[\s(`'"=])(\.?[A-Za-z0-9_-]+/[A-Za-z0-9_./-]*))re");
        for (auto m = std::sregex_iterator(text.begin(), text.end(), path); m != std::sregex_iterator(); ++m) {
            std::string p = (*m)[2];
            while (!p.empty() && (p.back() == '.' || p.back() == ',')) {
                p.pop_back();  // the sentence's, not the path's
            }
            const std::string first = p.substr(0, p.find('/'));
            if (folders_.count(first) != 0 && !fs::exists(root_ / p)) {
                problems_.push_back(where(file, d, node, p) + p + ": no such file or folder");
            }
            check_build_path(file, d, node, p);
        }
    }

    // Source files named in code by their name or the end of their path
    // ("x11_push.cpp", "common/app_icon.h"): each the end of some file's path
    // in the tree. Paths from a top folder are check_paths' business; a
    // system header (<X11/Xlib.h>) and a path into / or a build are no file
    // of the tree.
    void check_source_files(const fs::path& file, const Doc& d, cmark_node* node, const std::string& code)
    {
        static const std::regex source(
            R"re((^|[\s(`'"=])([A-Za-z0-9_+-][A-Za-z0-9_.+/-]*\.(?:cpp|h|c|sh|mjs|js|py|cmake|faults|supp|rc\.in))(?=$|[\s):;,'"`]))re");
        for (auto m = std::sregex_iterator(code.begin(), code.end(), source); m != std::sregex_iterator(); ++m) {
            const std::string p = (*m)[2];
            const std::string first = p.substr(0, p.find('/'));
            if ((p.find('/') != std::string::npos && folders_.count(first) != 0) || kOutputFolders.count(first) != 0) {
                continue;
            }
            const std::string end = "/" + p;
            const bool there = std::any_of(files_.begin(), files_.end(), [&](const std::string& f) {
                return f.size() >= end.size() && f.compare(f.size() - end.size(), end.size(), end) == 0;
            });
            if (!there) {
                problems_.push_back(where(file, d, node, p) + p + ": no file of the tree is named so");
            }
        }
    }

    // A path into a preset's binary folder ("build/default/tests/x11_window_test"):
    // checked when that folder is this build's.
    void check_build_path(const fs::path& file, const Doc& d, cmark_node* node, const std::string& p)
    {
        const auto folder = build_.preset.empty() ? presets_.binary_dir.end() : presets_.binary_dir.find(build_.preset);
        if (folder == presets_.binary_dir.end()) {
            return;
        }
        const std::string& prefix = folder->second;
        if (p.compare(0, prefix.size(), prefix) != 0 || (p.size() > prefix.size() && p[prefix.size()] != '/')) {
            return;
        }
        if (!fs::exists(build_.dir / p.substr(std::min(p.size(), prefix.size() + 1)))) {
            problems_.push_back(where(file, d, node, p) + p + ": no such file or folder in the " + build_.preset +
                                " build (" + build_.dir.string() + ")");
        }
    }

    // `ctest ... -R PATTERN` aimed at this build: run with -N, it must list at least one test.
    void check_ctest_pattern(const fs::path& file, const Doc& d, cmark_node* node,
                             const std::vector<std::string>& words)
    {
        std::string pattern;
        std::string preset;
        bool test_dir = false;
        std::vector<std::string> args;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string w = unquoted(words[i]);
            const bool has_value = i + 1 < words.size();
            if ((w == "-R" || w == "--tests-regex") && has_value) {
                pattern = unquoted(words[i + 1]);
            } else if (w == "--preset" && has_value) {
                preset = unquoted(words[i + 1]);
            } else if (w.rfind("--preset=", 0) == 0) {
                preset = w.substr(9);
            } else if (w == "--test-dir" && has_value) {
                // The folder it names must be this build's; the run reads this build.
                const std::string dir = fs::path(unquoted(words[++i])).lexically_normal().generic_string();
                const auto folder = presets_.binary_dir.find(build_.preset);
                if (folder == presets_.binary_dir.end() || (dir != folder->second && dir != folder->second + "/")) {
                    return;
                }
                test_dir = true;
                continue;
            }
            args.push_back(w);
        }
        if (pattern.empty() || build_.preset.empty()) {
            return;
        }
        if (!test_dir) {
            // No preset: the default build's tests, as the docs build it.
            const auto configure = presets_.test_configure.find(preset);
            const bool named = configure != presets_.test_configure.end();
            const std::string aimed = preset.empty() ? "default" : named ? configure->second : preset;
            if (aimed != build_.preset) {
                return;
            }
        }
        args.insert(args.begin(), {"--test-dir", build_.dir.string()});
        args.push_back("-N");
        std::vector<std::string> command = {SEEKER_CTEST};
        command.insert(command.end(), args.begin(), args.end());
        // ctest reads CMakePresets.json from the current folder, as the docs' command does.
        std::vector<std::string> sh = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", root_.string()};
        sh.insert(sh.end(), command.begin(), command.end());
        const ProcessResult r = run("/bin/sh", sh, {}, 60s);
        std::string shown = "ctest";
        for (std::size_t i = 1; i < words.size(); ++i) {
            shown += " " + words[i];
        }
        static const std::regex total(R"re(Total Tests: (\d+))re");
        std::smatch m;
        if (!std::regex_search(r.out, m, total)) {
            problems_.push_back(where(file, d, node, pattern) + shown + ": ctest -N printed no count: " + r.out +
                                r.err);
        } else if (m[1] == "0") {
            problems_.push_back(where(file, d, node, pattern) + shown + ": no test in the " + build_.preset +
                                " build matches " + pattern);
        }
    }

    // Code: the paths it names, and each `--preset NAME` for the command it is given to.
    void check_code(const fs::path& file, const Doc& d, cmark_node* node, const std::string& code)
    {
        check_paths(file, d, node, code);
        check_source_files(file, d, node, code);
        static const std::regex separator(R"re(&&|\|\||[;|\n])re");
        for (auto part = std::sregex_token_iterator(code.begin(), code.end(), separator, -1);
             part != std::sregex_token_iterator(); ++part) {
            std::istringstream in(part->str());
            std::vector<std::string> words;
            for (std::string w; in >> w && w[0] != '#';) {  // a shell comment ends the command
                words.push_back(w);
            }
            if (words.empty() || (words[0] != "cmake" && words[0] != "ctest")) {
                continue;
            }
            if (words[0] == "ctest") {
                check_ctest_pattern(file, d, node, words);
            }
            const bool build = std::find(words.begin(), words.end(), "--build") != words.end();
            for (std::size_t i = 1; i < words.size(); ++i) {
                std::string name;
                if (words[i] == "--preset" && i + 1 < words.size()) {
                    name = words[i + 1];
                } else if (words[i].rfind("--preset=", 0) == 0) {
                    name = words[i].substr(9);
                } else {
                    continue;
                }
                const bool test = words[0] == "ctest";
                const std::set<std::string>& known = test ? presets_.test : build ? presets_.build : presets_.configure;
                const char* kind = test ? "test" : build ? "build" : "configure";
                if (known.count(name) == 0) {
                    problems_.push_back(where(file, d, node, "--preset " + name) + words[0] +
                                        (build ? " --build" : "") + " --preset " + name +
                                        ": CMakePresets.json has no " + kind + " preset " + name);
                }
            }
        }
    }

    fs::path root_;
    Presets presets_;
    Build build_;
    std::set<std::string> folders_;
    std::vector<std::string> files_;     // each file of the tree, as "/" and its path from the top
    std::set<std::string> used_names_;   // the SEEKER_ names the tree's files other than Markdown use
    std::set<std::string> cmake_names_;  // those of them its CMake files name
    std::map<std::string, Doc> docs_;
    std::vector<std::string> problems_;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) {
        s += l + "\n";
    }
    return s;
}

TEST(Docs, EveryLinkAnchorScriptPathAndPresetInTheReadmeAndDocsIsThere)
{
    const fs::path root = SEEKER_SOURCE_DIR;
    const Presets presets = presets_of(root);
    ASSERT_TRUE(presets.configure.count("default") && presets.build.count("default") && presets.test.count("default"))
        << "cmake and ctest listed no default preset for " << root;
    Build build = build_of(root, presets, SEEKER_BUILD_DIR);
    ASSERT_TRUE(presets.binary_dir.count("default")) << "CMakePresets.json gives the default preset no binaryDir";
    if (build.preset.empty()) {
        std::printf("This build (%s) is no preset's: the docs' build paths and ctest patterns are not checked.\n",
                    SEEKER_BUILD_DIR);
    } else if (!SEEKER_DOCS_WHOLE_BUILD) {
        std::printf(
            "This build (%s) has no window tests: the docs' build paths and ctest patterns, which name "
            "them, are not checked.\n",
            SEEKER_BUILD_DIR);
        build.preset.clear();
    }
    const std::vector<std::string> problems = Checker(root, presets, build).check();
    EXPECT_TRUE(problems.empty()) << "broken in the docs:\n" << joined(problems);
}

// The checker itself, on small trees: what it must find, and what it must let be.
struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // README.md, docs/*.md and whatever they name
    std::vector<std::string> problems;         // each the start of one expected message, in order
    const char* build = "build/default";       // the checker's own build, in the tree
};

// A build's test list as CMake writes it, for ctest -N.
const char* const kTwoTests = "add_test([=[Alpha.One]=] /bin/true)\nadd_test([=[Beta.Two]=] /bin/true)\n";

const char* const kPresets = R"({"version": 3,
  "configurePresets": [{"name": "default", "binaryDir": "${sourceDir}/build/default", "cacheVariables": {"A": "b"}},
                       {"name": "web", "binaryDir": "${sourceDir}/build/web"}],
  "buildPresets": [{"name": "default", "configurePreset": "default"}],
  "testPresets": [{"name": "default", "configurePreset": "default"}]})";

const std::vector<Case> kCases = {
    {"links to files and folders that are there",
     {{"README.md", "[b](docs/b.md) [s](scripts/) [p](docs/p.png)\n"},
      {"docs/b.md", "[back](../README.md)\n"},
      {"docs/p.png", ""},
      {"scripts/run", ""}},
     {}},
    {"a link to a file that is not there",
     {{"README.md", "# T\n\nSee [b](docs/gone.md).\n"}},
     {"README.md:3: docs/gone.md: no such file"}},
    {"a relative link from docs/ resolved from there",
     {{"README.md", ""}, {"docs/a.md", "[b](b.md) [r](README.md)\n"}, {"docs/b.md", ""}},
     {"docs/a.md:1: README.md: no such file"}},
    {"anchors as GitHub makes them",
     {{"README.md",
       "## Presets and plain CMake\n## C++17, `cmake` & Windows\n## Where it runs — today\n"
       "## Twice\n## Twice\n<a id=\"own\"></a>\n\n"
       "[a](#presets-and-plain-cmake) [b](#c17-cmake--windows) [c](#where-it-runs--today) "
       "[d](#twice) [e](#twice-1) [f](#own)\n"}},
     {}},
    {"an anchor no heading gives",
     {{"README.md", "## Building\n\n[a](#build) [b](#twice-1)\n\n## Twice\n"}},
     {"README.md:3: #build: no heading gives #build", "README.md:3: #twice-1: no heading gives #twice-1"}},
    {"an anchor in another file",
     {{"README.md", "[a](docs/b.md#fresh-roots)\n\n[b](docs/b.md#stale-roots)\n"}, {"docs/b.md", "## Fresh roots\n"}},
     {"README.md:3: docs/b.md#stale-roots: no heading gives #stale-roots"}},
    {"brackets in code are not links, web links are not followed",
     {{"README.md", "`[a](gone.md)`\n\n```\n[b](gone.md)\n```\n\n[c](https://example.org/gone.md) [d](mailto:x@y)\n"}},
     {}},
    {"images and HTML sources",
     {{"README.md",
       "![a](docs/a.gif)\n\n<picture>\n<source srcset=\"docs/b.png\">\n<img src=\"docs/a.gif\">\n"
       "</picture>\n"},
      {"docs/a.gif", ""}},
     {"README.md:4: docs/b.png: no such file"}},
    {"a link out of the tree",
     {{"README.md", "[a](../elsewhere/README.md)\n"}},
     {"README.md:1: ../elsewhere/README.md: leaves the source tree"}},
    {"scripts and test files named in code and text",
     {{"README.md",
       "`scripts/run` and `scripts/gone`, then\n\n```sh\ntests/there.sh .\ntests/gone.sh DIR\n```\n\n"
       "and tests/also_gone.cpp, but not build/out or a/b.\n"},
      {"scripts/run", ""},
      {"tests/there.sh", ""}},
     {"README.md:1: scripts/gone: no such file", "README.md:5: tests/gone.sh: no such file",
      "README.md:8: tests/also_gone.cpp: no such file"}},
    {"presets, each for its own command",
     {{"README.md",
       "`cmake --preset default && cmake --build --preset default && ctest --preset default`\n\n"
       "`cmake --preset web && cmake --build --preset web`\n\n`ctest --preset=web`\n\n"
       "`cmake --preset nothing`\n"}},
     {"README.md:3: cmake --build --preset web: CMakePresets.json has no build preset web",
      "README.md:5: ctest --preset web: CMakePresets.json has no test preset web",
      "README.md:7: cmake --preset nothing: CMakePresets.json has no configure preset nothing"}},
    {"ctest patterns, each run in this build",
     {{"README.md",
       "`ctest --preset default -R Alpha`\n\n```sh\nctest --test-dir build/default -R 'Beta\\.'\n"
       "ctest -R Alhpa --output-on-failure\n```\n\n"
       "`ctest --test-dir build/web -R Nothing` is another preset's build.\n"},
      {"build/default/CTestTestfile.cmake", kTwoTests}},
     {"README.md:5: ctest -R Alhpa --output-on-failure: no test in the default build matches Alhpa"}},
    {"paths in this build",
     {{"README.md",
       "`build/default/tests/alpha_test --gtest_filter='A.*'` writes into build/default/tests/output/,\n"
       "and `build/default/tests/aplha_test` is not there.\n\n"
       "`build/web/seeker.html` is another preset's build, build/roots/ a script's folder.\n"},
      {"build/default/tests/alpha_test", ""},
      {"build/default/tests/output/picture.png", ""}},
     {"README.md:2: build/default/tests/aplha_test: no such file or folder in the default build"}},
    {"lines of 200 characters and no more, counted in characters",
     {{"README.md", std::string(200, 'a') + "\n\n" + std::string(201, 'b') + "\n\n| " + std::string(196, 'c') +
                        " |\n\n" + std::string(100, 'x') + "×" + std::string(99, 'y') + "\n"}},
     {"README.md:3: 201 characters, more than 200"}},
    {"source files named in code, by name or the end of their path",
     {{"README.md",
       "`x11_push.cpp` and `common/app_icon.h`, `sdl2_x11_push.cpp`, `<X11/Xlib.h>` and `/usr/include/b.h`;\n\n"
       "```sh\nbash run_it.sh\n```\n\nbut x11_gone.cpp in text is no code. `common/gone.h`\n"},
      {"platforms/x11/x11_push.cpp", ""},
      {"platforms/common/app_icon.h", ""},
      {"tests/run_it.sh", ""}},
     {"README.md:1: sdl2_x11_push.cpp: no file of the tree is named so",
      "README.md:7: common/gone.h: no file of the tree is named so"}},
    {"SEEKER_ names the tree uses, and -D options its CMake files name",
     {{"README.md",
       "`-DSEEKER_BACKEND=sdl2` and SEEKER_ROOT_CACHE, `-DSEEKER_ROOT_CACHE=x`,\n"
       "SEEKER_BAKCEND and `cmake -DSEEKER_GONE=ON`, MY_SEEKER_THING.\n"},
      {"CMakeLists.txt", "set(SEEKER_BACKEND native CACHE STRING \"\")\n"},
      {"scripts/root", "cache=${SEEKER_ROOT_CACHE:-build/roots}\n"}},
     {"README.md:1: -DSEEKER_ROOT_CACHE: no CMake file names it", "README.md:2: SEEKER_BAKCEND: no file of the tree",
      "README.md:2: SEEKER_GONE: no file of the tree"}},
    {"a build that is no preset's: its paths and patterns are not checked",
     {{"README.md", "`ctest -R Alhpa` and `build/default/tests/aplha_test`\n"},
      {"out/of/presets/CTestTestfile.cmake", kTwoTests}},
     {},
     "out/of/presets"},
};

// The case's name, for the test's listing, instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string identifier(const char* text)
{
    std::string name;
    for (const char ch : std::string(text)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

class DocsChecker : public ::testing::TestWithParam<Case> {};

TEST_P(DocsChecker, FindsWhatIsBrokenAndOnlyThat)
{
    const Case& c = GetParam();
    // A tree of its own: CTest runs the cases side by side.
    const fs::path root = fs::path(SEEKER_DOCS_TEST_OUTPUT_DIR) / "docs_trees" / identifier(c.name);
    fs::remove_all(root);
    fs::create_directories(root / "scripts");
    fs::create_directories(root / "tests");
    std::ofstream(root / "CMakePresets.json") << kPresets;
    for (const auto& [name, text] : c.files) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    }
    const Presets presets = presets_of(root);
    const std::vector<std::string> problems = Checker(root, presets, build_of(root, presets, root / c.build)).check();
    bool same = problems.size() == c.problems.size();
    for (std::size_t i = 0; same && i < problems.size(); ++i) {
        same = problems[i].rfind(c.problems[i], 0) == 0;
    }
    EXPECT_TRUE(same) << "found:\n" << joined(problems) << "expected:\n" << joined(c.problems);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocsChecker, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return identifier(info.param.name); });

}  // namespace
}  // namespace seeker_test
