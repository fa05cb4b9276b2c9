#!/usr/bin/env python3
"""Writes the page's service worker: the template with the list of the page's files and a
version, the SHA-256 of their contents (so that any change to the page makes a new version).

    service_worker.py TEMPLATE PAGE_FOLDER OUT FILE...

FILE names are relative to PAGE_FOLDER; "./" stands for the page itself (index.html).
"""

import hashlib
import json
import os
import sys


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    template, folder, out, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    digest = hashlib.sha256()
    for name in names:
        with open(os.path.join(folder, "index.html" if name == "./" else name), "rb") as page_file:
            digest.update(name.encode() + b"\0" + page_file.read())
    with open(template, encoding="utf-8") as source:
        text = source.read()
    text = text.replace("@VERSION@", digest.hexdigest()[:16]).replace("@FILES@", json.dumps(names))
    with open(out, "w", encoding="utf-8") as worker:
        worker.write(text)


if __name__ == "__main__":
    main()
