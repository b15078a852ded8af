// The README and docs/: every relative link and #anchor resolves, and every script, path and CMake preset they name is there.
//
// The Markdown is read by cmark, so a link is what a renderer takes for one
// (never a bracket inside code), and code is what it shows as code. Anchors
// are the ones GitHub gives headings. Presets are the ones cmake and ctest
// list for the tree, each for the command that names it: `cmake --preset`,
// `cmake --build --preset`, `ctest --preset`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <memory>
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
        if (e == CMARK_EVENT_ENTER &&
            (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK || cmark_node_get_type(node) == CMARK_NODE_HTML_INLINE)) {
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

// The presets cmake and ctest list for a tree, by the command that takes them.
struct Presets {
    std::set<std::string> configure, build, test;
};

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
    return {listed(root, {SEEKER_CMAKE, "--list-presets"}), listed(root, {SEEKER_CMAKE, "--build", "--list-presets"}),
            listed(root, {SEEKER_CTEST, "--list-presets"})};
}

class Checker {
public:
    Checker(const fs::path& root, Presets presets) : root_(fs::canonical(root)), presets_(std::move(presets))
    {
        for (const auto& entry : fs::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && kOutputFolders.count(name) == 0) {
                folders_.insert(name);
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
        }
    }

    // Code: the paths it names, and each `--preset NAME` for the command it is given to.
    void check_code(const fs::path& file, const Doc& d, cmark_node* node, const std::string& code)
    {
        check_paths(file, d, node, code);
        static const std::regex separator(R"re(&&|\|\||[;|\n])re");
        for (auto part = std::sregex_token_iterator(code.begin(), code.end(), separator, -1);
             part != std::sregex_token_iterator(); ++part) {
            std::istringstream in(part->str());
            std::vector<std::string> words;
            for (std::string w; in >> w;) {
                words.push_back(w);
            }
            if (words.empty() || (words[0] != "cmake" && words[0] != "ctest")) {
                continue;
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
                    problems_.push_back(where(file, d, node, "--preset " + name) + words[0] + (build ? " --build" : "") +
                                        " --preset " + name + ": CMakePresets.json has no " + kind + " preset " + name);
                }
            }
        }
    }

    fs::path root_;
    Presets presets_;
    std::set<std::string> folders_;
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
    const std::vector<std::string> problems = Checker(root, presets).check();
    EXPECT_TRUE(problems.empty()) << "broken in the docs:\n" << joined(problems);
}

// The checker itself, on small trees: what it must find, and what it must let be.
struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // README.md, docs/*.md and whatever they name
    std::vector<std::string> problems;         // each the start of one expected message, in order
};

const char* const kPresets = R"({"version": 3,
  "configurePresets": [{"name": "default", "binaryDir": "b/d"}, {"name": "web", "binaryDir": "b/w"}],
  "buildPresets": [{"name": "default", "configurePreset": "default"}],
  "testPresets": [{"name": "default", "configurePreset": "default"}]})";

const std::vector<Case> kCases = {
    {"links to files and folders that are there",
     {{"README.md", "[b](docs/b.md) [s](scripts/) [p](docs/p.png)\n"}, {"docs/b.md", "[back](../README.md)\n"},
      {"docs/p.png", ""}, {"scripts/run", ""}},
     {}},
    {"a link to a file that is not there",
     {{"README.md", "# T\n\nSee [b](docs/gone.md).\n"}},
     {"README.md:3: docs/gone.md: no such file"}},
    {"a relative link from docs/ resolved from there",
     {{"README.md", ""}, {"docs/a.md", "[b](b.md) [r](README.md)\n"}, {"docs/b.md", ""}},
     {"docs/a.md:1: README.md: no such file"}},
    {"anchors as GitHub makes them",
     {{"README.md", "## Presets and plain CMake\n## C++17, `cmake` & Windows\n## Where it runs — today\n"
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
     {{"README.md", "![a](docs/a.gif)\n\n<picture>\n<source srcset=\"docs/b.png\">\n<img src=\"docs/a.gif\">\n"
                    "</picture>\n"},
      {"docs/a.gif", ""}},
     {"README.md:4: docs/b.png: no such file"}},
    {"a link out of the tree",
     {{"README.md", "[a](../elsewhere/README.md)\n"}},
     {"README.md:1: ../elsewhere/README.md: leaves the source tree"}},
    {"scripts and test files named in code and text",
     {{"README.md", "`scripts/run` and `scripts/gone`, then\n\n```sh\ntests/there.sh .\ntests/gone.sh DIR\n```\n\n"
                    "and tests/also_gone.cpp, but not build/out or a/b.\n"},
      {"scripts/run", ""}, {"tests/there.sh", ""}},
     {"README.md:1: scripts/gone: no such file", "README.md:5: tests/gone.sh: no such file",
      "README.md:8: tests/also_gone.cpp: no such file"}},
    {"presets, each for its own command",
     {{"README.md", "`cmake --preset default && cmake --build --preset default && ctest --preset default`\n\n"
                    "`cmake --preset web && cmake --build --preset web`\n\n`ctest --preset=web`\n\n"
                    "`cmake --preset nothing`\n"}},
     {"README.md:3: cmake --build --preset web: CMakePresets.json has no build preset web",
      "README.md:5: ctest --preset web: CMakePresets.json has no test preset web",
      "README.md:7: cmake --preset nothing: CMakePresets.json has no configure preset nothing"}},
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
    const std::vector<std::string> problems = Checker(root, presets_of(root)).check();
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
