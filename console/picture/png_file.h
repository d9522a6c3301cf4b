// Writing a picture as a PNG file through libpng, and reading one back (for checking pictures).
// Files are created safely: a named file is written beside its final name and renamed into place
// only when complete (a device or a pipe of that name is written in place, never replaced); a
// numbered file is created new, never over an existing one.
#pragma once
#include <optional>
#include <string>

#include "console/picture/screen_picture.h"

namespace console {

// Writes `picture` to `path`; on failure `error` says why, and no file is left at `path` (a device
// or pipe stays what it was).
bool write_png(const Picture& picture, const std::string& path, std::string& error);

// Writes `picture` to the first of prefix-1.png, prefix-2.png ... in `directory` that does not
// exist yet; the file name written, or empty with `error` set.
std::string write_numbered_png(const Picture& picture, const std::string& directory, const std::string& prefix,
                               std::string& error);

// Reads an 8-bit RGB PNG; empty with `error` set on any other file.
std::optional<Picture> read_png(const std::string& path, std::string& error);

}  // namespace console
