#!/usr/bin/env python3
"""The helper-copy check on small trees: a private copy fails with its place, the kit's own does not,
and tests may keep theirs."""
import os
import subprocess
import sys
import unittest

from script_trees import tree

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "helper_copies.py")


def check(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


class HelperCopies(unittest.TestCase):
    def test_cases(self):
        kit = {"app/ui/kit/units.h": "inline float u(float units) { return units * scale; }\n",
               "app/ui/kit/draw.h": "inline ImFont* fontOr(ImFont* f) { return units::font(f); }\n"}
        cases = [
            ("the kit alone", {}, 0, []),
            ("a page's own unit", {"app/a/page.cpp": "namespace {\nfloat u(float v) { return v * kit::scale; }\n}\n"},
             1, ["app/a/page.cpp:2: a private layout unit u()"]),
            ("a header's own font fallback", {"app/b/w.h": "inline ImFont* fontOr(ImFont* f) { return f; }\n"},
             1, ["app/b/w.h:1: a private fontOr()"]),
            ("a page's own string reader",
             {"app/d/r.cpp": "std::string str(const json& o, const char* key) {\n  if (!o.is_object()) return {};\n"
                             "  auto it = o.find(key);\n"
                             "  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();\n}\n"},
             1, ["app/d/r.cpp:1: a private string-member reader"]),
            ("a font fallback under another name",
             {"app/e/p.cpp": "namespace {\nImFont* orDefault(ImFont* f) { return f ? f : ImGui::GetFont(); }\n}\n"},
             1, ["app/e/p.cpp:2: a private font fallback"]),
            ("a fallback to a chosen font is another helper",
             {"app/e/q.cpp": "ImFont* body(ImFont* f) { return f ? f : fonts().interRegular13; }\n"}, 0, []),
            ("a page's own cut between characters",
             {"app/f/c.cpp": "std::string cutName(const std::string& text, size_t limit) {\n"
                             "  if (text.size() <= limit) return text;\n  size_t end = limit;\n"
                             "  // Step back to the character's lead byte.\n"
                             "  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;\n"
                             "  return text.substr(0, end);\n}\n"},
             1, ["app/f/c.cpp:1: a private cut between UTF-8 characters"]),
            ("a page's own string reader with a default",
             {"app/d/s.cpp": "std::string textOr(const json& o, const char* key, const std::string& fallback) {\n"
                             "  const auto it = o.find(key);\n"
                             "  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;\n}\n"},
             1, ["app/d/s.cpp:1: a private string-member reader"]),
            ("a page's own letter-spaced painter",
             {"app/g/l.cpp": "  for (const char c : text) {\n    const char one[2] = {c, 0};\n"
                             "    dl->AddText(f, px, ImVec2(cx, y), col, one);\n"
                             "    cx += f->CalcTextSizeA(px, FLT_MAX, 0, one).x + 0.06f * px;\n  }\n"},
             1, ["app/g/l.cpp:3: a private letter-spaced text painter"]),
            ("text drawn and then measured once is no painter",
             {"app/g/m.cpp": "  dl->AddText(f, px, at, col, t.c_str());\n  const float w = f->CalcTextSizeA(px, FLT_MAX, 0, t.c_str()).x;\n"},
             0, []),
            ("a test's own copy", {"app/a/tests/t.cpp": "float u(float v) { return v; }\n"}, 0, []),
            ("a fallback between two fonts is the kit's too",
             {"app/c/x.cpp": "ImFont* fontOr(ImFont* f, ImFont* g) { return f ? f : g; }\n"},
             1, ["app/c/x.cpp:1: a private fontOr()"]),
            ("a page's own clock, wall or steady",
             {"app/h/a.cpp": "namespace {\nint64_t nowMs() {\n  return 0;\n}\n}\n",
              "app/h/b.cpp": "double nowMs() { return 0; }\n"},
             1, ["app/h/a.cpp:2: a private nowMs()", "app/h/b.cpp:1: a private nowMs()"]),
            ("a page's own monotonic clock, by any name, or a deadline read off it",
             {"app/l/a.cpp": "double tick() {\n  return std::chrono::duration<double>(\n"
                             "      std::chrono::steady_clock::now().time_since_epoch()).count();\n}\n",
              "app/l/b.cpp": "using namespace std::chrono;\nconst auto until = steady_clock::now() + 5s;\n"},
             1, ["app/l/a.cpp:3: a private monotonic clock", "app/l/b.cpp:2: a private monotonic clock"]),
            ("the monotonic clock by the system call or SDL's ticks",
             {"app/m/c.cpp": "  timespec t{};\n  clock_gettime(CLOCK_MONOTONIC, &t);\n",
              "app/m/d.cpp": "  list.push_back(newTrigger(app, SDL_GetTicks64()));\n"},
             1, ["app/m/c.cpp:2: a private monotonic clock", "app/m/d.cpp:1: a private monotonic clock"]),
            ("the shell's clock file, a comment naming the clock, the one clock and a test's own stay",
             {"app/shell/helpers.cpp": "  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();\n",
              "app/n/e.cpp": "  // one reading a frame, not steady_clock::now() per row\n  const auto t = sys::realClock().now();\n",
              "app/n/tests/e_test.cpp": "  const auto end = std::chrono::steady_clock::now() + seconds(20);\n"},
             0, []),
            ("the card layer reads the one clock too, and only the clock's rule holds there",
             {"decklink/card_run.cpp": "  auto last = std::chrono::steady_clock::now();\n",
              "decklink/helper/main.cpp": "  const auto start = sys::realClock().now();\nfloat u(float v) { return v; }\n",
              "decklink/tests/run_test.cpp": "  const auto end = std::chrono::steady_clock::now() + seconds(5);\n"},
             1, ["decklink/card_run.cpp:1: a private monotonic clock"]),
            ("a page's own input lookup; the state's own declaration is no copy",
             {"app/i/p.cpp": "const Input* inputById(const AppState& app, const std::string& id) {\n  return nullptr;\n}\n",
              "app/session/app_state.h": "  Input* inputById(const std::string& id);\n",
              "app/session/session_ops.cpp": "Input* AppState::inputById(const std::string& id) {\n"},
             1, ["app/i/p.cpp:1: a private inputById()"]),
            ("a page's own text width, the graphics pages' too; the kit's is the one",
             {"app/j/w.cpp": "float textWidth(ImFont* f, float size, const std::string& t) {\n",
              "app/services/gfxui/page_widgets.cpp": "float textWidth(ImFont* font, std::string_view text, float size) {\n",
              "app/ui/kit/units.h": "inline float textWidth(ImFont* f, std::string_view text, float size = 0) {\n"},
             1, ["app/j/w.cpp:1: a private textWidth()", "app/services/gfxui/page_widgets.cpp:1: a private textWidth()"]),
            ("a page's own whole-file reader, by either result",
             {"app/k/r.cpp": "bool readWhole(const fs::path& path, std::string& out) {\n",
              "app/k/s.cpp": "std::string readAll(const std::string& path) {\n",
              "app/shell/helpers.cpp": "std::string readWholeFile(const std::filesystem::path& path) {\n"},
             1, ["app/k/r.cpp:1: a private whole-file reader", "app/k/s.cpp:1: a private whole-file reader"]),
        ]
        for name, files, status, lines in cases:
            with self.subTest(name):
                r = check(tree({**kit, **files}))
                self.assertEqual(r.returncode, status, r.stdout)
                for line in lines:
                    self.assertIn(line, r.stdout)
                # Nothing else is reported: a home of the helper is no copy of it.
                self.assertEqual(len(r.stdout.splitlines()) if status else 0, len(lines), r.stdout)


if __name__ == "__main__":
    unittest.main()
