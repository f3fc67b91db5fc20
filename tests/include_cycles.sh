#!/bin/sh
# Fails when a folder includes a header from a folder it may not depend on. The folders form
# layers; a header from a higher layer included below it closes a cycle, since the higher one
# already includes the lower. What each checked folder may include:
#
#   src/app/dialogs   dialogs/, settings/ and the core. Never viewer/ or shell/: the view and
#                     the window open the dialogs, so the dialogs are told what they show.
#   src/app/settings  settings/ and the core: the user's choices, read by every part of the
#                     window, depend on none of them.
#   src/core/mupdf    the core but document/: the model is built on the layer.
#
# Includes are named from src/app or src/core ("viewer/pdf_view.h", "mupdf/pages.h"), so the
# folder of an included header is the first part of its path.
#
# Usage: include_cycles.sh SOURCE_DIR

src=${1:?source directory}
status=0

# forbid FOLDER PATTERN REASON: every quoted include in FOLDER whose path matches the extended
# regular expression PATTERN is reported.
forbid() {
    folder=$1 pattern=$2 reason=$3
    if [ ! -d "$src/$folder" ]; then
        echo "$folder: no such folder; the rules above name folders that are no longer there"
        status=1
        return
    fi
    found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)" "$src/$folder" \
                --include='*.h' --include='*.cpp')
    if [ -n "$found" ]; then
        printf '%s\n' "$found" | sed "s|^$src/||"
        echo "  -> $folder: $reason"
        echo
        status=1
    fi
}

forbid src/app/dialogs 'viewer/|shell/|commands/|panels/' \
    'dialogs include only dialogs/, settings/ and the core'
forbid src/app/settings 'viewer/|shell/|commands/|panels/|dialogs/' \
    'settings include only settings/ and the core'
forbid src/core/mupdf 'document/' \
    'the MuPDF layer never includes the document model built on it'

exit $status
