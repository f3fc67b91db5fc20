/*
 * Declares the functions that can stand in a Command's run pointer: each takes the parsed
 * arguments and returns an exit status.
 */
#pragma once
// The subcommands, one function each, grouped by area in commands_*.cpp.

namespace cli {

// Declaring the name is enough for reference parameters, so this header compiles without cli.h,
// whether it is included before or after it.
class Args;

// commands_pages.cpp
int run_merge(const Args& args);
int run_split(const Args& args);
int run_extract(const Args& args);
int run_rotate(const Args& args);
int run_delete(const Args& args);
int run_nup(const Args& args);
int run_resize(const Args& args);

// commands_stamps.cpp
int run_watermark(const Args& args);
int run_page_numbers(const Args& args);
int run_redact(const Args& args);

// commands_document.cpp
int run_metadata(const Args& args);
int run_protect(const Args& args);
int run_unprotect(const Args& args);
int run_compress(const Args& args);
int run_ocr(const Args& args);

// commands_export.cpp
int run_export_text(const Args& args);
int run_export_images(const Args& args);
int run_export_tables(const Args& args);
int run_info(const Args& args);
int run_search(const Args& args);

// commands_signatures.cpp
int run_verify(const Args& args);
int run_sign(const Args& args);

} // namespace cli
