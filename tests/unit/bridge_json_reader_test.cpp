// The posted-text reader: the page's key order, JSON.parse's rule for repeated keys, and the
// limits that keep a hostile text from exhausting stack or memory.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/json_reader.h"

namespace zelvarion::bridge {
namespace {

// Only brackets, with nothing in the innermost pair: depth 2 gives "[[]]". The nesting is thus
// exactly depth, which lets the tests step over the limit by one.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// {"k0":0,"k1":1,...}, then "again" repeated keys from the start with new values.
std::string many_keys(std::size_t count, std::size_t again) {
    // Values count straight on through the repeats, so a repeated key's value differs from its
    // first one. A count of 3 and again of 2 give k0:0, k1:1, k2:2, k0:3, k1:4.
    std::string text = "{";
    for (std::size_t at = 0; at < count + again; ++at) {
        if (at != 0) text += ',';
        // Holds only while again is at most count. Past that, at - count reaches count itself and
        // makes new keys instead of repeats.
        const std::size_t key = at < count ? at : at - count;
        text += "\"k" + std::to_string(key) + "\":" + std::to_string(at);
    }
    return text + "}";
}

TEST(JsonReader, KeepsThePagesKeyOrderAndLetsARepeatedKeyKeepItsPlaceWithTheLastValue) {
    // Below and above the size at which an object gets an index of its keys.
    struct Case {
        std::size_t count;
        std::size_t again;  // the first keys given twice
    };
    for (const auto [count, again] :
         {Case{3, 3}, Case{16, 3}, Case{17, 3}, Case{40, 3}, Case{20000, 3},
          // The 17th to the 40th key first come after the index is made.
          Case{40, 40}}) {
        const auto value = read_json(many_keys(count, again));
        ASSERT_TRUE(value.has_value()) << count;
        // Repeats must not add entries: 40 keys with 40 repeats still make 40, not 80.
        ASSERT_EQ(value->size(), count) << again;
        std::size_t at = 0;
        for (const auto& [key, element] : value->items()) {
            EXPECT_EQ(key, "k" + std::to_string(at)) << count << ' ' << again;
            // The repeat of key at was written at position count + at, which is also its value.
            // With 40 keys and 3 repeats, k0 holds 40 and k2 holds 42, while k3 keeps its first
            // value, 3.
            EXPECT_EQ(element, at < again ? count + at : at) << key;
            ++at;
        }
    }
    // The second "b" replaces the first whole rather than merging with it, so "y" and "x" are
    // gone, yet "b" still stands before "a".
    const auto nested = read_json(R"({"b":{"y":1,"x":[{"q":1,"p":2}]},"a":null,"b":{"z":0}})");
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->dump(), R"({"b":{"z":0},"a":null})");
}

TEST(JsonReader, ReadsEveryKindOfValue) {
    const auto value =
        read_json(R"([null,true,false,-12,18446744073709551615,1.5e3,"\u00e4\ud83d\ude00",{},[]])");
    ASSERT_TRUE(value.has_value());
    // 1.5e3 comes back as 1500.0: a number written with a fraction or exponent stays floating
    // point even when its value is whole.
    EXPECT_EQ(value->dump(), "[null,true,false,-12,18446744073709551615,1500.0,\"ä😀\",{},[]]");
}

TEST(JsonReader, RefusesNestingBeyondTheLimit) {
    EXPECT_TRUE(read_json(nested_arrays(128)).has_value());
    const auto deep = read_json(nested_arrays(129));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "recursion limit exceeded: more than 128 nested arrays and objects");
    // Far deeper than any stack would take if the reader recursed.
    EXPECT_FALSE(read_json(std::string(1'000'000, '[')).has_value());
    // Objects and arrays share one depth count: the object adds a level to the 200 arrays.
    EXPECT_FALSE(read_json(R"({"a":)" + nested_arrays(200) + "}").has_value());
}

TEST(JsonReader, RefusesMoreValuesThanTheLimit) {
    // Containers count as values along with what they hold: "[1,2,3]" is 4 values and just fits,
    // "[1,2,3,4]" is 5.
    const JsonLimits limits{.depth = 128, .values = 4};
    EXPECT_TRUE(read_json("[1,2,3]", limits).has_value());
    const auto many = read_json("[1,2,3,4]", limits);
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error(), "more than 4 values");
    // The outer object and its four empty ones make 5, so empty containers count too.
    EXPECT_FALSE(read_json(R"({"a":{},"b":{},"c":{},"d":{}})", limits).has_value());
}

TEST(JsonReader, TakesAtMost4194304ValuesByDefault) {
    // The array is a value itself: with n - 1 elements it holds n values.
    const auto array_of_values = [](std::size_t values) {
        std::string text = "[";
        // The first element takes no comma. Starting at 1 leaves room for the array itself: 3
        // values give "[0,0]".
        for (std::size_t at = 1; at < values; ++at) text += at == 1 ? "0" : ",0";
        return text + "]";
    };
    EXPECT_TRUE(read_json(array_of_values(4194304)).has_value());
    const auto over = read_json(array_of_values(4194305));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "more than 4194304 values");
}

TEST(JsonReader, SyntaxFaultsKeepTheReadersDescriptionWithoutItsPrefix) {
    // Besides broken structure, these cover text after a complete value, a byte that is not valid
    // UTF-8, a number too large for a double and a raw control character in a string.
    for (const std::string_view text :
         {"", "{", "[1,]", "{\"a\" 1}", "{} {}", "\"\xFF\"", "1e400", "[\"\x01\"]"}) {
        const auto value = read_json(text);
        ASSERT_FALSE(value.has_value()) << text;
        EXPECT_TRUE(value.error().find("parse error") != std::string::npos ||
                    value.error().starts_with("number overflow"))
            << text << ": " << value.error();
        EXPECT_FALSE(value.error().starts_with("[json.exception")) << value.error();
    }
}

// Keys from the outermost object inward: the value meant is root["message"]["payload"].
constexpr std::array<std::string_view, 2> PAYLOAD = {"message", "payload"};

TEST(JsonReader, ANulByteIsAFaultWhereverItStands) {
    using namespace std::string_view_literals;
    // The sv suffix keeps each literal's full length; a plain C string would end at its first NUL.
    // Positions count from 1: in the second text the object takes bytes 1 to 7, so the NUL is byte
    // 8.
    for (const auto& [text, at] : {std::pair{"{}\0"sv, 3},
                                   {"{\"a\":1}\0 and more"sv, 8},
                                   {"[1\0]"sv, 3},
                                   {"\"a\0\""sv, 3},
                                   {"\0{}"sv, 1}}) {
        const auto value = read_json(text);
        ASSERT_FALSE(value.has_value()) << text;
        EXPECT_EQ(value.error(), "parse error at byte " + std::to_string(at) +
                                     ": a NUL byte, which no JSON text holds");
        // Reading with a path to keep must refuse the same texts.
        const auto kept = read_json(text, PAYLOAD);
        EXPECT_FALSE(kept.has_value()) << text;
    }
}

TEST(JsonReader, KeepsTheValueUnderThePathAsItsTextAndReadsTheRest) {
    struct Case {
        std::string_view text;
        std::string_view kept;  // empty: nothing kept
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"message":{"payload":{"a":1}}})", R"({"a":1})"},
             // Numbers are read one character past their end, so these end the kept text.
             {R"({"message":{"payload":[1,2.5,-3e2]},"cmd":"x"})", "[1,2.5,-3e2]"},
             {"{ \"message\" : { \"payload\" :\n [ 1 , {\"b\" :\r\n 7 } ] \t} }",
              "[ 1 , {\"b\" :\r\n 7 } ]"},
             {R"({"message":{"x":{"payload":{}},"payload":[[{"k":"v\"}]"}]]}})",
              R"([[{"k":"v\"}]"}]])"},
             {R"({"message":{"payload":{"\u00e4":"\ud83d\ude00","":[{},[]]}}})",
              R"({"\u00e4":"\ud83d\ude00","":[{},[]]})"},
             // A repeated key: the last value, kept.
             {R"({"message":{"payload":[1],"payload":{"z":null}}})", R"({"z":null})"},
             // Not on the path, or not a container: read as usual.
             {R"({"payload":[1],"message":{"payload":"text"}})", ""},
             {R"({"message":[{"payload":[1]}]})", ""},
             {R"([{"message":{"payload":[1]}}])", ""},
             {R"({"other":{"message":{"payload":[1]}}})", ""},
         }) {
        const auto read = read_json(c.text, PAYLOAD);
        // The same text read without a path is the yardstick for both the kept value and the rest.
        const auto plain = read_json(c.text);
        ASSERT_TRUE(read.has_value() && plain.has_value()) << c.text;
        std::optional<std::string_view> kept;
        // read is const, so [] cannot insert a missing key; each lookup must come after the check
        // that its key is there.
        if (read->is_object() && read->contains("message") && (*read)["message"].is_object() &&
            (*read)["message"].contains("payload")) {
            // Gives nothing for an ordinary value, as when the payload is the string "text".
            kept = kept_json_text((*read)["message"]["payload"]);
        }
        if (c.kept.empty()) {
            EXPECT_FALSE(kept.has_value()) << c.text;
            // With nothing kept, naming a path must not change the result at all.
            EXPECT_EQ(*read, *plain) << c.text;
            continue;
        }
        ASSERT_TRUE(kept.has_value()) << c.text;
        // Compared character for character: spaces, line breaks and escapes inside the value stay
        // as they were posted.
        EXPECT_EQ(*kept, c.kept);
        // The kept text reads as the value would have, and the rest is read as without it.
        EXPECT_EQ(read_json(*kept).value(), (*plain)["message"]["payload"]) << c.text;
        // Copies, since erase changes its object. The payload is held differently in the two
        // results, so it is taken out of both before they are compared.
        Json rest = *read;
        Json plain_rest = *plain;
        rest["message"].erase("payload");
        plain_rest["message"].erase("payload");
        EXPECT_EQ(rest, plain_rest) << c.text;
    }
}

TEST(JsonReader, AKeptValueIsCheckedAsAnyValueIs) {
    // The two enclosing objects count towards the depth: 2 + 126 is exactly 128, and one more
    // array goes over.
    const std::string deep = R"({"message":{"payload":)" + nested_arrays(126) + "}}";
    EXPECT_TRUE(read_json(deep, PAYLOAD).has_value());
    const std::string deeper = R"({"message":{"payload":)" + nested_arrays(127) + "}}";
    EXPECT_EQ(read_json(deeper, PAYLOAD).error(),
              "recursion limit exceeded: more than 128 nested arrays and objects");
    // Values inside the kept text count, keys do not. The root, the message object, the array and
    // its three elements make 6; the 3 under "a" is the seventh.
    const JsonLimits limits{.depth = 128, .values = 6};
    EXPECT_TRUE(read_json(R"({"message":{"payload":[1,"2",{}]}})", PAYLOAD, limits).has_value());
    EXPECT_EQ(read_json(R"({"message":{"payload":[1,"2",{"a":3}]}})", PAYLOAD, limits).error(),
              "more than 6 values");
    // The first three are broken inside the payload. In the last the payload is whole, but the
    // objects around it are never closed.
    for (const std::string_view broken :
         {R"({"message":{"payload":[1,]}})", R"({"message":{"payload":{"a" 1}}})",
          "{\"message\":{\"payload\":[\"\xFF\"]}}", R"({"message":{"payload":[1})"}) {
        EXPECT_FALSE(read_json(broken, PAYLOAD).has_value()) << broken;
    }
}

}  // namespace
}  // namespace zelvarion::bridge
