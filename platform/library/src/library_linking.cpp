// Linking the parsed symbols: every placed symbol found by name, cycles
// refused, and the limits on nesting and on what one clip builds checked.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kh/platform/library/library_loader.h"
#include "loader_lexer.h"
#include "loader_state.h"

namespace kh {

namespace fs = std::filesystem;
using detail::shown;

namespace {

// The most display objects one clip of `sym` builds for any one frame: itself
// and its placements live on that frame, a nested clip counting with
// `objects[target]`, the figure of its symbol. `edges` pairs placements that
// place symbols with their targets. Saturates instead of overflowing.
std::size_t objectsPerFrame(const Symbol& sym,
                            const std::vector<std::pair<std::size_t, std::size_t>>& edges,
                            const std::vector<std::size_t>& objects) {
  // 2^40, or a quarter of the address space where size_t is 32 bits.
  constexpr std::size_t kSaturated = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::uint64_t{1} << 40, std::numeric_limits<std::size_t>::max() / 4));
  std::vector<std::size_t> weight(sym.placements.size(), 1);
  for (const auto& [placement, target] : edges) weight[placement] = objects[target];
  // Sweep over the frame ranges: +weight where a range starts, -weight after it ends.
  std::vector<std::pair<int, std::int64_t>> changes;
  changes.reserve(2 * weight.size());
  for (std::size_t i = 0; i < weight.size(); ++i) {
    const auto w = static_cast<std::int64_t>(std::min(weight[i], kSaturated));
    changes.emplace_back(sym.placements[i].first, w);
    changes.emplace_back(sym.placements[i].last + 1, -w);
  }
  std::sort(changes.begin(), changes.end());
  std::int64_t live = 0;
  std::int64_t most = 0;
  for (const auto& [frame, change] : changes) {
    live += change;
    most = std::max(most, live);
  }
  return 1 + static_cast<std::size_t>(
                 std::min<std::uint64_t>(static_cast<std::uint64_t>(most), kSaturated));
}

}  // namespace

Library LibraryLoader::finish() {
  State& st = *state_;
  const std::size_t n = st.symbols.size();
  // Resolve references by name, in file order so the first problem is reported.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> edges(n);  // (placement, target)
  for (std::size_t s = 0; s < n; ++s) {
    const State::Parsed& ps = st.symbols[s];
    for (std::size_t i = 0; i < ps.refs.size(); ++i) {
      if (ps.refs[i].empty()) continue;
      const auto it = st.byName.find(ps.refs[i]);
      if (it == st.byName.end()) {
        throw LibraryError(ps.symbol->file, ps.symbol->placements[i].line,
                           "unknown symbol " + shown(ps.refs[i]) + " in place");
      }
      edges[s].emplace_back(i, it->second);
    }
  }

  // Depth-first walk without recursion: finds cycles and measures nesting.
  enum class Mark : std::uint8_t { New, Open, Done };
  std::vector<Mark> mark(n, Mark::New);
  std::vector<int> depth(n, 1);
  std::vector<std::size_t> objects(n, 1);
  struct Frame {
    std::size_t sym;
    std::size_t edge;
  };
  std::vector<Frame> stack;
  for (std::size_t root = 0; root < n; ++root) {
    if (mark[root] != Mark::New) continue;
    stack.push_back({root, 0});
    mark[root] = Mark::Open;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.edge == edges[f.sym].size()) {
        mark[f.sym] = Mark::Done;
        for (const auto& e : edges[f.sym])
          depth[f.sym] = std::max(depth[f.sym], depth[e.second] + 1);
        if (depth[f.sym] > kMaxClipNesting) {
          const Symbol& sym = *st.symbols[f.sym].symbol;
          throw LibraryError(sym.file, sym.line,
                             "symbol " + shown(sym.name) + " nests clips more than " +
                                 std::to_string(kMaxClipNesting) + " deep");
        }
        objects[f.sym] = objectsPerFrame(*st.symbols[f.sym].symbol, edges[f.sym], objects);
        if (objects[f.sym] > kMaxClipObjects) {
          const Symbol& sym = *st.symbols[f.sym].symbol;
          throw LibraryError(sym.file, sym.line,
                             "symbol " + shown(sym.name) + " builds more than " +
                                 std::to_string(kMaxClipObjects) +
                                 " objects in one frame, its clips' objects included");
        }
        stack.pop_back();
        continue;
      }
      const auto [placement, target] = edges[f.sym][f.edge++];
      if (mark[target] == Mark::Open) {
        std::string cycle;
        auto from = std::find_if(stack.begin(), stack.end(), [&, target = target](const Frame& fr) {
          return fr.sym == target;
        });
        for (auto it = from; it != stack.end(); ++it) {
          cycle += st.symbols[it->sym].symbol->name + " places ";
        }
        cycle += st.symbols[target].symbol->name;
        const Symbol& sym = *st.symbols[f.sym].symbol;
        throw LibraryError(sym.file, sym.placements[placement].line, "symbol cycle: " + cycle);
      }
      if (mark[target] == Mark::New) {
        mark[target] = Mark::Open;
        stack.push_back({target, 0});
      }
    }
  }

  Library lib;
  for (std::size_t s = 0; s < n; ++s) {
    for (const auto& [placement, target] : edges[s]) {
      st.symbols[s].symbol->placements[placement].symbol = st.symbols[target].symbol;
    }
  }
  for (const State::Parsed& ps : st.symbols) lib.add(ps.symbol);
  fs::path root = std::move(st.assetRoot);
  st = State{};
  st.assetRoot = std::move(root);
  return lib;
}

}  // namespace kh
