#pragma once

#include <stdexcept>
#include <string>

namespace kh {

// A problem in a clip library or manifest file. what() reads
// "FILE:LINE: PROBLEM"; line 0 means the file as a whole.
class LibraryError : public std::runtime_error {
 public:
  LibraryError(std::string file, int line, std::string problem)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + problem),
        file{std::move(file)},
        line{line},
        problem{std::move(problem)} {}

  std::string file;
  int line{0};
  std::string problem;
};

}  // namespace kh
