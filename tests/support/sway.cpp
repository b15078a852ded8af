// Test support: sway on its headless backend in a private runtime folder, its tree read from swaymsg's JSON.
#include "sway.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <wayland-client.h>

#include "png_read.h"

namespace seeker_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStart = std::chrono::seconds(30);  // only catches a compositor that never comes up

// The user sway runs as when the tests run as root: nobody, nogroup on Debian.
constexpr unsigned kNobody = 65534;

// Xwayland is off: nothing here is an X client, and sway would look for it.
// By default the one output is larger than the window, which sway floats in its middle.
constexpr char kConfig[] = "xwayland disable\n";
constexpr char kOutputs[] = "output HEADLESS-1 resolution 1280x720\n";

// Just enough JSON for swaymsg's answers: objects, arrays, strings, numbers,
// true, false and null. A value that does not parse ends the walk: the tree
// is then looked for again.
struct Json {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json* member(const std::string& name) const
    {
        const auto it = members.find(name);
        return it != members.end() ? &it->second : nullptr;
    }
    std::string string_of(const std::string& name) const
    {
        const Json* m = member(name);
        return m != nullptr && m->kind == Kind::string ? m->text : "";
    }
};

class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}

    bool read(Json& out)
    {
        if (!value(out)) {
            return false;
        }
        space();
        return i_ == s_.size();
    }

private:
    void space()
    {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])) != 0) {
            ++i_;
        }
    }
    bool literal(const char* word)
    {
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) != 0) {
            return false;
        }
        i_ += w.size();
        return true;
    }
    bool string(std::string& out)
    {
        if (i_ >= s_.size() || s_[i_] != '"') {
            return false;
        }
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c == '\\') {
                if (i_ >= s_.size()) {
                    return false;
                }
                c = s_[i_++];
                switch (c) {
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'u':  // a code point is kept as "?": no name judged here holds one
                    if (i_ + 4 > s_.size()) {
                        return false;
                    }
                    i_ += 4;
                    c = '?';
                    break;
                default:
                    break;  // '"', '\\', '/'
                }
            }
            out.push_back(c);
        }
        if (i_ >= s_.size()) {
            return false;
        }
        ++i_;
        return true;
    }
    bool value(Json& out)
    {
        space();
        if (i_ >= s_.size()) {
            return false;
        }
        const char c = s_[i_];
        if (c == '{') {
            out.kind = Json::Kind::object;
            ++i_;
            space();
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return true;
            }
            for (;;) {
                space();
                std::string name;
                if (!string(name)) {
                    return false;
                }
                space();
                if (i_ >= s_.size() || s_[i_] != ':') {
                    return false;
                }
                ++i_;
                if (!value(out.members[name])) {
                    return false;
                }
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                } else if (i_ < s_.size() && s_[i_] == '}') {
                    ++i_;
                    return true;
                } else {
                    return false;
                }
            }
        }
        if (c == '[') {
            out.kind = Json::Kind::array;
            ++i_;
            space();
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return true;
            }
            for (;;) {
                out.items.emplace_back();
                if (!value(out.items.back())) {
                    return false;
                }
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                } else if (i_ < s_.size() && s_[i_] == ']') {
                    ++i_;
                    return true;
                } else {
                    return false;
                }
            }
        }
        if (c == '"') {
            out.kind = Json::Kind::string;
            return string(out.text);
        }
        if (literal("true")) {
            out.kind = Json::Kind::boolean;
            out.boolean = true;
            return true;
        }
        if (literal("false")) {
            out.kind = Json::Kind::boolean;
            return true;
        }
        if (literal("null")) {
            out.kind = Json::Kind::null;
            return true;
        }
        const char* start = s_.c_str() + i_;
        char* end = nullptr;
        out.number = std::strtod(start, &end);
        if (end == start) {
            return false;
        }
        out.kind = Json::Kind::number;
        i_ += static_cast<std::size_t>(end - start);
        return true;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

int number_of(const Json* object, const char* name)
{
    const Json* m = object != nullptr ? object->member(name) : nullptr;
    return m != nullptr && m->kind == Json::Kind::number ? static_cast<int>(m->number) : -1;
}

// Depth first through tiled and floating children alike: the window whose
// client has process id `pid` (sway reads it from the client's socket).
const Json* find_client(const Json& node, int pid)
{
    const Json* type = node.member("type");
    if (type != nullptr && (type->text == "con" || type->text == "floating_con") && number_of(&node, "pid") == pid) {
        return &node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (const Json* list = node.member(children)) {
            for (const Json& child : list->items) {
                if (const Json* found = find_client(child, pid)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

// The first name in `dir` that starts with `prefix` and does not end in `.lock`.
std::string entry_starting(const std::string& dir, const std::string& prefix)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) {
            return name;
        }
    }
    return "";
}

}  // namespace

Sway::Sway(const SwaySetup& setup)
{
    if (!base_.ok()) {
        error_ = "no temporary folder";
        return;
    }
    runtime_dir_ = base_.path() + "/runtime";
    const std::string config = base_.path() + "/config";
    {
        std::ofstream out(config);
        out << kConfig << (setup.config.empty() ? kOutputs : setup.config) << "\n";
        if (!out) {
            error_ = "could not write sway's configuration";
            return;
        }
    }
    log_protocol_ = setup.log_protocol;
    borders_ = setup.config.find("default_floating_border none") == std::string::npos;
    if (mkdir(runtime_dir_.c_str(), 0700) != 0) {
        error_ = "could not make the runtime folder";
        return;
    }
    Command command{SEEKER_SWAY, "-c", config};
    if (geteuid() == 0) {
        // sway ends at once when it could take root back. As nobody it can
        // reach its own folder (the base only to pass through), and root, as
        // which the tests and the program run, still reaches its sockets.
        if (chmod(base_.path().c_str(), 0711) != 0 || chmod(config.c_str(), 0644) != 0 ||
            chown(runtime_dir_.c_str(), kNobody, kNobody) != 0) {
            error_ = "could not hand the runtime folder to nobody";
            return;
        }
        command.insert(command.begin(), {SEEKER_SETPRIV, "--reuid=" + std::to_string(kNobody),
                                         "--regid=" + std::to_string(kNobody), "--clear-groups"});
    }
    EnvChanges env{{"XDG_RUNTIME_DIR", runtime_dir_},
                   {"WLR_BACKENDS", "headless"},
                   {"WLR_RENDERER", "pixman"},
                   {"WLR_LIBINPUT_NO_DEVICES", "1"},
                   {"WLR_HEADLESS_OUTPUTS", std::to_string(setup.outputs)},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"WAYLAND_SOCKET", std::nullopt},
                   {"SWAYSOCK", std::nullopt},
                   {"HOME", base_.path()}};
    if (setup.log_protocol) {
        env["WAYLAND_DEBUG"] = "server";
    }
    sway_ = std::make_unique<Process>(command, env);
    // Both sockets are made before sway's event loop runs; an answer on the
    // IPC socket that names every output active means the loop runs and the
    // outputs a window needs are there.
    const auto give_up = std::chrono::steady_clock::now() + kStart;
    for (;;) {
        if (!sway_->running()) {
            error_ = "sway ended at start: " + sway_->wait(kStart).err;
            return;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            error_ = "sway never showed an output on its IPC socket";
            return;
        }
        socket_ = entry_starting(runtime_dir_, "wayland-");
        const std::string ipc = entry_starting(runtime_dir_, "sway-ipc.");
        if (!socket_.empty() && !ipc.empty()) {
            ipc_socket_ = runtime_dir_ + "/" + ipc;
            std::string why;
            Json outputs;
            if (const std::optional<std::string> answer = swaymsg({"-t", "get_outputs"}, why)) {
                if (JsonReader(*answer).read(outputs)) {
                    int active_outputs = 0;
                    for (const Json& output : outputs.items) {
                        const Json* active = output.member("active");
                        if (active != nullptr && active->boolean) {
                            ++active_outputs;
                        }
                    }
                    if (active_outputs >= setup.outputs) {
                        return;
                    }
                }
            }
        }
        std::this_thread::sleep_for(10ms);
    }
}

Sway::~Sway()
{
    sway_.reset();  // SIGKILL: nothing of it is judged; its folders go after it
}

EnvChanges Sway::client_environment() const
{
    return {{"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", socket_},   {"WAYLAND_SOCKET", std::nullopt},
            {"XDG_RUNTIME_DIR", runtime_dir_}, {"SDL_VIDEODRIVER", "wayland"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

std::optional<std::string> Sway::swaymsg(const std::vector<std::string>& args, std::string& why) const
{
    std::vector<std::string> all{"--socket", ipc_socket_, "--raw"};
    all.insert(all.end(), args.begin(), args.end());
    const ProcessResult r = run(SEEKER_SWAYMSG, all, {}, kStart);
    if (!r.exited || r.exit_status != 0) {
        why = "swaymsg failed: " + r.err + r.out;
        return std::nullopt;
    }
    return r.out;
}

namespace {

SwayWindow window_of(const Json& node)
{
    SwayWindow w;
    w.app_id = node.string_of("app_id");
    w.name = node.string_of("name");
    w.type = node.string_of("type");
    w.border = node.string_of("border");
    w.width = number_of(node.member("window_rect"), "width");
    w.height = number_of(node.member("window_rect"), "height");
    // window_rect is the client's area within the container's rect.
    w.x = number_of(node.member("rect"), "x") + number_of(node.member("window_rect"), "x");
    w.y = number_of(node.member("rect"), "y") + number_of(node.member("window_rect"), "y");
    const Json* visible = node.member("visible");
    w.visible = visible != nullptr && visible->boolean;
    return w;
}

}  // namespace

std::optional<SwayWindow> Sway::window(Process& client, std::string& why) const
{
    const std::optional<std::string> tree = swaymsg({"-t", "get_tree"}, why);
    if (!tree) {
        return std::nullopt;
    }
    Json root;
    if (!JsonReader(*tree).read(root)) {
        why = "sway's tree does not parse";
        return std::nullopt;
    }
    const Json* node = find_client(root, client.pid());
    if (node == nullptr) {
        why = "no window of the program in sway's tree";
        return std::nullopt;
    }
    return window_of(*node);
}

std::optional<SwayWindow> Sway::wait_for_window(Process& client, std::chrono::milliseconds timeout,
                                                std::string& why) const
{
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::optional<std::string> tree = swaymsg({"-t", "get_tree"}, why);
        if (!tree) {
            return std::nullopt;
        }
        Json root;
        if (JsonReader(*tree).read(root)) {
            // A window enters the tree before sway has laid it out (it waits for
            // the client to take its first configure), and until then its
            // border reads "none". Its size may come first: where the
            // configuration gives every floating window a border, only a border
            // other than "none" ("csd" when the client draws it) says it is laid
            // out; where it gives none, its size does.
            const Json* node = find_client(root, client.pid());
            const bool laid_out = node != nullptr && (borders_ ? node->string_of("border") != "none"
                                                               : number_of(node->member("window_rect"), "width") > 0);
            if (laid_out) {
                return window_of(*node);
            }
        }
        if (!client.running()) {
            why = "the program ended before its window was shown";
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            why = "no window of the program in sway's tree";
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::set<std::string> Sway::globals(std::string& why) const
{
    const std::string path = runtime_dir_ + "/" + socket_;
    wl_display* display = wl_display_connect(path.c_str());
    if (display == nullptr) {
        why = "could not connect to " + path;
        return {};
    }
    std::set<std::string> names;
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            static_cast<std::set<std::string>*>(data)->insert(interface);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &names);
    if (wl_display_roundtrip(display) < 0) {
        why = "sway did not answer its registry";
        names.clear();
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

std::string Sway::protocol_log() const { return log_protocol_ && sway_ ? sway_->error_so_far() : ""; }

Screenshot Sway::screenshot(const std::string& output, std::string& why) const
{
    const std::string file = base_.path() + "/shot.png";
    std::error_code ec;
    fs::remove(file, ec);
    const ProcessResult r = run(SEEKER_GRIM, {"-o", output, file},
                                {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime_dir_}}, kStart);
    if (!r.exited || r.exit_status != 0) {
        why = "grim failed: " + r.err;
        return {};
    }
    if (std::optional<Screenshot> shot = read_png(file, why)) {
        return *shot;
    }
    return {};
}

}  // namespace seeker_test
