#!/usr/bin/env python3
"""The project's own checks, scripts/check-links and scripts/check-layers, on small checkouts made here: each
fault they exist for makes them fail and is named, what is sound passes, and the project itself passes.

    python3 tests/scripts/test_checks.py [-v]
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
CHECK_LINKS = os.path.join(ROOT, 'scripts', 'check-links')
CHECK_LAYERS = os.path.join(ROOT, 'scripts', 'check-layers')


def run(script, files=None):
    """Runs a check on a checkout holding `files` (path: text), or on the project when None: (status, output)."""
    if files is None:
        done = subprocess.run([sys.executable, script], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(text)
        done = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


# A checkout whose every link resolves, in each form the documents use.
SOUND_DOCUMENTS = {
    'README.md': '# Game\n\n'
                 'See [saves](docs/saves.md), [a file](docs/saves.md#usersdb), [again](docs/saves.md#usersdb-1),\n'
                 '[the list](docs/saves.md#relaxnnmvs-challengennmvs), [play](#how-to-play), [web](https://example.com),\n'
                 '[a folder](docs/), [by name][saves] and ![a picture](docs/picture.png).\n\n'
                 '`[in code](docs/missing.md)` and\n\n```\n[in a block](docs/missing.md)\n```\n\n'
                 '## How to play\n\n[saves]: docs/saves.md#the-players-own-files\n',
    'docs/saves.md': '# Saves\n\n## `users.db`\n\ntext\n\n## `users.db`\n\n### `relaxNN.mvs`, `challengeNN.mvs`\n\n'
                     '## The player\'s *own* files\n\nBack to the [README](../README.md#game) and [up](#saves).\n',
    'docs/picture.png': '',
    'bench/README.md': '# Benchmarks\n\n[Development](../docs/saves.md#saves)\n',
}


class CheckLinks(unittest.TestCase):
    def test_sound_links_of_every_form_pass(self):
        status, output = run(CHECK_LINKS, SOUND_DOCUMENTS)
        self.assertEqual(status, 0, output)
        self.assertIn('3 documents, 12 links (1 to the web', output)

    def test_each_broken_link_fails_and_is_named(self):
        cases = [
            ('README.md', 'A [file that is not there](docs/gone.md).\n',
             'README.md:1: link to "docs/gone.md": docs/gone.md does not exist'),
            ('README.md', 'An [anchor no heading makes](docs/saves.md#users-db).\n',
             'README.md:1: link to "docs/saves.md#users-db": docs/saves.md has no heading or anchor "#users-db"'),
            ('docs/other.md', '# Other\n\nThe [third](saves.md#usersdb-2) `users.db` heading.\n',
             'docs/other.md:3: link to "saves.md#usersdb-2"'),
            ('docs/other.md', '# Other\n\nA [heading of its own](#others).\n',
             'docs/other.md:3: link to "#others": docs/other.md has no heading or anchor "#others"'),
            ('bench/README.md', '# Benchmarks\n\nThe [figures](../docs/figures.md).\n',
             'bench/README.md:3: link to "../docs/figures.md": docs/figures.md does not exist'),
            ('README.md', 'A link [by a name][nowhere] never defined.\n',
             'README.md:1: a link by reference to "[nowhere]"'),
            ('README.md', 'A [link to the disk](/etc/passwd).\n', 'an absolute path'),
        ]
        for path, text, named in cases:
            with self.subTest(named=named):
                files = dict(SOUND_DOCUMENTS)
                files[path] = text + files.get(path, '')
                status, output = run(CHECK_LINKS, files)
                self.assertEqual(status, 1, output)
                self.assertIn(named, output)
                self.assertIn('check-links: 1 broken', output)

    def test_the_projects_documents_pass(self):
        status, output = run(CHECK_LINKS)
        self.assertEqual(status, 0, output)


# Floors, lowest first: base/ | left/ right/ (apart) | base/inner/ (above both, though in base/'s folder) | main.cpp
LAYERS = ('# rooms\nbase/\nleft/ right/  # apart\nbase/inner/\nmain.cpp\n')
SOUND_CODE = {
    'LAYERS': LAYERS,
    'base/Base.h': '#pragma once\n#include <vector>\n#include "Other.h"\n',
    'base/Other.h': '#pragma once\n',
    'left/Left.h': '#include "base/Base.h"\n',
    'left/Left.cpp': '#include "left/Left.h"\n#include "made/by/the/build.h"\n',
    'right/Right.h': '#include "../base/Other.h"\n',
    'base/inner/Inner.h': '#include "left/Left.h"\n#include "right/Right.h"\n#include "base/Base.h"\n',
    'main.cpp': '#include "base/inner/Inner.h"\n',
    # Above every floor: neither placed nor checked.
    'tests/Test.cpp': '#include "main.cpp"\n#include "base/Base.h"\n',
    'tools/Tool.cpp': '#include "base/inner/Inner.h"\n',
    'build-asan/Made.h': '#include "main.cpp"\n',
}


class CheckLayers(unittest.TestCase):
    def test_includes_that_go_down_pass(self):
        status, output = run(CHECK_LAYERS, SOUND_CODE)
        self.assertEqual(status, 0, output)
        self.assertIn('7 files in 5 rooms on 4 floors, 6 includes between rooms', output)

    def test_each_fault_fails_and_is_named(self):
        cases = [
            ({'base/Base.h': '#include "left/Left.h"\n'},
             ['base/Base.h:1: #include "left/Left.h" climbs: base/ (floor 1) includes left/ (floor 2), a higher floor']),
            # The longest room wins: base/inner/ is above base/, though in its folder.
            ({'base/Other.h': '#pragma once\n#include "inner/Inner.h"\n'},
             ['base/Other.h:2: #include "inner/Inner.h" climbs: base/ (floor 1) includes base/inner/ (floor 3)']),
            ({'left/Left.cpp': '#include "right/Right.h"\n'},
             ['left/Left.cpp:1: #include "right/Right.h" stays on its floor: left/ (floor 2) includes right/ (floor 2)']),
            ({'base/Other.h': '#include "main.cpp"\n'},
             ['base/Other.h:1: #include "main.cpp" climbs',
              'rooms that include each other in a circle: base/, base/inner/, left/, main.cpp, right/',
              'base/ -> main.cpp (base/Other.h:1 includes "main.cpp")',
              'main.cpp -> base/inner/ (main.cpp:1 includes "base/inner/Inner.h")',
              'base/inner/ -> base/ (base/inner/Inner.h:3 includes "base/Base.h")']),
            ({'extra/Extra.h': '#include "base/Base.h"\n'}, ['extra/Extra.h: in no room of LAYERS']),
            ({'LAYERS': LAYERS + 'gone/\n'}, ['LAYERS:6: room gone/ holds no file of the code']),
            ({'LAYERS': LAYERS + 'left/\n'}, ['LAYERS:6: room left/ is named again (first on line 3)']),
        ]
        for change, named in cases:
            with self.subTest(named=named[0]):
                files = dict(SOUND_CODE)
                files.update(change)
                status, output = run(CHECK_LAYERS, files)
                self.assertEqual(status, 1, output)
                for line in named:
                    self.assertIn(line, output)

    def test_the_projects_code_passes(self):
        status, output = run(CHECK_LAYERS)
        self.assertEqual(status, 0, output)


if __name__ == '__main__':
    unittest.main()
