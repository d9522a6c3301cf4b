// PNG output and input through libpng's simplified interface, whose errors come back as messages.
#include "console/picture/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace console {

namespace {

constexpr int kMaxNumber = 99999;

// Writes the picture into an open file; false with the reason in `error`.
bool encode(const Picture& picture, std::FILE* file, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  errno = 0;
  if (png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), 0, nullptr)) return true;
  // A write the system refused (a full disk or device) is named by the system's reason, not by
  // libpng's "Write Error".
  error = std::ferror(file) && errno != 0 ? std::strerror(errno) : image.message;
  return false;
}

// Encodes into a file descriptor opened for writing and closes it; the reason on failure.
bool encode_to(int fd, const Picture& picture, std::string& error) {
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  bool ok = encode(picture, file, error);
  if (std::fflush(file) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool write_png(const Picture& picture, const std::string& path, std::string& error) {
  // A device or a pipe is written in place: a temporary file renamed over it would put a regular
  // file where the device was.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    std::string why;
    if (fd < 0) why = std::strerror(errno);
    if (fd < 0 || !encode_to(fd, picture, why)) {
      error = "cannot write " + path + ": " + why;
      return false;
    }
    return true;
  }
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, 0644);
  std::string why;
  if (!encode_to(fd, picture, why) || std::rename(name.data(), path.c_str()) != 0) {
    if (why.empty()) why = std::strerror(errno);
    std::remove(name.data());
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

std::string write_numbered_png(const Picture& picture, const std::string& directory, const std::string& prefix,
                               std::string& error) {
  for (int n = 1; n <= kMaxNumber; ++n) {
    std::string name = prefix + "-" + std::to_string(n) + ".png";
    std::string path = directory.empty() ? name : directory + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = "cannot write " + path + ": " + std::strerror(errno);
      return {};
    }
    std::string why;
    if (!encode_to(fd, picture, why)) {
      std::remove(path.c_str());
      error = "cannot write " + path + ": " + why;
      return {};
    }
    return name;
  }
  error = "no free file name " + prefix + "-N.png is left";
  return {};
}

std::optional<Picture> read_png(const std::string& path, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read " + path + ": " + image.message;
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

}  // namespace console
