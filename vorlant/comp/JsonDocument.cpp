/*
 * Builds a flat list of entries from parse events and reads it back through index handles. For
 * {"a":[1,2]} the list is the object (entry 0, end 5), the key "a", the array (entry 2, end 5),
 * then 1 and 2. JsonBuilder keeps a stack of open containers: opening one appends its entry,
 * closing it fills in the end, and a handler that returns false stops the parser. The reason waits
 * in the builder until Finish throws it. Reading never parses again: it steps from one value's end
 * to the next sibling.
 */
#include "vorlant/comp/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <memory>
#include <unordered_set>

#include "vorlant/run/Errors.h"
#include "vorlant/run/Interrupt.h"

namespace vorlant {
namespace {

// Objects with more members than this detect repeated keys through a hash
// set; smaller ones compare with the members before.
constexpr std::uint32_t kLinearKeyCheck = 16;

// Longest piece of the text quoted in a message.
constexpr std::size_t kMaxQuoted = 60;

// text cut to at most max bytes, on a UTF-8 character boundary, marked "...".
std::string Shortened(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    // text[cut] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's lead byte: with max 60 and a three-byte character at bytes 59 to 61, the
    // cut lands on 59. The dots come on top of max.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

}  // namespace

// Receives nlohmann's parse events and appends the document's entries.
// Every handler returns false to stop the parse, after recording why.
class JsonBuilder {
public:
    using Json = nlohmann::json;

    JsonBuilder(JsonDocument& doc, const std::string& file) : doc_(doc), file_(file) {}

    bool null() { return Scalar(JsonKind::kNull, [](JsonDocument::Entry&) {}); }
    bool boolean(bool v) {
        return Scalar(JsonKind::kBoolean, [v](JsonDocument::Entry& e) { e.boolean = v; });
    }
    bool number_integer(Json::number_integer_t v) {
        return Scalar(JsonKind::kInteger, [v](JsonDocument::Entry& e) { e.integer = v; });
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        // Non-negative integers arrive here even when small. Storing those that fit as kInteger
        // keeps kUnsigned for values above 2^63 - 1, so one number has one kind.
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return number_integer(static_cast<std::int64_t>(v));
        }
        return Scalar(JsonKind::kUnsigned, [v](JsonDocument::Entry& e) { e.unsigned_integer = v; });
    }
    bool number_float(Json::number_float_t v, const std::string& text) {
        // The parser reads an integer beyond 64 bits as a double; refused
        // rather than rounded.
        if (text.find_first_of(".eE") == std::string::npos) return OutOfRange(text);
        return Scalar(JsonKind::kFloat, [v](JsonDocument::Entry& e) { e.number = v; });
    }
    bool string(std::string& v) {
        if (v.find('\0') != std::string::npos) {
            return Fail(Place(open_.size()), "contains a NUL character (\\u0000)");
        }
        // Entries hold an offset and a size instead of a pointer, because strings_ may move as it
        // grows.
        std::uint32_t offset = 0;
        if (!AddText(v, offset)) return false;
        return Scalar(JsonKind::kString, [&](JsonDocument::Entry& e) {
            e.text.offset = offset;
            e.text.size = static_cast<std::uint32_t>(v.size());
        });
    }
    bool binary(Json::binary_t&) { return Fail(Place(open_.size()), "binary data is not JSON"); }

    bool start_object(std::size_t) { return Open(JsonKind::kObject); }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(JsonKind::kArray); }
    bool end_array() { return Close(); }

    bool key(std::string& k) {
        if (Stopped()) return false;
        Level& level = open_.back();
        // One level less than the depth names the object itself. Its level.key still refers to the
        // member before, so the full path would point at the wrong value.
        const std::string object = Place(open_.size() - 1);
        if (k.find('\0') != std::string::npos) {
            return Fail(object, "key \"" + Shortened(k, kMaxQuoted) + "\" contains a NUL character");
        }
        // This check has to come before the new key is appended and inserted, or the key would be
        // found as its own duplicate.
        if (Repeated(level, k)) {
            return Fail(object, "key \"" + Shortened(k, kMaxQuoted) + "\" appears twice in one object");
        }
        std::uint32_t offset = 0;
        if (!AddText(k, offset)) return false;
        JsonDocument::Entry entry;
        entry.kind = JsonKind::kString;
        entry.text.offset = offset;
        entry.text.size = static_cast<std::uint32_t>(k.size());
        if (!Append(entry)) return false;
        level.key = static_cast<std::uint32_t>(doc_.entries_.size() - 1);
        if (level.seen) level.seen->insert(level.key);
        // Members are counted at their key, so Counted leaves objects alone. When the next key
        // arrives, the members counted so far have complete values, which Repeated needs to step
        // over them.
        ++doc_.entries_[level.entry].count;
        return true;
    }

    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& e) {
        if (e.id == 406) return OutOfRange(token);  // a number beyond a double's range
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        std::string what = e.what();
        const std::size_t start = what.find("] ");
        what = start == std::string::npos ? what : what.substr(start + 2);
        error_ = file_ + ": not valid JSON: " + Shortened(OneLine(what), 4 * kMaxQuoted);
        return false;
    }

    // After the parse: throws what stopped it.
    void Finish(bool parsed) const {
        // The signal is tested first because a stop by Stopped records no error text and would
        // otherwise be reported as invalid JSON.
        if (signal_ != 0) throw Interrupted(signal_);
        if (!error_.empty()) throw InputError(error_);
        if (!parsed) throw InputError(file_ + ": not valid JSON");
    }

private:
    // Hashes and compares key entries by their text; a key's text looks
    // one up directly.
    struct KeyHash {
        using is_transparent = void;
        const JsonDocument* doc;
        // Both overloads must hash the same text alike, so that a lookup by string_view finds a
        // key stored by its entry index. The set holds indices because they stay valid when
        // entries_ and strings_ reallocate.
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
        std::size_t operator()(std::uint32_t i) const { return (*this)(doc->Text(doc->entries_[i])); }
    };
    struct KeyEqual {
        using is_transparent = void;
        const JsonDocument* doc;
        std::string_view TextOf(std::string_view text) const { return text; }
        std::string_view TextOf(std::uint32_t i) const { return doc->Text(doc->entries_[i]); }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const { return TextOf(a) == TextOf(b); }
    };
    using KeySet = std::unordered_set<std::uint32_t, KeyHash, KeyEqual>;

    // An array or object still open.
    struct Level {
        std::uint32_t entry;     // the container's entry
        std::uint32_t key = 0;   // objects: the current member's key entry
        std::unique_ptr<KeySet> seen;  // large objects: their keys so far
    };

    // Polled by the handlers as events arrive. Once a signal has been seen it stays in signal_,
    // where Finish picks it up.
    bool Stopped() {
        if (signal_ == 0) signal_ = InterruptSignal();
        return signal_ != 0;
    }

    // The result is false in every case, so a handler can record the problem and stop the parse in
    // one return statement.
    bool Fail(const std::string& place, const std::string& problem) {
        // Places stay short even for values nested deep down.
        error_ = file_ + ": " + (place.empty() ? "top level" : Shortened(place, 2 * kMaxQuoted)) +
                 ": " + problem;
        return false;
    }

    bool OutOfRange(const std::string& number) {
        return Fail(Place(open_.size()), "number " + Shortened(number, kMaxQuoted) + " is out of range");
    }

    // The place of a value at this depth: "layers[1].effect", "" for the top.
    std::string Place(std::size_t depth) const {
        std::string place;
        for (std::size_t i = 0; i < depth; ++i) {
            const JsonDocument::Entry& container = doc_.entries_[open_[i].entry];
            if (container.kind == JsonKind::kArray) {
                // An array's count is raised only after an element is complete, so during parsing
                // it equals the zero-based index of the current element: with one element done,
                // the second is reported as [1].
                place += "[" + std::to_string(container.count) + "]";
            } else {
                if (!place.empty()) place += '.';
                place += Shortened(std::string(doc_.Text(doc_.entries_[open_[i].key])), kMaxQuoted);
            }
        }
        return place;
    }

    bool Repeated(Level& level, const std::string& k) {
        const JsonDocument::Entry& object = doc_.entries_[level.entry];
        if (level.seen) return level.seen->find(std::string_view(k)) != level.seen->end();
        // Keys and values alternate from the entry after the object. In {"a":[1,2],"b":3} the key
        // "a" is entry 1 and its value entry 2, whose end is 5, the entry of "b"; nested contents
        // are skipped in one step.
        std::uint32_t i = level.entry + 1;
        for (std::uint32_t m = 0; m < object.count; ++m) {
            if (doc_.Text(doc_.entries_[i]) == k) return true;
            i = doc_.entries_[i + 1].end;
        }
        // With 15 members present, the sixteenth key is still compared one by one, then the set is
        // filled with the 15 before it and key() adds the new one. Later keys use the set, so the
        // linear part costs at most 120 comparisons per object.
        if (object.count + 1 >= kLinearKeyCheck) {
            level.seen = std::make_unique<KeySet>(0, KeyHash{&doc_}, KeyEqual{&doc_});
            i = level.entry + 1;
            for (std::uint32_t m = 0; m < object.count; ++m) {
                level.seen->insert(i);
                i = doc_.entries_[i + 1].end;
            }
        }
        return false;
    }

    bool AddText(const std::string& text, std::uint32_t& offset) {
        // Written as a subtraction so that no sum can overflow. strings_ never exceeds the 32-bit
        // limit, which also makes the casts of offsets and sizes lossless.
        if (text.size() > std::numeric_limits<std::uint32_t>::max() - doc_.strings_.size()) {
            return Fail(Place(open_.size()), "too large");
        }
        offset = static_cast<std::uint32_t>(doc_.strings_.size());
        doc_.strings_ += text;
        return true;
    }

    bool Append(JsonDocument::Entry entry) {
        // Stops one short of the 32-bit maximum, so that the end + 1 computed in children() and in
        // the iterator cannot wrap to 0.
        if (doc_.entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
            return Fail(Place(open_.size()), "too many values");
        }
        // Final for scalars and keys. For a container it is provisional until Close overwrites it.
        entry.end = static_cast<std::uint32_t>(doc_.entries_.size() + 1);
        doc_.entries_.push_back(entry);
        return true;
    }

    // A value has been completed inside the innermost array.
    void Counted() {
        if (!open_.empty()) {
            JsonDocument::Entry& container = doc_.entries_[open_.back().entry];
            if (container.kind == JsonKind::kArray) ++container.count;
        }
    }

    template <typename Fill>
    bool Scalar(JsonKind kind, Fill fill) {
        if (Stopped()) return false;
        JsonDocument::Entry entry;
        entry.kind = kind;
        fill(entry);
        if (!Append(entry)) return false;
        Counted();
        return true;
    }

    bool Open(JsonKind kind) {
        if (Stopped()) return false;
        // Tested before the push: 64 containers may be open at once, and the next one is refused.
        // This also bounds the length of the paths that Place walks.
        if (open_.size() >= kMaxJsonDepth) {
            return Fail(Place(open_.size()),
                        "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
        }
        JsonDocument::Entry entry;
        entry.kind = kind;
        if (!Append(entry)) return false;
        open_.push_back(Level{static_cast<std::uint32_t>(doc_.entries_.size() - 1), 0, nullptr});
        return true;
    }

    bool Close() {
        if (Stopped()) return false;
        // Whatever was appended since the container opened is its descendant, so the current size
        // is one past the last of them.
        doc_.entries_[open_.back().entry].end = static_cast<std::uint32_t>(doc_.entries_.size());
        // The pop must precede Counted, which then credits the finished container to its parent
        // and not to itself.
        open_.pop_back();
        Counted();
        return true;
    }

    JsonDocument& doc_;
    const std::string& file_;
    std::vector<Level> open_;
    std::string error_;
    int signal_ = 0;
};

JsonDocument::JsonDocument(std::string_view text, const std::string& file) {
    JsonBuilder builder(*this, file);
    const bool parsed = nlohmann::json::sax_parse(text, &builder);
    builder.Finish(parsed);
    // Nothing is appended after this point, so the views that Text returns stay valid for the life
    // of the document.
    entries_.shrink_to_fit();
    strings_.shrink_to_fit();
}

JsonKind JsonValue::kind() const { return doc_->entries_[index_].kind; }

std::size_t JsonValue::size() const {
    const auto& e = doc_->entries_[index_];
    return e.kind == JsonKind::kArray || e.kind == JsonKind::kObject ? e.count : 0;
}

// These accessors read the union without testing the kind, so the caller must check it first.
bool JsonValue::boolean() const { return doc_->entries_[index_].boolean; }
std::int64_t JsonValue::integer() const { return doc_->entries_[index_].integer; }
std::uint64_t JsonValue::unsigned_integer() const { return doc_->entries_[index_].unsigned_integer; }

double JsonValue::number() const {
    const auto& e = doc_->entries_[index_];
    // Integers of a magnitude above 2^53 may be rounded here; integer() and unsigned_integer()
    // return them exactly.
    switch (e.kind) {
        case JsonKind::kInteger: return static_cast<double>(e.integer);
        case JsonKind::kUnsigned: return static_cast<double>(e.unsigned_integer);
        default: return e.number;
    }
}

std::string_view JsonValue::string() const { return doc_->Text(doc_->entries_[index_]); }

JsonValue::Children JsonValue::children() const {
    const auto& e = doc_->entries_[index_];
    const bool members = e.kind == JsonKind::kObject;
    // Equal begin and end make a loop over a scalar run zero times.
    if (e.kind != JsonKind::kArray && !members) {
        return Children({doc_, index_, false}, {doc_, index_, false});
    }
    // A member's value follows its key.
    const std::uint32_t first = index_ + 1 + (members && e.count > 0 ? 1 : 0);
    // An object's iterator stands on values, so stepping past the last one lands on end + 1. For
    // {"a":[1,2]} the value is entry 2 and the step goes to 5 + 1 = 6, which past must match; for
    // the array itself, entries 3 and 4 are visited and 5 ends the loop.
    const std::uint32_t past = e.end + (members ? 1 : 0);
    // An empty object has no value to start on, and index_ + 1 would differ from past, so begin is
    // set to past.
    return Children({doc_, e.count > 0 ? first : past, members}, {doc_, past, members});
}

std::optional<JsonValue> JsonValue::find(std::string_view key) const {
    if (!is_object()) return std::nullopt;
    const Children members = children();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // Parsing refused repeated keys, so the first match is the only one.
        if (it.key() == key) return *it;
    }
    return std::nullopt;
}

std::string_view JsonValue::Children::Iterator::key() const {
    // The key entry sits directly before its value. Array elements have none and give an empty
    // view.
    return members_ ? doc_->Text(doc_->entries_[index_ - 1]) : std::string_view();
}

JsonValue::Children::Iterator& JsonValue::Children::Iterator::operator++() {
    // The next member's key sits where this value ends; its value after it.
    index_ = doc_->entries_[index_].end + (members_ ? 1 : 0);
    return *this;
}

}  // namespace vorlant
