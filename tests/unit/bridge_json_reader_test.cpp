// The posted-text reader: the page's key order, JSON.parse's rule for repeated keys, and the
// limits that keep a hostile text from exhausting stack or memory.
#include <gtest/gtest.h>

#include <string>

#include "bridge/json_reader.h"

namespace zelvarion::bridge {
namespace {

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// {"k0":0,"k1":1,...}, then "again" repeated keys from the start with new values.
std::string many_keys(std::size_t count, std::size_t again) {
    std::string text = "{";
    for (std::size_t at = 0; at < count + again; ++at) {
        if (at != 0) text += ',';
        const std::size_t key = at < count ? at : at - count;
        text += "\"k" + std::to_string(key) + "\":" + std::to_string(at);
    }
    return text + "}";
}

TEST(JsonReader, KeepsThePagesKeyOrderAndLetsARepeatedKeyKeepItsPlaceWithTheLastValue) {
    // Below and above the size at which an object gets an index of its keys.
    for (const std::size_t count : {3U, 16U, 17U, 40U, 20000U}) {
        const auto value = read_json(many_keys(count, 3));
        ASSERT_TRUE(value.has_value()) << count;
        ASSERT_EQ(value->size(), count);
        std::size_t at = 0;
        for (const auto& [key, element] : value->items()) {
            EXPECT_EQ(key, "k" + std::to_string(at));
            EXPECT_EQ(element, at < 3 ? count + at : at) << key;
            ++at;
        }
    }
    const auto nested = read_json(R"({"b":{"y":1,"x":[{"q":1,"p":2}]},"a":null,"b":{"z":0}})");
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->dump(), R"({"b":{"z":0},"a":null})");
}

TEST(JsonReader, ReadsEveryKindOfValue) {
    const auto value =
        read_json(R"([null,true,false,-12,18446744073709551615,1.5e3,"\u00e4\ud83d\ude00",{},[]])");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), "[null,true,false,-12,18446744073709551615,1500.0,\"ä😀\",{},[]]");
}

TEST(JsonReader, RefusesNestingBeyondTheLimit) {
    EXPECT_TRUE(read_json(nested_arrays(128)).has_value());
    const auto deep = read_json(nested_arrays(129));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "recursion limit exceeded: more than 128 nested arrays and objects");
    // Far deeper than any stack would take if the reader recursed.
    EXPECT_FALSE(read_json(std::string(1'000'000, '[')).has_value());
    EXPECT_FALSE(read_json(R"({"a":)" + nested_arrays(200) + "}").has_value());
}

TEST(JsonReader, RefusesMoreValuesThanTheLimit) {
    const JsonLimits limits{.depth = 128, .values = 4};
    EXPECT_TRUE(read_json("[1,2,3]", limits).has_value());
    const auto many = read_json("[1,2,3,4]", limits);
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error(), "more than 4 values");
    EXPECT_FALSE(read_json(R"({"a":{},"b":{},"c":{},"d":{}})", limits).has_value());
}

TEST(JsonReader, SyntaxFaultsKeepTheReadersDescriptionWithoutItsPrefix) {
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

}  // namespace
}  // namespace zelvarion::bridge
