/*
 * Checks how an input's settings, given as JSON, turn into the source_fx command and the objects
 * inside it. The command helper runs the whole path through sourceFxCommand, while buildFx,
 * buildEffectChain and the small reading functions are also called directly so that single values
 * can be examined. Many checks compare dumped text, which works because nlohmann::json writes
 * object keys in sorted order; it also tells an integer 0 from a floating 0.0. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"

namespace tavonel::effects {
namespace {

using Json = nlohmann::json;

// Malformed settings make Json::parse throw, so the test fails there instead of reaching the
// command. Without a resolver argument an empty MaskResolver is passed.
Json command(const char* settings, const MaskResolver& masks = {}) {
  return sourceFxCommand("s1", Json::parse(settings), masks);
}

TEST(SourceFxCommand, WholeCommandsAsSent) {
  // Regions with neither a grade nor a chroma key: they are listed while fx stays null. The second
  // region leaves out type, colour and sizes, so its expected entry pins the defaults.
  const char* neutralGrade = R"("fx":{"enabled":true,"regions":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4,"type":"solid","color":"#FF0000"},{"shape":"ellipse","track":true}]})";
  struct Case {
    std::string settings;
    std::string expected;
  } cases[] = {
      {"{}", R"({"cmd":"source_fx","fx":null,"id":"s1","look":null,"regions":[]})"},
      {std::string("{") + neutralGrade + "}",
       R"({"cmd":"source_fx","fx":null,"id":"s1","look":null,"regions":[)"
       R"({"h":0.4,"opacity":1,"rgb":[1.0,0.0,0.0],"shape":"rect","strength":0.5,"type":"solid","w":0.3,"x":0.1,"y":0.2},)"
       R"({"h":0,"opacity":1,"rgb":[0.0,0.0,0.0],"shape":"ellipse","strength":0.5,"type":"blur","w":0,"x":0,"y":0}]})"},
      {R"({"fx":{"enabled":false,"chroma":{"on":true},"regions":[{}]}})",
       R"({"cmd":"source_fx","fx":null,"id":"s1","look":null,"regions":[]})"},
      {R"({"fx":{"enabled":true,"shapesOff":true,"regions":[{}]}})",
       R"({"cmd":"source_fx","fx":null,"id":"s1","look":null,"regions":[]})"},
      {R"({"look":{"pos":{"crop":[0,0,0,0]}}})", R"({"cmd":"source_fx","fx":null,"id":"s1","look":null,"regions":[]})"},
      {R"({"fx":{"enabled":true,"chroma":{"on":true,"color":"#00FF00"}}})",
       R"({"cmd":"source_fx","fx":{"contrast":1,"gain":[1.0,1.0,1.0],"gamma":[1.0,1.0,1.0],"graded":true,"key":[0.0,1.0,0.0],)"
       R"("key_on":true,"lift":[0.0,0.0,0.0],"pivot":0.5,"regions":[],"saturation":1,"similarity":0.4,"smoothness":0.1,)"
       R"("spill":0.15,"temp":0.0,"tint":0.0},"id":"s1","look":null,"regions":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(command(c.settings.c_str()).dump(), c.expected) << c.settings;
}

TEST(SourceFxCommand, GradeWheelsAndActivity) {
  // Red lies straight up on the wheel (negative y); pivot alone does not make a grade.
  Json f = buildFx(Json::parse(R"({"enabled":true,"grade":{"lift":{"y":-1},"temp":1,"tint":-2}})"));
  ASSERT_TRUE(f.is_object());
  // One unit straight up gives red 0.5; green and blue, a third of a turn away, get cos 120° =
  // -0.5 times that, -0.25 each, so the three sum to zero.
  EXPECT_NEAR(f["lift"][0].get<double>(), 0.5, 1e-9);
  EXPECT_NEAR(f["lift"][1].get<double>(), -0.25, 1e-9);
  EXPECT_NEAR(f["lift"][2].get<double>(), -0.25, 1e-9);
  // Both values scale by 0.12 per unit. The tint of -2 comes out as -0.24, so it is not limited to
  // -1 first.
  EXPECT_NEAR(f["temp"].get<double>(), 0.12, 1e-9);
  EXPECT_NEAR(f["tint"].get<double>(), -0.24, 1e-9);
  EXPECT_TRUE(buildFx(Json::parse(R"({"enabled":true,"grade":{"pivot":0.7}})")).is_null());
  EXPECT_TRUE(buildFx(Json::parse(R"({"enabled":true,"grade":{"contrast":1,"saturation":1}})")).is_null());
  // A contrast that is not a number does not count as neutral, unlike the 1 above.
  EXPECT_FALSE(buildFx(Json::parse(R"({"enabled":true,"grade":{"contrast":"x"}})")).is_null());
}

TEST(SourceFxCommand, LookConsts) {
  Json mirror = buildEffectChain(Json::parse(R"({"mirror":true})"), {});
  ASSERT_TRUE(mirror.is_object());
  const Json& c = mirror["consts"];
  // Stops the test unless the last index is 51: reading a const array past its end is undefined in
  // nlohmann::json.
  ASSERT_EQ(c.size(), 52u);
  EXPECT_EQ(c.dump(),
            "[0.0,0.0,0.0,0.0,1.0,1.0,1.0,0,0.0,1.0,0,0,0.0,0.0,0.0,1.0,1.0,1.0,1.0,0.0,1.0,1.0,1.0,1.0,0.0,0.0,0.0,0,1.0,"
            "0.5,1.0,0.0,1.0,1.0,1.0,1,0.0,0.0,0.1568627450980392,0.0392156862745098,0.0,1.0,1.0,0.0,0,0.69,0.25,0.2,"
            "0.045,0.4,0,1]");
  EXPECT_EQ(mirror["crop"].dump(), "[0,0,0,0]");
  EXPECT_EQ(mirror["aspect"], "source");
  EXPECT_EQ(mirror["pos"], false);

  // Pivot alone leaves colour correction off, but still reaches its position.
  Json pivot = buildEffectChain(Json::parse(R"({"mirror":true,"cc":{"on":true,"pivot":70}})"), {});
  EXPECT_EQ(pivot["consts"][7], 0);
  // 70 is read as a percentage; without a pivot this position holds 0.5, as the dump above shows.
  EXPECT_DOUBLE_EQ(pivot["consts"][29].get<double>(), 0.7);

  Json temp = buildEffectChain(Json::parse(R"({"cc":{"on":true,"temp":50}})"), {});
  ASSERT_TRUE(temp.is_object());
  EXPECT_EQ(temp["consts"][7], 1);
  EXPECT_EQ(temp["consts"][10], 1);
  // The gains equal 1.15, 1 and 0.85, each divided by 0.299 x 1.15 + 0.587 x 1 + 0.114 x 0.85 =
  // 1.02775, so a warmed grey keeps its luma.
  EXPECT_NEAR(temp["consts"][32].get<double>(), 1.11895, 1e-5);
  EXPECT_NEAR(temp["consts"][33].get<double>(), 0.97300, 1e-5);
  EXPECT_NEAR(temp["consts"][34].get<double>(), 0.82705, 1e-5);

  Json key = buildEffectChain(Json::parse(R"({"key":{"on":true,"color":"#00FF00","aa":"high"}})"), {});
  EXPECT_EQ(key["consts"][11], 1);
  EXPECT_EQ(key["consts"][35], 2);
  EXPECT_EQ((std::vector<double>{key["consts"][44], key["consts"][45], key["consts"][46]}), (std::vector<double>{0, 1, 0}));
  Json word = buildEffectChain(Json::parse(R"({"key":{"luma":true,"color":"green"}})"), {});
  // A colour word is not hex, so the fallback 0, 0.69, 0.25 is used; the three dumps are joined
  // without separators.
  EXPECT_EQ(word["consts"][44].dump() + word["consts"][45].dump() + word["consts"][46].dump(), "00.690.25");

  Json crop = buildEffectChain(Json::parse(R"({"pos":{"crop":[10,0,0,0]}})"), {});
  ASSERT_TRUE(crop.is_object());
  EXPECT_EQ(crop["crop"].dump(), "[10,0,0,0]");
  // Cropping is enough to make a chain, but does not set the pos flag.
  EXPECT_EQ(crop["pos"], false);

  Json framed = buildEffectChain(Json::parse(R"({"pos":{"zoom":2,"zx":1.5,"px":0.25,"rot":30},"aspect":"odd"})"), {});
  EXPECT_EQ(framed["pos"], true);
  EXPECT_EQ(framed["aspect"], "source");
  // Zoom multiplies the per-axis factor: 2 x 1.5 = 3 across, and 2 x 1 down because no vertical
  // factor is given.
  EXPECT_EQ(framed["zoom"].dump(), "[3.0,2.0]");
  EXPECT_EQ(framed["pan"].dump(), "[0.25,0]");
  EXPECT_EQ(framed["rot"], 30);
}

TEST(SourceFxCommand, EffectStack) {
  // The base64 length of a 33-sided cube with three bytes per entry: 35937 x 3 = 107811 bytes,
  // four characters for every three.
  const std::string lutData(143748, 'A');
  Json look = {{"effects",
                Json::array({{{"type", "blur"}, {"on", true}, {"radius", 250}},
                             {{"type", "blur"}, {"on", true}, {"radius", 0}},
                             {{"type", "sharpen"}, {"on", false}, {"amount", 50}},
                             {{"type", "glow"}, {"on", true}, {"amount", 50}},
                             {{"type", "lut"}, {"on", true}, {"lut", {{"size", 33}, {"data", lutData}}}},
                             {{"type", "mask"}, {"on", true}, {"mask", {{"data", "data:image/png;base64,AAAA"}}}},
                             {{"type", "vignette"}, {"on", true}, {"amount", 30}},
                             {{"type", "flip"}, {"on", true}, {"v", true}}})}};
  Json chain = buildEffectChain(look, {});
  ASSERT_TRUE(chain.is_object());
  const Json& e = chain["effects"];
  ASSERT_EQ(e.size(), 4u);  // the zero blur, the sharpen that is off, the unknown type and the unresolved mask are left out
  // The radius of 250 is limited to 100, and unused parameter slots are filled with 0.
  EXPECT_EQ(e[0].dump(), R"({"p":[100.0,0,0,0],"type":"blur"})");
  EXPECT_EQ(e[1]["key"], "lut:33:143748:" + lutData.substr(0, 64));
  EXPECT_EQ(e[1]["p"].dump(), "[1.0,0,0,0]");
  EXPECT_EQ(e[2].dump(), R"({"p":[0.3,0.6,0.4,0],"type":"vignette"})");
  EXPECT_EQ(e[3].dump(), R"({"p":[0,1,0,0],"type":"flip"})");

  // With a resolver the mask goes in, with the resolver's key and picture.
  MaskResolver masks = [](const std::string& url, Mask& m) {
    if (url.find("base64,") == std::string::npos) return false;
    m = Mask{"mask:abc", 2, 1, "AAAAAAAAAAA="};
    return true;
  };
  Json withMask = buildEffectChain(look, masks);
  ASSERT_EQ(withMask["effects"].size(), 5u);
  // The mask keeps its place in the stack, between the lut and the vignette, which moves from
  // index 2 to 3.
  EXPECT_EQ(withMask["effects"][2].dump(), R"({"data":"AAAAAAAAAAA=","key":"mask:abc","p":[0,0,0,0],"size":[2,1],"type":"mask"})");
}

TEST(SourceFxCommand, PictureDelay) {
  // A delay alone is worth a command, and goes with the rest of the input's effects.
  const Json late = command(R"({"videoDelayMs":500})");
  EXPECT_EQ(late.dump(), R"({"cmd":"source_fx","delay_ms":500,"fx":null,"id":"s1","look":null,"regions":[]})");
  EXPECT_FALSE(isEmptyFx(late));
  EXPECT_EQ(command(R"({"videoDelayMs":200,"look":{"mirror":true}})")["delay_ms"], 200);
  // Delays are capped at 10000 ms.
  EXPECT_EQ(command(R"({"videoDelayMs":25000})")["delay_ms"], 10000);
  EXPECT_TRUE(isEmptyFx(command(R"({"videoDelayMs":0})")));
}

TEST(SourceFxCommand, ReadingRules) {
  EXPECT_FALSE(jsonTruthy(Json()));
  EXPECT_FALSE(jsonTruthy(Json(0)));
  EXPECT_FALSE(jsonTruthy(Json(std::nan(""))));
  EXPECT_FALSE(jsonTruthy(Json("")));
  // Empty arrays and objects count as true, as in JavaScript, while null, 0, NaN and the empty
  // string count as false.
  EXPECT_TRUE(jsonTruthy(Json::array()));
  EXPECT_TRUE(jsonTruthy(Json::object()));
  EXPECT_TRUE(jsonTruthy(Json(-0.5)));
  // The leading # is optional, and each byte is divided by 255: 0x80 is 128, giving 0.50196.
  EXPECT_EQ(hexToRgb(Json("ff8000")).dump(), "[1.0,0.5019607843137255,0.0]");
  // Just one # is accepted; a second makes the text invalid and gives the fallback colour, as a
  // value that is not a string does.
  EXPECT_EQ(hexToRgb(Json("##ff8000")).dump(), "[0,0.69,0.25]");
  EXPECT_EQ(hexToRgb(Json(12)).dump(), "[0,0.69,0.25]");
}

}  // namespace
}  // namespace tavonel::effects
