// A JSON text parsed into a compact, read-only document, for comp files.
//
// The text goes through nlohmann's event (SAX) parser, which keeps its own
// state on the heap, into one flat list of values in document order: a
// container's entry records where its last descendant ends, so its next
// sibling is one step away and nothing is copied or searched while parsing.
// Time is linear in the text and memory about 24 bytes per value plus the
// strings' bytes; the destructor frees two vectors, whatever the nesting.
//
// Parsing refuses, with an InputError naming the file and the value's place
// ("layers[1].effect.transfer"):
//   - text that is not JSON (with nlohmann's line and column);
//   - nesting deeper than kMaxJsonDepth;
//   - a key given twice in one object;
//   - a number outside what a double holds (1e400) or an integer literal
//     beyond 64 bits;
//   - a string or key holding NUL (\u0000), which no path or name may contain.
// It stops with Interrupted when SIGINT or SIGTERM arrives (run/Interrupt.h).
//
// A JsonValue is a small handle (the document and an index), valid while its
// document lives. Not thread-safe to build; safe to read from any thread.
#ifndef VORLANT_TOOL_COMP_JSON_DOCUMENT_H
#define VORLANT_TOOL_COMP_JSON_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlant {

// Containers nested deeper than this are refused; comp files need five.
inline constexpr std::size_t kMaxJsonDepth = 64;

enum class JsonKind : std::uint8_t {
    kNull,
    kBoolean,
    kInteger,   // fits std::int64_t
    kUnsigned,  // above std::int64_t's range, fits std::uint64_t
    kFloat,     // written with a fraction or an exponent
    kString,
    kArray,
    kObject,
};

class JsonDocument;

class JsonValue {
public:
    JsonKind kind() const;
    bool is_object() const { return kind() == JsonKind::kObject; }
    bool is_array() const { return kind() == JsonKind::kArray; }
    bool is_string() const { return kind() == JsonKind::kString; }
    bool is_integer() const { return kind() == JsonKind::kInteger || kind() == JsonKind::kUnsigned; }
    bool is_number() const { return is_integer() || kind() == JsonKind::kFloat; }

    // The number of elements or members; 0 for anything else.
    std::size_t size() const;

    // Each accessor requires the matching kind.
    bool boolean() const;
    std::int64_t integer() const;           // kInteger
    std::uint64_t unsigned_integer() const;  // kUnsigned
    double number() const;                   // any number, as a double
    std::string_view string() const;         // kString; no NUL inside

    // Arrays: the elements in order. Objects: the members' values in order,
    // with key_at() giving their keys.
    class Children;
    Children children() const;

    // The member named key of an object, if any (nothing for other values);
    // linear in the members.
    std::optional<JsonValue> find(std::string_view key) const;

private:
    friend class JsonDocument;
    JsonValue(const JsonDocument* doc, std::uint32_t index) : doc_(doc), index_(index) {}

    const JsonDocument* doc_;
    std::uint32_t index_;
};

// Iterates the children of a container (nothing for other values).
class JsonValue::Children {
public:
    class Iterator {
    public:
        JsonValue operator*() const { return JsonValue(doc_, index_); }
        // The key of the current member, when iterating an object.
        std::string_view key() const;
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        friend class JsonValue;
        Iterator(const JsonDocument* doc, std::uint32_t index, bool members)
            : doc_(doc), index_(index), members_(members) {}
        const JsonDocument* doc_;
        std::uint32_t index_;  // the value's entry (a member's key entry precedes it)
        bool members_;
    };
    Iterator begin() const { return begin_; }
    Iterator end() const { return end_; }

private:
    friend class JsonValue;
    Children(Iterator begin, Iterator end) : begin_(begin), end_(end) {}
    Iterator begin_, end_;
};

class JsonDocument {
public:
    // Parses text; file names it in messages. Throws InputError or
    // Interrupted.
    JsonDocument(std::string_view text, const std::string& file);

    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    JsonValue root() const { return JsonValue(this, 0); }

private:
    friend class JsonValue;
    friend class JsonBuilder;

    struct Entry {
        JsonKind kind = JsonKind::kNull;  // a member's key is a kString before its value
        std::uint32_t end = 0;    // one past this value's last descendant
        std::uint32_t count = 0;  // containers: elements or members
        union {
            bool boolean;
            std::int64_t integer;
            std::uint64_t unsigned_integer;
            double number;
            struct {
                std::uint32_t offset, size;  // in strings_
            } text;
        };
        Entry() : integer(0) {}
    };

    std::string_view Text(const Entry& e) const { return {strings_.data() + e.text.offset, e.text.size}; }

    std::vector<Entry> entries_;
    std::string strings_;  // every string and key, back to back
};

}  // namespace vorlant

#endif
