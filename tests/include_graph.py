#!/usr/bin/env python3
"""The include graph of the folders named, each header and source pair one
module: prints each module's includes of its own folder, then any cycle, and
exits 1 when there is one. Tests are left out."""
import os
import re
import sys


def modules(root, folder):
    graph = {}
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if not name.endswith(('.h', '.cpp')) or name.endswith('_test.cpp'):
            continue
        module = re.sub(r'\.(h|cpp)$', '', name)
        # The line editor's two builds are one module.
        module = 'line_editor' if module.startswith('line_editor') else module
        edges = graph.setdefault(module, set())
        with open(os.path.join(root, folder, name), encoding='utf-8', errors='replace') as source:
            for line in source:
                found = re.match(r'#include "%s/(\w+)\.h"' % re.escape(folder), line)
                if found and found.group(1) != module:
                    edges.add(found.group(1))
    return graph


def cycles(graph):
    state, found = {}, []

    def visit(module, path):
        state[module] = 'open'
        for other in sorted(graph.get(module, ())):
            if state.get(other) == 'open':
                found.append(path[path.index(other):] + [other])
            elif other not in state:
                visit(other, path + [other])
        state[module] = 'done'

    for module in sorted(graph):
        if module not in state:
            visit(module, [module])
    return found


def main():
    root, folders = sys.argv[1], sys.argv[2:]
    failed = False
    for folder in folders:
        graph = modules(root, folder)
        print(f'== {folder}/')
        for module in sorted(graph):
            print(f'{module:20} -> {" ".join(sorted(graph[module])) or "-"}')
        found = cycles(graph)
        print('cycles:', ' | '.join(' -> '.join(cycle) for cycle in found) or 'none')
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
