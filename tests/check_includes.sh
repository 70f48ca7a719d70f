#!/bin/sh
# Includes are written from the project's root: a relative path such as "../x.h" would
# step around the include roots that keep the layers apart. Lists any and fails.
cd "$(dirname "$0")/.." || exit 2
found=$(grep -rsnE '#include "\.\.?/' platform textutil upeek unitbuilder blocksum rcstrings notehtml rtfmend unitsrc)
if [ -n "$found" ]; then
    echo "$found"
    echo "relative includes found: write them from the project's root" >&2
    exit 1
fi
