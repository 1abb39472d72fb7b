/*
 * Reads a comp file into memory, parses it as JSON and turns it into a checked Composition.
 * ReadCompFile handles the file itself and passes the text to ParseComp, which walks the document
 * through Node, a value that knows its place, so that a failed check can name the file and the
 * key. ReadLayer, ReadEffect and ReadAccumulation each take one Node and return a finished part.
 * The first problem found throws InputError, so no partly filled composition is returned. Menus
 * are requested only when an effect's popup value has to be checked.
 */
#include "vorlant/comp/CompFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "refhost/world/World.h"
#include "vorlant/comp/ControlNames.h"
#include "vorlant/run/Errors.h"
#include "vorlant/comp/JsonDocument.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/run/Interrupt.h"

namespace vorlant {
namespace {

const char* TypeOf(const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::kNull: return "null";
        case JsonKind::kBoolean: return "boolean";
        case JsonKind::kInteger:
        case JsonKind::kUnsigned: return "an integer";
        case JsonKind::kFloat: return "a number with a fraction";
        case JsonKind::kString: return "string";
        case JsonKind::kArray: return "array";
        case JsonKind::kObject: return "object";
    }
    return "a value";
}

// One value of the document and its place in it, for messages. A node
// refers to its parent node (for the place, built only when a message needs
// it), so it must not outlive it.
class Node {
public:
    // Makes the top-level node, which has no parent. The file name is kept by reference, so the
    // string passed in must outlive this node and the nodes made from it.
    Node(JsonValue value, const std::string& file) : value_(value), file_(file) {}

    const JsonValue& value() const { return value_; }

    // "layers[1].effect.transfer"; empty for the top level.
    std::string place() const {
        // Recursion ends at the root, which adds nothing. For "layers[1].effect.transfer" the root
        // gives an empty string, "layers" is added without a dot because nothing precedes it, then
        // come "[1]", ".effect" and ".transfer".
        if (parent_ == nullptr) return {};
        const std::string outer = parent_->place();
        if (!is_member_) return outer + "[" + std::to_string(index_) + "]";
        return outer.empty() ? std::string(key_) : outer + "." + std::string(key_);
    }

    [[noreturn]] void Fail(const std::string& problem) const {
        const std::string where = place();
        throw InputError(file_ + ": " + (where.empty() ? "top level" : where) + ": " + problem);
    }

    [[noreturn]] void Expected(const std::string& what) const {
        Fail("expected " + what + ", got " + TypeOf(value_));
    }

    // The object's members must all be among known.
    void RequireObject(std::initializer_list<const char*> known) const {
        if (!value_.is_object()) Expected("an object");
        const JsonValue::Children members = value_.children();
        for (auto it = members.begin(); it != members.end(); ++it) {
            bool ok = false;
            std::string list;
            for (const char* k : known) {
                ok = ok || it.key() == k;
                list += list.empty() ? k : std::string(", ") + k;
            }
            // A temporary child node is made for the unknown key, so that the message gives the
            // key's own place and not just the object's.
            if (!ok) Node(*it, this, it.key()).Fail("unknown key (expected one of: " + list + ")");
        }
    }

    bool Has(const char* key) const { return value_.find(key).has_value(); }

    Node Member(const char* key) const {
        const std::optional<JsonValue> member = value_.find(key);
        // There is no value to wrap here, so the object's own value stands in, and only the key
        // matters. A comp file without a width is thus reported at "width" and not at "top level".
        if (!member) Node(value_, this, key).Fail("missing (required)");
        return Node(*member, this, key);
    }

    // Element i of a short array (linear in i); the array must hold it.
    Node Element(std::size_t i) const {
        std::size_t k = 0;
        for (const JsonValue element : value_.children()) {
            if (k == i) return Node(element, this, i);
            ++k;
        }
        // Fail throws and is marked noreturn, which is why no return follows. Callers here check
        // the array's size first and do not reach this.
        Fail("no element " + std::to_string(i));
    }

    // Calls visit(element) for each element of an array, in order.
    template <typename Visit>
    void ForEachElement(Visit visit) const {
        std::size_t i = 0;
        for (const JsonValue element : value_.children()) visit(Node(element, this, i++));
    }

    // Both bounds are inclusive. A number of the wrong kind is reported as a type problem and one
    // outside the bounds as a range problem, so a caller may narrow the result to a smaller type
    // when its bounds fit that type.
    std::int64_t Integer(std::int64_t min, std::int64_t max) const {
        if (!value_.is_integer()) Expected("an integer");
        const std::string range =
            " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
        // A value of the unsigned kind is refused whatever min and max are, and is read through
        // its own accessor for the message.
        if (value_.kind() == JsonKind::kUnsigned) {
            Fail(std::to_string(value_.unsigned_integer()) + range);
        }
        const std::int64_t v = value_.integer();
        if (v < min || v > max) Fail(std::to_string(v) + range);
        return v;
    }

    double Number(double min, double max) const {
        if (!value_.is_number()) Expected("a number");
        const double v = value_.number();
        // Written as a negated range test so that a NaN, which fails every comparison, would be
        // refused as well.
        if (!(v >= min && v <= max)) {
            std::ostringstream range;
            range << min << " to " << max;
            Fail("out of range (" + range.str() + ")");
        }
        return v;
    }

    std::string String() const {
        if (!value_.is_string()) Expected("a string");
        return std::string(value_.string());
    }

private:
    Node(JsonValue value, const Node* parent, std::string_view key)
        : value_(value), file_(parent->file_), parent_(parent), key_(key), is_member_(true) {}
    Node(JsonValue value, const Node* parent, std::size_t index)
        : value_(value), file_(parent->file_), parent_(parent), index_(index) {}

    JsonValue value_;
    // A reference, not a copy: child nodes share the string given to the root.
    const std::string& file_;
    const Node* parent_ = nullptr;
    std::string_view key_;    // a member's key, or
    std::size_t index_ = 0;   // an element's index
    bool is_member_ = false;
};

// With folder "comps", "out/a.png" becomes "comps/out/a.png", while "/tmp/a.png" stays as it is.
// An empty path also stays empty, so that it does not turn into the folder's own name.
std::string Resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/' || folder.empty()) return path;
    return folder + "/" + path;
}

using MenuParser = std::optional<std::string> (*)(const EffectMenus&, const std::string&);

// The menu text of the entry a string names; a string that names none fails
// with the nearest entry, when one is near.
std::string Choice(const Node& node, MenuParser parse, const MenuSource& menus,
                   const refhost::PopupMenu EffectMenus::*menu, const std::string& what,
                   const std::string& expected) {
    // The string is read before the menus are requested, so a value of the wrong type fails
    // without loading them.
    const std::string text = node.String();
    if (auto value = parse(menus(), text)) return *value;
    node.Fail(UnknownEntry(menus().*menu, what, text, expected));
}

// Accepts a plain percent or a list of keyframes. The number 60 becomes one keyframe at frame 0
// with value 60. The result is never empty and its frames strictly increase, as EffectSettings
// requires.
std::vector<refhost::Keyframe> ReadAccumulation(const Node& node) {
    if (node.value().is_number()) return {refhost::Keyframe{0, node.Number(0, 100)}};
    if (!node.value().is_array()) node.Expected("a percent or keyframes [[frame, percent], ...]");
    if (node.value().size() == 0) node.Fail("no keyframes (expected [[frame, percent], ...])");
    std::vector<refhost::Keyframe> keys;
    node.ForEachElement([&](const Node& key) {
        // The size is checked first because Element needs the array to hold the index it is given.
        if (!key.value().is_array() || key.value().size() != 2) {
            key.Fail("expected a keyframe [frame, percent]");
        }
        refhost::Keyframe k;
        k.frame = key.Element(0).Integer(0, std::int64_t{1} << 40);
        k.value = key.Element(1).Number(0, 100);
        // Equal frames are refused as well as falling ones. In [[0, 40], [0, 90]] the second
        // keyframe fails, and the message points at its frame number, "accumulation[1][0]".
        if (!keys.empty() && k.frame <= keys.back().frame) {
            key.Element(0).Fail("keyframes must be in increasing frame order");
        }
        keys.push_back(k);
    });
    return keys;
}

// Starts from the defaults of EffectSettings and replaces just those whose key is present, so an
// empty object gives a complete effect.
EffectSettings ReadEffect(const Node& node, const MenuSource& menus) {
    node.RequireObject({"instance", "transfer", "accumulation", "clear_to", "buffer"});
    EffectSettings effect;
    if (node.Has("instance")) {
        effect.instance = Choice(node.Member("instance"), ParseInstance, menus, &EffectMenus::instance,
                                 "Instance", "copy or paste");
    }
    if (node.Has("transfer")) {
        const Node transfer = node.Member("transfer");
        if (transfer.value().is_integer()) {
            const refhost::PopupMenu& menu = menus().transfer;
            // Menu entries are numbered from 1, so Count() is itself a valid number. The bounds
            // are checked before the value is used to look up an entry.
            const auto v = static_cast<A_long>(transfer.Integer(1, menu.Count()));
            // A separator takes up a number in the menu, so the range check alone would let it
            // through.
            if (menu.IsSeparator(v)) {
                transfer.Fail(std::to_string(v) + " is the menu's separator, not a mode");
            }
            effect.transfer = menu.Text(v);
        } else if (transfer.value().is_string()) {
            effect.transfer = Choice(transfer, ParseTransfer, menus, &EffectMenus::transfer,
                                     "Transfer mode", TransferHelp(menus()));
        } else {
            transfer.Expected("a Transfer name or number");
        }
    }
    if (node.Has("accumulation")) effect.accumulation = ReadAccumulation(node.Member("accumulation"));
    if (node.Has("clear_to")) {
        effect.clear_to = Choice(node.Member("clear_to"), ParseClearTo, menus, &EffectMenus::clear_to,
                                 "Clear To", "transparent or current");
    }
    if (node.Has("buffer")) {
        const Node buffer = node.Member("buffer");
        effect.buffer = buffer.String();
        // An empty name already stands for the default buffer shared by effects that name none, so
        // writing one out is refused. Leaving out the key is how an effect selects that buffer.
        if (effect.buffer.empty()) buffer.Fail("empty buffer name");
    }
    return effect;
}

// The layer's "audio" key: whether an output video keeps its audio.
std::optional<bool> ReadAudio(const Node& layer) {
    if (!layer.Has("audio")) return std::nullopt;
    const Node audio = layer.Member("audio");
    if (audio.value().kind() != JsonKind::kBoolean) audio.Expected("true or false");
    return audio.value().boolean();
}

LayerSpec ReadLayer(const Node& node, const std::string& folder, const MenuSource& menus) {
    // "audio" is accepted here but read by ParseComp, because it is recorded in the composition by
    // layer index and not in the layer.
    node.RequireObject({"name", "source", "start", "position", "effect", "audio"});
    LayerSpec layer;
    layer.name = node.Member("name").String();
    if (layer.name.empty()) node.Member("name").Fail("empty name");
    const Node source = node.Member("source");
    layer.source = Resolve(folder, source.String());
    if (source.String().empty()) source.Fail("empty source");
    if (node.Has("start")) {
        // Start may be negative, which puts the source's first frame before composition frame 0.
        // The limit is 2147483648 frames either way.
        constexpr std::int64_t kFarthest = std::int64_t{1} << 31;
        layer.start = node.Member("start").Integer(-kFarthest, kFarthest);
    }
    if (node.Has("position")) {
        const Node position = node.Member("position");
        if (!position.value().is_array() || position.value().size() != 2) {
            position.Expected("[x, y]");
        }
        // The centre may lie well outside the frame, up to ten times the largest side in each
        // direction. With sides up to 30000 that is 300000 pixels.
        constexpr std::int64_t kFar = 10 * refhost::kMaxWorldSide;
        layer.position = Position{position.Element(0).Integer(-kFar, kFar),
                                  position.Element(1).Integer(-kFar, kFar)};
    }
    if (node.Has("effect")) layer.effect = ReadEffect(node.Member("effect"), menus);
    return layer;
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    // Takes ownership of fd. A negative value from a failed open is accepted and is not closed
    // later.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    // Copying is disabled because two owners would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What a file that is not a regular file is, for messages.
std::string NotRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a comp file";
    if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

// A size of 0 means the total is unknown, and the byte count is left out. For 20000000 the text
// reads "(20000000 bytes; at most 16777216)", for 0 just "(at most 16777216)".
std::string TooLarge(std::uint64_t size) {
    return "too large for a comp file (" + (size > 0 ? std::to_string(size) + " bytes; " : "") +
           "at most " + std::to_string(kMaxCompFileBytes) + ")";
}

}  // namespace

Composition ParseComp(const std::string& text, const std::string& path, const MenuSource& menus) {
    const JsonDocument doc(text, path);
    // For "comps/a.json" this is "comps". For a bare "a.json" it is empty, and Resolve then leaves
    // relative paths unchanged.
    const std::string folder = std::filesystem::path(path).parent_path().string();

    const Node root(doc.root(), path);
    root.RequireObject({"width", "height", "depth", "frames", "fps", "output", "layers"});
    Composition comp;
    comp.width = static_cast<int>(root.Member("width").Integer(1, refhost::kMaxWorldSide));
    comp.height = static_cast<int>(root.Member("height").Integer(1, refhost::kMaxWorldSide));
    // Each side has passed its own limit, but the product needs a separate check: 30000x30000 is
    // 900000000 pixels. The multiplication is done in 64 bits.
    if (std::int64_t{*comp.width} * *comp.height > kMaxImagePixels) {
        // The same limit as images: a frame of this size would not be read
        // either, and is refused before anything is made.
        throw InputError(path + ": width and height: " + std::to_string(*comp.width) + "x" +
                         std::to_string(*comp.height) + " is beyond the limit (at most " +
                         std::to_string(kMaxImagePixels) + " pixels)");
    }
    if (root.Has("depth")) {
        const Node depth = root.Member("depth");
        const std::int64_t d = depth.Integer(8, 16);
        // Integer lets 9 to 15 through, so a depth of 12 is refused here, while 7 or 17 already
        // failed the range check.
        if (d != 8 && d != 16) depth.Fail(std::to_string(d) + " is not a depth (8 or 16)");
        comp.depth = static_cast<int>(d);
    }
    if (root.Has("frames")) {
        const Node frames = root.Member("frames");
        frames.RequireObject({"first", "last"});
        constexpr std::int64_t kMaxFrame = std::int64_t{1} << 31;
        if (frames.Has("first")) comp.first = frames.Member("first").Integer(0, kMaxFrame);
        if (frames.Has("last")) comp.last = frames.Member("last").Integer(0, kMaxFrame);
        // Either end may be given alone, and then there is nothing to compare. Equal ends are
        // allowed and mean a single frame.
        if (comp.first && comp.last && *comp.last < *comp.first) {
            frames.Member("last").Fail("before frames.first");
        }
    }
    if (root.Has("fps")) {
        const Node fps = root.Member("fps");
        if (fps.value().is_string()) {
            // An exact fraction, "30000/1001", as video rates are.
            const std::string text = fps.String();
            const std::optional<Rate> rate = ParseRate(text);
            // A string must contain a slash even if ParseRate accepts it without one, so "24" in
            // quotes is refused while the number 24 is fine.
            if (!rate || text.find('/') == std::string::npos) {
                fps.Fail("expected a number or a fraction such as \"30000/1001\", from 0.001 to "
                         "1000, got \"" + text + "\"");
            }
            comp.rate = *rate;
        } else {
            // To the thousandth, or the NTSC rate it names: 29.97 is
            // 30000/1001.
            comp.rate = DecimalRate(fps.Number(0.001, 1000));
            if (!comp.rate) fps.Fail("out of range (0.001 to 1000)");
        }
    }
    // An output in the comp file is relative to that file's folder. One given on the command line
    // replaces it later and is not resolved this way.
    if (root.Has("output")) comp.output = Resolve(folder, root.Member("output").String());

    const Node layers = root.Member("layers");
    if (!layers.value().is_array()) layers.Expected("an array of layers");
    if (layers.value().size() == 0) layers.Fail("no layers");
    std::set<std::string> names;
    layers.ForEachElement([&](const Node& element) {
        LayerSpec layer = ReadLayer(element, folder, menus);
        // Names must be unique over the whole composition; insert reports false when the name is
        // already there.
        if (!names.insert(layer.name).second) {
            element.Fail("a second layer named '" + layer.name + "'");
        }
        const std::optional<bool> audio = ReadAudio(element);
        // Comparing the optional keeps three cases apart: true claims the audio, false silences
        // the layer, and a missing key matches neither branch.
        if (audio == true) {
            if (comp.audio_layer) {
                element.Member("audio").Fail(
                    "layer '" + comp.layers[*comp.audio_layer].name +
                    "' already keeps its audio (an output keeps one layer's audio)");
            }
            // The layer is not in the list yet, so the list's size is the index it is about to
            // get: 1 for the second layer. Adding the layer before this point would make both
            // audio records off by one.
            comp.audio_layer = comp.layers.size();
        } else if (audio == false) {
            comp.silent_layers.push_back(comp.layers.size());
        }
        comp.layers.push_back(std::move(layer));
    });
    return comp;
}

Composition ReadCompFile(const std::string& path, const MenuSource& menus) {
    // The type is checked before opening, so that a FIFO or a device is
    // never opened; the open itself does not block (a FIFO put in the
    // file's place meanwhile) and is checked again.
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted and is judged by its
    // target.
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) throw InputError(path + ": no such file");
        throw InputError(path + ": cannot open: " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) throw InputError(path + ": " + NotRegular(info.st_mode));
    // Refuses an oversized file before any of it is read. The loop below applies the same limit to
    // the bytes that really arrive.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxCompFileBytes) {
        throw InputError(path + ": " + TooLarge(static_cast<std::uint64_t>(info.st_size)));
    }
    // O_NOCTTY keeps a terminal from becoming the process's controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs started by exec.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) throw InputError(path + ": cannot open: " + std::strerror(errno));
    // Asks about the opened descriptor and not the path, so the answer holds for the very file
    // that will be read.
    if (fstat(file.get(), &info) != 0) throw InputError(path + ": cannot read: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw InputError(path + ": " + NotRegular(info.st_mode));

    // Read to the end, whatever the size said: the file may have grown.
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(file.get(), buffer, sizeof(buffer));
        if (n < 0) {
            // A signal can interrupt the read before any data arrives. If it was a request to
            // stop, ThrowIfInterrupted ends the work; otherwise the read is tried again and
            // nothing is lost.
            if (errno == EINTR) {
                ThrowIfInterrupted();
                continue;
            }
            throw InputError(path + ": cannot read: " + std::strerror(errno));
        }
        if (n == 0) break;
        // Tested before appending, so text never grows past the limit. The full size is unknown at
        // this point, hence the 0.
        if (text.size() + static_cast<std::size_t>(n) > kMaxCompFileBytes) {
            throw InputError(path + ": " + TooLarge(0));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // A signal that arrived without interrupting a read is noticed here, before parsing begins.
    ThrowIfInterrupted();
    return ParseComp(text, path, menus);
}

}  // namespace vorlant
