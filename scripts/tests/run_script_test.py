#!/usr/bin/env python3
"""scripts/run.sh starts the program it built, in the build folder it built into."""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "run.sh")

# Stand-ins for the set-up and the build: the build leaves a "program" that says where it ran from.
DEPS = "#!/usr/bin/env bash\nexit 0\n"
BUILD = """#!/usr/bin/env bash
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVONEL_BUILD_DIR:-$root/native/build/linux}"
mkdir -p "$build/bin"
printf '#!/usr/bin/env bash\\necho "started $0 $*"\\n' > "$build/bin/tavonel"
chmod +x "$build/bin/tavonel"
"""


class RunScript(unittest.TestCase):
    def run_in_tree(self, build_dir):
        with tempfile.TemporaryDirectory() as root:
            scripts = os.path.join(root, "scripts")
            os.makedirs(scripts)
            shutil.copy(RUN, os.path.join(scripts, "run.sh"))
            for name, text in (("deps.sh", DEPS), ("build.sh", BUILD)):
                with open(os.path.join(scripts, name), "w") as f:
                    f.write(text)
            env = dict(os.environ, DISPLAY=":99")
            env.pop("TAVONEL_BUILD_DIR", None)
            if build_dir is not None:
                env["TAVONEL_BUILD_DIR"] = os.path.join(root, build_dir)
            out = subprocess.run(["bash", os.path.join(scripts, "run.sh"), "show.tvn"], env=env,
                                 capture_output=True, text=True, timeout=60)
            return out, root

    def test_the_default_build_folder(self):
        out, root = self.run_in_tree(None)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("started " + os.path.join(root, "native/build/linux/bin/tavonel") + " show.tvn", out.stdout)

    def test_a_build_folder_of_its_own(self):
        out, root = self.run_in_tree("elsewhere")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("started " + os.path.join(root, "elsewhere/bin/tavonel") + " show.tvn", out.stdout)


if __name__ == "__main__":
    unittest.main()
