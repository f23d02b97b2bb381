/*
 * Checks how a function call on the web remote becomes a command in `remote.commands`, or an error
 * answer that queues nothing. The table test and the state test call runRemoteFunction directly,
 * while the route test sends whole requests through handleWebRequest, host check and login
 * included. Every test starts with a new Remote holding the same three inputs. Time is passed in
 * as an argument, so waits are tested by adding milliseconds and nothing sleeps.
 */
#include <gtest/gtest.h>

#include "app/web/remote.h"

using namespace tavonel::web;
using Json = nlohmann::json;

namespace {

constexpr double kFunctionsNow = 1.7e12;

// The inputs overlap on purpose: "3" is the uid of input 2 and also the number of the mixer.
// Recording starts off and streaming on, so one start request finds its target already reached and
// the other does not.
struct Functions : ::testing::Test {
  Remote remote;
  void SetUp() override {
    remote.configure("123456", "tok");
    remote.state = Json::parse(R"({"config":true,"recording":false,"streaming":true,"inputs":[
      {"uid":"cam","num":1,"name":"Cam","kind":"camera"},
      {"uid":"3","num":2,"name":"Odd uid","kind":"camera"},
      {"uid":"mixer","num":3,"name":"Mix","kind":"mix"}]})");
  }
  Response call(const std::string& method, const std::string& target, const std::string& body = "",
                double now = kFunctionsNow) {
    Request r;
    r.method = method;
    r.path = target;
    // The cookie must carry the token given to configure in SetUp, or the API routes answer 401.
    // With no origin or referer header the request counts as a script's, which may change the
    // show.
    r.headers = {{"host", "127.0.0.1:7788"}, {"cookie", "pdr=tok"}};
    r.body = body;
    r.remoteAddress = "127.0.0.1";
    // There is no asset reader here, so use this helper for API routes only.
    return handleWebRequest(remote, r, now, "pc", nullptr);
  }
  // Calling back() on an empty queue is undefined, hence the check; "" then fails the comparison
  // instead of crashing.
  std::string lastCommand() { return remote.commands.empty() ? "" : remote.commands.back().dump(); }
};

// Json writes object keys in alphabetical order, so whole answers can be compared as text.
const char* kAccepted = "{\"accepted\":true,\"ok\":true}";

}  // namespace

// Function names match in any letter case, and numbers are read strictly as decimal: "016" is
// angle 16, "2.0" is no key slot, yet a duration may be 750.5. Input " 2 " is trimmed and finds
// number 2, whose uid "3" goes into the command. "mixcut" with "3" is refused because the lookup
// stops at that camera before it reaches the mixer.
TEST_F(Functions, CallsAreCheckedAndQueued) {
  struct Case {
    std::string function, input, value;
    int status;
    // The queued command when status is 200, otherwise the error text.
    std::string answerOrCommand;
  } cases[] = {
      {"Cut", "", "", 200, R"({"action":"cut"})"},
      {"take", "", "", 200, R"({"action":"take"})"},
      {"ReplayAngle", "", "016", 200, R"({"action":"replayAngle","n":16})"},
      {"replayangle", "", "17", 400, "Value must be an angle number from 1 to 16"},
      {"togglekey", "", "2", 200, R"({"action":"toggleKey","n":2})"},
      {"togglekey", "", "2.0", 400, "Value must be a graphics key slot from 1 to 4"},
      {"togglekey", "", "0", 400, "Value must be a graphics key slot from 1 to 4"},
      {"togglekey", "", "5", 400, "Value must be a graphics key slot from 1 to 4"},
      {"settransition", "", "CROSSZOOM", 200, R"({"action":"fx","fx":"crossZoom"})"},
      {"settransition", "", "sparkle", 400, "Value must be a supported transition name"},
      {"settransitionduration", "", "750", 200, R"({"action":"fxMs","ms":750})"},
      {"settransitionduration", "", "750.5", 200, R"({"action":"fxMs","ms":750.5})"},
      {"settransitionduration", "", "99.9", 400, "Value must be a duration from 100 to 5000 milliseconds"},
      {"settransitionduration", "", "750ms", 400, "Value must be a duration from 100 to 5000 milliseconds"},
      {"previewinput", "cam", "", 200, R"({"action":"cue","uid":"cam"})"},
      {"cutdirect", " 2 ", "", 200, R"({"action":"cutTo","uid":"3"})"},
      // The input numbered 3 comes after the input whose uid is "3": the first match wins.
      {"cutdirect", "3", "", 200, R"({"action":"cutTo","uid":"3"})"},
      {"cutdirect", "9", "", 400, "Input must identify an existing input by UID or number"},
      {"mixcut", "3", "", 400, "Input must identify a Mix input by UID or number"},
      {"mixcut", "mixer", "", 200, R"({"action":"mix","op":"cut","uid":"mixer","value":0})"},
      {"mixpreview", "mixer", "2", 200, R"({"action":"mix","op":"preview","uid":"mixer","value":2})"},
      {"mixpreview", "mixer", "x", 400, "Value must be the number of the input to preview"},
      {"mixtake", "cam", "", 400, "Input must identify a Mix input by UID or number"},
      {"portraitgoal", "", "", 200, R"({"action":"portraitGoal","value":"+1"})"},
      {"punchin", "", "", 200, R"({"action":"punchIn"})"},
      {"markhighlight", "", "", 200, R"({"action":"markHighlight"})"},
      {"Foo", "", "", 404, "unknown function: Foo"},
  };
  for (const auto& c : cases) {
    // Without this, a command left by an earlier row could satisfy lastCommand() or break the
    // check that a refused call queues nothing.
    remote.commands.clear();
    Response r = runRemoteFunction(remote, c.function, c.input, c.value, kFunctionsNow);
    EXPECT_EQ(r.status, c.status) << c.function << " " << c.value;
    if (c.status == 200) {
      EXPECT_EQ(r.body, kAccepted) << c.function;
      EXPECT_EQ(lastCommand(), c.answerOrCommand) << c.function;
    } else {
      EXPECT_EQ(r.body, Json({{"error", c.answerOrCommand}, {"ok", false}}).dump()) << c.function;
      EXPECT_TRUE(remote.commands.empty()) << c.function;
    }
  }
}

TEST_F(Functions, RoutesReadQueryAndBody) {
  EXPECT_EQ(call("GET", "/api?Function=Cut").body, kAccepted);
  EXPECT_EQ(call("GET", "/api?function=cut").body, kAccepted);
  // Two equal cuts give two commands; only calls that aim at a state, such as recording, are held
  // back as repeats.
  EXPECT_EQ(remote.commands.size(), 2u);
  EXPECT_EQ(call("POST", "/api/v1/call", R"({"Function":"SetTransitionDuration","Value":750})").body, kAccepted);
  EXPECT_EQ(lastCommand(), R"({"action":"fxMs","ms":750})");
  EXPECT_EQ(call("POST", "/api/v1/call", R"({"Function":"settransitionduration","Value":"750ms"})").status, 400);
  // A null Function in the body does not hide the one in the query.
  EXPECT_EQ(call("POST", "/api/v1/call?Function=take", R"({"Function":null})").body, kAccepted);
  // Valid JSON of the wrong kind and broken JSON get different errors.
  EXPECT_EQ(call("POST", "/api", "[1,2]").body, R"({"error":"expected a JSON object","ok":false})");
  EXPECT_EQ(call("POST", "/api", "{").body, R"({"error":"invalid JSON","ok":false})");
  EXPECT_EQ(call("GET", "/api/v1/call?Function=cut").status, 404);

  remote.commands.clear();
  EXPECT_EQ(call("POST", "/api/cmd", R"({"action":"cut","extra":[1]})").body, "{\"ok\":true}");
  // This route answers ok even to a body it drops, so only the queue size below shows that one of
  // the three was taken.
  EXPECT_EQ(call("POST", "/api/cmd", "not json").body, "{\"ok\":true}");
  EXPECT_EQ(call("POST", "/api/cmd", R"({"noaction":1})").body, "{\"ok\":true}");
  EXPECT_EQ(call("GET", "/api/cmd").status, 404);
  // ASSERT stops the test here, as indexing an empty queue below would be undefined.
  ASSERT_EQ(remote.commands.size(), 1u);
  EXPECT_EQ(remote.commands[0].dump(), R"({"action":"cut","extra":[1]})");
  EXPECT_EQ(remote.takeCommands().size(), 1u);
  EXPECT_TRUE(remote.commands.empty());
}

// Start, stop and toggle calls aim at a target state. A call queues a command only if the state is
// not there yet and no change is pending; "changed" in the answer tells which happened.
TEST_F(Functions, StateChangesAreNotSentTwice) {
  const std::string unchanged = R"({"accepted":true,"changed":false,"ok":true})";
  const std::string changed = R"({"accepted":true,"changed":true,"ok":true})";
  EXPECT_EQ(runRemoteFunction(remote, "startstreaming", "", "", kFunctionsNow).body, unchanged);
  EXPECT_TRUE(remote.commands.empty());
  EXPECT_EQ(runRemoteFunction(remote, "togglerecording", "", "", kFunctionsNow).body, changed);
  EXPECT_EQ(runRemoteFunction(remote, "togglerecording", "", "", kFunctionsNow + 100).body, unchanged);
  EXPECT_EQ(runRemoteFunction(remote, "stoprecording", "", "", kFunctionsNow + 200).body, unchanged);
  EXPECT_EQ(remote.commands.size(), 1u);
  EXPECT_EQ(remote.commands[0].dump(), R"({"action":"toggleRecord"})");
  // Five seconds later, with the state unchanged, a new toggle goes out.
  EXPECT_EQ(runRemoteFunction(remote, "togglerecording", "", "", kFunctionsNow + 5001).body, changed);
  // The new toggle comes 5001 ms after the first but only 4901 ms after the ignored one, so
  // ignored calls do not restart the wait.
  EXPECT_EQ(remote.commands.size(), 2u);
  // A state that shows the target ends the pending change; configure drops them all.
  remote.setState(R"({"recording":true,"streaming":true})", kFunctionsNow + 5002);
  EXPECT_TRUE(remote.pending.empty());
  // Puts a new entry in `pending`, which was just found empty; otherwise the check after configure
  // would prove nothing.
  EXPECT_EQ(runRemoteFunction(remote, "stopstreaming", "", "", kFunctionsNow).body, changed);
  remote.configure("123456", "tok2");
  EXPECT_TRUE(remote.pending.empty());
}
