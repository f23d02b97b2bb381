/*
 * Pins down how the JSON readers treat members that are missing or of the wrong type: the value
 * readers fall back to a default, and the member readers to a shared empty value, so calls can be
 * chained without checking first. Addresses are compared as well as values, because a returned
 * reference has to stay valid after the call.
 */
#include "app/shell/json_read.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavonel {
namespace {

using nlohmann::json;

TEST(JsonRead, MembersOrDefaults) {
  json o = json::parse(R"({"s":"text","i":42,"neg":-7,"f":3.9,"nf":-3.9,"t":true,"f0":false,"n":null,
                           "big":4294967296,"huge":1e12,"one":1,"tt":"true","arr":[1]})");
  EXPECT_EQ(jsonStr(o, "s"), "text");
  // A number is not turned into its digits; it reads as empty text.
  EXPECT_EQ(jsonStr(o, "i"), "");
  EXPECT_EQ(jsonStr(json::array(), "s"), "");
  EXPECT_EQ(jsonStringOr(o, "missing", "d"), "d");
  EXPECT_EQ(jsonStringOr(o, "n", "d"), "d");

  EXPECT_EQ(jsonInt(o, "i", 0), 42);
  EXPECT_EQ(jsonInt(o, "neg", 0), -7);
  // Fractions are cut toward zero (3.9 to 3, -3.9 to -3), not rounded or floored.
  EXPECT_EQ(jsonInt(o, "f", 0), 3);
  EXPECT_EQ(jsonInt(o, "nf", 0), -3);
  // Booleans count as 1 and 0 here, while jsonNum below gives its default for one.
  EXPECT_EQ(jsonInt(o, "t", 5), 1);
  EXPECT_EQ(jsonInt(o, "f0", 5), 0);
  EXPECT_EQ(jsonInt(o, "s", 5), 5);
  // 4294967296 is 2^32, so a plain narrowing would wrap it to 0; the default comes back instead.
  EXPECT_EQ(jsonInt(o, "big", 5), 5) << "out of the 32-bit range";
  EXPECT_EQ(jsonInt(o, "huge", 5), 5);
  EXPECT_EQ(jsonInt(o, "n", 5), 5);
  EXPECT_EQ(jsonInt(json("x"), "i", 5), 5);

  EXPECT_DOUBLE_EQ(jsonNum(o, "f", 0), 3.9);
  EXPECT_DOUBLE_EQ(jsonNum(o, "i", 0), 42.0);
  EXPECT_DOUBLE_EQ(jsonNum(o, "big", 0), 4294967296.0);
  EXPECT_DOUBLE_EQ(jsonNum(o, "t", 2.5), 2.5);
  EXPECT_DOUBLE_EQ(jsonNum(o, "arr", 2.5), 2.5);

  EXPECT_TRUE(jsonBool(o, "t", false));
  EXPECT_FALSE(jsonBool(o, "f0", true));
  EXPECT_FALSE(jsonBool(o, "one", false)) << "a number 1 gives the default";
  // Asking with both defaults proves that the text is not read: the answer follows the default.
  EXPECT_TRUE(jsonBool(o, "tt", true));
  EXPECT_FALSE(jsonBool(o, "tt", false)) << "a text \"true\" gives the default";
  EXPECT_TRUE(jsonBool(json(), "t", true));
}

TEST(JsonRead, MemberItselfOrALastingNull) {
  const json o = json::parse(R"({"a":{"b":[1,2]},"n":null})");
  EXPECT_EQ(&jsonMember(o, "a"), &o["a"]);  // the member itself, not a copy
  EXPECT_EQ(jsonMember(jsonMember(o, "a"), "b"), json::array({1, 2}));
  // An object without the member and three values that are no objects must end in the same null.
  for (const json& none : {o, json::array({1}), json("text"), json()}) {
    const json& m = jsonMember(none, none.is_object() ? "missing" : "a");
    EXPECT_TRUE(m.is_null());
    EXPECT_EQ(&m, &jsonMember(json(), "a"));  // one null for every miss, outliving the call
  }
  // A member that is present but null looks the same as a missing one.
  EXPECT_TRUE(jsonMember(o, "n").is_null());
}

TEST(JsonRead, ObjectAndArrayMembersOrLastingEmptyOnes) {
  const json o = json::parse(R"({"obj":{"k":1},"arr":[1],"num":3,"n":null})");
  EXPECT_EQ(&jsonObjectMember(o, "obj"), &o["obj"]);
  EXPECT_EQ(&jsonArrayMember(o, "arr"), &o["arr"]);
  // A member of another type, a missing one, or a value that is no object: an empty one that outlives
  // the call.
  for (const char* key : {"arr", "num", "n", "missing"}) {
    EXPECT_EQ(jsonObjectMember(o, key), json::object()) << key;
    // The other side reads from a different document, so equal addresses show one shared empty
    // object and not one per document.
    EXPECT_EQ(&jsonObjectMember(o, key), &jsonObjectMember(json(), "x")) << key;
  }
  for (const char* key : {"obj", "num", "n", "missing"}) {
    EXPECT_EQ(jsonArrayMember(o, key), json::array()) << key;
    EXPECT_EQ(&jsonArrayMember(o, key), &jsonArrayMember(json::array({1}), "x")) << key;
  }
}

TEST(JsonRead, IsTrueAndFindByIdNeverThrow) {
  const json o = {{"ok", true}, {"one", 1}, {"text", "true"}, {"no", false}};
  EXPECT_TRUE(jsonIsTrue(o, "ok"));
  EXPECT_FALSE(jsonIsTrue(o, "one"));
  EXPECT_FALSE(jsonIsTrue(o, "text"));
  EXPECT_FALSE(jsonIsTrue(o, "no"));
  EXPECT_FALSE(jsonIsTrue(o, "missing"));
  EXPECT_FALSE(jsonIsTrue(json::array(), "ok"));

  // Index 0 is no object, 1 has a number as its id, 2 and 3 share the id "a", and 4 has no id.
  json list = json::array({7, {{"id", 3}}, {{"id", "a"}, {"n", 1}}, {{"id", "a"}, {"n", 2}}, {{"name", "x"}}});
  // The first match wins, so this is list[2], with n being 1.
  json* a = jsonFindById(list, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((*a)["n"], 1);
  (*a)["n"] = 5;  // the list keeps the element
  EXPECT_EQ(list[2]["n"], 5);
  // The number 3 at index 1 does not match the text "3".
  EXPECT_EQ(jsonFindById(list, "3"), nullptr);
  EXPECT_EQ(jsonFindById(list, ""), &list[1]);  // an "id" that is no text reads as empty
  EXPECT_EQ(jsonFindById(o, "a"), nullptr);
}

}  // namespace
}  // namespace tavonel
