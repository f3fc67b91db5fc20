# Run at install time: writes the desktop entry with the installed program's full path, so the
# entry works for any prefix, also one outside PATH.
#   KORVANA_APP_ID, KORVANA_MIME_TYPES, KORVANA_PROGRAM, KORVANA_TEMPLATE, KORVANA_OUTPUT

set(KORVANA_TRY_EXEC "${KORVANA_PROGRAM}")
if(KORVANA_PROGRAM MATCHES "^[A-Za-z0-9/._+-]+$")
  set(KORVANA_EXEC "${KORVANA_PROGRAM}")
else()
  # A quoted argument escapes ", `, $ and \ with a backslash, the entry's string syntax
  # doubles every backslash once more, and a percent sign is doubled to be no field code.
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${KORVANA_PROGRAM}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(KORVANA_EXEC "\"${quoted}\"")
  string(REPLACE "\\" "\\\\" KORVANA_TRY_EXEC "${KORVANA_TRY_EXEC}")
endif()
configure_file("${KORVANA_TEMPLATE}" "${KORVANA_OUTPUT}" @ONLY)
