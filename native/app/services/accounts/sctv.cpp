// StreamingChurch answers are read by a forgiving reader of XML or JSON. The XML is scanned by hand, in
// one pass per pattern: an answer may be 8 MiB, and a backtracking regular expression over it would
// recurse once per character.
#include "app/services/accounts/platforms.h"

#include <cctype>
#include <unordered_set>

#include "app/net/json_http.h"
#include "app/shell/helpers.h"
#include "app/shell/text.h"

namespace tavonel::accounts {

using json = nlohmann::json;

namespace {

bool isWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The length test comes first, so text[at + i] stays in range for a candidate near the end.
bool sameAt(const std::string& text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lowerAscii(text[at + i]) != lowerAscii(word[i])) return false;
  return true;
}

size_t findCaseBlind(const std::string& text, std::string_view word, size_t from) {
  if (word.empty()) return from <= text.size() ? from : std::string::npos;
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    // Jumps straight to the next character that could begin the word, in either case, instead of
    // comparing at every position.
    i = text.find_first_of(std::string{lowerAscii(word[0]), static_cast<char>(std::toupper(word[0]))}, i);
    if (i == std::string::npos) return std::string::npos;
    if (sameAt(text, i, word)) return i;
  }
  return std::string::npos;
}

// "<name" followed by a word boundary, from `from` on.
size_t findOpening(const std::string& text, const std::string& name, size_t from) {
  const std::string open = "<" + name;
  for (size_t at = findCaseBlind(text, open, from); at != std::string::npos; at = findCaseBlind(text, open, at + 1)) {
    const size_t after = at + open.size();
    // For "channel" this takes "<channel>" and "<channel id", but not "<channels>", because the
    // "s" continues the word.
    if (after >= text.size() || !isWord(text[after])) return at;
  }
  return std::string::npos;
}

// Attributes and content are raw slices with entities not yet decoded; content is empty for a
// self-closed element.
struct Element {
  size_t end = 0;  // just past the element
  std::string attributes, content;
};

// Successive elements "<name\b(attrs)(/>|>(content)</name\s*>)" of one text, the first match from each
// position on, as the pattern would find them. The next ">" and the next closing tag are remembered, so
// a text full of unclosed openings is still read in one pass.
class ElementScanner {
 public:
  ElementScanner(const std::string& text, std::string name) : text_(text), name_(std::move(name)) {}

  // Leaves out untouched when it returns false. To walk through all elements, the caller passes
  // the previous out.end as from, which also skips whatever lay inside that element.
  bool next(size_t from, Element& out) {
    for (size_t at = findOpening(text_, name_, from); at != std::string::npos;
         at = findOpening(text_, name_, at + 1)) {
      const size_t attrs = at + 1 + name_.size();
      // The attributes run to the first "/>" or ">".
      const size_t gt = nextGt(attrs);
      // With no ">" left in the text, no later opening can be complete either, so the search ends.
      if (gt == std::string::npos) return false;
      // In <channel id="1"/> the name ends at 8 and ">" is at 16, so the attributes are the 7
      // characters from 8 on, without the slash, and end is 17.
      if (gt > attrs && text_[gt - 1] == '/') {
        out = {gt + 1, text_.substr(attrs, gt - 1 - attrs), ""};
        return true;
      }
      size_t closeEnd = 0;
      const size_t close = nextClose(gt + 1, &closeEnd);
      // An opening that is never closed is passed over and the next one is tried. The miss is
      // remembered, so those tries do not search the rest of the text again.
      if (close == std::string::npos) continue;
      out = {closeEnd, text_.substr(attrs, gt - attrs), text_.substr(gt + 1, close - gt - 1)};
      return true;
    }
    return false;
  }

 private:
  size_t nextGt(size_t from) {
    // A remembered result holds for any start between the old start and the hit. After a search
    // from 10 that hit 40, a start at 25 reuses 40, while 41 or 5 searches again. If nothing was
    // found, every later start reuses that too.
    if (gtFrom_ > from || (gt_ != std::string::npos && gt_ < from) || gtFrom_ == kUnset) {
      gt_ = text_.find('>', from);
      gtFrom_ = from;
    }
    return gt_;
  }
  // The first "</name\s*>" at or after `from`.
  size_t nextClose(size_t from, size_t* end) {
    // The same rule as in nextGt. The position past the tag is remembered with the hit and means
    // something only when the result is not npos.
    if (closeFrom_ == kUnset || closeFrom_ > from || (close_ != std::string::npos && close_ < from)) {
      closeFrom_ = from;
      close_ = std::string::npos;
      const std::string open = "</" + name_;
      for (size_t at = findCaseBlind(text_, open, from); at != std::string::npos;
           at = findCaseBlind(text_, open, at + 1)) {
        size_t i = at + open.size();
        while (i < text_.size() && isSpace(text_[i])) ++i;
        // Blanks before the ">" are allowed, so "</channel >" closes the element, while
        // "</channels>" fails here and the search goes on.
        if (i < text_.size() && text_[i] == '>') {
          close_ = at;
          closeEnd_ = i + 1;
          break;
        }
      }
    }
    *end = closeEnd_;
    return close_;
  }

  // Marks that no search was made yet. It differs from npos, which records a search that found
  // nothing, and is larger than any real offset.
  static constexpr size_t kUnset = static_cast<size_t>(-1) - 1;
  // Only a reference is held: the text must outlive the scanner and stay unchanged, or the
  // remembered positions would be wrong.
  const std::string& text_;
  std::string name_;
  size_t gt_ = 0, gtFrom_ = kUnset, close_ = 0, closeEnd_ = 0, closeFrom_ = kUnset;
};

bool firstElement(const std::string& text, const std::string& name, Element& out) {
  ElementScanner s(text, name);
  return s.next(0, out);
}

bool holdsFailureWord(const std::string& text) {
  const std::string lower = lowerAscii(text);
  for (const char* w : {"fail", "invalid", "incorrect", "denied", "unauthorised", "unauthorized", "wrong"})
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

bool usableServer(const std::string& server) {
  const std::string lower = lowerAscii(server);
  size_t at = 0;
  if (startsWith(lower, "rtmp://")) at = 7;
  else if (startsWith(lower, "rtmps://")) at = 8;
  else return false;
  return at < server.size() && !isSpace(server[at]) && server[at] != '/';
}

// An empty member counts as missing, so an empty "name" still falls back to "title".
std::string firstText(const json& o, std::initializer_list<const char*> members) {
  for (const char* m : members)
    if (std::string v = net::jsonText(o, m); !v.empty()) return v;
  return {};
}

void readJson(const std::string& text, SctvAnswer& a) {
  // Parsing without exceptions: broken JSON comes back discarded and leaves the answer as not
  // understood.
  const json v = json::parse(text, nullptr, false);
  if (v.is_discarded()) return;
  // Accepted shapes, in this order: a bare array, an object with "channels", one with "channel",
  // or a single channel object known by "rtmp" or "server".
  json list;
  bool has = false;
  if (v.is_array()) {
    list = v;
    has = true;
  } else if (v.is_object() && v.contains("channels")) {
    list = v["channels"];
    has = true;
  } else if (v.is_object() && v.contains("channel")) {
    list = v["channel"];
    has = true;
  } else if (v.is_object() && (v.contains("rtmp") || v.contains("server"))) {
    list = json::array({v});
    has = true;
  }
  // A null list is treated as no list and goes on to the failure checks below. A lone object is
  // wrapped, so one loop serves both forms.
  if (has && !list.is_null()) {
    if (!list.is_array()) list = json::array({list});
    std::vector<SctvChannel> read;
    for (const json& c : list) {
      if (!c.is_object()) continue;
      // read.size() is the position among the channels read so far; makeSctvChannel uses it to
      // number a channel that has neither id nor name.
      read.push_back(makeSctvChannel(firstText(c, {"id"}), firstText(c, {"name", "title"}),
                                     firstText(c, {"rtmp", "server", "url"}), firstText(c, {"stream", "key", "streamKey"}),
                                     firstText(c, {"username", "user"}), firstText(c, {"password", "pass"}), read.size()));
    }
    a.channels = filterSctvChannels(read);
    // Set even when no channel survived the filter, which lets sctvSignIn tell an account without
    // channels from a reply it cannot read.
    a.understood = true;
    return;
  }
  if (!v.is_object()) return;
  // Only an explicit false counts; a missing member says nothing about the sign-in.
  auto isFalse = [&](const char* m) {
    const auto it = v.find(m);
    return it != v.end() && it->is_boolean() && !it->get<bool>();
  };
  const std::string words = lowerAscii(net::jsonText(v, "status") + net::jsonText(v, "result"));
  a.authFailed = isFalse("success") || isFalse("ok") || v.contains("error") ||
                 words.find("fail") != std::string::npos || words.find("invalid") != std::string::npos ||
                 words.find("denied") != std::string::npos;
}

void readXml(const std::string& text, SctvAnswer& a) {
  // Any channel in the text outweighs an error element. "<channels>" alone does not count as a
  // channel here.
  const bool anyChannel = findOpening(text, "channel", 0) != std::string::npos;
  Element e;
  if (!anyChannel && firstElement(text, "error", e)) {
    // Lower-cased because the code is compared with "invalid_login". Without one it becomes
    // "error", so a non-empty errorCode always means that an error element was found.
    a.errorCode = lowerAscii(sctvXmlAttribute(e.attributes, "code"));
    if (a.errorCode.empty()) a.errorCode = "error";
    a.errorMessage = sctvXmlText(e.content);
    a.authFailed = a.errorCode == "invalid_login";
    return;
  }
  // An empty "<channels>" list is still an understood answer, just one with no channels.
  if (anyChannel || findOpening(text, "channels", 0) != std::string::npos) {
    std::vector<SctvChannel> read;
    ElementScanner channels(text, "channel");
    for (size_t from = 0; channels.next(from, e); from = e.end) {
      // The attribute goes first, and a child element of the same name fills in when it is missing
      // or empty.
      std::string id = sctvXmlAttribute(e.attributes, "id");
      if (id.empty()) id = sctvXmlChild(e.content, "id");
      std::string name = sctvXmlAttribute(e.attributes, "name");
      if (name.empty()) name = sctvXmlChild(e.content, "name");
      read.push_back(makeSctvChannel(id, name, sctvXmlChild(e.content, "rtmp"), sctvXmlChild(e.content, "stream"),
                                     sctvXmlChild(e.content, "username"), sctvXmlChild(e.content, "password"),
                                     read.size()));
    }
    a.channels = filterSctvChannels(read);
    a.understood = true;
    return;
  }
  // With neither channels nor an error element, a word such as "denied" anywhere in the text is
  // taken as a refused sign-in.
  a.authFailed = holdsFailureWord(text);
}

}  // namespace

std::string sctvXmlText(const std::string& raw) {
  // A whole CDATA section stands as it is.
  size_t b = 0;
  while (b < raw.size() && isSpace(raw[b])) ++b;
  size_t e = raw.size();
  while (e > b && isSpace(raw[e - 1])) --e;
  static const std::string open = "<![CDATA[", close = "]]>";
  // Applies only when the section spans the whole trimmed text. Its content skips the entity loop,
  // so "&amp;" inside it stays five characters.
  if (e - b >= open.size() + close.size() && raw.compare(b, open.size(), open) == 0 &&
      raw.compare(e - close.size(), close.size(), close) == 0)
    return net::trimBlanks(raw.substr(b + open.size(), e - close.size() - b - open.size()));
  std::string out;
  out.reserve(raw.size());
  // Decodes in a single pass: i jumps past each entity and the output is not read again, so
  // "&amp;lt;" becomes "&lt;" and not "<".
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const size_t semi = raw.find(';', i + 1);
    // A semicolon further than 10 characters away does not belong to this "&", which is then kept
    // as a plain character.
    if (semi != std::string::npos && semi - i <= 10) {
      const std::string name = raw.substr(i + 1, semi - i - 1);
      char c = 0;
      if (name == "amp") c = '&';
      else if (name == "lt") c = '<';
      else if (name == "gt") c = '>';
      else if (name == "quot") c = '"';
      else if (name == "apos") c = '\'';
      else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        long code = 0;
        bool digits = false;
        // Stops as soon as the value passes 127, so a long run of digits cannot overflow. "&#x41;"
        // gives 4 * 16 + 1 = 65, the letter A; "&#233;" goes beyond the range and stays as
        // written.
        for (size_t k = hex ? 2 : 1; k < name.size() && code <= 127; ++k) {
          const char d = name[k];
          int v = -1;
          if (d >= '0' && d <= '9') v = d - '0';
          else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
          else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
          if (v < 0) break;
          code = code * (hex ? 16 : 10) + v;
          digits = true;
        }
        if (digits && code >= 1 && code <= 127) c = static_cast<char>(code);
      }
      // c is still 0 for an unknown or unsupported entity. Only its "&" is added below, and the
      // following turns copy the rest unchanged.
      if (c != 0) {
        out += c;
        i = semi;
        continue;
      }
    }
    out += '&';
  }
  return net::trimBlanks(out);
}

std::string sctvXmlAttribute(const std::string& attributes, const std::string& name) {
  for (size_t at = findCaseBlind(attributes, name, 0); at != std::string::npos;
       at = findCaseBlind(attributes, name, at + 1)) {
    // The name must not continue an earlier word: looking for "id" passes over the end of "sid".
    // The checks below then ask for "=" and an opening quote, and any miss moves on to the next
    // occurrence.
    if (at > 0 && isWord(attributes[at - 1])) continue;
    size_t i = at + name.size();
    while (i < attributes.size() && isSpace(attributes[i])) ++i;
    if (i >= attributes.size() || attributes[i] != '=') continue;
    ++i;
    while (i < attributes.size() && isSpace(attributes[i])) ++i;
    if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside.
    const size_t end = attributes.find(attributes[i], i + 1);
    if (end == std::string::npos) continue;
    return sctvXmlText(attributes.substr(i + 1, end - i - 1));
  }
  return {};
}

// A missing child and an empty one both give an empty string.
std::string sctvXmlChild(const std::string& content, const std::string& name) {
  Element e;
  return firstElement(content, name, e) ? sctvXmlText(e.content) : std::string();
}

SctvChannel makeSctvChannel(std::string id, std::string name, std::string server, std::string key,
                            const std::string& user, const std::string& password, size_t position) {
  name = net::trimBlanks(name);
  server = net::trimBlanks(server);
  key = net::trimBlanks(key);
  id = net::trimBlanks(id);
  const std::string lower = lowerAscii(server);
  if (!user.empty() && (startsWith(lower, "rtmp://") || startsWith(lower, "rtmps://"))) {
    const size_t scheme = server.find("://") + 3;
    const size_t slash = server.find('/', scheme);
    // Only the part before the first slash is searched for "@", so one in the path does not pass
    // for a login. An address that already has a login keeps it.
    const std::string authority = server.substr(scheme, slash == std::string::npos ? std::string::npos : slash - scheme);
    if (authority.find('@') == std::string::npos)
      server = server.substr(0, scheme) + percentEncode(user) + ":" + percentEncode(password) + "@" + server.substr(scheme);
  }
  // The name stands in for a missing id, and without either the position does: position 0 gives
  // "channel-1".
  if (id.empty()) id = name.empty() ? "channel-" + std::to_string(position + 1) : name;
  return {id, name, server, key};
}

std::vector<SctvChannel> filterSctvChannels(const std::vector<SctvChannel>& channels) {
  std::vector<SctvChannel> kept;
  std::unordered_set<std::string> ids;
  for (const SctvChannel& c : channels) {
    if (c.id.empty() || ids.count(c.id)) continue;
    if (!usableServer(c.server) || c.key.empty() || hasInnerBlank(c.key)) continue;
    // The id is recorded only once the channel has passed every test, so an unusable entry does
    // not shut out a later usable one with the same id. Among usable ones the first wins.
    ids.insert(c.id);
    kept.push_back(c);
    if (kept.back().name.empty()) kept.back().name = kept.back().id;
  }
  return kept;
}

SctvAnswer readSctvAnswer(const std::string& text) {
  SctvAnswer a;
  std::string t = text;
  // A UTF-8 byte order mark would hide the first character, which decides between JSON and XML
  // below.
  if (t.size() >= 3 && static_cast<unsigned char>(t[0]) == 0xEF && static_cast<unsigned char>(t[1]) == 0xBB &&
      static_cast<unsigned char>(t[2]) == 0xBF)
    t.erase(0, 3);
  t = net::trimBlanks(t);
  if (t.empty()) return a;
  // Whatever does not begin like JSON goes to the XML reader, plain text included; there it can
  // still be recognised by its failure words.
  if (t[0] == '{' || t[0] == '[') readJson(t, a);
  else readXml(t, a);
  return a;
}

// Percent-encoding keeps a "&" or "=" in the name or password from being read as part of the
// query's structure.
std::string sctvLoginQuery(const std::string& user, const std::string& password) {
  return "Username=" + percentEncode(user) + "&Password=" + percentEncode(password) + "&password=" +
         percentEncode(password);
}

// channels is written only on success and error only on failure. Both prepareStreamingChurch and
// sctvChannelList come through here, so the two word their failures alike.
bool sctvSignIn(const std::string& user, const std::string& password, std::vector<SctvChannel>& channels,
                std::string& error) {
  // The query carries the password: the address is never logged, and no sentence repeats it.
  const net::HttpJsonResult r = net::httpJson(
      "GET", sctvBase() + "/streaming/vmix/handshake.php?" + sctvLoginQuery(user, password), nullptr, "",
      "application/xml, text/xml, application/json;q=0.9, */*;q=0.5");
  if (r.httpStatus == 0) {
    error = "StreamingChurch can't be reached (" + r.transportError + "). Check the internet connection.";
    return false;
  }
  // The body is read before the status is judged, so a refusal explained in it gets its own
  // sentence whatever status it came with.
  const SctvAnswer a = readSctvAnswer(r.rawBody);
  // "invalid_login" is left out here because it sets authFailed and gets the sentence about
  // username and password below.
  if (!a.errorCode.empty() && a.errorCode != "invalid_login") {
    error = "StreamingChurch: " +
            (a.errorMessage.empty() ? "the sign-in was refused (" + a.errorCode + ")." : a.errorMessage);
    return false;
  }
  if (r.httpStatus == 401 || r.httpStatus == 403 || a.authFailed) {
    error = "StreamingChurch did not accept this username and password.";
    return false;
  }
  if (r.httpStatus < 200 || r.httpStatus > 299) {
    error = "StreamingChurch answered with an error (HTTP " + std::to_string(r.httpStatus) + "). Try again in a minute.";
    return false;
  }
  // Has to come before the success case, which would otherwise return true with an empty list.
  if (a.understood && a.channels.empty()) {
    error = "Signed in, but this StreamingChurch account has no channels to stream to.";
    return false;
  }
  if (a.understood) {
    channels = a.channels;
    return true;
  }
  error = "StreamingChurch sent a reply Tavonel does not understand. Try again in a minute.";
  return false;
}

json sctvChannelList(const std::string& user, const std::string& password) {
  std::vector<SctvChannel> channels;
  std::string error;
  if (!sctvSignIn(user, password, channels, error)) return json{{"ok", false}, {"error", error}};
  json list = json::array();
  // Only id and name are passed on: the server may hold the login and the key is a secret.
  // prepareStreamingChurch signs in again at Go Live to get both.
  for (const SctvChannel& c : channels) list.push_back({{"id", c.id}, {"name", c.name}});
  return json{{"ok", true}, {"channels", list}};
}

}  // namespace tavonel::accounts
