/*
 * Pins down the exact output of the HTTP helpers: JSON bodies byte for byte, the CORS headers in
 * their order, and how a request target is split into path, segments and query values.
 */
#include "app/net/server/http_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tavonel::web;

TEST(HttpUtil, JsonAnswersAndCors) {
  // nlohmann::json keeps object keys sorted, so z, a, m come out as a, m, z at each level, without
  // spaces.
  Response r = jsonResponse(201, nlohmann::json{{"z", 1}, {"a", "é"}, {"m", {{"y", true}, {"b", nullptr}}}});
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.body, "{\"a\":\"é\",\"m\":{\"b\":null,\"y\":true},\"z\":1}");
  EXPECT_TRUE(r.headers.empty());
  EXPECT_FALSE(r.eventStream);
  // Invalid UTF-8 never throws: it is replaced.
  EXPECT_EQ(jsonResponse(200, nlohmann::json(std::string("a\xff"))).body, "\"a\xEF\xBF\xBD\"");

  // One header already present shows that withCors appends its four after it: 1 + 4 = 5.
  r.headers.push_back({"X-First", "1"});
  Response c = withCors(r);
  ASSERT_EQ(c.headers.size(), 5u);
  EXPECT_EQ(c.headers[0].first, "X-First");
  EXPECT_EQ(c.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
  EXPECT_EQ(c.headers[2], (std::pair<std::string, std::string>{"Access-Control-Allow-Headers", "content-type"}));
  EXPECT_EQ(c.headers[3], (std::pair<std::string, std::string>{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"}));
  EXPECT_EQ(c.headers[4], (std::pair<std::string, std::string>{"Access-Control-Allow-Private-Network", "true"}));
  EXPECT_EQ(c.body, r.body);
}

TEST(HttpUtil, TargetsTakenApart) {
  EXPECT_EQ(stripQuery("/a/b?x=1?y"), "/a/b");
  EXPECT_EQ(stripQuery("/a%20b"), "/a%20b");
  // Empty segments between, before and after slashes are dropped.
  EXPECT_EQ(splitPath("//a//b/"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(splitPath("///").empty());
  EXPECT_TRUE(splitPath("").empty());
  struct Case {
    const char* target;
    const char* name;
    const char* value;
  } cases[] = {
      {"/p?seq=1&seq=2", "seq", "1"}, {"/p?seq&seq=2", "seq", ""},     {"/p?", "seq", ""},
      {"/p?a=b=c", "a", "b=c"},       {"/p?Seq=1", "seq", ""},         {"/p", "seq", ""},
      {"/p?x=1?seq=3", "x", "1?seq=3"}, {"/p?q=a+b%20", "q", "a+b%20"},
  };
  // The first match wins, names are case-sensitive and nothing is decoded. A missing name and one
  // without a value both give "".
  for (const auto& c : cases) EXPECT_EQ(queryParam(c.target, c.name), c.value) << c.target;
}
