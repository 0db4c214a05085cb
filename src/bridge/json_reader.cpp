#include "bridge/json_reader.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace zelvarion::bridge {

namespace {

// The library's messages start with "[json.exception.parse_error.101] "; the bracket names the
// library, not the fault, so it is dropped.
std::string library_description(const char* what) {
    std::string_view text = what;
    if (text.starts_with('[')) {
        if (const auto close = text.find("] "); close != std::string_view::npos) {
            text.remove_prefix(close + 2);
        }
    }
    return std::string(text);
}

// Where each key of a large object sits in its list: open addressing over one flat table, so a
// lookup costs about one cache miss, and the table is dropped when the object is closed.
class KeyIndex {
  public:
    using Entries = Json::object_t::Container;

    explicit KeyIndex(const Entries& entries) {
        grow(entries.size());
        for (std::size_t at = 0; at < entries.size(); ++at) insert(hash(entries[at].first), at);
    }

    // The position of the key in the list, or nullopt.
    std::optional<std::size_t> find(const Entries& entries, const std::string& key) const {
        const std::uint32_t code = hash(key);
        for (std::size_t slot = code & mask_; slots_[slot].place != 0; slot = (slot + 1) & mask_) {
            const Slot& held = slots_[slot];
            if (held.code == code && entries[held.place - 1].first == key) return held.place - 1;
        }
        return std::nullopt;
    }

    // Records the last entry of the list, a key not in the index.
    void add_last(const Entries& entries) {
        if (entries.size() * 2 > slots_.size()) grow(entries.size());
        insert(hash(entries.back().first), entries.size() - 1);
    }

  private:
    struct Slot {
        std::uint32_t place = 0;  // position + 1; 0 is a free slot
        std::uint32_t code = 0;
    };

    static std::uint32_t hash(const std::string& key) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
    }

    void insert(std::uint32_t code, std::size_t at) {
        std::size_t slot = code & mask_;
        while (slots_[slot].place != 0) slot = (slot + 1) & mask_;
        slots_[slot] = Slot{static_cast<std::uint32_t>(at + 1), code};
    }

    // At least four slots per key, so probe runs stay short; everything is placed again.
    void grow(std::size_t keys) {
        std::size_t size = 64;
        while (size < keys * 4) size *= 2;
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
        mask_ = size - 1;
        for (const Slot& held : old) {
            if (held.place != 0) insert(held.code, held.place - 1);
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// A value kept as text is a byte string of this subtype (which no JSON text can produce).
constexpr std::uint64_t KEPT_TEXT_SUBTYPE = 0x4A53;

// The library reads through iterators and tells its events without positions; this iterator
// leaves the position of the last character read where the builder can see it.
class TrackingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** read_up_to) : at_(at), read_up_to_(read_up_to) {}
    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        *read_up_to_ = ++at_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) {
        return a.at_ == b.at_;
    }

  private:
    const char* at_;
    const char** read_up_to_;
};

// Builds the value from the library's reading events. The library's own builder inserts each
// key of an ordered object with a scan of the keys before it, which makes an object of n keys
// cost n^2; here an object past a few keys gets a hash index of its keys instead.
class Builder {
  public:
    explicit Builder(const JsonLimits& limits) : limits_(limits) {}

    // The value under these keys is kept as text; read_up_to is where the reader stands.
    void keep_as_text(std::span<const std::string_view> path, const char* const* read_up_to) {
        kept_path_ = path;
        read_up_to_ = read_up_to;
    }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
    bool string(Json::string_t& value) {
        if (skipping_ != 0) return count_value();
        return add(Json(std::move(value)));
    }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        if (skipping_ != 0) return true;
        // The path goes on only under its own keys, level by level.
        on_kept_path_ = on_path_ == open_.size() && on_path_ >= 1 &&
                        on_path_ <= kept_path_.size() && name == kept_path_[on_path_ - 1];
        Open& object = open_.back();
        Entries& list = entries(object);
        if (const auto at = find_key(object, name)) {
            slot_ = &list[*at].second;  // last value wins, first place kept
            return true;
        }
        // The list under the object is appended to directly: the key is known to be new.
        list.emplace_back(std::move(name), Json());
        if (object.index) object.index->add_last(list);
        slot_ = &list.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) {
        failure_ = library_description(failure.what());
        return false;
    }

    std::expected<Json, std::string> result(bool read) {
        if (!read) {
            return std::unexpected(failure_.empty() ? std::string("unreadable JSON text")
                                                    : failure_);
        }
        return std::move(root_);
    }

  private:
    // Small objects are searched by scanning; this many keys and more get an index.
    static constexpr std::size_t INDEX_FROM = 16;

    using Entries = KeyIndex::Entries;

    struct Open {
        Json* value;
        std::optional<KeyIndex> index;
    };

    static Entries& entries(Open& object) { return object.value->get_ref<Json::object_t&>(); }

    std::optional<std::size_t> find_key(Open& object, const std::string& name) {
        const Entries& list = entries(object);
        if (!object.index && list.size() >= INDEX_FROM) object.index.emplace(list);
        if (object.index) return object.index->find(list, name);
        for (std::size_t at = 0; at < list.size(); ++at) {
            if (list[at].first == name) return at;
        }
        return std::nullopt;
    }

    bool count_value() {
        if (++values_ > limits_.values) {
            failure_ = "more than " + std::to_string(limits_.values) + " values";
            return false;
        }
        return true;
    }

    // Places a value where the text puts it: the root, the next array element or the
    // value of the last key.
    Json* place(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back().value;
        if (container.is_array()) {
            auto& elements = container.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool add(Json&& value) {
        if (!count_value()) return false;
        if (skipping_ != 0) return true;
        on_kept_path_ = false;
        place(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        if (!count_value()) return false;
        if (open_.size() + skipping_ >= limits_.depth) {
            failure_ = "recursion limit exceeded: more than " + std::to_string(limits_.depth) +
                       " nested arrays and objects";
            return false;
        }
        if (skipping_ != 0) {
            ++skipping_;
            return true;
        }
        if (on_kept_path_) {
            on_kept_path_ = false;
            if (on_path_ == kept_path_.size()) {
                // The reader has just read the opening bracket.
                kept_from_ = *read_up_to_ - 1;
                skipping_ = 1;
                return true;
            }
            ++on_path_;
        } else if (open_.empty() && !kept_path_.empty()) {
            on_path_ = 1;  // the path starts at the root
        }
        // Elements of the parent are not added while this one is open, so the address holds.
        open_.push_back(Open{place(std::move(container)), std::nullopt});
        return true;
    }

    bool close() {
        if (skipping_ != 0) {
            if (--skipping_ == 0) {
                // The reader has just read the closing bracket.
                const auto* from = reinterpret_cast<const std::uint8_t*>(kept_from_);
                const auto* to = reinterpret_cast<const std::uint8_t*>(*read_up_to_);
                place(Json::binary(std::vector<std::uint8_t>(from, to), KEPT_TEXT_SUBTYPE));
            }
            return true;
        }
        if (on_path_ == open_.size()) --on_path_;
        open_.pop_back();
        return true;
    }

    const JsonLimits& limits_;
    std::span<const std::string_view> kept_path_;
    const char* const* read_up_to_ = nullptr;
    std::size_t on_path_ = 0;    // open containers that lie on the kept path, root first
    bool on_kept_path_ = false;  // the next value is under the next key of the path
    std::size_t skipping_ = 0;   // depth inside a value kept as text
    const char* kept_from_ = nullptr;
    Json root_;
    std::vector<Open> open_;
    Json* slot_ = nullptr;
    std::size_t values_ = 0;
    std::string failure_;
};

}  // namespace

std::expected<Json, std::string> read_json(std::string_view text, const JsonLimits& limits) {
    return read_json(text, {}, limits);
}

std::expected<Json, std::string> read_json(std::string_view text,
                                           std::span<const std::string_view> kept_as_text,
                                           const JsonLimits& limits) {
    // The library takes a NUL byte for the end of its input, so "{...}\0anything" would read
    // as "{...}". No JSON text holds one (inside a string it must be written \u0000).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected("parse error at byte " + std::to_string(nul + 1) +
                               ": a NUL byte, which no JSON text holds");
    }
    Builder builder(limits);
    bool read = false;
    try {
        if (kept_as_text.empty()) {
            read = Json::sax_parse(text.begin(), text.end(), &builder);
        } else {
            const char* read_up_to = text.data();
            builder.keep_as_text(kept_as_text, &read_up_to);
            read =
                Json::sax_parse(TrackingIterator(text.data(), &read_up_to),
                                TrackingIterator(text.data() + text.size(), &read_up_to), &builder);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        return std::unexpected(library_description(failure.what()));
    }
    return builder.result(read);
}

std::optional<std::string_view> kept_json_text(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const Json::binary_t& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != KEPT_TEXT_SUBTYPE) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace zelvarion::bridge
