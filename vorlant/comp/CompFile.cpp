#include "vorlant/comp/CompFile.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "refhost/world/World.h"
#include "vorlant/cli/ControlNames.h"
#include "vorlant/cli/Errors.h"

namespace vorlant {
namespace {

using Json = nlohmann::ordered_json;

const char* TypeOf(const Json& j) {
    if (j.is_number_integer()) return "an integer";
    if (j.is_number()) return "a number with a fraction";
    return j.type_name();
}

// One value of the document and its place in it, for messages.
class Node {
public:
    Node(const Json& value, std::string place, const std::string& file)
        : value_(value), place_(std::move(place)), file_(file) {}

    const Json& value() const { return value_; }
    const std::string& place() const { return place_; }

    [[noreturn]] void Fail(const std::string& problem) const {
        throw InputError(file_ + ": " + (place_.empty() ? "top level" : place_) + ": " + problem);
    }

    [[noreturn]] void Expected(const std::string& what) const {
        Fail("expected " + what + ", got " + TypeOf(value_));
    }

    // The object's members must all be among known.
    void RequireObject(std::initializer_list<const char*> known) const {
        if (!value_.is_object()) Expected("an object");
        for (const auto& [key, unused] : value_.items()) {
            bool ok = false;
            std::string list;
            for (const char* k : known) {
                ok = ok || key == k;
                list += list.empty() ? k : std::string(", ") + k;
            }
            if (!ok) Child(key).Fail("unknown key (expected one of: " + list + ")");
        }
    }

    bool Has(const char* key) const { return value_.contains(key); }

    Node Member(const char* key) const {
        if (!value_.contains(key)) Child(key).Fail("missing (required)");
        return Child(key);
    }

    Node Element(std::size_t i) const {
        return Node(value_.at(i), place_ + "[" + std::to_string(i) + "]", file_);
    }

    std::int64_t Integer(std::int64_t min, std::int64_t max) const {
        if (!value_.is_number_integer()) Expected("an integer");
        if (value_.is_number_unsigned() &&
            value_.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
            Fail(std::to_string(value_.get<std::uint64_t>()) + " is out of range (" +
                 std::to_string(min) + " to " + std::to_string(max) + ")");
        }
        const auto v = value_.get<std::int64_t>();
        if (v < min || v > max) {
            Fail(std::to_string(v) + " is out of range (" + std::to_string(min) + " to " +
                 std::to_string(max) + ")");
        }
        return v;
    }

    double Number(double min, double max) const {
        if (!value_.is_number()) Expected("a number");
        const auto v = value_.get<double>();
        if (!(v >= min && v <= max)) {
            std::ostringstream range;
            range << min << " to " << max;
            Fail("out of range (" + range.str() + ")");
        }
        return v;
    }

    std::string String() const {
        if (!value_.is_string()) Expected("a string");
        return value_.get<std::string>();
    }

private:
    Node Child(const std::string& key) const {
        static const Json kNull;
        const Json& v = value_.is_object() && value_.contains(key) ? value_.at(key) : kNull;
        return Node(v, place_.empty() ? key : place_ + "." + key, file_);
    }

    const Json& value_;
    std::string place_;
    const std::string& file_;
};

std::string Resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/' || folder.empty()) return path;
    return folder + "/" + path;
}

A_long Choice(const Node& node, std::optional<A_long> (*parse)(const std::string&),
              const std::string& expected) {
    const std::string text = node.String();
    if (auto value = parse(text)) return *value;
    node.Fail("'" + text + "' is not " + expected);
}

std::vector<Keyframe> ReadAccumulation(const Node& node) {
    if (node.value().is_number()) return {Keyframe{0, node.Number(0, 100)}};
    if (!node.value().is_array()) Node(node).Expected("a percent or keyframes [[frame, percent], ...]");
    if (node.value().empty()) node.Fail("no keyframes (expected [[frame, percent], ...])");
    std::vector<Keyframe> keys;
    for (std::size_t i = 0; i < node.value().size(); ++i) {
        const Node key = node.Element(i);
        if (!key.value().is_array() || key.value().size() != 2) {
            key.Fail("expected a keyframe [frame, percent]");
        }
        Keyframe k;
        k.frame = key.Element(0).Integer(0, std::int64_t{1} << 40);
        k.percent = key.Element(1).Number(0, 100);
        if (!keys.empty() && k.frame <= keys.back().frame) {
            key.Element(0).Fail("keyframes must be in increasing frame order");
        }
        keys.push_back(k);
    }
    return keys;
}

EffectSettings ReadEffect(const Node& node) {
    node.RequireObject({"instance", "transfer", "accumulation", "clear_to"});
    EffectSettings effect;
    if (node.Has("instance")) {
        effect.instance = Choice(node.Member("instance"), ParseInstance, "copy or paste");
    }
    if (node.Has("transfer")) {
        const Node transfer = node.Member("transfer");
        if (transfer.value().is_number_integer()) {
            const std::int64_t v = transfer.Integer(1, kTransferCount);
            if (v == kTransferSeparator) transfer.Fail("15 is the menu's separator, not a mode");
            effect.transfer = static_cast<A_long>(v);
        } else if (transfer.value().is_string()) {
            effect.transfer = Choice(transfer, ParseTransfer, kTransferHelp);
        } else {
            transfer.Expected("a Transfer name or number");
        }
    }
    if (node.Has("accumulation")) effect.accumulation = ReadAccumulation(node.Member("accumulation"));
    if (node.Has("clear_to")) {
        effect.clear_to = Choice(node.Member("clear_to"), ParseClearTo, "transparent or current");
    }
    return effect;
}

LayerSpec ReadLayer(const Node& node, const std::string& folder) {
    node.RequireObject({"name", "source", "position", "effect"});
    LayerSpec layer;
    layer.name = node.Member("name").String();
    if (layer.name.empty()) node.Member("name").Fail("empty name");
    const Node source = node.Member("source");
    layer.source = Resolve(folder, source.String());
    if (source.String().empty()) source.Fail("empty source");
    if (node.Has("position")) {
        const Node position = node.Member("position");
        if (!position.value().is_array() || position.value().size() != 2) {
            position.Expected("[x, y]");
        }
        constexpr std::int64_t kFar = 10 * refhost::kMaxWorldSide;
        layer.position = Position{position.Element(0).Integer(-kFar, kFar),
                                  position.Element(1).Integer(-kFar, kFar)};
    }
    if (node.Has("effect")) layer.effect = ReadEffect(node.Member("effect"));
    return layer;
}

// Refuses a key given twice in one object (JSON readers would otherwise
// keep one of them silently).
class DuplicateKeys {
public:
    explicit DuplicateKeys(const std::string& file) : file_(file) {}
    bool operator()(int, nlohmann::json::parse_event_t event, Json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) {
            open_.emplace_back();
        } else if (event == E::object_end) {
            open_.pop_back();
        } else if (event == E::key && !open_.empty()) {
            const std::string key = parsed.get<std::string>();
            if (!open_.back().insert(key).second) {
                throw InputError(file_ + ": key \"" + key + "\" appears twice in one object");
            }
        }
        return true;
    }

private:
    const std::string& file_;
    std::vector<std::set<std::string>> open_;
};

}  // namespace

Composition ParseComp(const std::string& text, const std::string& path) {
    Json doc;
    try {
        doc = Json::parse(text, DuplicateKeys(path));
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        std::string what = e.what();
        const std::size_t start = what.find("] ");
        what = start == std::string::npos ? what : what.substr(start + 2);
        throw InputError(path + ": not valid JSON: " + OneLine(what));
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();

    const Node root(doc, "", path);
    root.RequireObject({"width", "height", "depth", "frames", "fps", "output", "layers"});
    Composition comp;
    comp.width = static_cast<int>(root.Member("width").Integer(1, refhost::kMaxWorldSide));
    comp.height = static_cast<int>(root.Member("height").Integer(1, refhost::kMaxWorldSide));
    if (root.Has("depth")) {
        const Node depth = root.Member("depth");
        const std::int64_t d = depth.Integer(8, 16);
        if (d != 8 && d != 16) depth.Fail(std::to_string(d) + " is not a depth (8 or 16)");
        comp.depth = static_cast<int>(d);
    }
    if (root.Has("frames")) {
        const Node frames = root.Member("frames");
        frames.RequireObject({"first", "last"});
        constexpr std::int64_t kMaxFrame = std::int64_t{1} << 31;
        if (frames.Has("first")) comp.first = frames.Member("first").Integer(0, kMaxFrame);
        if (frames.Has("last")) comp.last = frames.Member("last").Integer(0, kMaxFrame);
        if (comp.first && comp.last && *comp.last < *comp.first) {
            frames.Member("last").Fail("before frames.first");
        }
    }
    if (root.Has("fps")) {
        const double fps = root.Member("fps").Number(0.001, 1000);
        // Kept as a fraction with three decimals: 23.976 is 23976/1000.
        comp.rate = Rate{std::llround(fps * 1000.0), 1000};
    }
    if (root.Has("output")) comp.output = Resolve(folder, root.Member("output").String());

    const Node layers = root.Member("layers");
    if (!layers.value().is_array()) layers.Expected("an array of layers");
    if (layers.value().empty()) layers.Fail("no layers");
    std::set<std::string> names;
    for (std::size_t i = 0; i < layers.value().size(); ++i) {
        LayerSpec layer = ReadLayer(layers.Element(i), folder);
        if (!names.insert(layer.name).second) {
            layers.Element(i).Fail("a second layer named '" + layer.name + "'");
        }
        comp.layers.push_back(std::move(layer));
    }
    return comp;
}

Composition ReadCompFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw InputError(path + ": no such file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw InputError(path + ": cannot read: " + ec.message());
    if (size > kMaxCompFileBytes) throw InputError(path + ": too large for a comp file");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) throw InputError(path + ": cannot read");
    return ParseComp(text.str(), path);
}

}  // namespace vorlant
