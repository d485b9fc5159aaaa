// validate: loads the clip library and checks that it has every clip
// instance and frame label that the game's manifest asks for.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "kh/platform/library/library_loader.h"
#include "kh/platform/library/manifest.h"

namespace {

// Loads a library folder, reads an optional manifest into one string, parses it and prints what
// checkManifest() finds missing. Control runs straight through main(), and a file and standard
// input differ only in how the text is fetched. Findings and the closing summary go to standard
// output, while load errors go to standard error.
constexpr const char* kUsage =
    "usage: validate LIBRARY_DIR [MANIFEST_FILE | -]\n"
    "\n"
    "Loads every *.clips file under LIBRARY_DIR and, given a manifest (a file,\n"
    "or - for standard input), checks that the library has every symbol,\n"
    "instance and frame label it names.\n"
    "\n"
    "Exit status: 0 all present, 1 something missing, 2 a file could not be\n"
    "loaded or the arguments are wrong.\n";

// Replaces whatever out held. Empty input is not a failure: out becomes an empty string and the
// result is true.
bool readAll(std::istream& in, std::string& out) {
  std::ostringstream buf;
  buf << in.rdbuf();
  out = buf.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  // Looks for help before counting arguments, so it works in any position and with any number of
  // them.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  if (argc < 2 || argc > 3) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    const kh::Library library = kh::loadLibraryFolder(argv[1]);
    // Without a manifest argument this stays as constructed and the same check and summary still
    // run on it.
    kh::Manifest manifest;
    if (argc == 3) {
      const std::string name = argv[2];
      std::string text;
      if (name == "-") {
        // Thrown as LibraryError so that an unreadable manifest ends in the same handler, and with
        // the same status 2, as a library that fails to load.
        if (!readAll(std::cin, text)) throw kh::LibraryError("-", 0, "cannot read standard input");
        manifest = kh::Manifest::parse(text, "-");
      } else {
        std::ifstream in(name, std::ios::binary);
        if (!in || !readAll(in, text)) throw kh::LibraryError(name, 0, "cannot read file");
        manifest = kh::Manifest::parse(text, name);
      }
    }
    const auto problems = kh::checkManifest(library, manifest);
    for (const auto& p : problems) std::cout << p << '\n';
    // With 3 problems and 40 requirements the last line reads "3 missing of 40 requirements".
    if (!problems.empty()) {
      std::cout << problems.size() << " missing of " << manifest.requirements().size()
                << " requirements\n";
      return 1;
    }
    std::cout << "ok: " << library.symbols().size() << " symbols, "
              << manifest.requirements().size() << " requirements\n";
    return 0;
  } catch (const kh::LibraryError& e) {
    std::cerr << e.what() << '\n';
    return 2;
  }
}
