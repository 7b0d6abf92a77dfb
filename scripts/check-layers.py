#!/usr/bin/env python3
"""Checks the include graph between the folders of src/: no cycle, and no folder whose sources feed both
the core library and the GUI library. Exits non-zero with the reason."""
import os
import re
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
sources_re = re.compile(r'target_sources\(\s*(quorvane_core|quorvane_gui)\b', re.M)

folders = {}
for dirpath, _, files in os.walk(root):
    rel = os.path.relpath(dirpath, root)
    if rel == '.':
        continue
    for name in files:
        if name.endswith(('.h', '.cpp')):
            folders.setdefault(rel, set())
            text = open(os.path.join(dirpath, name), encoding='utf-8').read()
            for inc in include_re.findall(text):
                target = os.path.dirname(inc)
                if target and target != rel and os.path.isdir(os.path.join(root, target)):
                    folders[rel].add(target)

problems = []

# Cycles: depth-first search over the folder graph.
state = {}
stack = []


def visit(node):
    state[node] = 'open'
    stack.append(node)
    for nxt in sorted(folders.get(node, ())):
        if state.get(nxt) == 'open':
            cycle = stack[stack.index(nxt):] + [nxt]
            problems.append('include cycle: ' + ' -> '.join(cycle))
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[node] = 'done'


for folder in sorted(folders):
    if folder not in state:
        visit(folder)

# A folder feeds one library only.
for dirpath, _, files in os.walk(root):
    if 'CMakeLists.txt' in files:
        text = open(os.path.join(dirpath, 'CMakeLists.txt'), encoding='utf-8').read()
        libs = set(sources_re.findall(text))
        if len(libs) > 1:
            problems.append('folder feeds both libraries: ' + os.path.relpath(dirpath, root))

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print('layers ok: %d folders, no cycle, each folder feeds one library' % len(folders))
