"""What the scripts' tests share: small trees of files written to a folder, and a script run over one
with the lines of its output."""
import os
import subprocess
import sys
import tempfile


def write_tree(root, files):
    """Writes each file (path under root -> text) below root, with the folders it needs."""
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)
    return root


def tree(files):
    """The files written below a fresh temporary folder; its path."""
    return write_tree(tempfile.mkdtemp(), files)


def run_graph_cases(test, script, cases, root_args):
    """Runs the include-graph script over each case's tree (name, files, arguments, exit status, lines
    the output must hold); root_args gives the arguments that name the tree's folder."""
    for name, files, args, status, lines in cases:
        with test.subTest(name), tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            run = subprocess.run([sys.executable, script] + root_args(root) + args,
                                 capture_output=True, text=True, check=False)
            out = run.stdout.splitlines()
            test.assertEqual(run.returncode, status, run.stdout + run.stderr)
            for line in lines:
                test.assertIn(line, out, run.stdout)
