# Writes the code points of the glyphs the icon catalogue uses, one "glyph-name HEX" per line,
# so the editor embeds a few dozen names instead of the webfont's whole table of thousands.
#
#   cmake -DCATALOGUE=src/app/shell/icons.cpp -DNAME_TABLE=<font>/scss/_variables.scss
#         -DOUTPUT=codepoints.txt -P icon-codepoints.cmake
#
# The glyph names are the second column of the NAMES table in CATALOGUE; the code points come
# from the package's own name map (lines such as `  "compare": F018A,`), from which its CSS is
# made. A name the font lacks is left out with a warning: its icon stays empty.

cmake_minimum_required(VERSION 3.22)

foreach(var CATALOGUE NAME_TABLE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "icon-codepoints: ${var} is not set")
  endif()
endforeach()

file(READ "${CATALOGUE}" source)
string(FIND "${source}" "NAMES = {" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "icon-codepoints: no NAMES table in ${CATALOGUE}")
endif()
string(SUBSTRING "${source}" ${begin} -1 source)
string(FIND "${source}" "};" end)
string(SUBSTRING "${source}" 0 ${end} table)

string(REGEX MATCHALL "QStringLiteral\\(\"[a-z0-9-]+\"\\)}" entries "${table}")
set(glyphs "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "QStringLiteral\\(\"([a-z0-9-]+)\"\\)}" "\\1" glyph "${entry}")
  list(APPEND glyphs "${glyph}")
endforeach()
list(REMOVE_DUPLICATES glyphs)
if(NOT glyphs)
  message(FATAL_ERROR "icon-codepoints: no glyph names found in ${CATALOGUE}")
endif()

list(JOIN glyphs "|" alternatives)
file(STRINGS "${NAME_TABLE}" lines REGEX "^  \"(${alternatives})\": [0-9A-Fa-f]+,?$")

set(found "")
set(content "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^  \"([a-z0-9-]+)\": ([0-9A-Fa-f]+),?$" "\\1;\\2" pair "${line}")
  list(GET pair 0 glyph)
  list(GET pair 1 codepoint)
  list(APPEND found "${glyph}")
  string(APPEND content "${glyph} ${codepoint}\n")
endforeach()

foreach(glyph IN LISTS glyphs)
  if(NOT glyph IN_LIST found)
    message(WARNING "icon-codepoints: the icon font has no glyph named \"${glyph}\"")
  endif()
endforeach()

file(WRITE "${OUTPUT}" "${content}")
